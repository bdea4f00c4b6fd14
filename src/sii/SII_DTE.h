#pragma once
// The DTE builder: one document of the model (TDocumento) turned into the XML of one
// electronic tax document (DTE) of the SII's schema, stamped with its electronic stamp (TED)
// and signed with the user's certificate.
//
//   <DTE xmlns="http://www.sii.cl/SiiDte" xmlns:xsi="…" version="1.0">
//     <Documento ID="F03300000012">            (Liquidacion for kind 17, Exportaciones for 24-26)
//       <Encabezado> IdDoc Emisor Receptor [Transporte] Totales [OtraMoneda] </Encabezado>
//       Detalle* DscRcgGlobal* SubTotInfo* Referencia* Comisiones*
//       <TED …/><TmstFirma/>
//     </Documento>
//     <Signature xmlns="http://www.w3.org/2000/09/xmldsig#">…</Signature>
//   </DTE>
//
// Build writes the tree with the fluent builder, copies it, appends the stamp, puts every
// element but the stamp on its own line, declares on the root the namespaces an envelope's root
// declares (DeclararNamespacesSII), signs the branch element and checks the result
// against the SII's DTE schema (SII_Esquemas.h). From then on the DTE is never changed: it is
// written with SerializarXMLSII (ISO-8859-1, no indentation, empty elements as start and end
// tags), which is also how the stamp's signed data was written.
//
// Every failure after the document's own validation is reported as one Exception whose
// message is "Error creando DTE: " + the cause + CR LF + "Ultimo paso exitoso: " + the last
// step reached; a failed build leaves no XML behind, so nothing half built can be stored or
// uploaded. A DTE that the schema refuses (a text longer than its element admits, a missing
// required value) is refused with a message that names the element; texts are never cut to
// make them fit beyond the lengths the builder always applies.
//
// TSII_DTE_FromCreatedDTEs serves the stored DTE of a document instead, and rebuilds it on
// request.

#include "base/Exception.h"
#include "core/XMLUtils.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <libxml/tree.h>

#include <cstdint>
#include <memory>

namespace vorelin {

class IFluentXmlBuilder;
class TCustomXMLSigner;
class TDocumento;
class TSII_Data;
class TSII_Timbre;

// A second Build on a builder that already holds its XML.
VORELIN_DECLARE_EXCEPTION(FVorelinDocumentoXMLYaCreado, Exception);
// A document or due date outside what the SII accepts.
VORELIN_DECLARE_EXCEPTION(EVorelinFechaInvalida, Exception);

class TSII_DTE {
 public:
  // Stores the arguments; no XML yet. The resolution data, the documents and the stamp builder
  // are not owned, except the stamp builder when LiberarTimbre. An invalid TimeStamp means
  // "now" for the stamp.
  TSII_DTE(const TSII_Data* sii_data, const TDocumento* doc, const TDocumento* refdoc, TSII_Timbre* timbre,
           const QDateTime& FechaActual, const QDateTime& TimeStamp, bool LiberarTimbre);
  virtual ~TSII_DTE();
  TSII_DTE(const TSII_DTE&) = delete;
  TSII_DTE& operator=(const TSII_DTE&) = delete;

  // The built, stamped and signed DTE; null until Build succeeds. Owned by the builder.
  virtual xmlDoc* GetXMLDoc();
  virtual const TDocumento* Getdocumento() const { return FDoc; }
  // The document's SII code; a document without one raises Exception "Documento <short
  // description> no tiene interfaz DTE asociada.".
  virtual int32_t GetTipoDTE() const;
  virtual QString GetRutEmisor() const;
  // Builds, stamps, signs and checks the DTE (see the file comment). Raises
  // FVorelinDocumentoXMLYaCreado "Documento XML ya fue generado" and the document's own
  // validation errors unwrapped; everything later as "Error creando DTE: …".
  virtual void Build(TCustomXMLSigner& signer);

  xmlDoc* XMLDoc() { return GetXMLDoc(); }
  const TDocumento* documento() const { return Getdocumento(); }
  int32_t TipoDTE() const { return GetTipoDTE(); }
  QString RutEmisor() const { return GetRutEmisor(); }
  const QDateTime& TimeStamp() const { return FTimeStamp; }
  void SetTimeStamp(const QDateTime& Value) { FTimeStamp = Value; }
  const QDateTime& FechaActual() const { return FFechaActual; }
  // The stamp builder bound to the CAF of the document's folio (not owned unless LiberarTimbre).
  TSII_Timbre* Timbre() const { return FTimbre; }
  // The DTE as the engine writes it (SerializarXMLSII); raises EXMLError before Build.
  QByteArray XMLBytes();

