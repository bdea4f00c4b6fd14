#pragma once
// Small rules shared by the parts of the DTE builder (SII_DTE.cpp, SII_DTE_Bloques.cpp).

#include <QString>

namespace vorelin {

class TDocumento;

namespace dte_detalle {

// Receipts: internal kinds 18, 19, 27 and 28.
bool EsBoleta(const TDocumento& d);
// Export documents: internal kinds 24, 25 and 26.
bool EsExportacion(const TDocumento& d);
// The first Largo characters (UTF-16 units) of Texto; a surrogate pair is never split. The one
// way the builder cuts texts.
QString Primeros(const QString& Texto, int Largo);

}  // namespace dte_detalle

}  // namespace vorelin
