#pragma once
// The electronic part of a document: folio and kind it was issued with, SII state, upload and
// assignment track ids, assignee and the id of the stored DTE record. A separate object, not a
// TDocumento: each electronic kind holds one (or none before issuing) and hands out copies.
// TDocumentoElectronicoXML (DocumentoElectronicoXML.h) adds the signed XML.
//
// Also: the contract of the electronic kinds as a mix-in (TDocumentoConParteElectronica), and
// the naming and copying of uploaded single-document envelopes.

#include "base/Exception.h"
#include "model/Documento.h"
#include "model/TipoDocumento.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

class QIODevice;

namespace vorelin {

class TDocumentoElectronico {
 public:
  // State idNoConsultado; track ids, assignee and id 0.
  TDocumentoElectronico(TTipoDocumento TipoDocumento, int64_t Folio);
  virtual ~TDocumentoElectronico();
  TDocumentoElectronico(const TDocumentoElectronico&) = delete;
  TDocumentoElectronico& operator=(const TDocumentoElectronico&) = delete;

  // A new copy owned by the caller; nullptr for nullptr and for a plain part.
  static std::unique_ptr<TDocumentoElectronico> Clone(const TDocumentoElectronico* Parte);

  // A new stream (owned by the caller) with the XML, positioned at 0. Plain part: raises
  // "Documento Electrónico no soportado".
  virtual std::unique_ptr<QBuffer> getStream() const;
  // Replaces the XML by the stream's content. Plain part: raises as getStream.
  virtual void CopyFromStream(QIODevice& XML, bool NormalizeNEL);
  // The Latin-1 stamp text; empty for a plain part.
  virtual QByteArray GetTimbreSII();

  int64_t Folio() const { return FFolio; }
  TTipoDocumento TipoDocumento() const { return FTipoDocumento; }
  TEstadoDocumentoSII EstadoSII() const { return FEstadoSII; }
  void SetEstadoSII(TEstadoDocumentoSII Value) { FEstadoSII = Value; }
  // A state code of the SII (trimmed, exact); any other text leaves the state unchanged.
  void SetEstadoSII(const QString& Value);
  int64_t TrackIDCesionElectronica() const { return FTrackIDCesion; }
  int64_t IdentificadorEnvio() const { return FTrackIDEnvio; }
  void SetIdentificadorEnvio(int64_t v) { FTrackIDEnvio = v; }
  int32_t RUTCesionario() const { return FRUTCesionario; }
  void SetDatosCesion(int64_t TrackID, int32_t RUTCesionario);
  int32_t ID() const { return FID; }
  void SetID(int32_t v) { FID = v; }

 protected:
  // Plain part: nullptr.
  virtual std::unique_ptr<TDocumentoElectronico> DoClone() const;

 private:
  int64_t FFolio;
  TTipoDocumento FTipoDocumento;
  TEstadoDocumentoSII FEstadoSII = idNoConsultado;
  int64_t FTrackIDCesion = 0;
  int64_t FTrackIDEnvio = 0;
  int32_t FRUTCesionario = 0;
  int32_t FID = 0;
};

// Frees Destino and sets it to a copy of Source (nothing when Source is nullptr).
void AsignarDTEClonado(const TDocumentoElectronico* Source, std::unique_ptr<TDocumentoElectronico>& Destino);
// Destino takes a copy of Source's electronic part.
void CopiarDTEDeDocumento(const TDocumento& Source, TDocumento& Destino);

// Identifier of a single-document envelope: "E", issuer and receiver tax identifier numbers in
// eight digits, the SII code in two, the folio in ten and the moment as yyyyMMddHHmmsszzz.
// Raises EVorelinDocumentoInvalido when the document has no issuer or no receiver.
QString GenerarNombreEnvio(const TDocumento& Documento,
                           const QDateTime& Momento = QDateTime::currentDateTime());
// Copies an uploaded envelope file to "Envíos/envio-<issuer>-<code>-<folio>.xml" under the
// base folder, replacing a file of that name. Failures are not reported: the copy is a
// convenience for the user, the envelope itself is stored with the document.
void GuardarCopiaEnvio(const TDocumento& Documento, const QString& ArchivoXML);
// The same with the envelope's bytes; the copy is readable by its owner only (0600). Returns the
// path written, empty when nothing was written.
QString GuardarCopiaEnvioDatos(const TDocumento& Documento, const QByteArray& Envio);
// The folder GuardarCopiaEnvio writes to.
QString CarpetaEnvios();

// The contract of an electronic kind: one electronic part, nullptr after construction, freed
// with the document. A kind class derives from TDocumentoConParteElectronica<ParentKind> and
// supplies TipoDTE (and its name and kind).
template <class Base>
class TDocumentoConParteElectronica : public Base {
 public:
  using Base::Base;

  void SetEstadoSIIDTE(TEstadoDocumentoSII Estado) override {
    if (FDTE) FDTE->SetEstadoSII(Estado);
  }
  QByteArray GetTimbreSII_Impresion() const override {
    if (!FDTE) throw Exception(QString::fromUtf8("Documento Electrónico no cargado"));
    return FDTE->GetTimbreSII();
  }
  std::unique_ptr<TDocumentoElectronico> CloneDTE() const override {
    return TDocumentoElectronico::Clone(FDTE.get());
  }
  TDocumentoElectronico* RefDTE() const override { return FDTE.get(); }
  void AssignDTE(const TDocumento& Value) override { CopiarDTEDeDocumento(Value, *this); }
  void AssignDTE(const TDocumentoElectronico* Value) override { AsignarDTEClonado(Value, FDTE); }

 protected:
  std::unique_ptr<TDocumentoElectronico> FDTE;
};

}  // namespace vorelin
