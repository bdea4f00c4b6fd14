#pragma once
// The automation document objects: one class per electronic kind a client builds or fetches.
// Value holders like the objects of VorelinValores.h; they check only the two values of a note
// that have a closed set of meanings (the referenced kind and the reason), and carry the folio
// and the SII upload number the server writes into them after issuing (-1 until then).

#include "com/VorelinValores.h"

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinTipoDocumentoReferenciaNoSoportado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinMotivoNotaFueraDeRango, Exception);

class TVorelinDTE : public virtual IVorelinDTE {
 public:
  // Empty companies and collections, Folio and NumeroEnvio -1, Fecha the current local moment.
  TVorelinDTE();

  std::shared_ptr<IVorelinEmpresa> GetEmisor() override { return FEmisor; }
  void SetEmisor(std::shared_ptr<IVorelinEmpresa> Value) override { FEmisor = std::move(Value); }
  std::shared_ptr<IVorelinEmpresa> GetReceptor() override { return FReceptor; }
  void SetReceptor(std::shared_ptr<IVorelinEmpresa> Value) override { FReceptor = std::move(Value); }
  std::shared_ptr<IVorelinDetalle> GetDetalle() override { return FDetalle; }
  std::shared_ptr<IVorelinLineaDetalle> NuevaLineaDetalle() override;
  int32_t GetNumeroEnvio() override { return static_cast<int32_t>(static_cast<uint32_t>(FNumeroEnvio)); }
  int64_t GetNumeroEnvio64() override { return FNumeroEnvio; }
  int64_t GetFolio() override { return FFolio; }
  QString GetFormaDePago() override { return FFormaDePago; }
  void SetFormaDePago(const QString& Value) override { FFormaDePago = Value; }
  QString GetComentarios() override { return FComentarios; }
  void SetComentarios(const QString& Value) override { FComentarios = Value; }
  std::shared_ptr<IVorelinDocumentosReferencia> GetDocumentosReferencia() override { return FDocReferencia; }
  std::shared_ptr<IVorelinDocumentoReferencia> NuevoDocumentoReferencia() override;
  int32_t GetFolio32() override { return static_cast<int32_t>(static_cast<uint32_t>(FFolio)); }
  void SetFolio32(int32_t Value) override { FFolio = Value; }
  TFechaOLE GetFecha() override { return FFecha; }
  void SetFecha(TFechaOLE Value) override { FFecha = Value; }
  TFechaOLE GetFechaVencimiento() override { return FFechaVencimiento; }
  void SetFechaVencimiento(TFechaOLE Value) override { FFechaVencimiento = Value; }
  bool GetMontosBrutos() override { return FMontosBrutos; }
  void SetMontosBrutos(bool Value) override { FMontosBrutos = Value; }

  // Server side: after issuing (the upload number and the folio given) or when filled from a
  // stored document (-1 as upload number).
  void SetNumeroEnvioYFolio(int64_t NumeroEnvio, int64_t Folio) {
    FNumeroEnvio = NumeroEnvio;
    FFolio = Folio;
  }
  TVorelinDetalles& Detalles() { return *FDetalle; }
  TVorelinDocumentosReferencia& DocumentosReferencia() { return *FDocReferencia; }

 private:
  TFechaOLE FFecha;
  TFechaOLE FFechaVencimiento;
  std::shared_ptr<IVorelinEmpresa> FEmisor;
  std::shared_ptr<IVorelinEmpresa> FReceptor;
  std::shared_ptr<TVorelinDetalles> FDetalle;
  int64_t FNumeroEnvio = -1;
  int64_t FFolio = -1;
  QString FFormaDePago;
  QString FComentarios;
  std::shared_ptr<TVorelinDocumentosReferencia> FDocReferencia;
  bool FMontosBrutos = false;
};

class TVorelinFacturaElectronica final : public TVorelinDTE, public virtual IVorelinFacturaElectronica {};
class TVorelinFacturaExentaElectronica final : public TVorelinDTE,
                                               public virtual IVorelinFacturaExentaElectronica {};
class TVorelinFacturaCompraElectronica final : public TVorelinDTE,
                                               public virtual IVorelinFacturaCompraElectronica {};
class TVorelinBoletaElectronica final : public TVorelinDTE, public virtual IVorelinBoletaElectronica {};

// The dispatch type and the reason of the transfer go to the document model unchecked.
class TVorelinGuiaDespachoElectronica final : public TVorelinDTE,
                                              public virtual IVorelinGuiaDespachoElectronica {
 public:
  int32_t GetTipoDespacho() override { return FTipoDespacho; }
  void SetTipoDespacho(int32_t Value) override { FTipoDespacho = Value; }
  int32_t GetMotivoGuia() override { return FMotivoGuia; }
  void SetMotivoGuia(int32_t Value) override { FMotivoGuia = Value; }

 private:
  int32_t FTipoDespacho = 0;
  int32_t FMotivoGuia = 0;
};

class TVorelinNotaCreditoElectronica : public TVorelinDTE, public virtual IVorelinNotaCreditoElectronica {
 public:
  // The SII code of the referenced document; only the kinds a note may refer to are kept.
  int32_t GetTipoDocRef() override { return FTipoDocRef; }
  void SetTipoDocRef(int32_t Value) override;
  int64_t GetFolioRef() override { return FFolioRef; }
  void SetFolioRef(int64_t Value) override { FFolioRef = Value; }
  // 1 cancels the referenced document, 2 corrects texts, 3 corrects amounts.
  int32_t GetMotivoNota() override { return FMotivoNota; }
  void SetMotivoNota(int32_t Value) override;
  int32_t GetFolioRef32() override { return static_cast<int32_t>(static_cast<uint32_t>(FFolioRef)); }
  void SetFolioRef32(int32_t Value) override { FFolioRef = Value; }
  TFechaOLE GetFechaReferencia() override { return FFechaReferencia; }
  void SetFechaReferencia(TFechaOLE Value) override { FFechaReferencia = Value; }

 private:
  int32_t FTipoDocRef = 0;
  int32_t FMotivoNota = 0;
  int64_t FFolioRef = 0;
  TFechaOLE FFechaReferencia;
};

class TVorelinNotaDebitoElectronica final : public TVorelinNotaCreditoElectronica,
                                            public virtual IVorelinNotaDebitoElectronica {};

}  // namespace vorelin
