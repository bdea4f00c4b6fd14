/*
 * Saves and reads documents with all their child rows. Save picks Insert for a document without an
 * id and Update otherwise. Both run a fixed sequence of step methods in one transaction, record
 * the current step in paso for the error text, and turn a duplicate key into
 * EVorelinErrorFolioDuplicado with the folio cleared. Confirmar commits, and when the reply to
 * COMMIT is lost it asks the database whether the work was applied. Reading starts with
 * LeerEncabezado, which builds the concrete kind, the parties and, for some kinds, the stored DTE;
 * then come the lines, taxes and discounts and, unless Shallow, the deeper rows. A thread-local
 * set of ids being read stops chains of notes that loop back.
 */
#include "db/DAOFactura.h"

#include "core/User.h"
#include "core/VorelinSetup.h"
#include "db/DAOComun.h"
#include "db/DAOEmpresa.h"
#include "db/MainDataModule.h"
#include "db/NamedStatements.h"
#include "model/CalculaDetalle.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"
#include "model/GuiaDespacho.h"
#include "model/NotaCredito.h"
#include "platform/sql/SqlError.h"
#include "platform/sql/SqlQuery.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

// Function-local static, empty until SetProveedorUsuarioDocumentos installs a provider.
TProveedorUsuario& ProveedorUsuario() {
  static TProveedorUsuario p;
  return p;
}

const TUser& UsuarioActual() {
  // There is no user when no provider is installed or when the provider returns nullptr. Both
  // cases stop the save before any statement runs.
  const TUser* u = ProveedorUsuario() ? ProveedorUsuario()() : nullptr;
  if (!u)
    throw EVorelinUsuarioNoDisponible(
        QStringLiteral("No hay un usuario conectado para guardar el documento"));
  return *u;
}

// The documents whose reading is under way on this thread: a note that refers (through other
// notes) back to itself is read once, not forever.
QSet<int32_t>& DocumentosEnLectura() {
  // thread_local gives each thread its own set, so a read on one thread never skips a document
  // that another thread is reading.
  thread_local QSet<int32_t> s;
  return s;
}

// Scoped mark for one document id during Read. The constructor adds the id and the destructor
// removes it, including when the read throws.
class TMarcaLectura {
 public:
  explicit TMarcaLectura(int32_t id) : FId(id) {
    // FNueva is false when the id is already marked, so only the outermost mark for that id
    // removes it again.
    FNueva = !DocumentosEnLectura().contains(id);
    DocumentosEnLectura().insert(id);
  }
  ~TMarcaLectura() {
    if (FNueva) DocumentosEnLectura().remove(FId);
  }
  TMarcaLectura(const TMarcaLectura&) = delete;
  TMarcaLectura& operator=(const TMarcaLectura&) = delete;

 private:
  int32_t FId;
  bool FNueva;
};

// The party whose data the header keeps: the receiver when the installation company issued
// the document, the issuer otherwise.
const TEmpresa* Contraparte(const TDocumento& d) {
  // If the issuer's number equals RutTitular() the document was issued here and the customer is
  // the counterpart; otherwise it is the issuer. A document without an issuer yields nullptr.
  const TEmpresa* emisor = d.Emisor();
  if (emisor && emisor->Rut() == RutTitular()) return d.Cliente();
  return emisor;
}

// The header row of a stored document, rewritten by the update. The note-reference and guide
// columns are only written for their kinds (constant fragments).
const char* kActualizarEncabezado =
    "UPDATE facturas SET factura_rut_emisor = :factura_rut_emisor, empresas_empresa_rut = "
    ":empresas_empresa_rut, "
    "factura_tipo_lookup_id = :factura_tipo_lookup_id, factura_forma_de_pago = :factura_forma_de_pago, "
    "factura_neto = :factura_neto, factura_total_exento = :factura_total_exento, factura_iva = :factura_iva, "
    "factura_consignante = :factura_consignante, factura_pais_origen = :factura_pais_origen, "
    "factura_iva_no_recuperable = :factura_iva_no_recuperable, factura_total = :factura_total, "
    "factura_porcentaje_iva = :factura_porcentaje_iva, factura_indicador_servicio = "
    ":factura_indicador_servicio, "
    "factura_nombre_empresa = :factura_nombre_empresa, factura_razon_social = :factura_razon_social, "
    "factura_giro = :factura_giro, factura_direccion = :factura_direccion, factura_comuna = :factura_comuna, "
    "factura_ciudad = :factura_ciudad, factura_fono = :factura_fono, factura_pais = :factura_pais, "
    "factura_montos_brutos = :factura_montos_brutos, factura_rut_mandante = :factura_rut_mandante, "
    "factura_comision_neto = :factura_comision_neto, factura_comision_exento = :factura_comision_exento, "
    "factura_comision_iva = :factura_comision_iva, factura_comentarios = :factura_comentarios, "
    "factura_folio = :factura_folio, usuarios_usuario_id = :usuario_id, factura_fecha = :factura_fecha, "
    "factura_fecha_vencimiento = :factura_fecha_vencimiento, factura_fecha_ingreso = :factura_fecha_ingreso, "
    "factura_descuentos_afectos = :factura_descuentos_afectos, "
    "factura_descuentos_exentos = :factura_descuentos_exentos, factura_iva_retenido = :factura_iva_retenido, "
    "factura_iva_uso_comun = :factura_iva_uso_comun, factura_credito_iva_uso_comun = "
    ":factura_credito_iva_uso_comun, "
    "factura_factor_proporcionalidad = :factura_factor_proporcionalidad, "
    "factura_usa_iva_uso_comun = :factura_usa_iva_uso_comun, "
    "factura_porcentaje_retencion_iva = :factura_porcentaje_retencion_iva, "
    "factura_cod_iva_no_recuperable = :factura_cod_iva_no_recuperable, "
    "factura_monto_no_facturable = :factura_monto_no_facturable, "
    "factura_codigo_interno_receptor = :factura_codigo_interno_receptor, "
    "factura_nombre_contacto = :factura_nombre_contacto";
