#pragma once
// Received envelopes made for the tests and the benchmarks: a document of the model is written
// as a DTE with the envelope binding (elements in the schema's order), stamped with
// TSII_Timbre under a CAF made here (its FRMA signed by a test "SII" key), signed with
// TCustomXMLSigner, and DTEs are packed into an EnvioDTE signed over SetDTE: what another
// taxpayer's system sends. Everything is made in memory with the crypto layer (no gtest, no
// openssl command), so the benchmarks use it too.

#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <memory>

namespace vorelin {
class TDocumento;
class TCustomXMLSigner;
class TSII_Folios;
}  // namespace vorelin

namespace vorelin::test {

struct TCAFPrueba {
  QByteArray Xml;  // the CAF file as the SII hands it
  int IDK = 100;
};

// A CAF of kind TD for the issuer (RUT in DTE form) and folios D..H, its FRMA signed with ClaveSII
// over DA without whitespace between its elements.
TCAFPrueba CrearCAFPrueba(const QString& RutEmisor, const QString& RazonSocial, int TD, int D, int H,
                          const TRsaKey& ClaveSII, int IDK = 100);

struct TDTEFirmado {
  int TipoDTE = 0;
  int64_t Folio = 0;
  QByteArray Xml;  // standalone, ISO-8859-1, with its declaration
};

struct TCaratulaPrueba {
  QString RutEmisor = QStringLiteral("76543210-3");
  QString RutEnvia = QStringLiteral("11111111-1");
  QString RutReceptor = QStringLiteral("60803000-K");
  QString FchResol = QStringLiteral("2014-08-22");
  int NroResol = 80;
  // Invalid: the moment of signing (inside the test certificates' validity).
  QDateTime TmstFirmaEnv;
  QString ID = QStringLiteral("SetDoc");
};

class TGeneradorEnvio {
 public:
  // Firmante signs DTEs and envelopes; ClaveSII signs the CAFs made on first use of a kind.
  TGeneradorEnvio(TCertificateAndKey Firmante, TRsaKey ClaveSII);
  ~TGeneradorEnvio();
  TGeneradorEnvio(const TGeneradorEnvio&) = delete;
  TGeneradorEnvio& operator=(const TGeneradorEnvio&) = delete;

  // The DTE of the document (issuer, receiver, folio, kind, totals as the document holds them),
  // stamped and signed at Momento (invalid: now).
  TDTEFirmado DTE(const TDocumento& Documento, const QDateTime& Momento = QDateTime());
  // The envelope holding the DTEs' bytes as they are, signed over SetDTE.
  QByteArray Envio(const QList<TDTEFirmado>& DTEs, const TCaratulaPrueba& Caratula = {});
  // An envelope with one DTE written as text (for hand-made cases), signed over SetDTE only.
  QByteArray EnvioDeTexto(const QByteArray& DTE, const TCaratulaPrueba& Caratula = {});

  // The DTE root declares the XML Schema instance prefix too (as this system's DTE builder
  // writes it); without it, the root declares the SII namespace only (as some issuers do).
  bool DeclararXsi = false;

  const TRsaKey& ClaveSII() const { return FClaveSII; }
  QByteArray ClaveSIIPem() const { return FClaveSII.publicPem(); }

 private:
  const TSII_Folios& Folios(const TDocumento& Documento);

  TCertificateAndKey FFirmante;
  TRsaKey FClaveSII;
  std::unique_ptr<TCustomXMLSigner> FSigner;
  std::map<std::pair<int32_t, int>, std::unique_ptr<TSII_Folios>> FFolios;
};

// A self-signed certificate for the RUT (SII other-name) with its key, for benchmarks.
TCertificateAndKey FirmanteAutofirmado(const QString& Rut, int Bits);

}  // namespace vorelin::test
