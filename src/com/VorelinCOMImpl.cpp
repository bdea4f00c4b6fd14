/*
 * Carries out the automation calls of one connection. Logins and the session end go to the process
 * session under the connection's name, and other calls check the user through UsuarioActual. In
 * EmitirDTE, CrearDocumentoDesdeDTE picks the document kind from the object's interface; dates,
 * emitter, receiver, lines, taxes and references are then copied in. The document is issued as a
 * receipt through the receipt store or sent by EnviarDTESinAtencion, and the folio is written back
 * into the object. FUltimoPaso holds the last completed step for failure messages.
 */
#include "com/VorelinCOMImpl.h"

#include "com/SesionAutomatizacion.h"
#include "com/VorelinCOMDocumento.h"
#include "com/VorelinDocumentos.h"
#include "core/Certificados.h"
#include "core/PreferenciasLocales.h"
#include "core/RUT.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "db/DAOEmpresa.h"
#include "db/MainDataModule.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "model/GuiaDespacho.h"
#include "model/ImpuestosFactory.h"
#include "sii/AlmacenBoletas.h"
#include "sii/EmisionBoleta.h"
#include "sii/GeneraDTESinAtencion.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace vorelin {

namespace {

// The answer of every call that needs a login when this connection has none.
const QString kSinSesion = QStringLiteral("No se ha iniciado sesión");

template <class T>
std::shared_ptr<T> Nuevo() {
  // The new object is empty and not tied to the session; the client fills it, and EmitirDTE reads
  // it.
  return std::make_shared<T>();
}

}  // namespace

QString TextoNoDisponible() {
  // One text for every operation this program answers without carrying it out.
  return QStringLiteral("Operación no disponible en esta versión");
}

TVorelinCOMObjImpl::TVorelinCOMObjImpl(TSesionAutomatizacion& Sesion, QString Cliente)
    : FSesion(Sesion), FCliente(std::move(Cliente)) {}

TUser* TVorelinCOMObjImpl::UsuarioActual() const {
  // The process has one user, and it is returned only for connections the session lets act as that
  // user.
  return FSesion.UsuarioDe(FCliente);
}

bool TVorelinCOMObjImpl::IniciarSesionEx(const QString& Username, const QString& Password, QString& Mensaje,
                                         const QString& ConfigDir) {
  return FSesion.IniciarSesionEx(FCliente, Username, Password, Mensaje, ConfigDir);
}

bool TVorelinCOMObjImpl::IniciarSesion(const QString& Username, const QString& Password,
                                       const QString& ConfigDir) {
  QString descartado;
  // The same login as IniciarSesionEx, with the message thrown away.
  return IniciarSesionEx(Username, Password, descartado, ConfigDir);
}

void TVorelinCOMObjImpl::FinalizarSesion() {
  // This ends the run only in automation mode; the session itself is not closed here.
  FSesion.Finalizar();
}

std::shared_ptr<IVorelinFacturaElectronica> TVorelinCOMObjImpl::NuevaFacturaElectronica() {
  return Nuevo<TVorelinFacturaElectronica>();
}
std::shared_ptr<IVorelinFacturaExentaElectronica> TVorelinCOMObjImpl::NuevaFacturaExentaElectronica() {
  return Nuevo<TVorelinFacturaExentaElectronica>();
}
std::shared_ptr<IVorelinGuiaDespachoElectronica> TVorelinCOMObjImpl::NuevaGuiaDespachoElectronica() {
  return Nuevo<TVorelinGuiaDespachoElectronica>();
}
std::shared_ptr<IVorelinNotaCreditoElectronica> TVorelinCOMObjImpl::NuevaNotaCreditoElectronica() {
  return Nuevo<TVorelinNotaCreditoElectronica>();
}
std::shared_ptr<IVorelinNotaDebitoElectronica> TVorelinCOMObjImpl::NuevaNotaDebitoElectronica() {
  return Nuevo<TVorelinNotaDebitoElectronica>();
}
std::shared_ptr<IVorelinFacturaCompraElectronica> TVorelinCOMObjImpl::NuevaFacturaCompraElectronica() {
  return Nuevo<TVorelinFacturaCompraElectronica>();
}
std::shared_ptr<IVorelinBoletaElectronica> TVorelinCOMObjImpl::NuevaBoletaElectronica() {
  return Nuevo<TVorelinBoletaElectronica>();
}

// --- Issuing ----------------------------------------------------------------------------------