// Appended only for credit notes, so other kinds leave these columns as stored.
const char* kActualizarEncabezadoNota =
    ", factura_motivo_nota_credito = :factura_motivo_nota_credito, "
    "factura_nota_ref_tipo_doc_sii = :factura_nota_ref_tipo_doc_sii, "
    "factura_nota_ref_folio_doc = :factura_nota_ref_folio_doc";
// Appended only for dispatch guides.
const char* kActualizarEncabezadoGuia =
    ", factura_motivo_guia = :factura_motivo_guia, factura_tipo_despacho = :factura_tipo_despacho";
// The WHERE clause always comes last, after any fragment.
const char* kActualizarEncabezadoFin = " WHERE factura_id = :factura_id";

// The values the insert and the update write alike.
void AsignarComunes(TSqlParameterSet& q, const TDocumento& d) {
  // Binds by name on either statement. Every counterpart text falls back to an empty string when
  // there is no counterpart, and the party numbers fall back to 0.
  const TEmpresa* cp = Contraparte(d);
  q.setInt("factura_rut_emisor", d.Emisor() ? d.Emisor()->Rut() : 0);
  q.setInt("empresas_empresa_rut", d.Cliente() ? d.Cliente()->Rut() : 0);
  q.setInt("factura_tipo_lookup_id", d.TipoDocumentoID());
  // A folio of 0 or less is stored as NULL rather than 0.
  if (d.NumeroDeFolio() > 0)
    q.setInt64("factura_folio", d.NumeroDeFolio());
  else
    q.setNull("factura_folio");
  q.setDate("factura_fecha", d.Fecha());
  q.setDate("factura_fecha_vencimiento", d.FechaVencimiento());
  q.setInt64("factura_neto", d.Neto());
  q.setInt64("factura_iva", d.IVA());
  q.setInt64("factura_iva_no_recuperable", d.IVANoRecuperable());
  q.setInt64("factura_total", d.Total());
  q.setInt64("factura_total_exento", d.Exento());
  q.setValue("factura_porcentaje_iva", Tasa(d.PorcentajeIVA()));
  q.setText("factura_direccion", cp ? cp->Direccion() : QString());
  q.setText("factura_comuna", cp ? cp->Comuna() : QString());
  q.setText("factura_ciudad", cp ? cp->Ciudad() : QString());
  q.setText("factura_pais", cp ? cp->Pais() : QString());
  q.setText("factura_fono", cp ? cp->Fono() : QString());
  q.setText("factura_nombre_empresa", cp ? cp->Nombre() : QString());
  q.setText("factura_razon_social", cp ? cp->RazonSocial() : QString());
  q.setText("factura_giro", cp ? cp->Giro() : QString());
  q.setText("factura_forma_de_pago", d.FormaDePago());
  q.setText("factura_comentarios", d.Comentarios());
  q.setValue("factura_porcentaje_retencion_iva", Tasa(d.PorcentajeIVARetenido()));
  q.setValue("factura_factor_proporcionalidad", Tasa(d.FactorProporcionalidad()));
  q.setInt64("factura_iva_retenido", d.IVARetenido());
  q.setInt64("factura_iva_uso_comun", d.IVAUsoComun());
  q.setInt64("factura_credito_iva_uso_comun", d.CreditoIVAUsoComun());
  q.setBool("factura_usa_iva_uso_comun", d.UsoComun());
  q.setInt("factura_cod_iva_no_recuperable", d.CodigoIVANoRecuperable());
  q.setText("factura_consignante", d.Consignante());
  q.setText("factura_pais_origen", d.PaisOrigen());
  q.setCurrency("factura_descuentos_afectos", d.DescuentosAfectos());
  q.setCurrency("factura_descuentos_exentos", d.DescuentosExentos());
  q.setBool("factura_montos_brutos", d.MontosBrutos());
  q.setInt("factura_rut_mandante", d.RUTMandante());
  q.setInt64("factura_comision_neto", d.NetoComisiones());
  q.setInt64("factura_comision_exento", d.ExentoComisiones());
  q.setInt64("factura_comision_iva", d.IVAComisiones());
  q.setInt64("factura_monto_no_facturable", d.MontoNoFacturable());
  q.setInt("factura_indicador_servicio", d.IndicadorServicio());
  q.setText("factura_codigo_interno_receptor", d.Cliente() ? d.Cliente()->CdgIntRecep() : QString());
  q.setText("factura_nombre_contacto", d.Cliente() ? d.Cliente()->Contacto() : QString());
  // A credit note always binds its motive, so any statement used for a note must declare that
  // parameter. Other kinds bind NULL only where the statement has the parameter.
  if (const auto* nota = dynamic_cast<const TNotaCredito*>(&d))
    q.setInt("factura_motivo_nota_credito", nota->Motivo());
  else if (q.hasParameter("factura_motivo_nota_credito"))
    q.setNull("factura_motivo_nota_credito");
  // The reference type and folio come from TDocumento itself. They are bound for any kind whose
  // statement declares them.
  if (q.hasParameter("factura_nota_ref_tipo_doc_sii")) {
    q.setInt("factura_nota_ref_tipo_doc_sii", d.NotaRefTipoDocSII());
    q.setInt64("factura_nota_ref_folio_doc", d.NotaRefFolio());
  }
  if (const auto* guia = dynamic_cast<const TGuiaDespacho*>(&d)) {
    q.setInt("factura_motivo_guia", guia->MotivoGuia());
    q.setInt("factura_tipo_despacho", guia->TipoDespacho());
  } else if (q.hasParameter("factura_motivo_guia")) {
    q.setNull("factura_motivo_guia");
    q.setNull("factura_tipo_despacho");
  }
}

// Text shared by Insert, Update and ActualizarFacturaPorFolio, so every duplicate-folio report
// reads alike.
QString MensajeFolioDuplicado(int64_t folio) {
  return QStringLiteral("Folio duplicado (%1) - elija un nuevo folio e inténtelo nuevamente").arg(folio);
}

}  // namespace

