#pragma once
// The checks of a received envelope, made on its bytes as they arrived:
// - the envelope's signature over SetDTE, in place;
// - each DTE's signature over its branch (Documento, Liquidacion or Exportaciones), on the DTE
//   cut out of the envelope (it was signed on its own before it was enveloped; when the cut
//   out DTE does not verify, with the XML Schema instance prefix declared and in place are
//   tried too, as issuers differ in what their DTE root declared);
// - each stamp's FRMT with the CAF public key inside the stamp (RSAPK), over DD as the SII
//   signs it (its markup without whitespace between the elements, ISO-8859-1), and that the
//   stamp agrees with the document (issuer, kind, folio, the CAF's range);
// - each stamp's CAF signature FRMA with the SII's key for the CAF's IDK, when one is
//   configured (IClavesCAFSII).
// Each result is a value (correct, failed with the reason, not checked with the reason); a
// failed check never stops anything by itself: the caller shows it and decides.
//
// Signatures also say whether the signer's certificate chains to a CA of the trust folder and
// was valid when signing (TmstFirmaEnv, TmstFirma), and which RUT it carries.

#include "platform/xmlsig/XMLSignatureVerify.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace vorelin {

enum class TEstadoVerificacion { NoVerificada, Correcta, Fallida };

struct TResultadoVerificacion {
  TEstadoVerificacion Estado = TEstadoVerificacion::NoVerificada;
  QString Motivo;  // why it failed or was not checked; empty when correct

  static TResultadoVerificacion Correcta() { return {TEstadoVerificacion::Correcta, QString()}; }
  static TResultadoVerificacion Fallida(const QString& Motivo) { return {TEstadoVerificacion::Fallida, Motivo}; }
  static TResultadoVerificacion NoVerificada(const QString& Motivo) {
    return {TEstadoVerificacion::NoVerificada, Motivo};
  }
  bool EsCorrecta() const { return Estado == TEstadoVerificacion::Correcta; }
  bool EsFallida() const { return Estado == TEstadoVerificacion::Fallida; }
  // "correcta", "fallida: <motivo>", "no verificada: <motivo>".
  QString Texto() const;
};

struct TVerificacionFirma {
  TResultadoVerificacion Integridad;
  bool CadenaConfiable = false;
  QString MotivoCadena;  // why the certificate is not trusted; empty when it is
  QString RutFirmante;   // the RUT the signer's certificate carries
  // "en el DTE recortado", "con xsi declarado", "en su lugar": how a DTE's signature verified.
  QString Forma;
};

struct TVerificacionDTE {
  int64_t TipoDTE = 0;  // as the DTE states them (0 when unreadable)
  int64_t Folio = 0;
  TVerificacionFirma Firma;
  TResultadoVerificacion Timbre;    // FRMT with the CAF key of the stamp
  TResultadoVerificacion FirmaCAF;  // FRMA with the SII's key

  // Integrity of the signature and the stamp correct, FRMA not failed.
  bool Integro() const;
  // One line for the log and the windows.
  QString Resumen() const;
};

struct TVerificacionEnvio {
  TVerificacionFirma FirmaEnvio;  // the SetDTE signature
  std::vector<TVerificacionDTE> DTEs;  // in envelope order

  // Every integrity check correct (FRMA failed counts; FRMA not checked does not).
  bool Integro() const;
  // Integro and every signer's certificate trusted.
  bool TodoCorrecto() const;
};

// The SII's public keys that sign the FRMA of CAFs, by the CAF's IDK (100 certification, 300
// production, as the SII publishes them).
class IClavesCAFSII {
 public:
  virtual ~IClavesCAFSII() = default;
  // PEM public key ("PUBLIC KEY") or certificate for the IDK; empty when none is configured.
  virtual QByteArray ClavePublicaCAF(int32_t IDK) const = 0;
};

// Keys given by value (tests, settings read at start-up).
class TClavesCAFSIIFijas final : public IClavesCAFSII {
 public:
  void Agregar(int32_t IDK, const QByteArray& Pem) { FClaves.push_back({IDK, Pem}); }
  QByteArray ClavePublicaCAF(int32_t IDK) const override;

 private:
  std::vector<std::pair<int32_t, QByteArray>> FClaves;
};

struct TOpcionesVerificacion {
  bool Verificar = true;            // false: every result "not checked"
  TTrustAnchors Confianza;          // the CAs signers' certificates may chain to
  const IClavesCAFSII* ClavesSII = nullptr;  // not owned; null: FRMA not checked
};

// The options of this installation: the trust folder under the base folder.
TOpcionesVerificacion OpcionesVerificacionInstalacion(const QString& CarpetaBase, const IClavesCAFSII* ClavesSII);

// Checks the envelope's bytes. A text that does not parse gives every check as failed with
// the parser's reason (and no DTE entries). Never raises for what the bytes hold.
TVerificacionEnvio VerificarEnvio(const QByteArray& Envio, const TOpcionesVerificacion& Opciones);
// The same on an envelope already parsed with its whitespace (core/XMLUtils). The document's ID
// table is touched (the signed elements' IDs are registered); nothing else changes.
TVerificacionEnvio VerificarEnvio(xmlDoc* Envio, const TOpcionesVerificacion& Opciones);

// The stamp checks of one DTE element (any document), for callers with a single DTE.
TResultadoVerificacion VerificarTimbre(xmlNode* DTE);
TResultadoVerificacion VerificarFirmaCAF(xmlNode* DTE, const IClavesCAFSII* ClavesSII);
// The signature of a standalone DTE document (its root is the DTE element).
TVerificacionFirma VerificarFirmaDTE(xmlNode* DTE, const TTrustAnchors& Confianza);

}  // namespace vorelin
