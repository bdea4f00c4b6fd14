/*
 * Implements the behaviour shared by all documents: two-step construction, the parts a document
 * owns, references, discounts and surcharges, and copying. A document is built with the
 * constructor and then set up by InicializarValores or InicializarCopia. It owns its client,
 * issuer, lines, references, discounts, surcharges, commissions, customs data and transport.
 * CopyFrom runs CopyHeader, then CopyDetails; owned lists are replaced rather than appended, and a
 * new document gets no identity, books or electronic part. Totals are stored as given, not
 * computed here, and TModificaIVANoRecuperable moves VAT between its recoverable and
 * non-recoverable fields.
 */
#include "model/Documento.h"

#include "core/Formato.h"
#include "core/RUT.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "misc/NumeroEnPalabras.h"
#include "model/DocumentoElectronico.h"

#include <QStringList>

namespace vorelin {

// The commission list and customs data always exist from construction, so CopyHeader can use them
// without checks. The client, issuer, transport and book assignments start empty.
TDocumento::TDocumento()
    : FComisionesYOtrosCargos(std::make_unique<TComisionesYOtrosCargos>()),
      FDatosAduanas(std::make_unique<TDatosAduanas>()) {}

TDocumento::~TDocumento() = default;

// ---- Second construction step ---------------------------------------------------------------

void TDocumento::InicializarCopia(const TDocumento& Source, bool NewDoc) {
  CopyFrom(Source, NewDoc);
  // The ID is set to -1 after the copy even when NewDoc is false. Only the folio, book assignments
  // and electronic part are kept from the source in that case.
  FID = -1;
}

void TDocumento::InicializarValores(std::unique_ptr<TEmpresa> Cliente, double PorcentajeIVA, int64_t Subtotal,
                                    int64_t IVA, int64_t Total, const QDate& Fecha,
                                    const QDate& FechaVencimiento) {
  FID = -1;
  // An invalid date, such as a default QDate, falls back to today. The due date is stored as
  // given, invalid or not.
  FFecha = Fecha.isValid() ? Fecha : QDate::currentDate();
  FFechaVencimiento = FechaVencimiento;
  FFechaIngreso = QDate::currentDate();
  // A null client leaves the current client in place.
  if (Cliente) SetCliente(std::move(Cliente));
  // The subtotal is stored as the taxed amount. The other totals are left untouched and wait for
  // the calculator.
  FAfecto = Subtotal;
  FPorcentajeIVA = PorcentajeIVA;
  FIVA = IVA;
  FTotal = Total;
}

void TDocumento::InicializarValores(int32_t Rut, const QString& Nombre, const QString& RazonSocial,
                                    const QString& Direccion, const QString& Giro, const QString& Telefono,
                                    const QString& Email, const QString& Comuna, const QString& Ciudad,
                                    const QString& Pais, double PorcentajeIVA, int64_t Subtotal, int64_t IVA,
                                    int64_t Total, const QDate& Fecha, const QDate& FechaVencimiento) {
  // The address fields become a single address marked as principal. The last constructor argument
  // is passed empty.
  auto cliente = std::make_unique<TEmpresa>(Rut, Nombre, RazonSocial, Giro, Email, Telefono, QString());
  TDireccion direccion(Direccion, Comuna, Ciudad, Pais);
  direccion.SetPrincipal(true);
  cliente->AddDireccion(direccion);
  InicializarValores(std::move(cliente), PorcentajeIVA, Subtotal, IVA, Total, Fecha, FechaVencimiento);
}

void TDocumento::InicializarValores(int32_t Rut, const QString& Nombre, const QString& RazonSocial,
                                    const QString& Direccion, const QString& Giro, const QString& Telefono,
                                    const QString& Email, const QString& Comuna, const QString& Ciudad,
                                    const QString& Pais, double PorcentajeIVA, const QDate& Fecha,
                                    const QDate& FechaVencimiento) {
  // This overload sets the taxed subtotal, VAT and total to 0.
  InicializarValores(Rut, Nombre, RazonSocial, Direccion, Giro, Telefono, Email, Comuna, Ciudad, Pais,
                     PorcentajeIVA, 0, 0, 0, Fecha, FechaVencimiento);
}

// ---- Virtual operations -------------------------------------------------------------------------

void TDocumento::SetCliente(std::unique_ptr<TEmpresa> Value) {
  // Release is needed because the assignment below would reset to the same pointer and delete the
  // object the document still holds.
  if (Value.get() == FCliente.get()) {
    (void)Value.release();  // the same object: already owned here
    return;
  }
  FCliente = std::move(Value);
}

void TDocumento::SetEmisor(std::unique_ptr<TEmpresa> Value) {
  if (Value.get() == FEmisor.get()) {
    (void)Value.release();
    return;
  }
  FEmisor = std::move(Value);
}

QString TDocumento::GetShortDescription() const {
  // A folio of 0 or less is described as "sin folio".
  if (FNumeroDeFolio > 0)
    return NombreDocumento() + QString::fromUtf8(" Nº ") + QString::number(FNumeroDeFolio);
  return NombreDocumento() + QStringLiteral(" sin folio");
}

void TDocumento::SetEstadoSIIDTE(TEstadoDocumentoSII) {
  // In this class every call throws and names the document kind; the state is never stored.
  throw EVorelinEstadoSIINoAplicableADocumento(
      QStringLiteral("Estado SII no puede ser asignado a documento tipo ") +
      NombreTipoDocumento(TipoDocumentoID()));
}

void TDocumento::SetIndicadorServicio(TIndicadorServicio Value) {
  // Only these two indicators are restricted to the three export kinds; every other value is
  // stored for any kind. On a throw the field keeps its previous value.
  if (Value == tisServiciosHoteleria || Value == tisServicioTransporteTerrestreInternacional) {
    const TTipoDocumento t = TipoDocumentoID();
    if (t != tdFacturaExportacionElectronica && t != tdNotaDebitoExportacionElectronica &&
        t != tdNotaCreditoExportacionElectronica)
      throw EVorelinDocumentoInvalido(QString::fromUtf8(
          "Indicador de Servicio especificado es sólo válido para documentos de exportación"));
  }
  FIndicadorServicio = Value;
}

void TDocumento::RevisaDetalleAlAgregar(const TDetalle& detalle) {
  // Only a negative subtotal is refused; a zero line is accepted.
  if (detalle.Subtotal() < Currency())
    throw EVorelinLineaDetalleMontoNegativo(
        NombreDocumento() + QString::fromUtf8(" no pueden tener líneas de detalle con monto negativo"));
}

TDetalle& TDocumento::Add(std::unique_ptr<TDetalle>&& detalle) {
  // The check runs before the push, so a refused line is not taken and stays with the caller.
  RevisaDetalleAlAgregar(*detalle);
  FItems.push_back(std::move(detalle));
  return *FItems.back();
}

TDetalle& TDocumento::AddCopia(const TDetalle& detalle) {
  // The copy constructor clones the taxes, and the copy's tax sum starts at 0 until recalculated.
  auto copia = std::make_unique<TDetalle>(detalle);
  return Add(std::move(copia));
}

void TDocumento::SetPorcentajeIVA(double newIVA) {
  // Rates outside (0, 100) are ignored without error; for example, 0 leaves the previous rate.
  if (newIVA != FPorcentajeIVA && newIVA > 0 && newIVA < 100) FPorcentajeIVA = newIVA;
}

void TDocumento::SetPorcentajeIVARetenido(double v) {
  // The withheld rate accepts (0, 100], so exactly 100 is allowed, unlike the VAT rate.
  if (v != FPorcentajeIVARetenido && v > 0 && v <= 100) FPorcentajeIVARetenido = v;
}

QByteArray TDocumento::GetTimbreSII_Impresion() const {
  // In this class CloneDTE returns nullptr, so the stamp is empty unless a kind provides an
  // electronic copy.
  const auto copia = CloneDTE();
  return copia ? copia->GetTimbreSII() : QByteArray();
}

std::unique_ptr<TDocumentoElectronico> TDocumento::CloneDTE() const {
  return nullptr;
}
void TDocumento::AssignDTE(const TDocumento&) {}
void TDocumento::AssignDTE(const TDocumentoElectronico*) {}
void TDocumento::RefrescaTotalesImpuestos() {
  // The base implementation only delegates to RefrescarTablaImpuestos with false.
  RefrescarTablaImpuestos(false);
}

// ---- Copying ------------------------------------------------------------------------------------

void TDocumento::CopyHeader(const TDocumento& Source, bool NewDoc) {
  // 1. Identity.
  if (NewDoc) {
    // A new document gets no ID and folio 0, so it is not confused with the source record.
    FID = -1;
    FNumeroDeFolio = 0;
  } else {
    FID = Source.FID;
    FNumeroDeFolio = Source.FNumeroDeFolio;
  }
  // 2. Companies (copies; the setters free what this document held).
  if (Source.FCliente) SetCliente(std::make_unique<TEmpresa>(*Source.FCliente));
  if (Source.FEmisor) SetEmisor(std::make_unique<TEmpresa>(*Source.FEmisor));
  // 3. Header values.
  FRUTMandante = Source.FRUTMandante;
  // Going through the setters means an out-of-range source rate leaves this document's rate as it
  // was.
  SetPorcentajeIVA(Source.PorcentajeIVA());
  SetPorcentajeIVARetenido(Source.FPorcentajeIVARetenido);
  FFormaDePago = Source.FFormaDePago;
  FFecha = Source.FFecha;
  FFechaVencimiento = Source.FFechaVencimiento;
  FFechaIngreso = Source.FFechaIngreso;
  FUsoComun = Source.FUsoComun;
  FFactorProporcionalidad = Source.FFactorProporcionalidad;
  FComentarios = Source.FComentarios;
  // The payment-form list is replaced only when the source has one; otherwise the old list stays.
  if (Source.FListaFormaDePago)
    FListaFormaDePago = std::make_unique<TListaFormaDePago>(*Source.FListaFormaDePago);
  FConsignante = Source.FConsignante;
  FPaisOrigen = Source.FPaisOrigen;
  FRegistraStock = Source.FRegistraStock;
  FNombreVendedor = Source.FNombreVendedor;
  FEmailVendedor = Source.FEmailVendedor;
  FRUTVendedor = Source.FRUTVendedor;
  FNulo = Source.FNulo;
  FNotaRefTipoDocSII = Source.FNotaRefTipoDocSII;
  FNotaRefFolio = Source.FNotaRefFolio;
  FMontosBrutos = Source.FMontosBrutos;
  // This throws for a hotel or international transport indicator on a non-export kind. The fields
  // copied above then stay changed.
  SetIndicadorServicio(Source.FIndicadorServicio);
  // 4. Book assignments and the electronic part belong to the stored document only.
  if (!NewDoc) {
    if (Source.FLibroCompras)
      AsignarALibro(Source.FLibroCompras->Fecha, Source.FLibroCompras->ID, QStringLiteral("COMPRA"));
    if (Source.FLibroVentas)
      AsignarALibro(Source.FLibroVentas->Fecha, Source.FLibroVentas->ID, QStringLiteral("VENTA"));
    AssignDTE(Source);
  }
  // 5. Commissions. What this document held is dropped first: appending to it would leave
  // entries that the copied commission totals do not account for.
  FComisionesYOtrosCargos->Clear();
  for (const auto& c : *Source.FComisionesYOtrosCargos)
    FComisionesYOtrosCargos->Add(c->TipoMovimiento, c->Glosa, c->TasaComision, c->ValComNeto, c->ValComExe,
                                 c->ValComIVA);
  // 6. Totals and customs data (package lines replaced, for the same reason).
  AsignarComisiones(Source.FNetoComisiones, Source.FExentoComisiones, Source.FIVAComisiones);
  // Totals are copied verbatim, not recomputed from the lines.
  AsignarTotales(Source.FSubtotalAfecto, Source.FSubtotalExento, Source.FIVA, Source.FIVAUsoComun,
                 Source.FCreditoIVAUsoComun, Source.FIVARetenido, Source.FTotal, Source.FAfecto, Source.FNeto,
                 Source.FExento, Source.FImpuestosAdicionales);
  // AsignarValoresAduanas appends packages, so the old ones are cleared first.
  FDatosAduanas->Bultos().clear();
  AsignarValoresAduanas(Source.FDatosAduanas.get());
  AsignarMontoNoFacturable(Source.FMontoNoFacturable);
  // The three-argument form sets the code and amount directly without moving FIVA. It must run
  // after AsignarTotales so the copied VAT is not altered.
  TModificaIVANoRecuperable::ModificaIVANoRecuperable(*this, Source.FCodigoIVANoRecuperable,
                                                      Source.FIVANoRecuperable);
  // 7. Transport and extra fields.
  AsignaTransporte(Source.FTransporte.get());
  FCamposExtra = Source.FCamposExtra;
  // 8. Discounts and surcharges, replacing those held (see 5).
  FDescuentos.clear();
  FRecargos.clear();
  // Entries are copied member-wise, so their values skip SetValor's checks and the MaxDescuentos
  // limit.
  for (const auto& d : Source.FDescuentos) FDescuentos.push_back(std::make_unique<TDescuento>(*d));
  for (const auto& d : Source.FRecargos) FRecargos.push_back(std::make_unique<TDescuento>(*d));
  // 9. Their sums.
  FDescuentosAfectos = Source.FDescuentosAfectos;
  FDescuentosExentos = Source.FDescuentosExentos;
  FRecargosAfectos = Source.FRecargosAfectos;
  FRecargosExentos = Source.FRecargosExentos;
  // 10. Tax summary.
  for (const auto& [codigo, r] : Source.FTablaImpuestos)
    FTablaImpuestos[codigo] = std::make_unique<TResumenImpuesto>(*r);
}

void TDocumento::CopyDetails(const TDocumento& Source) {
  // Clear drops both the lines and the tax summary.
  Clear();
  // Each line is built with TDetalle's copy constructor, so its tax sum is 0 until the calculator
  // runs.
  for (const auto& d : Source.FItems) FItems.push_back(std::make_unique<TDetalle>(*d));
  // Copied references pass through Attach, so the MaxReferencias limit and the duplicate check
  // apply.
  CopyAttachments(Source);
  for (const auto& [codigo, r] : Source.FTablaImpuestos)
    FTablaImpuestos[codigo] = std::make_unique<TResumenImpuesto>(*r);
}

void TDocumento::CopyAttachments(const TDocumento& Source) {
  ClearAttachments();
  for (const auto& a : Source.FAttachments) Attach(std::make_unique<TAttachment>(*a));
}

void TDocumento::CopyFrom(const TDocumento& Source, bool NewDoc) {
  CopyHeader(Source, NewDoc);
  CopyDetails(Source);
}

// ---- Lines --------------------------------------------------------------------------------------

void TDocumento::Clear() {
  FItems.clear();
  FTablaImpuestos.clear();
}

// ---- References ---------------------------------------------------------------------------------

bool TDocumento::Attach(std::unique_ptr<TAttachment>&& ref) {
  // Null, a full list or an entry equal to one already held gives false. The rvalue reference is
  // not moved from then, so the caller keeps the object.
  if (!ref || static_cast<int>(FAttachments.size()) >= MaxReferencias) return false;
  for (const auto& a : FAttachments)
    if (a->Igual(*ref)) return false;
  FAttachments.push_back(std::move(ref));
  return true;
}

bool TDocumento::Attach(const QString& TipoDocRef, const QString& DocRef, const QString& RazonRef,
                        const QDate& FechaRef, int32_t DocumentoID, bool ReferenciaGlobal) {
  return Attach(
      std::make_unique<TAttachment>(TipoDocRef, DocRef, RazonRef, FechaRef, DocumentoID, ReferenciaGlobal));
}

bool TDocumento::Attach(const TDocumento& Doc, const QString& Notas) {
  // The document's kind is stored as its SII code in text, with its folio, a link ID of 0 and no
  // global flag.
  const int32_t codigo = TipoDocumentoACodigoSII(Doc.TipoDocumentoID());
  auto ref = std::make_unique<TAttachment>(QString::number(codigo), QString::number(Doc.NumeroDeFolio()),
                                           Notas, Doc.Fecha(), 0, false);
  // Only a stored document (ID above 0) gets linked by ID.
  if (Doc.ID() > 0) ref->SetDocumentoReferidoID(Doc.ID());
  return Attach(std::move(ref));
}

namespace {
// The kind of a reference's numeric type, or tdNinguno when it is not a number or has none.
TTipoDocumento TipoDeReferencia(const TAttachment& a) {
  // A type code that is not a number, or that has no internal kind, maps to tdNinguno.
  const auto codigo = a.CodigoTipoDocRef();
  if (!codigo) return tdNinguno;
  try {
    return CodigoSIIATipoDocumento(*codigo);
  } catch (const EDocumentoSIISinEquivalenciaInterna&) {
    return tdNinguno;
  }
}
}  // namespace

int32_t TDocumento::CountAttachments(TTipoDocumento Tipo) const {
  int32_t n = 0;
  for (const auto& a : FAttachments) {
    const TTipoDocumento t = TipoDeReferencia(*a);
    // Excluding tdNinguno means asking for tdNinguno always counts 0.
    if (t != tdNinguno && t == Tipo) ++n;
  }
  return n;
}

// References are scanned in their stored order, and the first whose kind is in Tipos wins. If none
// matches, the result is empty.
QString TDocumento::PrimeraReferenciaDeTipo(std::initializer_list<TTipoDocumento> Tipos) const {
  for (const auto& a : FAttachments) {
    const TTipoDocumento t = TipoDeReferencia(*a);
    if (t == tdNinguno) continue;
    for (TTipoDocumento buscado : Tipos)
      if (t == buscado) return a->DocRef();
  }
  return QString();
}

QString TDocumento::GuiaDeDespacho() const {
  return PrimeraReferenciaDeTipo({tdGuiaDespacho, tdGuiaDespachoElectronica});
}
QString TDocumento::OrdenDeCompra() const {
  return PrimeraReferenciaDeTipo({tdOrdenCompra});
}

QString TDocumento::LineaListadoGuias() const {
  QStringList folios;
  for (const auto& a : FAttachments) {
    const auto codigo = a->CodigoTipoDocRef();
    // The raw numeric codes are compared without mapping them to kinds. The folios are joined with
    // a bare comma, for example "101,205", and an empty text is returned when none match.
    if (codigo && (*codigo == 50 || *codigo == 52)) folios << a->DocRef();
  }
  return folios.join(QLatin1Char(','));
}

// ---- Discounts and surcharges ---------------------------------------------------------------------

TDescuento& TDocumento::AddDescuento(TTipoValorDescuento Tipo, Currency Valor, const QString& Glosa,
                                     TIndicadorExentoDR IndExe) {
  // Both lists share the MaxDescuentos limit. The new entry's constructor can also throw
  // ERangeError for a bad value, and then nothing is added.
  if (static_cast<int>(FDescuentos.size()) >= MaxDescuentos)
    throw ERangeError(QString::fromUtf8("Número máximo de descuentos alcanzado"));
  FDescuentos.push_back(std::make_unique<TDescuento>(Tipo, Valor, Glosa, IndExe));
  return *FDescuentos.back();
}

TDescuento& TDocumento::AddRecargo(TTipoValorDescuento Tipo, Currency Valor, const QString& Glosa,
                                   TIndicadorExentoDR IndExe) {
  if (static_cast<int>(FRecargos.size()) >= MaxDescuentos)
    throw ERangeError(QString::fromUtf8("Número máximo de recargos alcanzado"));
  FRecargos.push_back(std::make_unique<TDescuento>(Tipo, Valor, Glosa, IndExe));
  return *FRecargos.back();
}

// ---- Assignments ----------------------------------------------------------------------------------

void TDocumento::AsignarALibro(const QDate& Fecha, int32_t ID, const QString& Tipo) {
  // A second assignment to the same book replaces the first.
  auto libro = std::make_unique<TDescripcionLibro>(TDescripcionLibro{Fecha, ID});
  if (Tipo == QStringLiteral("COMPRA"))
    FLibroCompras = std::move(libro);
  else
    FLibroVentas = std::move(libro);
}

void TDocumento::AsignarComisiones(int64_t Neto, int64_t Exento, int64_t IVA) {
  FNetoComisiones = Neto;
  FExentoComisiones = Exento;
  FIVAComisiones = IVA;
}

void TDocumento::AsignarTotales(Currency SubtotalAfecto, Currency SubtotalExento, int64_t IVA,
                                int64_t IVAUsoComun, int64_t CreditoIVAUsoComun, int64_t IVARetenido,
                                int64_t Total, int64_t Afecto, int64_t Neto, int64_t Exento,
                                int64_t ImpuestosAdicionales) {
  FSubtotalAfecto = SubtotalAfecto;
  FSubtotalExento = SubtotalExento;
  FIVA = IVA;
  FIVAUsoComun = IVAUsoComun;
  FCreditoIVAUsoComun = CreditoIVAUsoComun;
  FIVARetenido = IVARetenido;
  FTotal = Total;
  FAfecto = Afecto;
  FNeto = Neto;
  FExento = Exento;
  FImpuestosAdicionales = ImpuestosAdicionales;
}

void TDocumento::AsignaTransporte(const TTransporte* transporte) {
  // The old transport is dropped before copying, so null leaves the document with none.
  FTransporte.reset();
  if (transporte) FTransporte = std::make_unique<TTransporte>(*transporte);
}

void TDocumento::AsignarValoresAduanas(const TDatosAduanas* Src) {
  if (!Src) return;
  // The customs data is created if missing before the copy starts.
  if (!FDatosAduanas) FDatosAduanas = std::make_unique<TDatosAduanas>();
  // Copying onto itself would append its own packages while iterating over them, so the call
  // returns first.
  if (Src == FDatosAduanas.get()) return;
  TDatosAduanas& d = *FDatosAduanas;
  d.FmaPagExp = Src->FmaPagExp;
  d.FchCancel = Src->FchCancel;
  d.CodModVenta = Src->CodModVenta;
  d.TotClauVenta = Src->TotClauVenta;
  d.CodViaTransp = Src->CodViaTransp;
  d.NombreTransp = Src->NombreTransp;
  d.RUTCiaTransp = Src->RUTCiaTransp;
  d.NomCiaTransp = Src->NomCiaTransp;
  d.IdAdicTransp = Src->IdAdicTransp;
  d.Tara = Src->Tara;
  d.CodUnidMedTara = Src->CodUnidMedTara;
  d.Booking = Src->Booking;
  d.Operador = Src->Operador;
  d.CodPtoEmbarque = Src->CodPtoEmbarque;
  d.IdAdicPtoEmb = Src->IdAdicPtoEmb;
  d.CodPtoDesemb = Src->CodPtoDesemb;
  d.IdAdicPtoDesemb = Src->IdAdicPtoDesemb;
  d.PesoBruto = Src->PesoBruto;
  d.CodUnidPesoBruto = Src->CodUnidPesoBruto;
  d.PesoNeto = Src->PesoNeto;
  d.CodUnidPesoNeto = Src->CodUnidPesoNeto;
  d.TotItems = Src->TotItems;
  d.MntFlete = Src->MntFlete;
  d.MntSeguro = Src->MntSeguro;
  d.CodPaisRecep = Src->CodPaisRecep;
  d.CodPaisDestin = Src->CodPaisDestin;
  d.TpoMoneda = Src->TpoMoneda;
  d.CodClauVenta = Src->CodClauVenta;
  d.OtraMoneda() = Src->OtraMoneda();
  // Packages are appended, not replaced; CopyHeader clears them before calling this.
  for (const auto& b : Src->Bultos()) d.Bultos().push_back(std::make_unique<TTipoBultos>(*b));
}

// ---- Derived texts --------------------------------------------------------------------------------

QString TDocumento::FechaTextoLargo() const {
  // The true argument asks FormatoFecha for the long form; the short form below passes false.
  return FormatoFecha(true, FFecha);
}
QString TDocumento::FechaTextoCorto() const {
  return FormatoFecha(false, FFecha);
}
QString TDocumento::TotalEnPalabras() const {
  return TNumeroEnPalabras::NumeroEnPalabras(FTotal);
}
QString TDocumento::TotalPeriodoEnPalabras() const {
  return TNumeroEnPalabras::NumeroEnPalabras(MontoPeriodo());
}

QString TDocumento::RUTMandanteImprimir() const {
  // A mandate RUT of 0 prints as empty.
  return FRUTMandante != 0 ? TRUT::RutAsString(FRUTMandante) : QString();
}

QString TDocumento::NombreIndicadorServicio() const {
  switch (FIndicadorServicio) {
    case tisNoEspecificado:
      return QStringLiteral("No especificado");
    case tisFacturaServiciosPeriodicosDomiciliarios:
      return QString::fromUtf8("Factura de Servicios Periódicos Domiciliarios");
    case tisFacturaOtrosServiciosPeriodicos:
      return QString::fromUtf8("Factura Otros Servicios Periódicos");
    case tisFacturaServicios:
      return QStringLiteral("Factura de Servicios");
    case tisServiciosHoteleria:
      return QString::fromUtf8("Servicios de Hotelería");
    case tisServicioTransporteTerrestreInternacional:
      return QStringLiteral("Servicio de Transporte Terrestre Internacional");
  }
  // A value outside the listed indicators gives an empty text.
  return QString();
}

QString TDocumento::RutVendedorFormatoDTE() const {
  return TRUT::RutAsStringFormatoDTE(FRUTVendedor);
}

int64_t TDocumento::ImpuestoAdicional(int32_t Codigo) const {
  const auto it = FTablaImpuestos.find(Codigo);
  // A code missing from the summary counts as 0.
  return it == FTablaImpuestos.end() ? 0 : it->second->Monto;
}

// ---- TModificaIVANoRecuperable ---------------------------------------------------------------------

void TModificaIVANoRecuperable::ModificaIVANoRecuperable(TDocumento& Doc, int32_t Codigo) {
  // The VAT sits in FIVANoRecuperable while a code is set and in FIVA otherwise. For example, FIVA
  // 1900 with code 0 set to code 2 gives FIVA 0 and 1900 non-recoverable; setting 0 again moves
  // the 1900 back. Switching between two non-zero codes keeps the amount.
  const int64_t monto = Doc.FCodigoIVANoRecuperable != 0 ? Doc.FIVANoRecuperable : Doc.FIVA;
  Doc.FCodigoIVANoRecuperable = Codigo;
  if (Codigo != 0) {
    Doc.FIVA = 0;
    Doc.FIVANoRecuperable = monto;
  } else {
    Doc.FIVA = monto;
    Doc.FIVANoRecuperable = 0;
  }
}

void TModificaIVANoRecuperable::ModificaIVANoRecuperable(TDocumento& Doc, int32_t Codigo,
                                                         int64_t MontoIVANoRecuperable) {
  // The code and amount are stored directly, and FIVA is left unchanged.
  Doc.FCodigoIVANoRecuperable = Codigo;
  Doc.FIVANoRecuperable = MontoIVANoRecuperable;
}

}  // namespace vorelin