void SetProveedorUsuarioDocumentos(TProveedorUsuario Proveedor) {
  ProveedorUsuario() = std::move(Proveedor);
}

// ---- lifetime -------------------------------------------------------------------------------

TDAOFactura::TDAOFactura(TSqlConnection& Conn, TDocumento* Factura) : FConn(Conn), FFact(Factura) {}

// If Read throws, the destructor never runs for an unfinished object, so Clear here frees the
// partly built document before the error goes on.
TDAOFactura::TDAOFactura(TSqlConnection& Conn, int32_t ID, bool Shallow) : FConn(Conn) {
  try {
    Read(ID, Shallow, false);
  } catch (...) {
    Clear();
    throw;
  }
}

// Reads with NormalizeNEL set for the DTE. The returned DAO owns the document and deletes it when
// it goes away.
std::unique_ptr<TDAOFactura> TDAOFactura::LeerDocumentoConDteSinEspacios(TSqlConnection& Conn, int32_t ID) {
  auto dao = std::make_unique<TDAOFactura>(Conn, nullptr);
  dao->Read(ID, false, true);
  return dao;
}

TDAOFactura::~TDAOFactura() {
  Clear();
}

void TDAOFactura::Clear() {
  // The document is deleted only when this DAO created it (FOwnDoc); a caller's document is just
  // let go.
  if (FOwnDoc) delete FFact;
  FFact = nullptr;
  FOwnDoc = false;
}

// ---- saving ---------------------------------------------------------------------------------

void TDAOFactura::Save(bool AutoCommit, bool RedoStock) {
  // Routing is decided by the id alone: a document with ID() > 0 must already have a header row,
  // or ActualizarEncabezado fails.
  if (!FFact)
    throw EVorelinErrorInicializandoDAO(QStringLiteral("DAO Factura no ha sido inicializado apropiadamente"));
  if (FFact->ID() > 0)
    Update(AutoCommit, RedoStock);
  else
    Insert(AutoCommit);
}

void TDAOFactura::Insert(bool AutoCommit) {
  if (!FFact)
    throw EVorelinErrorInicializandoDAO(QStringLiteral("DAO Factura no ha sido inicializado apropiadamente"));
  // Kept so that a rollback can put back the id and folio the document had before this insert
  // changed them.
  const int32_t idAnterior = FFact->ID();
  const int64_t folio = FFact->NumeroDeFolio();
  std::unique_ptr<TSqlTransaction> tx;
  QString paso;
  // A rolled-back insert leaves no row: the document goes back to the id it had.
  auto deshacer = [&] {
    // Without a transaction of its own nothing is rolled back here. The caller's transaction
    // decides, and the document keeps the id the insert gave it.
    if (!tx) return;
    tx->rollback();
    FFact->SetID(idAnterior);
    FFact->SetNumeroDeFolio(folio);
  };
  auto error = [&](const QString& mensaje) {
    return Exception(QStringLiteral("Error insertando nueva factura, ") + paso + QStringLiteral(": ") +
                     mensaje);
  };
  try {
    // The steps write many statements: they always run in one transaction, the store's own
    // when asked for or when the caller has none open.
    if (AutoCommit || !FConn.inTransaction()) tx = std::make_unique<TSqlTransaction>(FConn);
    // Reset before the steps so that Confirmar only sees a customs row written by this save.
    FAduanaEscrita = 0;
    paso = QStringLiteral("insertando encabezado");
    InsertarEncabezado();
    paso = QStringLiteral("insertando detalle y stock");
    InsertarDetalle();
    paso = QStringLiteral("insertando descuentos y recargos");
    InsertarDescuentos();
    paso = QStringLiteral("insertando información de transporte");
    InsertarTransporte();
    paso = QStringLiteral("insertando campos extra");
    InsertarCamposExtra();
    paso = QStringLiteral("actualizando referencias a documento");
    ActualizarReferenciasDocumento();
    paso = QStringLiteral("insertando referencias");
    InsertarReferencias();
    paso = QStringLiteral("insertando comisiones y otros cargos");
    InsertarComisiones();
    paso = QStringLiteral("insertando datos de aduanas");
    InsertarDatosAduana();
    paso = QStringLiteral("finalizando transacción");
    // Confirmar is used only for a transaction this call opened. In a caller's transaction,
    // committing is the caller's job.
    if (tx) Confirmar(*tx, true);
  } catch (const EVorelinResultadoGuardadoIncierto&) {
    // Whether the document is stored is not known: it keeps its id, so that saving it again
    // updates it (or fails) instead of storing it twice.
    throw;
  } catch (const ESqlError& e) {
    // The folio goes back to its old value inside deshacer; on a duplicate key it is then cleared
    // to 0 so that the user must pick a new one.
    deshacer();
    if (e.isDuplicateKey()) {
      FFact->SetNumeroDeFolio(0);
      throw EVorelinErrorFolioDuplicado(MensajeFolioDuplicado(folio));
    }
    throw error(e.message());
  } catch (const EVorelinErrorFolioDuplicado&) {
    // The nested save of a referred document met a duplicate folio: already in its final form.
    deshacer();
    throw;
  } catch (const Exception& e) {
    deshacer();
    // Every other failure is wrapped with the step that was running, for example "Error insertando
    // nueva factura, insertando referencias: <message>".
    throw error(e.message());
  } catch (const std::exception& e) {
    deshacer();
    throw error(QString::fromUtf8(e.what()));
  }
}

