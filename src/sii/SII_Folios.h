#pragma once
// One folio authorisation file (CAF) as the SII hands it: the range of folios of one document
// type, its authorisation date, the RSA key pair that signs the electronic stamp of each
// document of the range, and the SII's own signature (FRMA) over the authorisation data (DA).
//
// The CAF is read from memory (a stream or a file read whole) as ISO-8859-1, whatever it
// declares, into a DOM of its own (from which the stamp copies the CAF element) and into the
// CAF binding; its private key (RSASK) is never written to a file. The issuer RUT (RE) must
// equal the company's in DTE form exactly.
//
// FRMA is checked against the SII public key of the CAF's IDK among the keys in use
// (ClavesSII.h; the SII's keys 100 and 300 by default): the signed bytes are the canonical
// form (C14N 1.0) of DA without whitespace between its elements, in ISO-8859-1. A CAF whose
// IDK has no key is "not checked", never "valid". The outcome is kept (EstadoFirmaSII,
// DescripcionFirmaSII) for the windows to show; a CAF whose FRMA does not verify is refused
// only when the installation chose so (RechazarFirmaInvalida).
//
// The folio range (D, H) reads as 64-bit numbers: folios beyond 2^31 are valid SII folios.

#include "base/Exception.h"
#include "sii/ClavesSII.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <libxml/tree.h>

#include <cstdint>
#include <memory>

class QIODevice;

namespace CAF {
class IXMLAUTORIZACION;
}

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinCAFInvalido, Exception);

enum class TEstadoFirmaSII {
  SinVerificar,  // no SII key for the CAF's IDK, or the key does not read
  Valida,
  Invalida,
};

class TSII_Folios {
 public:
  // Opens the file read-only and reads it as the stream constructor does; a missing or
  // unreadable file raises EVorelinArchivoFoliosNoEncontrado "No se puede abrir el archivo "…"".
  TSII_Folios(const QString& Path, int32_t RUT);
  // Reads the whole stream from position 0; the stream is not owned. Raises Exception
  // "Error obteniendo file stream para documento folios" without a stream, and
  // EVorelinCAFInvalido for a text that is not XML, a document that is not a CAF, or an
  // issuer RUT other than the company's.
  TSII_Folios(QIODevice* Stream, int32_t RUT);
  // Reads a CAF held in memory (as the folio stores keep it); the object owns its copy, which
  // Stream() reads.
  TSII_Folios(const QByteArray& Datos, int32_t RUT);
  ~TSII_Folios();
  TSII_Folios(const TSII_Folios&) = delete;
  TSII_Folios& operator=(const TSII_Folios&) = delete;

  // The CAF element of the file as read ("/AUTORIZACION/CAF"); the stamp copies it.
  xmlNode* CAF() const;
  bool Loaded() const { return FLoaded; }
  QString RUT() const;
  QString RazonSocial() const;
  uint32_t TipoDTE() const;
  // D and H of RNG, 64-bit; a missing or non-numeric value raises the conversion error.
  int64_t RangoMin() const;
  int64_t RangoMax() const;
  // FA as yyyy-mm-dd; raises EConvertError for another form.
  QDate Fecha() const;
  int32_t IDK() const;
  QString PK_Modulo() const;
  QString PK_Exponente() const;
  QString FRMA() const;
  QString AlgoritmoFRMA() const;
  // RSASK (PEM). Never log or show it. A CAF without it raises EVorelinCAFInvalido
  // "El CAF no contiene la clave privada (RSASK)": such a file cannot stamp.
  QString PrivateKey() const;
  bool TieneClavePrivada() const;
  QString PublicKey() const;
  QIODevice* Stream() const { return FStream; }

  // Reads the CAF date (raising as Fecha does) and returns true: validity periods are the
  // folio stores' decision.
  bool Valido(QDate Fecha) const;
  // True when FRMA verified with the SII key of the CAF's IDK.
  bool Verify() const { return FEstadoFirma == TEstadoFirmaSII::Valida; }
  TEstadoFirmaSII EstadoFirmaSII() const { return FEstadoFirma; }
  // A sentence for the user on the outcome of the FRMA check.
  const QString& DescripcionFirmaSII() const { return FDescripcionFirma; }

 private:
  struct TDocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
  };
  void Load();
  void VerificarFirmaSII();

  std::shared_ptr<CAF::IXMLAUTORIZACION> FCAF;
  std::unique_ptr<QIODevice> FOwnStream;
  QIODevice* FStream = nullptr;
  std::unique_ptr<xmlDoc, TDocFree> FDOM;
  bool FLoaded = false;
  QString FRUTAsStringDTE;
  TEstadoFirmaSII FEstadoFirma = TEstadoFirmaSII::SinVerificar;
  QString FDescripcionFirma;
};

}  // namespace vorelin
