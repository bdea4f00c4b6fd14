#pragma once
// Reading of DTE envelopes (EnvioDTE) and single DTEs that other taxpayers send: the root
// namespaces of a standalone DTE, one DTE cut out of an envelope (as a DOM document, a
// temporary file or a typed binding), the list of every DTE of an envelope, and the digest of
// the envelope's signature.
//
// Received files are parsed with the safe options of core/XMLUtils (no network, no entities,
// no DTD, at most 64 MB). Nothing of a received file is executed, followed as a path or
// spliced into XPath or SQL: DTEs are found by kind and folio by walking the tree, comparing
// texts. Temporary files go to the process's private temporary folder with mode 0600; the
// ones whose names are returned are the caller's to delete.

#include "base/Exception.h"
#include "core/XMLUtils.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;

namespace DTE_v10 {
class IXMLDTEDefType;
}
namespace EnvioDTE_v10 {
class IXMLEnvioDTE;
class IXMLDTEDefType;
}  // namespace EnvioDTE_v10

namespace vorelin {

// "Error extrayendo documento desde envío": a DTE of an envelope that does not load as a DTE.
VORELIN_DECLARE_EXCEPTION(EVorelinErrorExtrayendoDTE, Exception);
// "Documento no contiene firma digital".
VORELIN_DECLARE_EXCEPTION(EVorelinDocumentoSinFirma, Exception);

inline constexpr const char* kNamespaceXSI = "http://www.w3.org/2001/XMLSchema-instance";

// The DTE bindings cut out of an envelope, in envelope order.
using TDTEList = std::vector<std::shared_ptr<DTE_v10::IXMLDTEDefType>>;

// Gives the root DTE element the attributes of a standalone DTE and nothing else: default
// namespace the SII's, xsi bound, xsi:schemaLocation "http://www.sii.cl/SiiDte DTE_v10.xsd",
// version "1.0"; the document's XML version becomes "1.0". Elements that were in no namespace
// or in the SII namespace are put in the root's default namespace, so the tree in memory reads
// as its written form does. Other namespace declarations (XML-DSig) stay. Nothing for a
// document without root.
void AsignarNamespacesDTE(xmlDoc* Doc);

// Loads the file; when it parses, applies AsignarNamespacesDTE and writes the result to a new
// temporary ".xml" file, returning its name. Empty when the file does not parse.
QString NormalizarArchivoDTE(const QString& FileName);

// The DTE element's text loaded as a document of its own, with AsignarNamespacesDTE, written
// to a new temporary file without extension; returns its name. Raises EXMLError when the text
// does not load or cannot be written.
QString GuardarDTEEnArchivoTemporal(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& DTE);

// A new document whose root is a deep copy of Node, with AsignarNamespacesDTE; null when the
// copy fails.
TXmlDocPtr NuevoDocumentoDTEDesdeNodo(xmlNode* Node);

// The DTE of the envelope whose IdDoc (of its Documento, Liquidacion or Exportaciones branch)
// holds TipoDTE and Folio texts equal to the decimal texts of the values ("007" is not 7), as
// a new document (NuevoDocumentoDTEDesdeNodo); null when none matches. The first match in
// envelope order counts.
TXmlDocPtr ExtraerDTEDesdeEnvio(xmlDoc* Envio, int64_t TipoDTE, int64_t Folio);
// The same on an envelope read from the stream (from position 0); null when it does not parse.
TXmlDocPtr ExtraerDTEDesdeStreamEnvio(QIODevice& Stream, int64_t TipoDTE, int64_t Folio);

// The DTE element as a typed DTE binding (through GuardarDTEEnArchivoTemporal and LoadDTE);
// the temporary file is removed in every case. Raises EVorelinErrorExtrayendoDTE "Error
// extrayendo documento desde envío" whatever made the load fail.
std::shared_ptr<DTE_v10::IXMLDTEDefType> CopiarDTEDesdeEnvio(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& DTE);

// The IdDoc of the DTE's branch (Documento, Liquidacion, Exportaciones) has that TipoDTE and
// Folio. Raises EVorelinTipoDocumentoDesconocido when the DTE has none of the branches.
bool DTECorrespondeA(const std::shared_ptr<EnvioDTE_v10::IXMLDTEDefType>& DTE, int64_t TipoDTE, int64_t Folio);

// The first DTE of SetDTE, in envelope order, that DTECorrespondeA; as a copied binding, or null.
std::shared_ptr<DTE_v10::IXMLDTEDefType> BuscarDTEEnEnvio(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio,
                                                          int64_t TipoDTE, int64_t Folio);
// The same search; the match is written with GuardarDTEEnArchivoTemporal and its file name
// returned; empty when none matches.
QString BuscarDTEEnEnvioComoArchivo(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio, int64_t TipoDTE,
                                    int64_t Folio);

// One CopiarDTEDesdeEnvio per DTE of SetDTE, in envelope order.
TDTEList ListaDTEDesdeEnvio(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio);

// The text of the one /EnvioDTE/ds:Signature/ds:SignedInfo/ds:Reference/ds:DigestValue of the
// envelope. Raises EVorelinDocumentoSinFirma "Documento no contiene firma digital" when there
// is none or more than one.
QString ObtenerDigestEnvio(xmlDoc* Envio);

// ---- Helpers shared with the conversion and the verification --------------------------------

// An element of that local name in the SII namespace.
bool EsElementoDelSII(const xmlNode* Node, const char* Name);
// The first child element of that name in the SII namespace; nullptr when none.
xmlNode* HijoDelSII(xmlNode* Parent, const char* Name);
// The branch element of a DTE element (Documento, else Liquidacion, else Exportaciones).
xmlNode* RamaDelDTE(xmlNode* DTE);
// The DTE elements of an envelope root's SetDTE, in order.
std::vector<xmlNode*> DTEsDelEnvio(xmlNode* Envio);
// Writes the bytes to a new file readable by its owner only; raises EXMLError on failure.
void EscribirArchivoPrivado(const QString& FileName, const QByteArray& Data);

}  // namespace vorelin