// Each child table is emptied and then rewritten from the document. Detail and stock are rewritten
// only when RedoStock is set, so without it the stored lines stay as they are.
void TDAOFactura::Update(bool AutoCommit, bool RedoStock) {
  if (!FFact)
    throw EVorelinErrorInicializandoDAO(QStringLiteral("DAO Factura no ha sido inicializado apropiadamente"));
  const int64_t folio = FFact->NumeroDeFolio();
  const QString id = QStringLiteral("facturas_factura_id");
  const QString fid = QStringLiteral("factura_id");
  std::unique_ptr<TSqlTransaction> tx;
  QString paso;
  try {
    if (AutoCommit || !FConn.inTransaction()) {
      paso = QStringLiteral("Iniciando transacción");
      tx = std::make_unique<TSqlTransaction>(FConn);
    }
    FAduanaEscrita = 0;
    paso = QStringLiteral("Insertando encabezado");
    ActualizarEncabezado();
    paso = QStringLiteral("Eliminando descuentos");
    // Discounts are always replaced, whatever RedoStock says.
    EjecutarNombrada(QStringLiteral("adcDropFacturaDescuentos"), id);
    paso = QStringLiteral("Insertando descuentos");
    InsertarDescuentos();
    if (RedoStock) {
      paso = QStringLiteral("Eliminando detalle anterior");
      // The two statements keyed by factura_id run before the detail rows are dropped.
      EjecutarNombrada(QStringLiteral("adcDropFacturaImpuestosAdicionales"), fid);
      EjecutarNombrada(QStringLiteral("adcDropCPCS"), fid);
      EjecutarNombrada(QStringLiteral("adcDropFacturaDetalle"), id);
      paso = QStringLiteral("Insertando detalle");
      InsertarDetalle();
    }
    paso = QStringLiteral("Eliminando información de transporte anterior");
    // Stored transport data is always removed. It is written again only when the document has
    // some, so clearing it on the document clears it in the store.
    EjecutarNombrada(QStringLiteral("adcDropTransporteFactura"), id);
    if (FFact->transporte()) {
      paso = QStringLiteral("Insertando información de transporte");
      InsertarTransporte();
    }
    paso = QStringLiteral("Eliminando campos extra anteriores");
    EjecutarNombrada(QStringLiteral("adcDropCamposExtra"), id);
    paso = QStringLiteral("Insertando campos extra");
    InsertarCamposExtra();
    paso = QStringLiteral("Eliminando referencias anteriores");
    EjecutarNombrada(QStringLiteral("adcDropReferencias"), fid);
    paso = QStringLiteral("actualizando referencias a documento");
    ActualizarReferenciasDocumento();
    paso = QStringLiteral("Insertando referencias");
    InsertarReferencias();
    paso = QStringLiteral("Eliminando comisiones anteriores");
    EjecutarNombrada(QStringLiteral("adcDropComisiones"), fid);
    paso = QStringLiteral("Insertando comisiones y otros cargos");
    InsertarComisiones();
    paso = QStringLiteral("Eliminando datos de aduana anteriores");
    EjecutarNombrada(QStringLiteral("adcDropDatosAduana"), fid);
    paso = QStringLiteral("Insertando datos de aduana");
    InsertarDatosAduana();
    if (tx) {
      paso = QStringLiteral("Finalizando transacción");
      Confirmar(*tx, false);
    }
  } catch (const ESqlError& e) {
    // Same duplicate-key handling as Insert, but the id is never put back: an updated document
    // keeps its row.
    if (tx) tx->rollback();
    if (e.isDuplicateKey()) {
      FFact->SetNumeroDeFolio(0);
      throw EVorelinErrorFolioDuplicado(MensajeFolioDuplicado(folio));
    }
    throw Exception(QStringLiteral("Error insertando factura ") + paso + QStringLiteral(": ") + e.message());
  } catch (...) {
    // Every other failure, including one from Confirmar, rolls back our own transaction and goes
    // on unchanged.
    if (tx) tx->rollback();
    throw;
  }
}

// Commits Tx. Only an error whose outcome is unknown gets past the first block; every other commit
// error goes on as it is.
void TDAOFactura::Confirmar(TSqlTransaction& Tx, bool Insercion) {
  try {
    Tx.commit();
    return;
  } catch (const ESqlError& e) {
    if (!e.isOutcomeUnknown()) throw;
    spdlog::warn("document {}: the reply of COMMIT was lost; checking whether it was stored", FFact->ID());
  }
  // The reply of COMMIT was lost: the database says whether the transaction was applied. The
  // connection comes back as its policy says and the session that committed has ended, so
  // what is read now is final.
  bool guardado = false;
  try {
    // Insercion picks the check: after an insert, the header row itself is evidence; after an
    // update that row existed before, so only a row this save created can tell.
    if (Insercion) {
      // The header row: the id the insert received, under the document's kind, issuer and folio.
      TSqlQuery q(FConn, QStringLiteral("SELECT COUNT(*) AS n FROM facturas WHERE factura_id = :id AND "
                                        "factura_tipo_lookup_id = :tipo AND factura_rut_emisor = :rut AND "
                                        "factura_folio <=> :folio"));
      q.setInt("id", FFact->ID());
      q.setInt("tipo", FFact->TipoDocumentoID());
      q.setInt("rut", FFact->Emisor() ? FFact->Emisor()->Rut() : 0);
      if (FFact->NumeroDeFolio() > 0)
        q.setInt64("folio", FFact->NumeroDeFolio());
      else
        q.setNull("folio");
      q.open();
      guardado = q.next() && q.asInt64("n") > 0;
    } else {
      // The customs row this save wrote: a new row with a new id, present only if committed.
      TSqlQuery q(FConn, QStringLiteral("SELECT COUNT(*) AS n FROM datos_aduana WHERE id = :id AND "
                                        "facturas_factura_id = :factura_id"));
      q.setInt64("id", FAduanaEscrita);
      q.setInt("factura_id", FFact->ID());
      q.open();
      // When this save wrote no customs row, FAduanaEscrita is 0 and the update is reported as not
      // applied without any further evidence.
      guardado = FAduanaEscrita > 0 && q.next() && q.asInt64("n") > 0;
    }
  } catch (const std::exception& e) {
    // The cause text comes from Exception::message() when available, otherwise from what().
    const auto* ve = dynamic_cast<const Exception*>(&e);
    const QString causa = ve ? ve->message() : QString::fromUtf8(e.what());
    spdlog::error("document {}: could not find out whether it was stored: {}", FFact->ID(),
                  causa.toStdString());
    // The document keeps its id, and Insert lets this error pass through untouched, so saving
    // again cannot create a second copy.
    throw EVorelinResultadoGuardadoIncierto(
        QStringLiteral(
            "Se perdió la conexión con el servidor al confirmar el guardado del documento y no fue "
            "posible verificar si quedó guardado. Verifique el documento antes de guardarlo "
            "nuevamente.\n%1")
            .arg(causa));
  }
  // The lost COMMIT had been applied, so the save counts as done and nothing is thrown.
  if (guardado) {
    spdlog::warn("document {}: the lost COMMIT had been applied; the document is stored", FFact->ID());
    return;
  }
  spdlog::warn("document {}: the lost COMMIT had not been applied", FFact->ID());
  // Reported as an ordinary lost-connection SQL error, so Insert and Update roll back and wrap it
  // as for any failed step.
  throw ESqlError(
      QStringLiteral("Se perdió la conexión con el servidor al confirmar la transacción; el servidor "
                     "no la aplicó y el documento no quedó guardado."),
      TSqlErrorKind::ConnectionLost, 0, QStringLiteral("COMMIT"));
}

