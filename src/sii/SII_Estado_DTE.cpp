/*
 * Queries QueryEstDte and QueryEstUp over SOAP and parses their XML answers into the fields of
 * TSII_Estado_DTE. Both queries pass a lambda to Consultar, which runs it and turns any Exception
 * into a false result with its message in FError. Inside each lambda every field is read into a
 * local first. Members are assigned only once all reads, including ERR_CODE's integer conversion,
 * have succeeded. FRawResponse is the one member set before parsing. The one-call forms build a
 * fresh object, run one query and return it whatever the outcome.
 */
#include "sii/SII_Estado_DTE.h"

#include "core/Utils.h"
#include "model/TipoDocumento.h"
#include "platform/http/Soap.h"

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

std::unique_ptr<TSoapCliente> Cliente(const QString& Ruta) {
  return std::make_unique<TSoapCliente>(QStringLiteral("https://") + ServidorSII() + Ruta,
                                        QString::fromLatin1(kNamespaceServiciosSII));
}

// The service's answer, an XML document of its own.
TXmlExternoPtr LeerRespuesta(const QString& Texto) {
  TXmlExternoPtr doc = ParsearXmlExterno(Texto);
  // A parse failure is raised as ESoapError rather than handing a null document to the readers
  // below.
  if (!doc) throw ESoapError(QStringLiteral("La respuesta del SII no es un documento XML válido"));
  return doc;
}

int32_t LeerErrCode(xmlNode* raiz) {
  // Trimmed and then converted: " 3 " gives 3, while "x" raises "'x' is not a valid integer
  // value". When the conversion fails, the element is looked up again so an absent ERR_CODE gets
  // its own message. An empty ERR_CODE element gives "'' is not a valid integer value".
  const QString texto = Trim(TextoElementoLocal(raiz, "ERR_CODE"));
  bool ok = false;
  const int32_t valor = texto.toInt(&ok);
  if (!ok) {
    if (!BuscarElementoLocal(raiz, "ERR_CODE"))
      throw EConvertError(QStringLiteral("La respuesta del SII no trae ERR_CODE"));
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(texto));
  }
  return valor;
}

}  // namespace

std::unique_ptr<TSoapCliente> GetQueryEstDte() {
  return Cliente(QStringLiteral("/DTEWS/QueryEstDte.jws"));
}

std::unique_ptr<TSoapCliente> GetQueryEstUp() {
  return Cliente(QStringLiteral("/DTEWS/QueryEstUp.jws"));
}

TSII_Estado_DTE::TSII_Estado_DTE(QString Token, const TUser& UsuarioConsulta)
    : FToken(std::move(Token)),
      FService(GetQueryEstDte()),
      FServiceUpload(GetQueryEstUp()),
      FUser(UsuarioConsulta) {}

TSII_Estado_DTE::~TSII_Estado_DTE() = default;

// FError and FConsultado are set only after Consulta returns, so a throw anywhere in the lambda
// keeps the answer fields of the previous successful query. Throws that are not Exception are not
// caught and pass to the caller.
bool TSII_Estado_DTE::Consultar(const std::function<void()>& Consulta) {
  try {
    Consulta();
    FError.clear();
    FConsultado = true;
  } catch (const Exception& e) {
    // The answer stays as it was; the failure is the result and its text.
    FError = e.message();
    FConsultado = false;
    spdlog::warn("Consulta de estado al SII fallida: {}", FError.toStdString());
  }
  return FConsultado;
}

