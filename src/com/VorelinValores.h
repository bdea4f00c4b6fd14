/*
 * Declares the value holders and one collection template, instantiated five times for details,
 * taxes, item codes, references and document summaries. Clients read a collection through the
 * interface's Count and Item; the server fills it through Add and reads it through Items, which
 * are not interface overrides. A detail line creates its tax and code collections in its
 * constructor and hands out those same objects. Its Impuestos and Codigos accessors expose them to
 * the server as concrete collections.
 */
#pragma once
// The small automation objects a client handles besides the documents: the company, the detail
// line with its taxes and item codes, the reference to another document, the SII status answer,
// the document summary, and the five collections. Plain value holders: they keep what the
// client or the server puts into them and check nothing; they never reach the database, the
// document model or the SII.
//
// Ownership is shared: a collection holds its items, a line holds its two collections, and an
// object handed to a client is the same object every holder sees.

#include "com/VorelinSrv.h"

#include <QString>

#include <memory>
#include <vector>

namespace vorelin {

// "List index out of bounds (%d)".
VORELIN_DECLARE_EXCEPTION(EVorelinIndiceLista, Exception);

// Every text field starts empty and FRUT starts at 0. The setters store values as given, so
// neither a RUT nor an email is checked here.
class TVorelinEmpresa final : public virtual IVorelinEmpresa {
 public:
  int32_t GetRut() override { return FRUT; }
  void SetRut(int32_t Value) override { FRUT = Value; }
  QString GetRazonSocial() override { return FRazonSocial; }
  void SetRazonSocial(const QString& Value) override { FRazonSocial = Value; }
  QString GetGiro() override { return FGiro; }
  void SetGiro(const QString& Value) override { FGiro = Value; }
  QString GetDireccion() override { return FDireccion; }
  void SetDireccion(const QString& Value) override { FDireccion = Value; }
  QString GetComuna() override { return FComuna; }
  void SetComuna(const QString& Value) override { FComuna = Value; }
  QString GetCiudad() override { return FCiudad; }
  void SetCiudad(const QString& Value) override { FCiudad = Value; }
  QString GetTelefono() override { return FTelefono; }
  void SetTelefono(const QString& Value) override { FTelefono = Value; }
  QString GetEmailIntercambio() override { return FEmailIntercambio; }
  void SetEmailIntercambio(const QString& Value) override { FEmailIntercambio = Value; }

 private:
  QString FCiudad;
  QString FComuna;
  QString FDireccion;
  QString FGiro;
  QString FRazonSocial;
  QString FTelefono;
  QString FEmailIntercambio;
  int32_t FRUT = 0;
};

// Codigo and Tasa are stored as given. Tasa is a double with no range, and both start at 0.
class TVorelinImpuesto final : public virtual IVorelinImpuesto {
 public:
  int32_t GetCodigo() override { return FCodigo; }
  void SetCodigo(int32_t Value) override { FCodigo = Value; }
  double GetTasa() override { return FTasa; }
  void SetTasa(double Value) override { FTasa = Value; }

 private:
  int32_t FCodigo = 0;
  double FTasa = 0;
};

// A type and value pair for one item code; both start as empty strings.
class TVorelinCodigoDetalle final : public virtual IVorelinCodigoDetalle {
 public:
  QString GetTipoCodigo() override { return FTipoCodigo; }
  void SetTipoCodigo(const QString& Value) override { FTipoCodigo = Value; }
  QString GetValorCodigo() override { return FValorCodigo; }
  void SetValorCodigo(const QString& Value) override { FValorCodigo = Value; }

