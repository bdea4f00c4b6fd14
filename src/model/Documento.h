#pragma once
// The central document: header, issuer and receiver, lines, global discounts and surcharges,
// references, extra fields, transport, customs data, commissions, the tax summary and the
// totals. TDocumento is the abstract base of one class per document kind; a kind supplies its
// name and kind and overrides single steps where its rules differ. The electronic kinds hold
// an electronic part (DocumentoElectronico.h).
//
// Construction is two-step: a kind class is constructed (no virtual call runs during
// construction), then one of the Inicializar... operations or the factory (FactoryDocumento.h)
// fills it through the virtual operations of the actual class.
//
// The document owns everything it holds. Setters that replace the issuer or the receiver free
// the previous company. Totals are recomputed only by the refresh operations (the computation
// is in DocumentoTotales.cpp).

#include "base/Currency.h"
#include "base/Exception.h"
#include "core/VorelinTypes.h"
#include "model/Comision.h"
#include "model/DatosAduanas.h"
#include "model/Descuento.h"
#include "model/Detalle.h"
#include "model/Empresa.h"
#include "model/Referencia.h"
#include "model/TipoDocumento.h"
#include "model/Transporte.h"

#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vorelin {

class TDocumentoElectronico;

VORELIN_DECLARE_EXCEPTION(EVorelinLineaDetalleMontoNegativo, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinFacturaExentaNoPuedeTenerImpuestos, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinFacturaExentaNoPuedeRecibirItemsNoExentos, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinEstadoSIINoAplicableADocumento, Exception);
// Two withholding taxes of different rates on one document.
VORELIN_DECLARE_EXCEPTION(FVorelinRetencionInconsistente, Exception);

enum TIndicadorServicio : uint8_t {
  tisNoEspecificado = 0,
  tisFacturaServiciosPeriodicosDomiciliarios = 1,
  tisFacturaOtrosServiciosPeriodicos = 2,
  tisFacturaServicios = 3,
  tisServiciosHoteleria = 4,
  tisServicioTransporteTerrestreInternacional = 5,
};

// One entry of the tax summary, by SII tax code.
struct TResumenImpuesto {
  int32_t Codigo = 0;
  double Tasa = 0;  // percent
  bool Retencion = false;
  int64_t Monto = 0;  // pesos
  QString Nombre;
};

class TDocumento {
 public:
  using TListaDetalles = std::vector<std::unique_ptr<TDetalle>>;
  using TListaAttachments = std::vector<std::unique_ptr<TAttachment>>;
  using TTablaImpuestos = std::map<int32_t, std::unique_ptr<TResumenImpuesto>>;

  static constexpr int MaxReferencias = 40;
  static constexpr int MaxDescuentos = 20;

  virtual ~TDocumento();
  TDocumento(const TDocumento&) = delete;
  TDocumento& operator=(const TDocumento&) = delete;

  // ---- Second construction step ----------------------------------------------------------
  // CopyFrom(Source, NewDoc), then ID -1 whatever NewDoc says.
  void InicializarCopia(const TDocumento& Source, bool NewDoc);
  // ID -1; Fecha (today when invalid), FechaVencimiento, FechaIngreso today, the receiver
  // (taken over), Afecto := Subtotal, the VAT rate stored without the setter's range check,
  // IVA and Total.
  void InicializarValores(std::unique_ptr<TEmpresa> Cliente, double PorcentajeIVA, int64_t Subtotal,
                          int64_t IVA, int64_t Total, const QDate& Fecha, const QDate& FechaVencimiento);
  // A new receiver with one principal address, then as above.
  void InicializarValores(int32_t Rut, const QString& Nombre, const QString& RazonSocial,
                          const QString& Direccion, const QString& Giro, const QString& Telefono,
                          const QString& Email, const QString& Comuna, const QString& Ciudad,
                          const QString& Pais, double PorcentajeIVA, int64_t Subtotal, int64_t IVA,
                          int64_t Total, const QDate& Fecha, const QDate& FechaVencimiento);
  void InicializarValores(int32_t Rut, const QString& Nombre, const QString& RazonSocial,
                          const QString& Direccion, const QString& Giro, const QString& Telefono,
                          const QString& Email, const QString& Comuna, const QString& Ciudad,
                          const QString& Pais, double PorcentajeIVA, const QDate& Fecha,
                          const QDate& FechaVencimiento);

