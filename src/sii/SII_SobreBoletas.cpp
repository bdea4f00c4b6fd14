/*
 * Wraps at most 500 signed receipt DTEs in one EnvioBOLETA. Each document must be a DTE of type 39
 * or 41 and is added under that type to the shared envelope builder, which writes and signs the
 * envelope. The result is then read back and validated against the SII receipt envelope schema.
 */
#include "sii/SII_SobreBoletas.h"

#include "core/Formato.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "sii/CustomXMLSigner.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Data.h"
#include "sii/SII_Esquemas.h"

namespace vorelin {

namespace {

// The SII code of a receipt DTE (its Documento/Encabezado/IdDoc/TipoDTE); 0 when none.
int32_t TipoDeBoleta(xmlDoc* Dte) {
  xmlNode* raiz = Dte ? xmlDocGetRootElement(Dte) : nullptr;
  // Only a root named DTE counts; any other document yields 0, which the caller refuses.
  if (!raiz || !xmlStrEqual(raiz->name, reinterpret_cast<const xmlChar*>("DTE"))) return 0;
  const QString texto = Trim(SelectNodeText(
      raiz, QStringLiteral("*[local-name() = 'Documento']/*[local-name() = 'Encabezado']/*[local-name() = "
                           "'IdDoc']/*[local-name() = 'TipoDTE']"),
      nullptr));
  int64_t tipo = 0;
  // A type that does not parse, or any other code such as 33, also gives 0.
  return ParseInt64(texto, tipo) && (tipo == 39 || tipo == 41) ? static_cast<int32_t>(tipo) : 0;
}

// The envelope builder with the issuer the caller names.
class TSobreBoletas : public TSII_DTE_Set_Base {
 public:
  using TSII_DTE_Set_Base::TSII_DTE_Set_Base;
  QByteArray Escribir(const QString& NombreEnvio, TCustomXMLSigner& Signer, const QString& RutEmisor) const {
    // Written from the items in the order they were added, with the SII's tax identifier as
    // receiver.
    return Componer(FItems, NombreEnvio, Signer, true, RutEmisor, QString::fromLatin1(kRutReceptorSII), false);
  }
};

}  // namespace

TXmlDocPtr EnvolverBoletas(const TSII_Data& Datos, const QDateTime& TimeStamp, const QString& NombreEnvio,
                           TCustomXMLSigner& Signer, const QList<xmlDoc*>& Boletas, const QString& RutEmisor) {
  if (Boletas.isEmpty()) throw EVorelinDocumentoInvalido(QStringLiteral("No hay boletas para el envío"));
  if (Boletas.size() > kMaximoBoletasPorEnvio)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("Un envío de boletas admite a lo más %1 boletas (se entregaron %2)")
            .arg(kMaximoBoletasPorEnvio)
            .arg(Boletas.size()));
  TSobreBoletas sobre(&Datos, TimeStamp);
  // One foreign document stops the whole envelope, even when the documents before it were already
  // added.
  for (xmlDoc* b : Boletas) {
    const int32_t tipo = TipoDeBoleta(b);
    if (tipo == 0)
      throw EVorelinDocumentoInvalido(
          QString::fromUtf8("Un envío de boletas solo admite boletas electrónicas (tipos 39 y 41)"));
    sobre.AddXmlDoc(tipo, b);
  }
  QString error;
  // Reading the written bytes back proves they parse and gives the schema check a tree of its own.
  TXmlDocPtr envio = LoadXMLFromBytes(sobre.Escribir(NombreEnvio, Signer, RutEmisor), &error);
  if (!envio) throw EXMLError(QString::fromUtf8("El envío de boletas escrito no se pudo leer: ") + error);
  ExigirEsquemaSII(envio.get(), TEsquemaSII::EnvioBOLETA, QString::fromUtf8("El envío de boletas"));
  return envio;
}

}  // namespace vorelin