 private:
  QString FTipoCodigo;
  QString FValorCodigo;
};

// A collection: its items in the order they were added, indexes 0 to Count - 1. Add is for the
// server; there is no removal.
template <class IColeccion, class IElemento>
class TVorelinColeccion final : public virtual IColeccion {
 public:
  // The vector size is narrowed to int32_t. The count grows by one per Add, and nothing here
  // shrinks it.
  int32_t GetCount() override { return static_cast<int32_t>(FItems.size()); }
  std::shared_ptr<IElemento> Item(int32_t Index) override {
    // Bounds are checked before indexing. With three items, Item(3) and Item(-1) both throw with
    // the index in the message, and Item(2) returns the last one added.
    if (Index < 0 || Index >= GetCount())
      throw EVorelinIndiceLista(QStringLiteral("List index out of bounds (%1)").arg(Index));
    // Index is known to be non-negative and below the size here, so the conversion to size_t keeps
    // its value.
    return FItems[static_cast<size_t>(Index)];
  }
  // There is no check for null or repeats. The same object added twice appears at two indexes, and
  // a null element would be returned by Item as is.
  void Add(std::shared_ptr<IElemento> Elemento) { FItems.push_back(std::move(Elemento)); }
  // Returns a reference to the stored vector itself, so the server iterates it without bounds
  // checks or copies.
  const std::vector<std::shared_ptr<IElemento>>& Items() const { return FItems; }

 private:
  std::vector<std::shared_ptr<IElemento>> FItems;
};

using TVorelinDetalles = TVorelinColeccion<IVorelinDetalle, IVorelinLineaDetalle>;
using TVorelinImpuestos = TVorelinColeccion<IVorelinImpuestos, IVorelinImpuesto>;
using TVorelinCodigosDetalle = TVorelinColeccion<IVorelinCodigosDetalle, IVorelinCodigoDetalle>;
using TVorelinDocumentosReferencia =
    TVorelinColeccion<IVorelinDocumentosReferencia, IVorelinDocumentoReferencia>;
using TVorelinListaDocumentos = TVorelinColeccion<IVorelinListaDocumentos, IVorelinResumenDocumento>;

// A line's tax and code collections exist from construction and have no setters, so GetImpuestos
// and GetCodigos always return the same objects.
class TVorelinLineaDetalle final : public virtual IVorelinLineaDetalle {
 public:
  TVorelinLineaDetalle();

  // The line's own code type and value are fields separate from the Codigos collection; setting
  // one does not touch the other.
  QString GetTipoCodigo() override { return FTipoCodigo; }
  void SetTipoCodigo(const QString& Value) override { FTipoCodigo = Value; }
  QString GetValorCodigo() override { return FValorCodigo; }
  void SetValorCodigo(const QString& Value) override { FValorCodigo = Value; }
  bool GetExento() override { return FExento; }
  void SetExento(bool Value) override { FExento = Value; }
  QString GetUnidadMedida() override { return FUnidadMedida; }
  void SetUnidadMedida(const QString& Value) override { FUnidadMedida = Value; }
  // Price and amount are stored independently; nothing here derives Monto from Precio, Cantidad or
  // PorcentajeDescuento.
  Currency GetPrecio() override { return FPrecio; }
  void SetPrecio(Currency Value) override { FPrecio = Value; }
  Currency GetMonto() override { return FMonto; }
  void SetMonto(Currency Value) override { FMonto = Value; }
  QString GetNombreItem() override { return FNombreItem; }
  void SetNombreItem(const QString& Value) override { FNombreItem = Value; }
  std::shared_ptr<IVorelinImpuestos> GetImpuestos() override { return FImpuestos; }
  std::shared_ptr<IVorelinImpuesto> NuevoImpuesto() override;
  double GetPorcentajeDescuento() override { return FPorcentajeDescuento; }
  void SetPorcentajeDescuento(double Value) override { FPorcentajeDescuento = Value; }
  double GetCantidad() override { return FCantidad; }
  void SetCantidad(double Value) override { FCantidad = Value; }
  QString GetDescripcionItem() override { return FDescripcionItem; }
  void SetDescripcionItem(const QString& Value) override { FDescripcionItem = Value; }
  std::shared_ptr<IVorelinCodigosDetalle> GetCodigos() override { return FCodigos; }
  std::shared_ptr<IVorelinCodigoDetalle> NuevoCodigo() override;