  // A new document of class T copied from Source (InicializarCopia).
  template <class T>
  static std::unique_ptr<T> CrearCopia(const TDocumento& Source, bool NewDoc) {
    auto d = std::make_unique<T>();
    d->InicializarCopia(Source, NewDoc);
    return d;
  }

  // ---- Virtual operations (the contract of the kind classes) -----------------------------
  // Replaces the receiver (the previous one is freed); the same object again is kept.
  virtual void SetCliente(std::unique_ptr<TEmpresa> Value);
  virtual QString GetShortDescription() const;
  virtual int64_t CalcNeto();
  virtual int64_t CalcExento();
  virtual int64_t CalcAfecto();
  virtual int64_t CalcIVA();
  virtual int64_t CalcIVARetenido();
  virtual int64_t CalcIVAUsoComun();
  virtual int64_t CalcCreditoIVAUsoComun();
  virtual int64_t CalcIVANoRecuperable();
  virtual int64_t CalcMontoNoFacturable();
  // The whole computation; returns Total. Recalcular recomputes every line tax amount.
  virtual int64_t Refrescar(bool Recalcular);
  virtual int64_t CalcTotal();
  virtual QString GetDescripcionMotivoGuia() const { return QString(); }
  virtual QString GetDescripcionTipoDespacho() const { return QString(); }
  virtual QString GetDescripcionExtra() const { return QString(); }
  virtual void RefrescarTablaImpuestos(bool Recalcular);
  // Base: raises EVorelinEstadoSIINoAplicableADocumento.
  virtual void SetEstadoSIIDTE(TEstadoDocumentoSII Estado);
  // The two export-only indicators raise EVorelinDocumentoInvalido on other kinds.
  virtual void SetIndicadorServicio(TIndicadorServicio Value);
  // Base: refuses a line with a negative subtotal.
  virtual void RevisaDetalleAlAgregar(const TDetalle& detalle);
  // Takes the line when it is accepted (on a refusal it stays with the caller); totals are
  // not recomputed.
  virtual TDetalle& Add(std::unique_ptr<TDetalle>&& detalle);
  // Stored only when it differs and 0 < rate < 100.
  virtual void SetPorcentajeIVA(double newIVA);
  virtual double GetPorcentajeIVA() const { return FPorcentajeIVA; }
  virtual QString getNombreDocumento() const = 0;
  virtual TTipoDocumento TipoDocumentoID() const = 0;
  virtual void CopyHeader(const TDocumento& Source, bool NewDoc);
  virtual void CopyDetails(const TDocumento& Source);
  virtual void CopyAttachments(const TDocumento& Source);
  virtual void CopyFrom(const TDocumento& Source, bool NewDoc);
  // SII code of the kind; -1 for the paper kinds.
  virtual int32_t TipoDTE() const { return -1; }
  // Latin-1 stamp text to print: base, that of a copy of the electronic part, or empty.
  virtual QByteArray GetTimbreSII_Impresion() const;
  // A new copy of the electronic part (nullptr without one); the caller owns it.
  virtual std::unique_ptr<TDocumentoElectronico> CloneDTE() const;
  // The electronic part itself, still owned by the document; nullptr without one.
  virtual TDocumentoElectronico* RefDTE() const { return nullptr; }
  // Electronic kinds take a copy of Value's electronic part.
  virtual void AssignDTE(const TDocumento& Value);
  // Electronic kinds free their part and keep a copy of Value (nullptr clears it).
  virtual void AssignDTE(const TDocumentoElectronico* Value);
  virtual void RefrescaTotalesImpuestos();
  virtual void ValidarParaEmision() {}

