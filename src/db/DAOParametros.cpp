/*
 * Parses the name/value rows of the parameters table into a TParametros, with one converter per
 * kind of value. Read dispatches on the exact name of each row and skips names it does not know,
 * so a parameter with no row keeps whatever value the object held before. Any failure while
 * querying or converting is raised again as EVorelinDAOParametros, with the original message
 * appended.
 */
#include "db/DAOParametros.h"

#include "core/Formato.h"
#include "core/VorelinTypes.h"
#include "db/MainDataModule.h"
#include "db/NamedStatements.h"

namespace vorelin {

int32_t ParametroComoEntero(const QString& text) {
  // Leading blanks and a sign are accepted, as the platform's integer conversion does;
  // anything after the digits is not.
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  const QString t = text.mid(i);
  // d is where the digits start: 1 after a leading sign, otherwise 0. ok starts false for empty
  // text or a lone sign such as "-", which then throws.
  qsizetype d = (!t.isEmpty() && (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))) ? 1 : 0;
  bool ok = d < t.size();
  // Every remaining character must be an ASCII digit, so " 12" passes while "12 " and "1.5" fail
  // before toInt is tried.
  for (qsizetype j = d; ok && j < t.size(); ++j) ok = t[j] >= QLatin1Char('0') && t[j] <= QLatin1Char('9');
  // toInt still rejects overflow: "99999999999" is all digits but does not fit an int, so ok turns
  // false and the conversion throws.
  const int32_t v = ok ? t.toInt(&ok) : 0;
  if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return v;
}

double ParametroComoDecimal(const QString& text) {
  double v = 0;
  if (!TryParseDecimalCL(text, v))
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
  return v;
}

bool ParametroComoBooleano(const QString& text) {
  // Only the first character counts: "Yes", "true" and "T" give true, while "False", "1" and "no"
  // give false.
  if (text.isEmpty()) return false;
  const QChar c = text[0];
  return c == QLatin1Char('T') || c == QLatin1Char('t') || c == QLatin1Char('Y') || c == QLatin1Char('y');
}

bool TDAOParametros::Read() {
  try {
    auto q = NewNamedQuery(FConn, QStringLiteral("adqParametros"));
    q->open();
    while (q->next()) {
      const QString nombre = q->asString(QStringLiteral("parametro_nombre"));
      const QString valor = q->asString(QStringLiteral("parametro_valor"));
      // Names are compared exactly, case included, so a row named "iva" is skipped.
      if (nombre == QLatin1String("RUT")) {
        FParametros.setRUT(ParametroComoEntero(valor));
      } else if (nombre == QLatin1String("IVA")) {
        FParametros.setIVA(ParametroComoDecimal(valor));
      } else if (nombre == QLatin1String("DireccionRegionalSII")) {
        FParametros.DireccionRegionalSII = valor;
      } else if (nombre == QLatin1String("CasillaDTE")) {
        FParametros.CasillaDTE = valor;
      } else if (nombre == QLatin1String("RecibeFacturasDeCompra")) {
        FParametros.RecibeFacturasDeCompra = ParametroComoBooleano(valor);
      } else if (nombre == QLatin1String("CodigoRetencionFacturaCompra")) {
        FParametros.CodigoRetencionFacturaCompra = ParametroComoEntero(valor);
      } else if (nombre == QLatin1String("MaxItems")) {
        FParametros.MaxItems = ParametroComoEntero(valor);
      } else if (nombre == QLatin1String("PaginaBoletas")) {
        FParametros.PaginaBoletas = valor;
      } else if (nombre == QLatin1String("EmiteFacturaExentaTerritorioPreferencial")) {
        FParametros.EmiteFacturaExentaTerritorioPreferencial = ParametroComoBooleano(valor);
      }
    }
    q->close();
  } catch (const Exception& e) {
    throw EVorelinDAOParametros(QStringLiteral("Error obteniendo datos de aplicación: ") + e.message());
  } catch (const std::exception& e) {
    throw EVorelinDAOParametros(QStringLiteral("Error obteniendo datos de aplicación: ") +
                                QString::fromUtf8(e.what()));
  }
  return true;
}

// A fresh TParametros keeps its defaults for parameters that have no row; if Read throws, the
// unique_ptr frees it before the exception reaches the caller.
std::unique_ptr<TParametros> TDAOParametros::Load(TSqlConnection& conn) {
  auto params = std::make_unique<TParametros>();
  TDAOParametros(*params, conn).Read();
  return params;
}

std::unique_ptr<TParametros> TDAOParametros::Load() {
  return Load(MainDataModule().MainConnection());
}

}  // namespace vorelin