// Runs a named list of statements with the document id bound under the given parameter name
// (facturas_factura_id or factura_id, as each statement expects).
void TDAOFactura::EjecutarNombrada(const QString& Nombre, const QString& Parametro) {
  auto list = NewNamedStatementList(FConn, Nombre);
  list->setInt(Parametro, FFact->ID());
  list->execute();
}

void TDAOFactura::InsertarEncabezado() {
  TDocumento& d = *FFact;
  const TUser& u = UsuarioActual();
  // The seller fields are taken from the current user and written onto the document before
  // binding, so the document in memory matches what gets stored.
  d.SetRutVendedor(u.RutAsInteger());
  d.SetNombreVendedor(u.NombreCompleto);
  d.SetEmailVendedor(u.Email);

  auto q = NewNamedQuery(FConn, QStringLiteral("adcInsertarFactura"));
  AsignarComunes(*q, d);
  q->setInt("usuario_id", u.ID);
  const TEmpresa* cp = Contraparte(d);
  q->setText("factura_email", cp ? cp->Email() : QString());
  // An entry date that is not set becomes today's date. The update binds whatever date the
  // document holds.
  q->setDate("factura_fecha_ingreso", d.FechaIngreso().isValid() ? d.FechaIngreso() : QDate::currentDate());
  q->setInt("factura_rut_vendedor", d.RutVendedor());
  q->setText("factura_nombre_vendedor", d.NombreVendedor());
  q->setText("factura_email_vendedor", d.EmailVendedor());
  q->setNull("emp_extranjeras_emp_extranjera_id");
  q->execute();
  // The new id goes onto the document at once; every following step binds it.
  d.SetID(q->lastInsertId().toInt());
  // The book entries are columns of the insert only; the named statement does not list them.
  if (d.LibroCompras() || d.LibroVentas()) {
    // Only the book columns whose book is assigned are bound.
    TSqlQuery b(FConn,
                QStringLiteral("UPDATE facturas SET libros_folio_compras = :c, libros_folio_ventas = :v "
                               "WHERE factura_id = :id"));
    if (d.LibroCompras()) b.setInt("c", d.LibroCompras()->ID);
    if (d.LibroVentas()) b.setInt("v", d.LibroVentas()->ID);
    b.setInt("id", d.ID());
    b.execute();
  }
}

void TDAOFactura::ActualizarEncabezado() {
  TDocumento& d = *FFact;
  const TUser& u = UsuarioActual();
  // The text is built from constant fragments only; values always go through bound parameters.
  QString sql = QString::fromLatin1(kActualizarEncabezado);
  if (dynamic_cast<const TNotaCredito*>(&d)) sql += QString::fromLatin1(kActualizarEncabezadoNota);
  if (dynamic_cast<const TGuiaDespacho*>(&d)) sql += QString::fromLatin1(kActualizarEncabezadoGuia);
  sql += QString::fromLatin1(kActualizarEncabezadoFin);

  // FOR UPDATE locks the header row for the rest of the transaction and proves that it exists. A
  // missing row fails here with a plain Exception instead of an update that changes nothing.
  TSqlQuery existe(FConn,
                   QStringLiteral("SELECT factura_id FROM facturas WHERE factura_id = :id FOR UPDATE"));
  existe.setInt("id", d.ID());
  existe.open();
  if (!existe.next()) throw Exception(QStringLiteral("El documento %1 no está almacenado").arg(d.ID()));

  TSqlQuery q(FConn, sql);
  AsignarComunes(q, d);
  q.setInt("usuario_id", u.ID);
  q.setDate("factura_fecha_ingreso", d.FechaIngreso());
  q.setInt("factura_id", d.ID());
  q.execute();
  GuardarMontosBrutos();
}

void TDAOFactura::GuardarMontosBrutos() {
  // This method only ever sets the flag to true. A false flag is left as AsignarComunes bound it.
  if (!FFact->MontosBrutos()) return;
  TSqlQuery q(
      FConn,
      QStringLiteral("update facturas set factura_montos_brutos = :value where factura_id = :factura_id"));
  q.setBool("value", true);
  q.setInt("factura_id", FFact->ID());
  q.execute();
}