  // ---- Lines ------------------------------------------------------------------------------
  // Adds a new copy of the line through Add; the caller keeps its own.
  TDetalle& AddCopia(const TDetalle& detalle);
  int NumeroLineas() const { return static_cast<int>(FItems.size()); }
  // Frees every line and empties the tax summary.
  void Clear();
  const TListaDetalles& Items() const { return FItems; }

  // ---- References -------------------------------------------------------------------------
  // Takes the reference when fewer than 40 are held and no equal one is; false otherwise
  // (the reference then stays with the caller).
  bool Attach(std::unique_ptr<TAttachment>&& ref);
  bool Attach(const QString& TipoDocRef, const QString& DocRef, const QString& RazonRef,
              const QDate& FechaRef, int32_t DocumentoID, bool ReferenciaGlobal);
  // A reference to Doc by its SII code and folio; a kind without SII code raises.
  bool Attach(const TDocumento& Doc, const QString& Notas);
  int32_t CountAttachments(TTipoDocumento Tipo) const;
  void ClearAttachments() { FAttachments.clear(); }
  const TListaAttachments& Attachments() const { return FAttachments; }

  // ---- Discounts and surcharges ------------------------------------------------------------
  // At most 20 of each: the 21st raises ERangeError.
  TDescuento& AddDescuento(TTipoValorDescuento Tipo, Currency Valor, const QString& Glosa,
                           TIndicadorExentoDR IndExe);
  TDescuento& AddRecargo(TTipoValorDescuento Tipo, Currency Valor, const QString& Glosa,
                         TIndicadorExentoDR IndExe);
  const TListaDescuentos& Descuentos() const { return FDescuentos; }
  const TListaDescuentos& Recargos() const { return FRecargos; }
  // Steps 2 to 5 of the computation: the four sums of discounts and surcharges.
  void ActualizaDescuentos();

  // ---- Totals (DocumentoTotales.cpp) --------------------------------------------------------
  int64_t RefrescarRecalculandoImpuestos() { return Refrescar(true); }
  // Refrescar(false), then SumarTablaImpuestos once more.
  int64_t RefrescarSinRecalcularImpuestos();
  void CalcDescuentosAfectos();
  void CalcDescuentosExentos();
  void CalcRecargosAfectos();
  void CalcRecargosExentos();
  void CalcComisiones();
  void SumarTablaImpuestos();
  // The amount of the summary entry of that tax code; 0 without one.
  int64_t ImpuestoAdicional(int32_t Codigo) const;

  // ---- Assignments used when loading, copying and issuing --------------------------------
  void SetNumeroDeFolio(int64_t newFolio) { FNumeroDeFolio = newFolio; }
  // Tipo exactly "COMPRA" replaces the purchase book, any other text the sales book.
  void AsignarALibro(const QDate& Fecha, int32_t ID, const QString& Tipo);
  void AsignarComisiones(int64_t Neto, int64_t Exento, int64_t IVA);
  void AsignarMontoNoFacturable(int64_t Value) { FMontoNoFacturable = Value; }
  void AsignarTotales(Currency SubtotalAfecto, Currency SubtotalExento, int64_t IVA, int64_t IVAUsoComun,
                      int64_t CreditoIVAUsoComun, int64_t IVARetenido, int64_t Total, int64_t Afecto,
                      int64_t Neto, int64_t Exento, int64_t ImpuestosAdicionales);
  // Replaces the transport data by a copy of the argument, or by none.
  void AsignaTransporte(const TTransporte* transporte);
  void EliminarInformacionTransporte() { FTransporte.reset(); }
  // Copies every customs value of Src and appends copies of its package lines (the lines
  // already held remain). Nothing for nullptr.
  void AsignarValoresAduanas(const TDatosAduanas* Src);
  void SetEstadoSII(TEstadoDocumentoSII Estado) { SetEstadoSIIDTE(Estado); }

