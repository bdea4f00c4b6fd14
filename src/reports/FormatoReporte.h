#pragma once
// How report fields print for people: the formatter the report module installs on every
// report. The format follows "|" in a field or is the text object's own:
//   money       "$ 1.234" (zero prints "-")      moneyZero  "$ 0" for zero
//   number      "1.235" (grouped, no decimals)   decimal:N  N decimals with ","
//   date:PAT    a date with a Qt pattern in Spanish ("dd MMM yyyy" → "02 mar 2026")
//   upper, lower
//   quantity    up to four decimals, none when whole ("1,5", "2", "1.234,25")
//   title       every word with a capital first letter and the rest lower case
// Without a format: text as it is, dates dd-mm-yyyy, money grouped without decimals.

#include <QString>
#include <QVariant>

namespace vorelin {

QString FormatoValorReporte(const QVariant& Valor, const QString& Formato);

}  // namespace vorelin
