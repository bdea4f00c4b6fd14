#pragma once
// The totals block of a document: the labelled amounts of its lower right corner (discounts,
// net, exempt, VAT in its variants, additional taxes, commissions, total), computed once as a
// list of rows and rendered twice: as text objects in a report (AgregarTotalizadores, here)
// and as read-only boxes in the document windows (CrearControlesTotales, windows/).

#include "base/Currency.h"
#include "base/Exception.h"

#include <QList>
#include <QString>

namespace vorelin {

class TDocumento;
class TReport;

// A template without the two model objects "modelLeft" and "modelRight".
VORELIN_DECLARE_EXCEPTION(EVorelinFaltanEtiquetasModelo, Exception);

struct TLineaTotal {
  QString Caption;  // "-" marks a separator row
  Currency Total;
  bool EsSeparador() const { return Caption == QLatin1String("-"); }
  bool operator==(const TLineaTotal&) const = default;
};

class TTotales : public QList<TLineaTotal> {
 public:
  void AgregarLineaTotal(const QString& Caption, Currency Total) { append({Caption, Total}); }
};

// The rows of the document, in order. Refreshes the document's tax summary first.
TTotales CalcularTotales(TDocumento& Documento);

// Builds the rows into a template copy at the place of its models: removes the objects of an
// earlier build ("dynlblTotales_…", "memoTotales_…"), adds one caption and one amount per row
// (the last in bold), and shows and heightens the band "headerTotales" when there is one.
// Raises EVorelinFaltanEtiquetasModelo, naming the support contact when one is given, when a
// model is missing.
void AgregarTotalizadores(TReport& Report, TDocumento& Documento, const QString& ContactoSoporte = {});

}  // namespace vorelin