  // ---- Properties --------------------------------------------------------------------------
  const QDate& FechaIngreso() const { return FFechaIngreso; }
  void SetFechaIngreso(const QDate& v) { FFechaIngreso = v; }
  const QString& Consignante() const { return FConsignante; }
  void SetConsignante(const QString& v) { FConsignante = v; }
  const QString& PaisOrigen() const { return FPaisOrigen; }
  void SetPaisOrigen(const QString& v) { FPaisOrigen = v; }
  bool RegistraStock() const { return FRegistraStock; }
  void SetRegistraStock(bool v) { FRegistraStock = v; }
  bool Nulo() const { return FNulo; }
  void SetNulo(bool v) { FNulo = v; }
  const TDescripcionLibro* LibroCompras() const { return FLibroCompras.get(); }
  const TDescripcionLibro* LibroVentas() const { return FLibroVentas.get(); }
  int32_t NotaRefTipoDocSII() const { return FNotaRefTipoDocSII; }
  void SetNotaRefTipoDocSII(int32_t v) { FNotaRefTipoDocSII = v; }
  int64_t NotaRefFolio() const { return FNotaRefFolio; }
  void SetNotaRefFolio(int64_t v) { FNotaRefFolio = v; }
  bool MontosBrutos() const { return FMontosBrutos; }
  void SetMontosBrutos(bool v) { FMontosBrutos = v; }
  const QString& EmailVendedor() const { return FEmailVendedor; }
  void SetEmailVendedor(const QString& v) { FEmailVendedor = v; }
  const TTablaImpuestos& TablaImpuestos() const { return FTablaImpuestos; }
  TComisionesYOtrosCargos& ComisionesYOtrosCargos() { return *FComisionesYOtrosCargos; }
  const TComisionesYOtrosCargos& ComisionesYOtrosCargos() const { return *FComisionesYOtrosCargos; }
  int32_t RUTMandante() const { return FRUTMandante; }
  void SetRUTMandante(int32_t v) { FRUTMandante = v; }
  Currency DescuentosAfectos() const { return FDescuentosAfectos; }
  Currency DescuentosExentos() const { return FDescuentosExentos; }
  Currency RecargosAfectos() const { return FRecargosAfectos; }
  Currency RecargosExentos() const { return FRecargosExentos; }
  int64_t MontoNoFacturable() const { return FMontoNoFacturable; }
  const TTransporte* transporte() const { return FTransporte.get(); }
  QMap<QString, QString>& CamposExtra() { return FCamposExtra; }
  const QMap<QString, QString>& CamposExtra() const { return FCamposExtra; }
  TDatosAduanas& DatosAduanas() { return *FDatosAduanas; }
  const TDatosAduanas& DatosAduanas() const { return *FDatosAduanas; }
  TIndicadorServicio IndicadorServicio() const { return FIndicadorServicio; }
  int32_t CodigoIVANoRecuperable() const { return FCodigoIVANoRecuperable; }
  int64_t IVANoRecuperable() const { return FIVANoRecuperable; }
  double PorcentajeIVARetenido() const { return FPorcentajeIVARetenido; }
  // Stored only when it differs and 0 < rate <= 100.
  void SetPorcentajeIVARetenido(double v);
  bool UsoComun() const { return FUsoComun; }
  void SetUsoComun(bool v) { FUsoComun = v; }
  double FactorProporcionalidad() const { return FFactorProporcionalidad; }
  void SetFactorProporcionalidad(double v) { FFactorProporcionalidad = v; }
  int32_t ID() const { return FID; }
  void SetID(int32_t v) { FID = v; }
  TEmpresa* Emisor() const { return FEmisor.get(); }
  // Replaces the issuer (the previous one is freed).
  void SetEmisor(std::unique_ptr<TEmpresa> Value);
  TEmpresa* Cliente() const { return FCliente.get(); }
  const QDate& Fecha() const { return FFecha; }
  void SetFecha(const QDate& v) { FFecha = v; }
  const QDate& FechaVencimiento() const { return FFechaVencimiento; }
  void SetFechaVencimiento(const QDate& v) { FFechaVencimiento = v; }
  int64_t NumeroDeFolio() const { return FNumeroDeFolio; }
  Currency SubtotalAfecto() const { return FSubtotalAfecto; }
  Currency SubtotalExento() const { return FSubtotalExento; }
  int64_t IVA() const { return FIVA; }
  void SetIVA(int64_t v) { FIVA = v; }
  int64_t IVAUsoComun() const { return FIVAUsoComun; }
  int64_t CreditoIVAUsoComun() const { return FCreditoIVAUsoComun; }
  int64_t IVARetenido() const { return FIVARetenido; }
  int64_t Total() const { return FTotal; }
  void SetTotal(int64_t v) { FTotal = v; }
  int64_t Afecto() const { return FAfecto; }
  void SetAfecto(int64_t v) { FAfecto = v; }
  int64_t Neto() const { return FNeto; }
  void SetNeto(int64_t v) { FNeto = v; }
  int64_t Exento() const { return FExento; }
  void SetExento(int64_t v) { FExento = v; }
  int64_t ImpuestosAdicionales() const { return FImpuestosAdicionales; }
  double PorcentajeIVA() const { return GetPorcentajeIVA(); }
  const QString& FormaDePago() const { return FFormaDePago; }
  void SetFormaDePago(const QString& v) { FFormaDePago = v; }
  const QString& NombreVendedor() const { return FNombreVendedor; }
  void SetNombreVendedor(const QString& v) { FNombreVendedor = v; }
  int32_t RutVendedor() const { return FRUTVendedor; }
  void SetRutVendedor(int32_t v) { FRUTVendedor = v; }
  const TListaFormaDePago* ListaFormaDePago() const { return FListaFormaDePago.get(); }
  void SetListaFormaDePago(std::unique_ptr<TListaFormaDePago> v) { FListaFormaDePago = std::move(v); }
  const QString& Comentarios() const { return FComentarios; }
  void SetComentarios(const QString& v) { FComentarios = v; }
  int64_t NetoComisiones() const { return FNetoComisiones; }
  int64_t ExentoComisiones() const { return FExentoComisiones; }
  int64_t IVAComisiones() const { return FIVAComisiones; }