namespace {

// The receiver of a receipt sold to nobody in particular: the SII's generic final consumer.
std::shared_ptr<IVorelinEmpresa> ReceptorBoleta() {
  auto r = std::make_shared<TVorelinEmpresa>();
  r->SetRut(66666666);
  r->SetRazonSocial(QStringLiteral("Cliente"));
  r->SetGiro(QStringLiteral("Sin Giro"));
  r->SetDireccion(QStringLiteral("Sin dirección"));
  r->SetComuna(QStringLiteral("Santiago"));
  r->SetCiudad(QStringLiteral("Santiago"));
  return r;
}

// The line's quantity with four decimals (ties to even); a value that is not a number or does
// not fit the fixed-point range is refused naming the line.
Currency CantidadDe(double Cantidad, int Linea) {
  // NaN and infinities are refused first, because the range test below is false for NaN and would
  // let it through.
  if (!std::isfinite(Cantidad))
    throw Exception(QStringLiteral("La cantidad de la línea %1 no es un número válido").arg(Linea));
  if (std::fabs(Cantidad) >= 922337203685477.0)
    throw Exception(QStringLiteral("La cantidad de la línea %1 está fuera del rango permitido").arg(Linea));
  // For example, 2.5 passes both tests and becomes 2.5000.
  return Currency::fromDouble(Cantidad);
}

}  // namespace

std::unique_ptr<TDocumento> TVorelinCOMObjImpl::CrearDocumentoDesdeDTE(const std::shared_ptr<IVorelinDTE>& Factura,
                                                                      QString& Mensaje) {
  const TVorelinSetup* setup = GlobalSetup();
  // Without a setup, the emitter tax identifier 0 is used to look up referred documents; EmitirDTE
  // refuses a missing setup only after this returns.
  TVorelinCOMDocumento conversor(MainDataModule().MainConnection(), setup ? setup->rut().rut() : 0);
  if (std::dynamic_pointer_cast<IVorelinFacturaElectronica>(Factura))
    return CrearDocumento(tdFacturaElectronica);
  if (std::dynamic_pointer_cast<IVorelinFacturaExentaElectronica>(Factura))
    return CrearDocumento(tdFacturaExentaElectronica);
  // A debit note object is also an IVorelinNotaCreditoElectronica (CrearNotaDebito passes it as
  // one), so it must be tested first or it would be built as a credit note.
  if (auto nd = std::dynamic_pointer_cast<IVorelinNotaDebitoElectronica>(Factura))
    return conversor.CrearNotaDebito(*nd, Mensaje);
  if (auto nc = std::dynamic_pointer_cast<IVorelinNotaCreditoElectronica>(Factura))
    return conversor.CrearNotaCreditoDesdeInterface(*nc, Mensaje);
  if (auto g = std::dynamic_pointer_cast<IVorelinGuiaDespachoElectronica>(Factura)) {
    auto doc = CrearDocumento(tdGuiaDespachoElectronica);
    // These step texts end up in the failure message that EmitirDTE builds.
    FUltimoPaso = QStringLiteral("Guía creada");
    auto& guia = dynamic_cast<TGuiaDespacho&>(*doc);
    guia.SetMotivoGuia(static_cast<TMotivoGuia>(g->GetMotivoGuia()));
    guia.SetTipoDespacho(static_cast<TTipoDespacho>(g->GetTipoDespacho()));
    FUltimoPaso = QStringLiteral("Asignado tipo y motivo a guía");
    return doc;
  }
  if (std::dynamic_pointer_cast<IVorelinFacturaCompraElectronica>(Factura))
    return CrearDocumento(tdFacturaCompraElectronica);
  if (std::dynamic_pointer_cast<IVorelinBoletaElectronica>(Factura)) {
    auto doc = CrearDocumento(tdBoletaElectronica);
    // The generic receiver is written into the client's own object, so EmitirDTE's receiver step
    // and later reads of the object see it. A receiver with RUT 0 counts as missing.
    if (!Factura->GetReceptor() || Factura->GetReceptor()->GetRut() == 0) Factura->SetReceptor(ReceptorBoleta());
    return doc;
  }
  // Reached by objects that implement none of the document interfaces; the null result makes
  // EmitirDTE stop with this text.
  Mensaje = QStringLiteral("Tipo de documento desconocido");
  return nullptr;
}