void TDAOFactura::ActualizarReferenciasDocumento() {
  TDocumento& d = *FFact;
  // Documents without a folio touch no references.
  if (d.NumeroDeFolio() <= 0) return;
  const auto tipo = d.TipoDocumentoID();
  if (tipo == tdNotaCredito || tipo == tdNotaCreditoElectronica) {
    const auto* nota = dynamic_cast<const TNotaCredito*>(&d);
    const TDocumento* referido = nota ? nota->DocumentoReferido() : nullptr;
    // Only a note whose motive is mnAnulaDocumento and whose referred document is already stored
    // rewrites that document.
    if (referido && nota->Motivo() == mnAnulaDocumento && referido->ID() > 0) {
      // The annulled document is rewritten from its stored form (not from the note's copy,
      // which need not carry every child row), with its references unlinked.
      auto almacenado = CreateFactura(FConn, referido->ID(), false);
      for (const auto& a : almacenado->Attachments()) a->SetDocumentoReferidoID(0);
      // The nested save runs in the current transaction (AutoCommit false) and rewrites the
      // referred document's detail too (RedoStock true). A failure there fails this save as well.
      GuardarFactura(FConn, *almacenado, false, true);
    }
    return;
  }
  // A void document that is not a note unlinks each of its attachments from the document it
  // referred to.
  if (d.Nulo())
    for (const auto& a : d.Attachments()) a->SetDocumentoReferidoID(0);
}

bool GuardarFactura(TSqlConnection& Conn, TDocumento& Factura, bool AutoCommit, bool RedoStock) {
  TDAOFactura dao(Conn, &Factura);
  // Never returns false; failures propagate as exceptions.
  dao.Save(AutoCommit, RedoStock);
  return true;
}

bool GuardarFactura(TDocumento& Factura, bool AutoCommit, bool RedoStock) {
  return GuardarFactura(MainDataModule().MainConnection(), Factura, AutoCommit, RedoStock);
}

bool ActualizarFacturaPorFolio(TSqlConnection& Conn, TDocumento& Doc, bool AutoCommit, bool RedoStock) {
  // The stored row is located by kind, issuer number (0 without an issuer) and folio. The document
  // then takes that id, so Save takes the Update path.
  const int32_t id = BuscarIDFactura(Conn, Doc.TipoDocumentoID(), Doc.Emisor() ? Doc.Emisor()->Rut() : 0,
                                     Doc.NumeroDeFolio());
  // No stored row with that kind, issuer and folio: nothing is written.
  if (id <= 0) return false;
  Doc.SetID(id);
  const int64_t folio = Doc.NumeroDeFolio();
  try {
    GuardarFactura(Conn, Doc, AutoCommit, RedoStock);
  } catch (const EVorelinErrorFolioDuplicado&) {
    // Writing the document again would store it without folio: the failure is reported and
    // the document keeps the folio it is stored under.
    Doc.SetNumeroDeFolio(folio);
    throw;
  }
  return true;
}

bool ActualizarFacturaPorFolio(TDocumento& Doc, bool AutoCommit, bool RedoStock) {
  return ActualizarFacturaPorFolio(MainDataModule().MainConnection(), Doc, AutoCommit, RedoStock);
}

// ---- reading --------------------------------------------------------------------------------

int32_t BuscarIDFactura(TSqlConnection& Conn, TTipoDocumento TipoDoc, int32_t RutEmisor, int64_t Folio) {
  // Returns the id of the first row found for that folio, issuer and kind, or -1 when there is
  // none.
  auto q = NewNamedQuery(Conn, QStringLiteral("adqFacturaDesdeFolio"));
  q->setInt64("folio", Folio);
  q->setInt("rut", RutEmisor);
  q->setInt("tipo_doc", TipoDoc);
  q->open();
  const int32_t id = q->next() ? q->asInt("ID") : -1;
  q->close();
  return id;
}

std::unique_ptr<TDocumento> LeerFactura(TSqlConnection& Conn, int32_t ID, bool Shallow) {
  return TDAOFactura::CreateFactura(Conn, ID, Shallow);
}

std::unique_ptr<TDocumento> LeerFacturaPorFolio(TSqlConnection& Conn, TTipoDocumento TipoDoc,
                                                int32_t RutEmisor, bool Shallow, int64_t Folio) {
  const int32_t id = BuscarIDFactura(Conn, TipoDoc, RutEmisor, Folio);
  // No matching document gives nullptr, not an empty document.
  if (id <= 0) return nullptr;
  return LeerFactura(Conn, id, Shallow);
}

std::unique_ptr<TDocumento> TDAOFactura::CreateFactura(TSqlConnection& Conn, int32_t ID, bool Shallow) {
  // The DAO constructor reads the document. Ownership then moves into the unique_ptr and FFact is
  // set to null, so the DAO's destructor leaves it alone.
  TDAOFactura dao(Conn, ID, Shallow);
  dao.SetOwnDoc(false);
  std::unique_ptr<TDocumento> d(dao.FFact);
  dao.FFact = nullptr;
  return d;
}

std::unique_ptr<TDocumento> TDAOFactura::CreateDoc(TTipoDocumento Tipo) {
  return CrearDocumento(Tipo);
}

std::unique_ptr<TListaFormaDePago> TDAOFactura::ReadLookupFormaDePago(TSqlConnection& Conn) {
  // DISTINCT gives each stored payment text once, including an empty one if it is stored.
  TSqlQuery q(Conn, QStringLiteral("SELECT DISTINCT factura_forma_de_pago FROM facturas"));
  q.open();
  auto lista = std::make_unique<TListaFormaDePago>();
  // Keys are numbered 1, 2, 3… in the order the rows come back, so a given text's key can change
  // between reads.
  int32_t key = 1;
  while (q.next()) lista->Add(key++, q.asString("factura_forma_de_pago"));
  return lista;
}

bool TDAOFactura::Read(int32_t Factura_ID, bool Shallow, bool NormalizeNEL) {
  // Any document this DAO read before is dropped first.
  Clear();
  TMarcaLectura marca(Factura_ID);
  LeerEncabezado(Factura_ID, Shallow, NormalizeNEL);
  auto lineas = LeerDetalle(Factura_ID);
  // Taxes are attached to the lines before the lines are handed to the document.
  LeerImpuestosDetalle(Factura_ID, lineas);
  for (auto& l : lineas) {
    // Values derived from a line are recomputed before it joins the document, so the line totals
    // match what was stored.
    TCalculaDetalle::RefrescarValoresVolatiles(*l);
    FFact->Add(std::move(l));
  }
  LeerDescuentos(Factura_ID);
  LeerComisiones(Factura_ID);
  // A shallow read skips customs data, references, the stock flag and the payment list.
  if (!Shallow) {
    LeerDatosAduana(Factura_ID);
    LeerReferencias(Factura_ID);
    LeerRegistraStock();
    FFact->SetListaFormaDePago(ReadLookupFormaDePago(FConn));
  }
  // The tax totals are rebuilt only after every line and discount is present.
  FFact->RefrescaTotalesImpuestos();
  return true;
}