  // ---- Derived texts and amounts -----------------------------------------------------------
  QString ShortDescription() const { return GetShortDescription(); }
  QString NombreDocumento() const { return getNombreDocumento(); }
  QString DescripcionMotivoGuia() const { return GetDescripcionMotivoGuia(); }
  QString DescripcionTipoDespacho() const { return GetDescripcionTipoDespacho(); }
  QString DescripcionExtra() const { return GetDescripcionExtra(); }
  QByteArray TimbreSII_Impresion() const { return GetTimbreSII_Impresion(); }
  QString FechaTextoLargo() const;
  QString FechaTextoCorto() const;
  // Folio text of the first reference to a dispatch guide (kinds 4 and 15).
  QString GuiaDeDespacho() const;
  // Folio text of the first reference to a purchase order (kind 5).
  QString OrdenDeCompra() const;
  // Folio texts of the references of type 50 or 52, joined with ",".
  QString LineaListadoGuias() const;
  int64_t MontoPeriodo() const { return FTotal + FMontoNoFacturable; }
  // Neto + Exento + IVA, in 64 bits (the sum can exceed 32 bits).
  int64_t TotalIncluyeIVARetenido() const { return FNeto + FExento + FIVA; }
  QString TotalEnPalabras() const;
  QString TotalPeriodoEnPalabras() const;
  QString RUTMandanteImprimir() const;
  QString NombreIndicadorServicio() const;
  QString RutVendedorFormatoDTE() const;