void TVorelinCOMObjImpl::EmitirDTE(const std::shared_ptr<IVorelinDTE>& Factura, QString& Mensaje) {
  // FUltimoPaso is reset on each call, so a failure text never names a step of an earlier
  // document.
  FUltimoPaso.clear();
  Mensaje.clear();
  auto paso = [this](const QString& Texto) { FUltimoPaso = Texto; };
  // Used only for caught exceptions: the cause comes first, then the last step, e.g. "...:
  // <cause>\r\nÚltimo paso exitoso: Fecha asignada".
  auto fallo = [&](const QString& Causa) {
    Mensaje = QStringLiteral("Ha ocurrido un error durante la generación del documento: ") + Causa +
              QStringLiteral("\r\nÚltimo paso exitoso: ") + FUltimoPaso;
  };
  try {
    TUser* usuario = UsuarioActual();
    // These checks run in order, and each ends the call with its own message before any document
    // is made.
    if (!usuario) {
      Mensaje = QStringLiteral("No hay usuario actual");
      return;
    }
    if (!usuario->EmisorFacturaElectronica()) {
      Mensaje = QStringLiteral("Usuario actual (%1) no puede emitir documentos electrónicos").arg(usuario->Username);
      return;
    }
    if (!Factura) {
      Mensaje = QStringLiteral("Tipo de documento desconocido");
      return;
    }
    paso(QStringLiteral("Verificación usuario"));
    std::unique_ptr<TDocumento> doc = CrearDocumentoDesdeDTE(Factura, Mensaje);
    // A null document arrives with its reason already in Mensaje, from the note builders or from
    // the unknown-type case.
    if (!doc) return;
    TSqlConnection& conn = MainDataModule().MainConnection();
    const TVorelinSetup* setup = GlobalSetup();
    if (!setup) throw Exception(QStringLiteral("No hay configuración activa"));

    // The object's date replaces the date a note builder set.
    doc->SetFecha(FechaDesdeFechaOLE(Factura->GetFecha()));
    doc->SetMontosBrutos(Factura->GetMontosBrutos());
    paso(QStringLiteral("Fecha asignada"));
    doc->SetFechaVencimiento(FechaDesdeFechaOLE(Factura->GetFechaVencimiento()));
    paso(QStringLiteral("Fecha de vencimiento asignada"));
    doc->SetComentarios(Factura->GetComentarios());
    paso(QStringLiteral("Comentarios asignados"));

    // A document that already has an emitter keeps it. Otherwise the installation's company is
    // read by its tax identifier and must already exist in the database.
    if (!doc->Emisor()) {
      paso(QStringLiteral("Asignando emisor"));
      std::unique_ptr<TEmpresa> emisor = LeerEmpresa(conn, setup->rut().rut());
      if (!emisor)
        throw Exception(QStringLiteral("La empresa %1 no está registrada en la base de datos").arg(setup->rut().AsString()));
      doc->SetEmisor(std::move(emisor));
      paso(QStringLiteral("Emisor asignado"));
    }
    // These receiver checks repeat those of AgregarDatosEmpresa, so a bad receiver ends as a plain
    // message rather than through fallo.
    if (!doc->Cliente()) {
      paso(QStringLiteral("Asignando receptor"));
      const std::shared_ptr<IVorelinEmpresa> receptor = Factura->GetReceptor();
      if (!receptor) {
        Mensaje = QStringLiteral("Receptor de documento no puede ser nulo");
        return;
      }
      if (!TRUT::IsRUT(receptor->GetRut())) {
        Mensaje = QStringLiteral("RUT receptor debe ser un RUT válido");
        return;
      }
      paso(QStringLiteral("Agregando datos de empresa"));
      TVorelinCOMDocumento(conn, setup->rut().rut()).AgregarDatosEmpresa(*doc, *Factura);
      paso(QStringLiteral("Datos de empresa asignados"));
    }
    // An empty payment form leaves the document's own payment form unchanged.
    if (!Factura->GetFormaDePago().isEmpty()) {
      doc->SetFormaDePago(Factura->GetFormaDePago());
      paso(QStringLiteral("Forma de Pago asignada"));
    }

    // Lines are built from the object only when the document has none, so a note on a stored
    // document keeps its copied lines unless CompletarNotaCopiada cleared them.
    if (doc->NumeroLineas() > 0) {
      paso(QStringLiteral("Detalle no asignado, obtenido desde documento original"));
    } else {
      const std::shared_ptr<IVorelinDetalle> detalle = Factura->GetDetalle();
      // A missing detail list gives a document with no lines.
      const int32_t lineas = detalle ? detalle->GetCount() : 0;
      for (int32_t i = 0; i < lineas; ++i) {
        const std::shared_ptr<IVorelinLineaDetalle> linea = detalle->Item(i);
        const Currency cantidad = CantidadDe(linea->GetCantidad(), i + 1);
        // With MontosBrutos the price is taken as a gross unit amount; otherwise the detail comes
        // from CrearDetalleAuto.
        std::unique_ptr<TDetalle> d =
            Factura->GetMontosBrutos()
                ? TCalculaDetalle::CrearDetalleMontoBrutoUnitario(0, linea->GetValorCodigo(), linea->GetNombreItem(),
                                                                  cantidad, linea->GetPrecio())
                : TCalculaDetalle::CrearDetalleAuto(0, linea->GetValorCodigo(), linea->GetNombreItem(), cantidad,
                                                    linea->GetPrecio());
        d->SetDescripcionExtendida(linea->GetDescripcionItem());
        d->SetUnidadMedida(linea->GetUnidadMedida());
        paso(QStringLiteral("Datos de item asignados"));
        TCalculaDetalle::SetExento(*d, linea->GetExento() ? tifExento : tifAfecto);
        TCalculaDetalle::SetDescuento(*d, linea->GetPorcentajeDescuento());
        paso(QStringLiteral("Exento y Afecto asignados"));
        const std::shared_ptr<IVorelinImpuestos> impuestos = linea->GetImpuestos();
        const int32_t nImpuestos = impuestos ? impuestos->GetCount() : 0;
        for (int32_t k = 0; k < nImpuestos; ++k) {
          const std::shared_ptr<IVorelinImpuesto> imp = impuestos->Item(k);
          // Each tax is created from its SII code and the object's rate at the document's date. A
          // code with no matching tax ends the whole call with nothing issued.
          std::unique_ptr<TImpuesto> impuesto =
              CrearImpuestoPorCodigoSIIConValores(imp->GetCodigo(), doc->Fecha(), imp->GetTasa(), 0, Currency());
          if (!impuesto) {
            Mensaje = QStringLiteral("Tipo de Impuesto (%1) no soportado").arg(imp->GetCodigo());
            return;
          }
          d->AgregarImpuesto(std::move(impuesto));
          paso(QStringLiteral("Impuesto específico asignado a detalle"));
        }
        paso(QStringLiteral("Impuestos asignados"));
        const std::shared_ptr<IVorelinCodigosDetalle> codigos = linea->GetCodigos();
        // Only the first code of a line is used.
        if (codigos && codigos->GetCount() > 0) {
          const std::shared_ptr<IVorelinCodigoDetalle> codigo = codigos->Item(0);
          d->SetCodigoReemplazo(codigo->GetValorCodigo());
          d->SetTipoCodigoReemplazo(codigo->GetTipoCodigo());
          paso(QStringLiteral("Código asignado"));
        }
        // Each line is refreshed on its own; after all lines, the document is refreshed as a whole
        // without recalculating the taxes set on the lines.
        TCalculaDetalle::Refrescar(*d);
        paso(QStringLiteral("Refrescar ítem"));
        doc->Add(std::move(d));
        paso(QStringLiteral("Ítem agregado"));
      }
      paso(QStringLiteral("Todos los ítems asignados"));
      doc->RefrescarSinRecalcularImpuestos();
      paso(QStringLiteral("Refrescar sin recalcular impuestos"));
    }
    // Documents issued through automation do not register stock.
    doc->SetRegistraStock(false);

    // Client references are attached on top of any reference the note builder attached; a note on
    // a receipt, for example, already carries one.
    if (const std::shared_ptr<IVorelinDocumentosReferencia> refs = Factura->GetDocumentosReferencia()) {
      for (int32_t i = 0; i < refs->GetCount(); ++i) {
        const std::shared_ptr<IVorelinDocumentoReferencia> r = refs->Item(i);
        doc->Attach(r->GetTipoDocumento(), r->GetFolio(), r->GetRazonReferencia(),
                    FechaDesdeFechaOLE(r->GetFechaReferencia()), 0, false);
      }
    }
    paso(QStringLiteral("Documentos de referencia agregados"));

    // Only objects that are TVorelinDTE get their send number and folio written back.
    auto* objeto = dynamic_cast<TVorelinDTE*>(Factura.get());
    if (std::dynamic_pointer_cast<IVorelinBoletaElectronica>(Factura)) {
      paso(QStringLiteral("Intentando guardar boleta"));
      TEntornoEmisionBoleta entorno;
      entorno.Setup = setup;
      entorno.Usuario = usuario;
      entorno.Almacen = &AlmacenBoletasEmitidas();
      entorno.Sucursal = TPreferenciasLocales::Load().Sucursal;
      entorno.Certificado = [](const TRUT& Rut) { return FindUserCertificateByRut(Rut, true); };
      // The signer is passed in and copied back after the call, so one found for a receipt is
      // reused by the next receipt of this connection.
      entorno.Firmante = FFirmanteBoleta;
      const bool emitida = EmitirBoleta(*doc, entorno, TOrigenBoleta::Documento);
      FFirmanteBoleta = entorno.Firmante;
      if (!emitida) {
        // The store refused the receipt: it is not issued, whatever folio it took.
        Mensaje = QStringLiteral("No se pudo emitir la boleta\r\nÚltimo paso exitoso: ") + FUltimoPaso;
        return;
      }
      paso(QStringLiteral("Boleta generada y guardada en base de datos"));
      Mensaje.clear();
      // Receipts write 0 as the send number, together with their folio.
      if (objeto) objeto->SetNumeroEnvioYFolio(0, doc->NumeroDeFolio());
      paso(QStringLiteral("Boleta generada"));
      return;
    }

    int64_t trackId = 0;
    QString archivo;
    // The document is moved into the send. On failure emitido is null and Mensaje keeps the reason
    // the send gave.
    std::unique_ptr<TDocumento> emitido =
        EnviarDTESinAtencion(conn, *usuario, std::move(doc), trackId, Mensaje, archivo, setup);
    if (emitido) {
      paso(QStringLiteral("Documento generado y enviado"));
      Mensaje.clear();
      // The trackId and the issued folio go back into the client's object.
      if (objeto) objeto->SetNumeroEnvioYFolio(trackId, emitido->NumeroDeFolio());
    }
    paso(QStringLiteral("Documento generado"));
  } catch (const Exception& e) {
    // Exceptions of any other type are not caught here and reach the caller.
    fallo(e.message());
  } catch (const ECurrencyOverflow& e) {
    fallo(QString::fromUtf8(e.what()));
  } catch (const ECurrencyFormat& e) {
    fallo(QString::fromUtf8(e.what()));
  }
  // A successful call ends with an empty Mensaje, so only failures are logged, together with the
  // last step.
  if (!Mensaje.isEmpty()) spdlog::info("EmitirDTE: {} (último paso: {})", Mensaje.toStdString(), FUltimoPaso.toStdString());
}