  // Stamps the document into dom: the stamp (TED) and TmstFirma appended to the branch
  // element. Raises Exception "Nodo documento, liquidación o exportación no encontrado".
  void AddStamp(xmlDoc* dom, TSII_Timbre& timbre, const TNamespaceMap* nsMap);
  // Signs the branch element of dom with its ID, after declaring on the root the namespaces
  // of an envelope's root (DeclararNamespacesSII): from then on the DTE is in the SII
  // namespace. Raises Exception "Nodo "Documento" o "Liquidacion" no encontrado!".
  void Sign(xmlDoc* dom, TCustomXMLSigner& signer, const TNamespaceMap* nsMap);

  // Whether the document is written with its amounts: false for a credit note (or an export
  // note, which descends from it) that only corrects texts, and for a debit note given the
  // text-correcting credit note it refers to as refdoc; then totals and lines carry zeros, no
  // global discounts are written and the stamp's MNT is 0.
  bool IncluyeMontos() const;

  // "F" + the SII code with at least three digits + the whole (64-bit) folio with at least
  // eight digits, zero-padded: invoice 33 with folio 12 gives F03300000012.
  static QString IdDocumento(int32_t TipoDTE, int64_t Folio);

 protected:
  // The branch element of a DTE document (Documento, Liquidacion or Exportaciones); null when
  // it has none.
  static xmlNode* NodoDocumentoDTE(xmlDoc* dom, const TNamespaceMap* nsMap);

  TXmlDocPtr FXMLDoc;
  const TDocumento* FDoc;

 private:
  void ChequearFechas() const;
  void EscribirIdDoc(IFluentXmlBuilder& b) const;
  void EscribirEmisorReceptor(IFluentXmlBuilder& b);
  void EscribirTransporte(IFluentXmlBuilder& b);
  void EscribirTotales(IFluentXmlBuilder& b);
  void EscribirDetalle(IFluentXmlBuilder& b) const;
  void EscribirDescuentosRecargos(IFluentXmlBuilder& b) const;
  void EscribirSubTotInfo(IFluentXmlBuilder& b) const;
  void EscribirReferencias(IFluentXmlBuilder& b) const;
  void EscribirComisiones(IFluentXmlBuilder& b) const;
  void ValidarEsquema(xmlDoc* dom) const;

  const TSII_Data* FSII_Data;
  const TDocumento* FRefDoc;
  bool FLiberarTimbre;
  TSII_Timbre* FTimbre;
  QDateTime FFechaActual;
  QDateTime FTimeStamp;
  // The last step reached, reported when a later one fails.
  QString FPaso;
};

// The builder over a document whose DTE already exists: XMLDoc is the stored DTE, Build does
// nothing, Rebuild builds, stamps and signs it anew. It owns its document.
class TSII_DTE_FromCreatedDTEs : public TSII_DTE {
 public:
  // No resolution data and no stamp builder (it can serve the stored XML, not rebuild it);
  // FechaActual is now.
  TSII_DTE_FromCreatedDTEs(std::unique_ptr<TDocumento> doc, const TDocumento* refdoc,
                           const QDateTime& TimeStamp);
  // What Rebuild needs, as TSII_DTE takes it.
  TSII_DTE_FromCreatedDTEs(const TSII_Data* sii_data, std::unique_ptr<TDocumento> doc,
                           const TDocumento* refdoc, TSII_Timbre* timbre, const QDateTime& FechaActual,
                           const QDateTime& TimeStamp, bool LiberarTimbre);
  ~TSII_DTE_FromCreatedDTEs() override;

  // On first use a new document holding a copy of the stored DTE element as it was signed
  // (a DTE stored inside an envelope comes out as it stands there, without the namespace it
  // inherited from the envelope's root); later calls return the same document. A document
  // without stored XML raises EVorelinDTENoAsignado or EVorelinDOMNoAsignado.
  xmlDoc* GetXMLDoc() override;
  // Does nothing: the stored XML is the result.
  void Build(TCustomXMLSigner&) override {}
  // Drops the XML held and builds anew (TSII_DTE::Build). When it fails, the next XMLDoc
  // reads the stored XML again.
  void Rebuild(TCustomXMLSigner& signer);

 private:
  std::unique_ptr<TDocumento> FDocPropio;
};

// Declares on the root of a DTE the namespaces an envelope's root declares (EnvioDTE,
// EnvioBOLETA): the SII's as default namespace and the XML Schema instance namespace as xsi, and
// puts the elements written without namespace in the SII's. A DTE signed so verifies with the
// same bytes on its own, in place inside an envelope and cut out of it (inclusive canonical XML
// covers the namespaces in scope). Nothing is added that the root already declares; raises
// EXMLError when the root binds the default namespace or xsi to something else.
void DeclararNamespacesSII(xmlNode* Raiz);

// A new document holding a copy of a DTE element as it was signed: a DTE that stands inside an
// envelope and inherits the envelope's default namespace comes out without it, as it reads when
// cut out of the envelope's text; namespaces the DTE declares itself are kept.
TXmlDocPtr CopiaDTETalComoSeFirmo(xmlNode* DTE);

}  // namespace vorelin