namespace {

std::unique_ptr<TEmpresa> EmpresaDesdeEncabezado(TSqlQuery& q, int32_t rut) {
  // The counterpart is rebuilt from the copy kept on the header row, not from the company tables.
  // It gets one address and no exchange mailbox unless that column holds one.
  auto e = std::make_unique<TEmpresa>(rut, q.asString("factura_nombre_empresa"),
                                      q.asString("factura_razon_social"), q.asString("factura_giro"),
                                      q.asString("empresa_email"), q.asString("factura_fono"), QString());
  e->AddDireccion(q.asString("factura_direccion"), q.asString("factura_comuna"), q.asString("factura_ciudad"),
                  q.asString("factura_pais"));
  if (!q.isNull("emisor_mail_intercambio")) e->SetEmailIntercambioDTE(q.asString("emisor_mail_intercambio"));
  e->SetCdgIntRecep(q.asString("factura_codigo_interno_receptor"));
  e->SetContacto(q.asString("factura_nombre_contacto"));
  return e;
}

// Kinds whose stored DTE is read even on a shallow read. Electronic invoices are read only on a
// full read, as LeerEncabezado decides.
bool LeeDTESiempre(TTipoDocumento t) {
  switch (t) {
    case tdNotaCreditoElectronica:
    case tdNotaDebitoElectronica:
    case tdFacturaCompraElectronica:
    case tdGuiaDespachoElectronica:
    case tdLiquidacionFacturaElectronica:
    case tdFacturaExportacionElectronica:
    case tdNotaCreditoExportacionElectronica:
    case tdNotaDebitoExportacionElectronica:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TDAOFactura::LeerEncabezado(int32_t Factura_ID, bool Shallow, bool NormalizeNEL) {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqFactura"));
  q->setInt("factura_id", Factura_ID);
  q->open();
  const bool hay = q->next();
  // A missing row gives kind 0 to CreateDoc.
  const auto tipo = static_cast<TTipoDocumento>(hay ? q->asInt("factura_tipo_lookup_id") : 0);
  FFact = CreateDoc(tipo).release();
  FOwnDoc = true;
  TDocumento& d = *FFact;
  d.SetID(Factura_ID);

  const int32_t titular = RutTitular();
  const int32_t rutEmisor = q->asInt("factura_rut_emisor");
  const int32_t rutReceptor = q->asInt("empresas_empresa_rut");
  // A document in which neither party is the installation company is refused.
  if (rutEmisor != titular && rutReceptor != titular)
    throw EVorelinDocumentoNoCorrespondeATitular(QStringLiteral(
        "Factura no corresponde a titular (emisor ni receptor contienen RUT de la empresa titular"));

  d.SetFormaDePago(q->asString("factura_forma_de_pago"));
  d.SetIndicadorServicio(static_cast<TIndicadorServicio>(q->asInt("factura_indicador_servicio")));
  // A NULL folio is read back as 0. Without a folio the stored dates are ignored and both become
  // today's date.
  d.SetNumeroDeFolio(q->isNull("factura_folio") ? 0 : q->asInt64("factura_folio"));
  if (d.NumeroDeFolio() > 0) {
    d.SetFechaIngreso(q->asDate("factura_fecha_ingreso"));
    d.SetFecha(q->asDate("factura_fecha"));
  } else {
    d.SetFechaIngreso(QDate::currentDate());
    d.SetFecha(QDate::currentDate());
  }
  d.SetFechaVencimiento(q->asDate("factura_fecha_vencimiento"));
  d.SetPorcentajeIVA(q->asCurrency("factura_porcentaje_iva").toDouble());

  // The installation company is read in full from the company store; the other party comes from
  // the header copy.
  auto parte = [&](int32_t rut) {
    if (rut == titular) return LeerEmpresa(FConn, rut);
    return EmpresaDesdeEncabezado(*q, rut);
  };
  d.SetEmisor(parte(rutEmisor));
  d.SetCliente(parte(rutReceptor));

  d.SetNombreVendedor(q->asString("factura_nombre_vendedor"));
  d.SetEmailVendedor(q->asString("factura_email_vendedor"));
  d.SetComentarios(q->asString("factura_comentarios"));
  d.SetRutVendedor(q->asInt("factura_rut_vendedor"));
  d.SetFactorProporcionalidad(q->asCurrency("factura_factor_proporcionalidad").toDouble());
  d.SetUsoComun(q->asBool("factura_usa_iva_uso_comun"));
  d.SetPorcentajeIVARetenido(q->asCurrency("factura_porcentaje_retencion_iva").toDouble());
  d.SetConsignante(q->asString("factura_consignante"));
  d.SetPaisOrigen(q->asString("factura_pais_origen"));
  d.SetNulo(q->asInt("factura_nula") > 0);

  if (!q->isNull("folio_libro_compras"))
    d.AsignarALibro(q->asDate("fecha_libro_compras"), q->asInt("folio_libro_compras"),
                    QStringLiteral("COMPRA"));
  if (!q->isNull("folio_libro_ventas"))
    d.AsignarALibro(q->asDate("fecha_libro_ventas"), q->asInt("folio_libro_ventas"), QStringLiteral("VENTA"));

  d.SetNotaRefTipoDocSII(q->asInt("factura_nota_ref_tipo_doc_sii"));
  d.SetNotaRefFolio(q->asInt64("factura_nota_ref_folio_doc"));
  if (auto* nota = dynamic_cast<TNotaCredito*>(&d)) {
    if (!q->isNull("factura_motivo_nota_credito"))
      nota->SetMotivo(static_cast<TMotivoNota>(q->asInt("factura_motivo_nota_credito")));
    if (!Shallow) {
      // A referred document that cannot be read leaves the note without one; a chain of
      // notes that comes back to a document being read stops there.
      try {
        const int32_t idRef = BuscarIDFactura(FConn, CodigoSIIATipoDocumento(d.NotaRefTipoDocSII()),
                                              rutEmisor, d.NotaRefFolio());
        // A referred id that is already being read on this thread is skipped. For example, a note
        // A whose referred document refers back to A stops after one turn.
        if (idRef > 0 && !DocumentosEnLectura().contains(idRef)) {
          auto ref = LeerFactura(FConn, idRef, false);
          // The note is given the referred document through its raw pointer; the unique_ptr still
          // releases it when this block ends.
          if (ref) nota->SetDocumentoReferido(ref.get());
        }
      } catch (const std::exception&) {
      }
    }
  }
  if (auto* guia = dynamic_cast<TGuiaDespacho*>(&d)) {
    if (!q->isNull("factura_motivo_guia"))
      guia->SetMotivoGuia(static_cast<TMotivoGuia>(q->asInt("factura_motivo_guia")));
    if (!q->isNull("factura_tipo_despacho"))
      guia->SetTipoDespacho(static_cast<TTipoDespacho>(q->asInt("factura_tipo_despacho")));
  }

  const bool facturaElectronica = tipo == tdFacturaElectronica || tipo == tdFacturaExentaElectronica;
  // The DTE is read only when the row carries one (see LeerDTE).
  if ((!Shallow && facturaElectronica) || LeeDTESiempre(tipo)) LeerDTE(*q, NormalizeNEL);

  d.SetMontosBrutos(q->asBool("factura_montos_brutos"));
  d.SetRUTMandante(q->asInt("factura_rut_mandante"));
  d.AsignarComisiones(RedondearMonto(q->asCurrency("factura_comision_neto")),
                      RedondearMonto(q->asCurrency("factura_comision_exento")),
                      RedondearMonto(q->asCurrency("factura_comision_iva")));

  const Currency neto = q->asCurrency("factura_neto");
  const Currency exento = q->asCurrency("factura_total_exento");
  // Totals are rounded to whole pesos, and the rounded net is passed in two positions.
  const int64_t netoPesos = RedondearMonto(neto);
  const int64_t exentoPesos = RedondearMonto(exento);
  d.AsignarTotales(neto, exento, RedondearMonto(q->asCurrency("factura_iva")),
                   RedondearMonto(q->asCurrency("factura_iva_uso_comun")),
                   RedondearMonto(q->asCurrency("factura_credito_iva_uso_comun")),
                   RedondearMonto(q->asCurrency("factura_iva_retenido")),
                   RedondearMonto(q->asCurrency("factura_total")), netoPesos, netoPesos, exentoPesos, 0);
  d.AsignarMontoNoFacturable(RedondearMonto(q->asCurrency("factura_monto_no_facturable")));
  const int32_t codNoRec = q->asInt("factura_cod_iva_no_recuperable");
  // A non-zero code lets TModificaIVANoRecuperable adjust the non-recoverable VAT after the totals
  // are set.
  if (codNoRec != 0) {
    TModificaIVANoRecuperable::ModificaIVANoRecuperable(d, codNoRec);
  }

  // A transport record is built only when a plate is stored; an empty plate means no transport
  // data.
  if (!q->asString("transporte_patente").isEmpty()) {
    const TTransporte t(q->asString("transporte_patente"), q->asInt("transporte_rut_transportista"),
                        q->asInt("transporte_rut_chofer"), q->asString("transporte_nombre_chofer"),
                        q->asString("transporte_direccion_destino"), q->asString("transporte_comuna_destino"),
                        q->asString("transporte_ciudad_destino"));
    d.AsignaTransporte(&t);
  }
  q->close();

  // Extra fields are read after the header query is closed. A name that appears twice keeps the
  // value of the last row read, since insert replaces it.
  TSqlQuery c(FConn, QStringLiteral("select * from campos_extra where facturas_factura_id = :id"));
  c.setInt("id", Factura_ID);
  c.open();
  while (c.next()) d.CamposExtra().insert(c.asString("campo_nombre"), c.asString("campo_valor"));
}

void TDAOFactura::LeerDTE(TSqlQuery& q, bool NormalizeNEL) {
  // A NULL XML column means the document has no stored DTE, and nothing is assigned.
  if (q.isNull("dte_dtexml")) return;
  TDocumentoElectronicoXML dte(FFact->TipoDocumentoID(), FFact->NumeroDeFolio());
  QByteArray bytes = q.asBlob("dte_dtexml");
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  dte.CopyFromStream(buffer, NormalizeNEL);
  if (!q.isNull("Estado SII")) dte.SetEstadoSII(q.asString("Estado SII"));
  if (!q.isNull("cesion_track_id"))
    dte.SetDatosCesion(q.asInt64("cesion_track_id"), q.asInt("cesion_rut_cesionario"));
  // A NULL track id is set as 0.
  dte.SetIdentificadorEnvio(q.isNull("Identificador de Envío") ? 0 : q.asInt64("Identificador de Envío"));
  dte.SetID(q.asInt("dte_id"));
  // The DTE is built on the stack and handed to AssignDTE before it goes out of scope.
  FFact->AssignDTE(&dte);
}

void TDAOFactura::LeerRegistraStock() {
  auto q = NewNamedQuery(FConn, QStringLiteral("adqInventarioDocumento"));
  q->setInt("factura_id", FFact->ID());
  q->open();
  // The flag is only ever set to true, when at least one inventory row exists; otherwise it keeps
  // its default.
  if (q->next()) FFact->SetRegistraStock(true);
}

}  // namespace vorelin
