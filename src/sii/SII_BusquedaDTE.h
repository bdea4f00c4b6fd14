#pragma once
// One DTE held as XML: finding the DTE of a folio and SII type in what a mailbox or a file
// delivered (an EnvioDTE envelope or a single DTE), and writing the signed single-document
// envelope of an issued document for a receiver or for re-sending.
//
// The search walks the tree and compares values: nothing read from the XML ever becomes part
// of an XPath expression. Inside an envelope every branch counts (Documento, Liquidacion and
// Exportaciones), so settlement and export DTEs are found like invoices.

#include "core/RUT.h"
#include "core/XMLUtils.h"
#include "platform/crypto/X509.h"

#include <QBuffer>
#include <QDateTime>
#include <QString>

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace vorelin {

class TDocumento;
class TVorelinSetup;

// Reads the whole stream as XML; false when it does not parse (no exception then). Otherwise
// Doc holds the document (the caller owns it), Nodo := BuscarNodoDTE on it, and the result is
// whether a node was found. RutEmisor is not used by the search.
bool BuscarDTEEnStream(QIODevice& Stream, TXmlDocPtr& Doc, xmlNode*& Nodo, int64_t Folio, int64_t TipoDTE,
                       int64_t RutEmisor);
// The DTE element of that folio and type inside an envelope (BuscarDTEEnEnvioDOM); when the
// document is not an envelope or the envelope's node cannot be told apart, the document is
// taken as a single DTE (NormalizarRaizDTE). EVorelinDTENoObtenidoDesdeDocumento from the
// envelope search propagates.
xmlNode* BuscarNodoDTE(xmlNode* Node, int64_t Folio, int64_t TipoDTE, int64_t RutEmisor);
// The DTE element of the envelope whose branch has that folio and type in IdDoc, the first in
// envelope order. Raises EVorelinDocumentoInvalido "Documento no reconocido" when the root is no
// EnvioDTE of the SII, EVorelinDTENoObtenidoDesdeDocumento "DTE no pudo ser obtenido desde XML
// asignado" when no DTE matches, EVorelinNodoDTENoEncontrado "No se pudo encontrar nodo
// correspondiente al documento" when the matching DTE's identifier does not name exactly one
// DTE of the document.
xmlNode* BuscarDTEEnEnvioDOM(xmlNode* Node, int64_t Folio, int64_t TipoDTE, int64_t RutEmisor);
// Puts the root DTE of a single DTE into the SII namespace (attributes replaced by version="1.0"
// and the schema location; every element without namespace placed in the SII's) and checks its
// folio and type: EVorelinDTENoObtenidoDesdeDocumento "Folio y tipo de documento XML no
// concuerda". A root that is not a DTE is refused unchanged. Returns the root.
xmlNode* NormalizarRaizDTE(xmlDoc* Document, int64_t Folio, int64_t TipoDTE, int64_t RutEmisor);

// Finds the signing certificate of a tax identifier; the default looks in the user's store,
// expired certificates skipped.
using TBuscadorCertificado = std::function<std::optional<TCertificateAndKey>(const TRUT&)>;
std::optional<TCertificateAndKey> CertificadoDelUsuario(const TRUT& Rut);

// The signed EnvioDTE of one issued document, signed by the user RutUsuario with his
// certificate, the cover with the installation's resolution (Setup), in a new stream at position
// 0 written as the engine writes SII XML. Raises Exception "No se encuentró un certificado
// digital para el rut … instalado en este equipo" before anything else when the user has no
// certificate, EVorelinTipoDocumentoDesconocido "Documento no es un DTE" for a document without
// SII code, Exception "DocumentoAEnviar.CloneDTE retorna nulo" without stored DTE, Exception
// "SII_Data no se pudo crear" without setup. An invalid TimeStamp means now.
std::unique_ptr<QBuffer> CreateXmlFileFromDoc(const TDocumento& DocumentoAEnviar, const QString& NombreEnvio,
                                              const QString& RUTReceptor, const TRUT& RutUsuario,
                                              const TVorelinSetup* Setup,
                                              const TBuscadorCertificado& Buscar = CertificadoDelUsuario,
                                              const QDateTime& TimeStamp = QDateTime());
// The same envelope written to FileName (replaced when it exists); true.
bool SaveXmlFileFromDoc(const QString& NombreEnvio, const TDocumento& Documento, const QString& FileName,
                        const QString& RUTReceptor, const TRUT& RutUsuario, const TVorelinSetup* Setup,
                        const TBuscadorCertificado& Buscar = CertificadoDelUsuario,
                        const QDateTime& TimeStamp = QDateTime());

}  // namespace vorelin