  // The server fills a fetched line's collections through these.
  TVorelinImpuestos& Impuestos() { return *FImpuestos; }
  TVorelinCodigosDetalle& Codigos() { return *FCodigos; }

 private:
  bool FExento = false;
  Currency FMonto;
  Currency FPrecio;
  // Cantidad and the discount percentage are doubles starting at 0; the Currency fields take their
  // type's default.
  double FCantidad = 0;
  QString FTipoCodigo;
  QString FUnidadMedida;
  QString FValorCodigo;
  QString FNombreItem;
  QString FDescripcionItem;
  std::shared_ptr<TVorelinImpuestos> FImpuestos;
  double FPorcentajeDescuento = 0;
  std::shared_ptr<TVorelinCodigosDetalle> FCodigos;
};

// Unlike the note's numeric reference fields, the referenced kind and folio are kept here as text,
// exactly as given.
class TVorelinDocumentoReferencia final : public virtual IVorelinDocumentoReferencia {
 public:
  QString GetTipoDocumento() override { return FTipoDocumento; }
  void SetTipoDocumento(const QString& Value) override { FTipoDocumento = Value; }
  QString GetFolio() override { return FFolio; }
  void SetFolio(const QString& Value) override { FFolio = Value; }
  TFechaOLE GetFechaReferencia() override { return FFechaReferencia; }
  void SetFechaReferencia(TFechaOLE Value) override { FFechaReferencia = Value; }
  QString GetRazonReferencia() override { return FRazonReferencia; }
  void SetRazonReferencia(const QString& Value) override { FRazonReferencia = Value; }

 private:
  QString FTipoDocumento;
  QString FFolio;
  QString FRazonReferencia;
  TFechaOLE FFechaReferencia;
};

// Holds the SII status answer as the server fills it in. ErrCode starts at 0, and every text field
// starts empty and is stored as given.
class TVorelinEstadoDTE final : public virtual IVorelinEstadoDTE {
 public:
  int32_t GetErrCode() override { return FErrCode; }
  void SetErrCode(int32_t Value) override { FErrCode = Value; }
  QString GetEstado() override { return FEstado; }
  void SetEstado(const QString& Value) override { FEstado = Value; }
  QString GetGlosaEstado() override { return FGlosaEstado; }
  void SetGlosaEstado(const QString& Value) override { FGlosaEstado = Value; }
  QString GetGlosaErr() override { return FGlosaErr; }
  void SetGlosaErr(const QString& Value) override { FGlosaErr = Value; }
  QString GetNumAtencion() override { return FNumAtencion; }
  void SetNumAtencion(const QString& Value) override { FNumAtencion = Value; }
  QString GetRawResponse() override { return FRawResponse; }
  void SetRawResponse(const QString& Value) override { FRawResponse = Value; }

 private:
  int32_t FErrCode = 0;
  QString FEstado;
  QString FGlosaEstado;
  QString FGlosaErr;
  QString FNumAtencion;
  QString FRawResponse;
};

// Read-only; every value is given to the constructor.
class TVorelinResumenDocumento final : public virtual IVorelinResumenDocumento {
 public:
  // All seven values are taken once here. With no setters, a summary keeps them for its whole
  // life.
  TVorelinResumenDocumento(int32_t ID, QString Tipo, int64_t Folio, TFechaOLE Fecha, int32_t RutEmisor,
                           Currency Total, Currency IVA);

  int32_t GetID() override { return FID; }
  QString GetTipoDocumento() override { return FTipoDocumento; }
  int64_t GetFolio() override { return FFolio; }
  int32_t GetRutEmisor() override { return FRutEmisor; }
  TFechaOLE GetFechaEmision() override { return FFechaEmision; }
  Currency GetTotal() override { return FTotal; }
  Currency GetIVA() override { return FIVA; }

 private:
  // These have no default initializers; the only constructor sets each of them.
  int32_t FID;
  QString FTipoDocumento;
  int64_t FFolio;
  int32_t FRutEmisor;
  TFechaOLE FFechaEmision;
  Currency FTotal;
  Currency FIVA;
};

}  // namespace vorelin
