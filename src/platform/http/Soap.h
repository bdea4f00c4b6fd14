#pragma once
// SOAP 1.1 over the HTTPS client: the RPC calls (encoded style, every parameter and result a
// string) of the SII's status and registry services, and the parsing of XML that comes from a
// server.
//
// Outside XML is parsed without network access, without entity substitution and without any
// DTD: a document that declares one is refused, as SOAP forbids them. The same holds for the
// escaped documents the services return inside their answers.

#include "base/Exception.h"
#include "platform/http/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <libxml/tree.h>

#include <memory>

namespace vorelin {

// An answer that is not the SOAP answer expected (not XML, no Body, an HTTP error status).
VORELIN_DECLARE_EXCEPTION(ESoapError, Exception);

// A SOAP Fault returned by the service.
class ESoapFault : public ESoapError {
 public:
  ESoapFault(QString msg, QString Codigo, QString Texto)
      : ESoapError(std::move(msg)), FCodigo(std::move(Codigo)), FTexto(std::move(Texto)) {}
  const QString& Codigo() const noexcept { return FCodigo; }  // faultcode
  const QString& Texto() const noexcept { return FTexto; }    // faultstring

 private:
  QString FCodigo;
  QString FTexto;
};

struct TXmlExternoDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TXmlExternoPtr = std::unique_ptr<xmlDoc, TXmlExternoDeleter>;

// Parses XML received from outside; null when it does not parse or declares a DTD. Codificacion
// overrides the document's own declaration (give "UTF-8" for text that was already decoded).
TXmlExternoPtr ParsearXmlExterno(const QByteArray& Datos, const char* Codificacion = nullptr);
// The same for text already decoded.
TXmlExternoPtr ParsearXmlExterno(const QString& Texto);

// The first element below Nodo (Nodo included), in document order, whose local name is
// NombreLocal, whatever its namespace or prefix; null when there is none.
xmlNode* BuscarElementoLocal(xmlNode* Nodo, const char* NombreLocal);
// The text content of that element; empty when there is none.
QString TextoElementoLocal(xmlNode* Nodo, const char* NombreLocal);
// Text content of a node (text and CDATA, entity references resolved).
QString TextoNodo(const xmlNode* Nodo);

inline constexpr const char* kSoapEnvelopeNS = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoapEncodingNS = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kXmlSchemaNS = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kXmlSchemaInstanceNS = "http://www.w3.org/2001/XMLSchema-instance";

struct TSoapParametro {
  QString Nombre;
  QString Valor;
};

// The request body (UTF-8) of an RPC call: Operacion in namespace Namespace with the parameters,
// in order, each typed xsd:string.
QByteArray CuerpoSoapRpc(const QString& Namespace, const QString& Operacion,
                         const QList<TSoapParametro>& Parametros);
// The text of the result of an RPC answer: the first child element of the first element of the
// Body. Raises ESoapFault for a Fault, ESoapError for anything else.
QString RetornoSoapRpc(const QByteArray& Respuesta);

// One service endpoint.
class TSoapCliente {
 public:
  TSoapCliente(QString Url, QString Namespace);

  const QString& Url() const { return FUrl; }

  // Posts the call and returns its result text. Raises EHttpError (transport), ESoapFault, or
  // ESoapError (an HTTP status other than 200 without a Fault, an answer that is not SOAP).
  QString Invocar(const QString& Operacion, const QList<TSoapParametro>& Parametros) const;

 private:
  QString FUrl;
  QString FNamespace;
};

}  // namespace vorelin
