#pragma once
// The envelope builder: the signed EnvioDTE around DTEs that are already built and signed,
// from a list of DTE documents (TSII_DTE_Set_Base), a list of DTE builders (TSII_DTE_Set, the
// issuing road) or one stored DTE (BuildForSingleDoc: re-sending, handing a DTE to a receiver).
//
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <EnvioDTE xmlns="http://www.sii.cl/SiiDte" xmlns:xsi="…" version="1.0"
//             xsi:schemaLocation="http://www.sii.cl/SiiDte EnvioDTE_v10.xsd">
//   <SetDTE ID="…">
//   <Caratula version="1.0">
//   <RutEmisor>…</RutEmisor> RutEnvia RutReceptor FchResol NroResol TmstFirmaEnv SubTotDTE*
//   </Caratula>
//   <DTE …>…</DTE>                      each DTE's bytes exactly as it was signed, one per line
//   </SetDTE>
//   <Signature xmlns="http://www.w3.org/2000/09/xmldsig#">…</Signature>
//   </EnvioDTE>
//
// The root declares the same namespaces a DTE declares when it is signed (DeclararNamespacesSII,
// SII_DTE.h): each DTE's signature verifies in place, and its bytes cut out of the envelope are
// those of the standalone DTE. The cover's SubTotDTE elements follow the order in which each
// document type first appears.
//
// How it is signed: the envelope is written once; the skeleton and then each DTE are read back
// from the written bytes, one at a time, and canonicalised as they stand inside SetDTE; the
// SHA-1 of that canonical SetDTE is the reference of the signature over SetDTE. So the signature
// covers exactly the written bytes, the DTEs are never re-serialised, and building an envelope
// of 2,000 DTEs holds the written envelope and one DTE tree at a time, not a tree of the whole
// envelope.
//
// An envelope holds at most the SII's 2,000 DTEs: adding the 2,001st raises
// EVorelinSobreExcedido and nothing is written.

#include "base/Exception.h"
#include "core/XMLUtils.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <libxml/tree.h>

#include <cstdint>
#include <vector>

namespace vorelin {

class TCustomXMLSigner;
class TDocumento;
class TSII_DTE;
class TSII_Data;

// The SII's limit of DTEs in one envelope.
inline constexpr int kMaximoDTEPorSobre = 2000;
// The SII itself: the receiver of every upload.
inline constexpr const char* kRutReceptorSII = "60803000-K";

// A 2,001st DTE added to one envelope.
VORELIN_DECLARE_EXCEPTION(EVorelinSobreExcedido, Exception);

// One DTE of the envelope: a signed DTE document (root DTE), not owned, and its SII code.
struct TSII_DTE_Set_Item {
  xmlDoc* XMLDoc = nullptr;
  int32_t TipoDTE = 0;
};

class TSII_DTE_Set_Base {
 public:
  // No items, receiver the SII ("60803000-K"). sii_data (the issuing company and its
  // resolution) is not owned. An invalid TimeStamp means: the clock at build time.
  TSII_DTE_Set_Base(const TSII_Data* sii_data, const QDateTime& TimeStamp);
  virtual ~TSII_DTE_Set_Base();
  TSII_DTE_Set_Base(const TSII_DTE_Set_Base&) = delete;
  TSII_DTE_Set_Base& operator=(const TSII_DTE_Set_Base&) = delete;

  // The tax identifier written into RutReceptor; callers that address an envelope to another
  // taxpayer change it.
  const QString& RUTReceptor() const { return FRutReceptor; }
  void SetRUTReceptor(const QString& Value) { FRutReceptor = Value; }
  const QDateTime& TimeStamp() const { return FTimeStamp; }

  // Appends a DTE document (kept in the order of addition). Raises EVorelinSobreExcedido for
  // the 2,001st DTE of the envelope.
  void AddXmlDoc(int32_t TipoDTE, xmlDoc* XMLDoc);
  // How many DTEs the envelope holds so far.
  virtual int NumeroDTE() const { return static_cast<int>(FItems.size()); }

  // The signed envelope of every DTE, as written (ISO-8859-1, with its declaration): what is
  // uploaded or saved. NombreEnvio is the ID of SetDTE (GenerarNombreEnvio of the document, or
  // an identifier of the caller's); the signer's RUT is RutEnvia. FechaHoy, the caller's date, is
  // not written. EnvioBoletas gives the root EnvioBOLETA and the schema EnvioBOLETA_v11.xsd.
  // Raises Exception "No se puede crear un Set DTE vacío" without DTEs, before anything is
  // written; EVorelinDocumentoInvalido for a document that is not a DTE; the signer's failures.
  virtual QByteArray BuildXML(const QString& NombreEnvio, TCustomXMLSigner& signer, const QDate& FechaHoy,
                              bool EnvioBoletas);
  // The same envelope read back as a document owned by the caller.
  TXmlDocPtr Build(const QString& NombreEnvio, TCustomXMLSigner& signer, const QDate& FechaHoy, bool EnvioBoletas);

  // The signed EnvioDTE of one existing DTE document: the cover names the document's issuer as
  // RutEmisor and RUTReceptor as receiver, with one SubTotDTE of the document's type. The
  // "schemaLocation" attribute is taken off the root of DocumentoXML itself (it is not covered by
  // the DTE's signature; its namespace declarations are, and stay). The object's own items are
  // not used.
  QByteArray BuildForSingleDocXML(const QString& NombreEnvio, TCustomXMLSigner& signer, const TDocumento& Document,
                                  xmlDoc* DocumentoXML, const QString& RUTReceptor);
  TXmlDocPtr BuildForSingleDoc(const QString& NombreEnvio, TCustomXMLSigner& signer, const TDocumento& Document,
                               xmlDoc* DocumentoXML, const QString& RUTReceptor);

 protected:
  // Writes and signs the envelope of Items with the cover's issuer and receiver.
  QByteArray Componer(const std::vector<TSII_DTE_Set_Item>& Items, const QString& NombreEnvio,
                      TCustomXMLSigner& signer, bool EnvioBoletas, const QString& RutEmisor,
                      const QString& RutReceptor, bool CambiarDocumentos) const;

  const TSII_Data* Datos() const { return FSII_Data; }

  std::vector<TSII_DTE_Set_Item> FItems;

 private:
  QString FRutReceptor;
  const TSII_Data* FSII_Data;
  QDateTime FTimeStamp;
};

// The envelope of DTE builders: at build time each builder that has no XML yet is built with the
// signer, then their DTEs follow the documents added with AddXmlDoc, in the order of addition.
// The builders stay owned by the caller, who frees them after the envelope is built. Each Build
// takes every DTE once: building the same object again gives the same DTEs, not twice as many.
class TSII_DTE_Set : public TSII_DTE_Set_Base {
 public:
  TSII_DTE_Set(const TSII_Data* sii_data, const QDateTime& TimeStamp);
  ~TSII_DTE_Set() override;

  // Raises EVorelinSobreExcedido for the 2,001st DTE of the envelope.
  void Add(TSII_DTE* dte);
  int NumeroDTE() const override { return static_cast<int>(FItems.size() + FSet.size()); }

  QByteArray BuildXML(const QString& NombreEnvio, TCustomXMLSigner& signer, const QDate& FechaHoy,
                      bool EnvioBoletas) override;

 private:
  std::vector<TSII_DTE*> FSet;
};

}  // namespace vorelin
