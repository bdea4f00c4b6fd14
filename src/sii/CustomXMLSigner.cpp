/*
 * Signs one node of a libxml2 tree with the signer's certificate. SignNode and SignNodeConDigest
 * both go through Firmar, which checks the certificate and the node. Firmar then works out the
 * reference URI and the element that will hold the Signature, and passes a TXMLSignatureRequest to
 * a TFirmaXMLPreparada. That object is created on the first signature and kept in FSigner for
 * every later call on the same signer.
 */
#include "sii/CustomXMLSigner.h"

#include "core/VorelinTypes.h"
#include "platform/xml/XMLChar.h"
#include "platform/xmlsig/XMLSignature.h"
#include "sii/FirmaXMLPreparada.h"

#include <QRandomGenerator>

namespace vorelin {

namespace {

// Returns an empty QString when the attribute is missing. xmlGetProp returns an allocated copy, so
// it is freed here once converted.
QString AttributeValue(xmlNode* element, const QByteArray& name) {
  xmlChar* value = xmlGetProp(element, X(name));
  QString text = value ? QString::fromUtf8(reinterpret_cast<const char*>(value)) : QString();
  xmlFree(value);
  return text;
}

}  // namespace

TCustomXMLSigner::TCustomXMLSigner(int32_t rut, std::optional<TCertificateAndKey> cert)
    : FCert(std::move(cert)), FRut(rut) {}

TCustomXMLSigner::~TCustomXMLSigner() = default;

void TCustomXMLSigner::SignNode(xmlNode* tgtNode, const QString& attributeName) {
  Firmar(tgtNode, attributeName, nullptr);
}

void TCustomXMLSigner::SignNodeConDigest(xmlNode* tgtNode, const QString& attributeName,
                                         const QByteArray& DigestSHA1) {
  Firmar(tgtNode, attributeName, &DigestSHA1);
}

// DigestSHA1 is null for SignNode and the caller's digest for SignNodeConDigest. It reaches Sign
// unchanged.
void TCustomXMLSigner::Firmar(xmlNode* tgtNode, const QString& attributeName, const QByteArray* DigestSHA1) {
  if (!FCert || FCert->Certificate.isNull())
    throw EVorelinCertificadoNoEncontrado(
        QStringLiteral("No hay certificado digital para el rut %1").arg(FRut.AsString()));
  if (!tgtNode)
    throw EVorelinNodoInvalidoParaFirma(QStringLiteral("Nodo para firmar en documento no asignado"));

  TXMLSignatureRequest request;
  xmlNode* target = nullptr;
  // A document node is signed through its root element with an empty URI, which refers to the
  // whole document.
  if (tgtNode->type == XML_DOCUMENT_NODE) {
    target = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(tgtNode));
    if (!target)
      throw EVorelinNodoInvalidoParaFirma(QStringLiteral("Nodo para firmar en documento no asignado"));
    request.Uri.clear();
  } else if (tgtNode->type == XML_ELEMENT_NODE) {
    target = tgtNode;
    const QByteArray name = attributeName.toUtf8();
    const bool isRoot = !target->parent || target->parent->type == XML_DOCUMENT_NODE;
    QString id = attributeName.isEmpty() ? QString() : AttributeValue(target, name);
    // Only a non-root element gets a generated identifier. For example, attributeName "ID" yields
    // "ID-" plus a number from 0 to 2147483646, and it is written into the tree so the "#"
    // reference finds it. A root without the attribute keeps an empty id and therefore an empty
    // URI.
    if (id.isEmpty() && !isRoot && !attributeName.isEmpty()) {
      id =
          attributeName + QLatin1Char('-') + QString::number(QRandomGenerator::global()->bounded(2147483647));
      xmlSetProp(target, X(name), X(id.toUtf8()));
    }
    if (!id.isEmpty()) {
      RegisterIdAttribute(target, attributeName);
      request.Uri = QLatin1Char('#') + id;
    }
  } else {
    // Anything else would be a reference outside the document.
    throw EVorelinNodoInvalidoParaFirma(QStringLiteral("Nodo para firmar en documento no es un elemento"));
  }

  // Next to the signed element; the root has no element parent and takes it inside.
  const bool hasElementParent = target->parent && target->parent->type == XML_ELEMENT_NODE;
  // A non-root element gets Parent set to its parent and Enveloped false when it has an id. The
  // root, whether referenced by "#id" or by "", gets Parent set to itself and Enveloped true.
  request.Parent = hasElementParent ? target->parent : target;
  request.Enveloped = request.Uri.isEmpty() || request.Parent == target;
  if (!target->doc)
    throw EVorelinNodoInvalidoParaFirma(QStringLiteral("Nodo para firmar en documento no asignado"));

  // *FCert is known to hold a certificate here, because it was checked at the top.
  if (!FSigner) FSigner = std::make_unique<TFirmaXMLPreparada>(*FCert);
  try {
    FSigner->Sign(request, DigestSHA1);
  } catch (const EXMLSignaturePlacementError& e) {
    throw EXMLSignatureError(
        QStringLiteral("Error asignando firma a nodo '%1': %2")
            .arg(QString::fromUtf8(reinterpret_cast<const char*>(request.Parent->name)), e.message()));
  }
}

}  // namespace vorelin