bool TSII_Estado_DTE::getEstado(const TRUT& rutEmpresa, const TRUT& rutCliente, int64_t TipoDTE,
                                int64_t NumeroDeFolio, const QDate& Fecha, int64_t Total) {
  // Captures by reference; the lambda runs synchronously inside Consultar, so the arguments are
  // still alive.
  return Consultar([&] {
    // The consulting RUT is that of the user given at construction, not the issuer's or the
    // receiver's.
    const TRUT& consultante = FUser.rut();
    const QString raw =
        FService->Invocar(QStringLiteral("getEstDte"),
                          {{QStringLiteral("RutConsultante"), QString::number(consultante.rut())},
                           {QStringLiteral("DvConsultante"), consultante.DigitoValidador()},
                           {QStringLiteral("RutCompania"), QString::number(rutEmpresa.rut())},
                           {QStringLiteral("DvCompania"), rutEmpresa.DigitoValidador()},
                           {QStringLiteral("RutReceptor"), QString::number(rutCliente.rut())},
                           {QStringLiteral("DvReceptor"), rutCliente.DigitoValidador()},
                           {QStringLiteral("TipoDte"), QString::number(TipoDTE)},
                           {QStringLiteral("FolioDte"), QString::number(NumeroDeFolio)},
                           {QStringLiteral("FechaEmisionDte"), Fecha.toString(QStringLiteral("dd-MM-yyyy"))},
                           {QStringLiteral("MontoDte"), QString::number(Total)},
                           {QStringLiteral("Token"), FToken}});
    FRawResponse = raw;
    TXmlExternoPtr doc = LeerRespuesta(raw);
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    const QString estado = TextoElementoLocal(raiz, "ESTADO");
    const QString glosaEstado = TextoElementoLocal(raiz, "GLOSA_ESTADO");
    // The only read here that can throw after the parse, and it runs before any member is
    // assigned, so a bad ERR_CODE leaves the previous answer whole.
    const int32_t errCode = LeerErrCode(raiz);
    QString glosaErr = TextoElementoLocal(raiz, "GLOSA_ERR");
    const QString numAtencion = TextoElementoLocal(raiz, "NUM_ATENCION");
    // Only GLOSA_ERR is normalised; ESTADO and the other texts are kept exactly as received.
    NormalizarEspacios(glosaErr);
    FEstado = estado;
    FGlosaEstado = glosaEstado;
    FErrCode = errCode;
    FGlosaErr = glosaErr;
    FNumAtencion = numAtencion;
  });
}

bool TSII_Estado_DTE::getEstadoEnvio(const TRUT& rutEmpresa, int64_t IdentificadorEnvio) {
  return Consultar([&] {
    const QString raw = FServiceUpload->Invocar(
        QStringLiteral("getEstUp"), {{QStringLiteral("RutCompania"), QString::number(rutEmpresa.rut())},
                                     {QStringLiteral("DvCompania"), rutEmpresa.DigitoValidador()},
                                     {QStringLiteral("TrackId"), QString::number(IdentificadorEnvio)},
                                     {QStringLiteral("Token"), FToken}});
    FRawResponse = raw;
    TXmlExternoPtr doc = LeerRespuesta(raw);
    xmlNode* raiz = xmlDocGetRootElement(doc.get());
    const QString estado = TextoElementoLocal(raiz, "ESTADO");
    const QString glosa = TextoElementoLocal(raiz, "GLOSA");
    const int32_t errCode = LeerErrCode(raiz);
    const QString numAtencion = TextoElementoLocal(raiz, "NUM_ATENCION");
    FEstado = estado;
    FGlosaEstado = glosa;
    FErrCode = errCode;
    // The upload answer has no GLOSA_ERR, so the field is cleared to keep an earlier getEstado
    // text from lingering; its GLOSA goes into FGlosaEstado.
    FGlosaErr.clear();
    FNumAtencion = numAtencion;
  });
}

std::unique_ptr<TSII_Estado_DTE> ConsultarEstadoDTE(int32_t RutEmisor, int32_t RutReceptor,
                                                    const QString& Token, int64_t TipoDTE, int64_t Folio,
                                                    const QDate& Fecha, int64_t Total,
                                                    const TUser& UsuarioConsulta) {
  auto consulta = std::make_unique<TSII_Estado_DTE>(Token, UsuarioConsulta);
  (void)consulta->getEstado(TRUT(RutEmisor), TRUT(RutReceptor), TipoDTE, Folio, Fecha, Total);
  return consulta;
}

std::unique_ptr<TSII_Estado_DTE> ConsultarEstadoEnvio(int32_t RutEmpresa, const QString& Token,
                                                      const TUser& UsuarioConsulta,
                                                      int64_t IdentificadorEnvio) {
  auto consulta = std::make_unique<TSII_Estado_DTE>(Token, UsuarioConsulta);
  (void)consulta->getEstadoEnvio(TRUT(RutEmpresa), IdentificadorEnvio);
  return consulta;
}

}  // namespace vorelin
