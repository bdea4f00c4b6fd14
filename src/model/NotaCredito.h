#pragma once
// Credit and debit notes. TNotaCredito holds the reference logic of every note: it keeps its
// own copy of the referred document, derives the reason texts from it, restricts the kinds a
// note may refer to (AceptaReferencia), and for a text correction replaces its lines by one
// descriptive line with zero amounts. The other note classes only change the accepted kinds;
// the electronic ones add the electronic part.
//
//   TNotaCredito (6) ─ TNotaCreditoElectronica (8, 61)
//                    ├ TNotaDebito (9) ─ TNotaDebitoElectronica (10, 56)
//                    ├ TNotaCreditoExportacion (23) ─ TNotaCreditoExportacionElectronica (26, 112)
//                    └ TNotaDebitoExportacion (22) ─ TNotaDebitoExportacionElectronica (25, 111)

#include "base/Exception.h"
#include "model/Documento.h"
#include "model/DocumentoElectronico.h"
#include "model/IDocumentoFactory.h"

#include <cstdint>
#include <memory>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinDocumentoNoValidoParaNota, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinReferenciaEnDocumentoIncompleto, Exception);

// The ordinal is the SII reference code CodRef.
enum TMotivoNota : uint8_t {
  mnAnulaDocumento = 1,
  mnCorrigeTexto = 2,
  mnCorrigeMontos = 3,
};

class TNotaCredito : public TDocumento {
 public:
  TNotaCredito() = default;
  ~TNotaCredito() override;

  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaCredito; }
  // The base text, and " " + the reason when a referred document is held.
  QString GetShortDescription() const override;
  // The description of the reason when a referred document is held; otherwise built from
  // the references (the text of the last one, empty when that one is not acceptable).
  QString GetDescripcionExtra() const override;
  // A text correction computes nothing: every amount and Total become 0.
  int64_t Refrescar(bool Recalcular) override;
  // The base copy; from a note, with NewDoc false also the previous line of business and
  // address, the motive and the out-of-term flag; in both cases the source's referred
  // document (or none) is set again.
  void CopyHeader(const TDocumento& Source, bool NewDoc) override;

  // The kinds a note of this class may refer to.
  virtual bool AceptaReferencia(TTipoDocumento Tipo) const;

  // Keeps a copy of Value (the caller keeps Value) and rebuilds from it the reason, the
  // reference fields and the one reference, and for a text correction the lines. nullptr
  // only drops the held copy. A kind this note does not accept raises
  // EVorelinDocumentoNoValidoParaNota and changes nothing.
  void SetDocumentoReferido(const TDocumento* Value);
  const TDocumento* DocumentoReferido() const { return FDocumentoReferido.get(); }
  // The stored document of that kind, this note's issuer and that folio becomes the referred
  // document; when it is not stored only NotaRefTipoDocSII and NotaRefFolio are set. Without
  // an issuer tax identifier raises EVorelinReferenciaEnDocumentoIncompleto.
  void SetReferencia(TTipoDocumento TipoDocumento, int64_t Folio, IDocumentoFactory& Factory);
  // The reason's description and short text for Referido by motive; nothing is set for
  // nullptr or a motive outside 1..3. A text correction also records Referido's receiver's
  // line of business and address as GiroAnterior and DireccionAnterior.
  void ObtenerTextosMotivo(const TDocumento* Referido, QString& Descripcion, QString& Razon) const;
  bool EsCorrigeTexto() const { return FMotivo == mnCorrigeTexto; }
  // SII code of a kind for a reference; 0 for kinds other than 1, 3..11.
  static int32_t TipoDocReferencia(TTipoDocumento Tipo);

  TMotivoNota Motivo() const { return FMotivo; }
  // Stores the motive only; the window sets the referred document again.
  void SetMotivo(TMotivoNota Value) { FMotivo = Value; }
  bool IvaFueraPlazo() const { return FIvaFueraPlazo; }
  void SetIvaFueraPlazo(bool v) { FIvaFueraPlazo = v; }
  const QString& GiroAnterior() const { return FGiroAnterior; }
  void SetGiroAnterior(const QString& v) { FGiroAnterior = v; }
  const QString& DireccionAnterior() const { return FDireccionAnterior; }
  void SetDireccionAnterior(const QString& v) { FDireccionAnterior = v; }

 private:
  std::unique_ptr<TDocumento> FDocumentoReferido;
  bool FIvaFueraPlazo = false;
  TMotivoNota FMotivo = mnAnulaDocumento;
  // Rewritten by every text-correction reading of the reason, also from the const getters.
  mutable QString FGiroAnterior;
  mutable QString FDireccionAnterior;
};

class TNotaCreditoElectronica : public TDocumentoConParteElectronica<TNotaCredito> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaCreditoElectronica; }
  int32_t TipoDTE() const override { return 61; }
};

class TNotaDebito : public TNotaCredito {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaDebito; }
};

class TNotaDebitoElectronica : public TDocumentoConParteElectronica<TNotaDebito> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaDebitoElectronica; }
  int32_t TipoDTE() const override { return 56; }
};

// Refers to export invoices and export notes (24, 25, 26).
class TNotaCreditoExportacion : public TNotaCredito {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaCreditoExportacion; }
  bool AceptaReferencia(TTipoDocumento Tipo) const override;
};

class TNotaCreditoExportacionElectronica : public TDocumentoConParteElectronica<TNotaCreditoExportacion> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaCreditoExportacionElectronica; }
  int32_t TipoDTE() const override { return 112; }
};

// Refers to export invoices and export credit notes (24, 26).
class TNotaDebitoExportacion : public TNotaCredito {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaDebitoExportacion; }
  bool AceptaReferencia(TTipoDocumento Tipo) const override;
};

class TNotaDebitoExportacionElectronica : public TDocumentoConParteElectronica<TNotaDebitoExportacion> {
 public:
  QString getNombreDocumento() const override;
  TTipoDocumento TipoDocumentoID() const override { return tdNotaDebitoExportacionElectronica; }
  int32_t TipoDTE() const override { return 111; }
};

}  // namespace vorelin
