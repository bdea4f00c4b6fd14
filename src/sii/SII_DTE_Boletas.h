#pragma once
// The builder of an electronic receipt (boleta electrónica, SII code 39): the DTE of the
// receipt envelope's schema (EnvioBOLETA_v11), written through its binding, stamped and signed
// with the steps of the DTE builder, and checked against the SII's receipt schema.
//
//   <DTE version="1.0">
//     <Documento ID="F03900000012">
//       <Encabezado> IdDoc Emisor Receptor Totales </Encabezado>
//       Detalle* SubTotInfo* DscRcgGlobal* Referencia*
//       <TED …/><TmstFirma/>
//     </Documento>
//     <Signature xmlns="http://www.w3.org/2000/09/xmldsig#">…</Signature>
//   </DTE>
//
// The receipt is written without namespace, as a DTE is signed; the envelope that later holds
// it puts it in the SII's (SII_SobreBoletas.h). Texts are cut to the lengths of the receipt
// schema, first characters kept.
//
// Refusals before anything is built, which reach the caller unchanged and leave no XML:
// EVorelinDocumentoGenerado "Documento XML ya generado", EVorelinOperacionNoSoportada
// "Documento sin número de folio" and "No se puede emitir boletas por menos de 180 pesos
// (Circular N° 33 de 1985)", and EVorelinDocumentoInvalido for a line whose exemption
// indicator a receipt cannot carry ("Indicador exención inválido (tifItemNoVenta)") and for
// more lines, informative subtotals or global discounts and surcharges than the schema admits.
// A receipt the schema refuses raises EVorelinEsquemaSII naming the element; errors of the stamp
// and of the signature propagate. A failed build leaves no XML behind.
//
// RevisarBoleta runs the same checks, but the folio and the small-amount rule, on the receipt's
// content before a folio is taken for it, so that a receipt that cannot be issued never uses
// up a folio.

#include "base/Currency.h"
#include "sii/SII_DTE.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vorelin {

class TBoletaElectronica;

// One informative subtotal: a line that carries additional taxes.
struct TSubtotalInformativo {
  QString Glosa;       // the description of the line's last tax
  Currency Neto;       // the line's net amount
  Currency impuestos;  // the sum of the line's tax amounts
  int Linea = 0;       // the line number (from 1)
};

// What the receipt schema admits.
inline constexpr int kMaximoLineasBoleta = 1000;
inline constexpr int kMaximoSubtotalesBoleta = 20;
inline constexpr int kMaximoDescuentosRecargosBoleta = 20;
// The smallest receipt total (Circular N° 33 de 1985).
inline constexpr int64_t kMontoMinimoBoleta = 180;

// A receipt's content as RevisarBoleta checked it, before its folio is known.
struct TBoletaRevisada {
  TXmlDocPtr Contenido;
  std::vector<TSubtotalInformativo> Subtotales;
};

class TSII_DTE_Boletas : public TSII_DTE {
 public:
  // Stores the arguments; no XML yet. Nothing is owned but the stamp builder when LiberarTimbre.
  TSII_DTE_Boletas(const TSII_Data* sii_data, const TBoletaElectronica* doc, TSII_Timbre* timbre,
                   const QDateTime& FechaActual, const QDateTime& TimeStamp, bool LiberarTimbre);

  // Builds the content, stamps it, lays it out, signs Documento and checks it against the
  // receipt schema (see the file comment).
  void Build(TCustomXMLSigner& signer) override;
  // Build from the content RevisarBoleta checked for this receipt, which has not changed since
  // but for its folio: the folio is written into it instead of building it again.
  void Build(TCustomXMLSigner& signer, TBoletaRevisada Revisada);
  // Drops the built XML and builds again.
  void Rebuild(TCustomXMLSigner& signer);

  // The informative subtotals of the last build, in line order.
  const std::vector<TSubtotalInformativo>& Subtotales() const { return FSubtotales; }

  // The receipt's content checked as Build writes it, but for the folio and the small-amount
  // rule: lines present, a total not negative, every indicator and count the receipt admits,
  // and the content against the receipt schema. Raises what Build raises for those; returns the
  // content checked.
  static TBoletaRevisada RevisarBoleta(const TBoletaElectronica& Boleta);

 private:
  // The content (no stamp, no signature) for the folio, as a document of its own.
  TXmlDocPtr ConstruirDocumento(int64_t Folio, std::vector<TSubtotalInformativo>& Subtotales) const;
  // The refusals of a receipt before its content is written.
  void ExigirFolioYMonto() const;
  // Stamps, lays out, signs and checks the content; the XML is kept only when all succeed.
  void Completar(TCustomXMLSigner& signer, TXmlDocPtr Contenido, std::vector<TSubtotalInformativo> Subtotales);

  const TBoletaElectronica* FBoleta;
  std::vector<TSubtotalInformativo> FSubtotales;
};

}  // namespace vorelin