 protected:
  // Empty containers, indicator tisNoEspecificado, every other value zero or empty (ID 0).
  TDocumento();

  QDate FFechaIngreso;
  QString FConsignante;
  QString FPaisOrigen;
  bool FRegistraStock = false;
  bool FNulo = false;
  std::unique_ptr<TDescripcionLibro> FLibroCompras;
  std::unique_ptr<TDescripcionLibro> FLibroVentas;
  int32_t FNotaRefTipoDocSII = 0;
  int64_t FNotaRefFolio = 0;
  bool FMontosBrutos = false;
  QString FEmailVendedor;
  TTablaImpuestos FTablaImpuestos;
  std::unique_ptr<TComisionesYOtrosCargos> FComisionesYOtrosCargos;
  int32_t FRUTMandante = 0;
  Currency FDescuentosAfectos;
  Currency FDescuentosExentos;
  Currency FRecargosAfectos;
  Currency FRecargosExentos;
  int64_t FMontoNoFacturable = 0;
  std::unique_ptr<TTransporte> FTransporte;
  QMap<QString, QString> FCamposExtra;
  std::unique_ptr<TDatosAduanas> FDatosAduanas;
  TIndicadorServicio FIndicadorServicio = tisNoEspecificado;
  int32_t FCodigoIVANoRecuperable = 0;
  int64_t FIVANoRecuperable = 0;
  double FPorcentajeIVARetenido = 0;
  bool FUsoComun = false;
  double FFactorProporcionalidad = 0;
  int32_t FID = 0;
  std::unique_ptr<TEmpresa> FEmisor;
  std::unique_ptr<TEmpresa> FCliente;
  QDate FFecha;
  QDate FFechaVencimiento;
  int64_t FNumeroDeFolio = 0;
  Currency FSubtotalAfecto;
  Currency FSubtotalExento;
  int64_t FIVA = 0;
  int64_t FIVAUsoComun = 0;
  int64_t FCreditoIVAUsoComun = 0;
  int64_t FIVARetenido = 0;
  int64_t FTotal = 0;
  int64_t FAfecto = 0;
  int64_t FNeto = 0;
  int64_t FExento = 0;
  int64_t FImpuestosAdicionales = 0;
  double FPorcentajeIVA = 0;
  TListaDetalles FItems;
  QString FFormaDePago;
  QString FNombreVendedor;
  int32_t FRUTVendedor = 0;
  std::unique_ptr<TListaFormaDePago> FListaFormaDePago;
  QString FComentarios;
  TListaAttachments FAttachments;
  TListaDescuentos FDescuentos;
  TListaDescuentos FRecargos;
  int64_t FNetoComisiones = 0;
  int64_t FExentoComisiones = 0;
  int64_t FIVAComisiones = 0;

 private:
  friend class TModificaIVANoRecuperable;
  // Sum of the rounded nets of the exempt lines (the base of the exempt discounts).
  Currency SumaExentosRedondeados() const;
  // The first reference whose numeric type maps to one of the kinds.
  QString PrimeraReferenciaDeTipo(std::initializer_list<TTipoDocumento> Tipos) const;
};

// Moves the VAT of a document between IVA and IVANoRecuperable.
class TModificaIVANoRecuperable {
 public:
  // Takes the amount the document carries (IVANoRecuperable when its code is not 0, else
  // IVA), stores the code and puts the amount in IVANoRecuperable (code not 0) or IVA (code 0).
  static void ModificaIVANoRecuperable(TDocumento& Doc, int32_t Codigo);
  // Stores the code and the amount; IVA untouched.
  static void ModificaIVANoRecuperable(TDocumento& Doc, int32_t Codigo, int64_t MontoIVANoRecuperable);
};

// A list of documents; owning or not as its creator decides.
using TDocList = std::vector<TDocumento*>;
using TDocListOwned = std::vector<std::unique_ptr<TDocumento>>;

}  // namespace vorelin
