#pragma once
// The pieces of a signed EnvioDTE envelope around DTEs that are already built and signed, and
// the envelope of one stored DTE (BuildForSingleDoc). The envelope builder of several DTEs
// writes its envelopes with the same pieces:
//
//   TXmlDocPtr envio = EscribirSobreEnvio(NombreEnvio, caratula, false);
//   AgregarDTEAlSobre(envio.get(), dte);        // once per DTE, in order
//   FirmarSobreEnvio(envio, signer);            // SetDTE signed; the Signature ends the root
//
//   <EnvioDTE version="1.0" xsi:schemaLocation="http://www.sii.cl/SiiDte EnvioDTE_v10.xsd"
//             xmlns="http://www.sii.cl/SiiDte" xmlns:xsi="…" xmlns:sig="…">
//     <SetDTE ID="…"><Caratula version="1.0">RutEmisor RutEnvia RutReceptor FchResol NroResol
//       TmstFirmaEnv SubTotDTE*</Caratula> DTE* </SetDTE>
//     <Signature …/>
//   </EnvioDTE>
//
// The skeleton is read back in canonical form before the DTEs go in and once more before the
// set is signed; the DTEs are not re-indented, and each keeps its stamp byte for byte. Write the
// result with SerializarXMLSII.

#include "core/XMLUtils.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <libxml/tree.h>

#include <cstdint>

namespace vorelin {

class TCustomXMLSigner;
class TDocumento;
class TSII_Data;

struct TCaratulaEnvio {
  QString RutEmisor;    // DTE form
  QString RutEnvia;     // the signer's tax identifier, DTE form
  QString RutReceptor;  // "60803000-K" when the envelope goes to the SII
  QDate FchResol;
  int32_t NroResol = 0;
  QDateTime TmstFirmaEnv;
  // (TpoDTE, NroDTE): one per document type, in the order of each type's first document.
  QList<QPair<int32_t, int32_t>> SubTotDTE;
};

// The envelope's root (EnvioDTE, or EnvioBOLETA when EnvioBoletas) with its SII attributes,
// SetDTE with its ID and the cover, copied, read back in canonical form and with a line feed
// before every element.
TXmlDocPtr EscribirSobreEnvio(const QString& NombreEnvio, const TCaratulaEnvio& Caratula, bool EnvioBoletas);
// The envelope's one SetDTE element; Exception "Nodo SetDTE no encontrado!" when there is none.
xmlNode* NodoSetDTE(xmlDoc* Envio);
// Takes the "schemaLocation" and "xsi" attributes off the root of Dte itself (the DTE's
// signature does not cover its root's attributes), then appends a deep copy of that root to
// SetDTE.
void AgregarDTEAlSobre(xmlDoc* Envio, xmlDoc* Dte);
// Reads the envelope back in canonical form and signs SetDTE by its ID; the Signature becomes
// the root's last child.
void FirmarSobreEnvio(TXmlDocPtr& Envio, TCustomXMLSigner& Signer);

// The signed EnvioDTE of one stored DTE: the cover names the document's issuer as RutEmisor and
// RUTReceptor as receiver, one SubTotDTE of the document's type. An invalid TimeStamp means
// now. Changes DocumentoXML's root as AgregarDTEAlSobre does.
TXmlDocPtr BuildForSingleDoc(const TSII_Data& Datos, const QDateTime& TimeStamp, const QString& NombreEnvio,
                             TCustomXMLSigner& Signer, const TDocumento& Document, xmlDoc* DocumentoXML,
                             const QString& RUTReceptor);

}  // namespace vorelin
