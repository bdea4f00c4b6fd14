#pragma once
// The signed receipt envelope (EnvioBOLETA) around receipts already built and signed
// (SII_DTE_Boletas.h), written by the envelope builder of DTEs (SII_DTE_Set.h) as its receipt case:
//
//   <EnvioBOLETA version="1.0" xmlns="http://www.sii.cl/SiiDte" …>
//     <SetDTE ID="…"><Caratula version="1.0">RutEmisor RutEnvia RutReceptor FchResol NroResol
//       TmstFirmaEnv SubTotDTE{1,2}</Caratula> DTE{1,500} </SetDTE>
//     <Signature …/>
//   </EnvioBOLETA>
//
// Receipts are stored one by one and are not uploaded by this system; the envelope serves the
// program that sends them and every check of a stored receipt as its envelope holds it. Each
// receipt keeps its bytes as it was signed (its stamp included) and its signature verifies cut out
// of the envelope.

#include "core/XMLUtils.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <libxml/tree.h>

namespace vorelin {

class TCustomXMLSigner;
class TSII_Data;

// The most receipts one envelope holds.
inline constexpr int kMaximoBoletasPorEnvio = 500;

// The envelope of the receipts (each a signed receipt DTE, unchanged), from the issuer
// RutEmisor (DTE form) to the SII, signed by Signer and checked against the SII's receipt
// envelope schema. An invalid TimeStamp means now. Raises EVorelinDocumentoInvalido for no
// receipt, more than 500, or a document that is not a receipt of code 39 or 41, and
// EVorelinEsquemaSII when the envelope does not validate.
TXmlDocPtr EnvolverBoletas(const TSII_Data& Datos, const QDateTime& TimeStamp, const QString& NombreEnvio,
                           TCustomXMLSigner& Signer, const QList<xmlDoc*>& Boletas, const QString& RutEmisor);

}  // namespace vorelin
