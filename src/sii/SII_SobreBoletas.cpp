#include "sii/SII_SobreBoletas.h"

#include "core/Formato.h"
#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "sii/CustomXMLSigner.h"
#include "sii/SII_Data.h"
#include "sii/SII_Esquemas.h"
#include "sii/SII_SobreEnvio.h"

namespace vorelin {

namespace {

// The SII code of a receipt DTE (its Documento/Encabezado/IdDoc/TipoDTE); 0 when none.
int32_t TipoDeBoleta(xmlDoc* Dte) {
  xmlNode* raiz = Dte ? xmlDocGetRootElement(Dte) : nullptr;
  if (!raiz || !xmlStrEqual(raiz->name, reinterpret_cast<const xmlChar*>("DTE"))) return 0;
  const QString texto = Trim(SelectNodeText(
      raiz, QStringLiteral("*[local-name() = 'Documento']/*[local-name() = 'Encabezado']/*[local-name() = "
                           "'IdDoc']/*[local-name() = 'TipoDTE']"),
      nullptr));
  int64_t tipo = 0;
  return ParseInt64(texto, tipo) && (tipo == 39 || tipo == 41) ? static_cast<int32_t>(tipo) : 0;
}

}  // namespace

TXmlDocPtr EnvolverBoletas(const TSII_Data& Datos, const QDateTime& TimeStamp, const QString& NombreEnvio,
                           TCustomXMLSigner& Signer, const QList<xmlDoc*>& Boletas, const QString& RutEmisor) {
  if (Boletas.isEmpty()) throw EVorelinDocumentoInvalido(QStringLiteral("No hay boletas para el envío"));
  if (Boletas.size() > kMaximoBoletasPorEnvio)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("Un envío de boletas admite a lo más %1 boletas (se entregaron %2)")
            .arg(kMaximoBoletasPorEnvio)
            .arg(Boletas.size()));
  TCaratulaEnvio caratula;
  caratula.RutEmisor = RutEmisor;
  caratula.RutEnvia = Signer.rut().AsStringDTE();
  caratula.RutReceptor = QStringLiteral("60803000-K");
  caratula.FchResol = Datos.FechaResolucion();
  caratula.NroResol = Datos.NumeroResolucion();
  caratula.TmstFirmaEnv = TimeStamp.isValid() ? TimeStamp : QDateTime::currentDateTime();
  for (xmlDoc* b : Boletas) {
    const int32_t tipo = TipoDeBoleta(b);
    if (tipo == 0)
      throw EVorelinDocumentoInvalido(
          QString::fromUtf8("Un envío de boletas solo admite boletas electrónicas (tipos 39 y 41)"));
    bool contado = false;
    for (auto& [t, n] : caratula.SubTotDTE)
      if (t == tipo) {
        ++n;
        contado = true;
      }
    if (!contado) caratula.SubTotDTE.append({tipo, 1});
  }
  TXmlDocPtr envio = EscribirSobreEnvio(NombreEnvio, caratula, true);
  for (xmlDoc* b : Boletas) AgregarDTEAlSobre(envio.get(), b);
  FirmarSobreEnvio(envio, Signer);
  ExigirEsquemaSII(envio.get(), TEsquemaSII::EnvioBOLETA, QString::fromUtf8("El envío de boletas"));
  return envio;
}

}  // namespace vorelin