// --- Not in this version ----------------------------------------------------------------------

bool TVorelinCOMObjImpl::ExportarPDF(int32_t, int64_t, QString& Mensaje, bool, const QString&) {
  // These methods answer by message only: the no-session text without a login, otherwise the
  // not-available text. Their other arguments are ignored.
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return false;
}

bool TVorelinCOMObjImpl::ExportarXML(int32_t, int64_t, QString& Mensaje, const QString&) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return false;
}

std::shared_ptr<IVorelinDTE> TVorelinCOMObjImpl::ObtenerDTE(int64_t, int32_t, int32_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return nullptr;
}

std::shared_ptr<IVorelinEmpresa> TVorelinCOMObjImpl::ObtenerEmisor(int32_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return nullptr;
}

std::shared_ptr<IVorelinListaDocumentos> TVorelinCOMObjImpl::ObtenerDocumentos(TFechaOLE, TFechaOLE) {
  // With no message argument, both answers are exceptions: the no-session check comes first, then
  // the not-available error with its own error name.
  if (!UsuarioActual()) throw EVorelinSinSesion(kSinSesion);
  throw EErrorAutomatizacion(QString::fromLatin1(kErrorNoDisponible), TextoNoDisponible());
}

std::shared_ptr<IVorelinEstadoDTE> TVorelinCOMObjImpl::VerificarDTE(int32_t, int64_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return nullptr;
}

bool TVorelinCOMObjImpl::ReenviarDTE(int32_t, int64_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return false;
}

void TVorelinCOMObjImpl::ProcesarCasilla() {
  if (!UsuarioActual()) throw EVorelinSinSesion(kSinSesion);
  throw EErrorAutomatizacion(QString::fromLatin1(kErrorNoDisponible), TextoNoDisponible());
}

}  // namespace vorelin
