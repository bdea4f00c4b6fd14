#pragma once
// The electronic stamp (TED) of one document: a signed summary (issuer, type, folio, date,
// receiver, amount, first item) with a copy of the CAF element that authorises the folio,
// signed SHA1withRSA with the CAF's private key.
//
//   <TED version="1.0"><DD><RE/><TD/><F/><FE/><RR/><RSR/><MNT/><IT1/><CAF …/><TSTED/></DD>
//   <FRMT algoritmo="SHA1withRSA">…</FRMT></TED>
//
// DD is one line of markup (no whitespace between elements) and is signed exactly as
// SerializarNodoSII writes it; whoever writes the stamp into a file writes it with the same
// options (SerializarXMLSII) and never re-formats TED. Only the CAF element is copied, never
// the range's private key. The stamp builder neither owns its CAF nor the document.

#include "core/XMLUtils.h"
#include "platform/crypto/Keys.h"
#include "platform/crypto/RsaSigner.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

class TDocumento;
class TSII_Folios;

// Trims (every character up to U+0020), keeps the first MaxLength UTF-16 units and replaces
// every character outside ISO-8859-1 with "?".
QString TextoTimbre(const QString& Text, int MaxLength, bool Trim);

class TSII_Timbre {
 public:
  explicit TSII_Timbre(const TSII_Folios* folios);
  virtual ~TSII_Timbre();
  TSII_Timbre(const TSII_Timbre&) = delete;
  TSII_Timbre& operator=(const TSII_Timbre&) = delete;

  // Binds the document the next Build stamps; false for none.
  bool Load(const TDocumento* doc);
  // Builds and signs the stamp of the bound document; the caller owns the result. An invalid
  // TimeStamp means now; the time used is kept in LastTimestamp at once. SinMonto writes MNT 0.
  // Raises EVorelinDocumentoInvalido "No se puede crear DTE sin detalle (…)" for a document
  // without lines, and what SignWithPrivateKey raises for a key that does not read.
  virtual TXmlDocPtr Build(const QDateTime& TimeStamp, bool SinMonto);
  // Build with MNT written as the given text: an export document's total is in its own currency
  // and carries decimals, and its stamp states it as the DTE's MntTotal does.
  TXmlDocPtr BuildConTextoMonto(const QDateTime& TimeStamp, const QString& TextoMonto);

  const QDateTime& LastTimestamp() const { return FLastTimestamp; }
  void SetLastTimestamp(const QDateTime& Value) { FLastTimestamp = Value; }
  int64_t RangoMin() const;
  int64_t RangoMax() const;

 private:
  TXmlDocPtr Construir(const QString& TextoMonto);
  void Firmar(xmlDoc* Timbre);

  const TSII_Folios* FFolios;
  // The CAF's key read and prepared once per PEM text: reading a PEM key and preparing it for
  // signing costs many times the signature itself.
  QString FClavePem;
  std::unique_ptr<TRsaSha1Signer> FFirmante;
  QDateTime FLastTimestamp;
  const TDocumento* FDoc = nullptr;
};

}  // namespace vorelin
