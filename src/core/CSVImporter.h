#pragma once
// Reader of delimited text lines (registry files of the SII, lists of issuers, pasted
// document lines): a layout of typed columns, a line splitter with quoting and escaping,
// and an importer that converts each value of a line by the type of its column.
//
//   TListaColumnasCSV layout{{"RUT", tcRUT, 10, true}, {"Monto", tcCurrency, 18, false}};
//   TCSVImporter importer(layout);
//   importer.SetDelimitador(";");
//   QStringList buffer(importer.Largo());
//   if (importer.Parse(line, buffer))
//     for (int i = 0; i < importer.Largo(); ++i) use(importer.Valores(i));
//
// Bad values never raise: each value says whether it converted (`Ok`). A line with more
// fields than the buffer holds raises ECSVNumeroDeColumnasExcedeMaximo.

#include "base/Currency.h"
#include "core/VorelinTypes.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <variant>
#include <vector>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(ECSVNumeroDeColumnasExcedeMaximo, Exception);

enum TTipoColumnaCSV { tcRUT, tcCardinal, tcFloat, tcCurrency, tcString, tcFecha };

struct TColumnaCSV {
  QString Caption;
  TTipoColumnaCSV TipoColumna = tcString;
  int Largo = 0;  // carried for the callers; the reader does not use it
  bool Obligatoria = false;
};

// The layout, in column order. The importer keeps its own copy.
using TListaColumnasCSV = std::vector<TColumnaCSV>;

// A converted value: tcRUT gives the text (QString) or -1 (int64_t) for an empty optional
// value; tcCardinal int64_t; tcFloat double; tcCurrency Currency; tcString QString; tcFecha
// QDateTime. A value that did not convert holds its text (QString) with Ok false.
using TCSVVariant = std::variant<int64_t, double, Currency, QString, QDateTime>;

struct TCSVValor {
  TCSVVariant Valor;
  bool Ok = false;
};

class TCSVLineParser {
 public:
  // The delimiter; only a one-character delimiter ever splits (empty: the whole line is
  // one field).
  QString Delimitador;

  // Splits `Input` into `Values`, whose size is the most fields a line may have; returns the
  // number of fields (0 for an empty line). Fields in double quotes keep delimiters; a
  // backslash stores the next character as it is. Raises ECSVNumeroDeColumnasExcedeMaximo
  // when the line has more fields than `Values` holds.
  int Split(const QString& Input, QStringList& Values) const;
};

class TCSVImporter {
 public:
  explicit TCSVImporter(TListaColumnasCSV Definicion);

  const QString& Delimitador() const { return FParser.Delimitador; }
  void SetDelimitador(const QString& d) { FParser.Delimitador = d; }
  int Largo() const { return static_cast<int>(FDefinicion.size()); }
  const TListaColumnasCSV& Definicion() const { return FDefinicion; }

  // Clears and fills `Values` with the fields of `Input`; true when their number is `Largo`,
  // and only then are the values readable through `Valores` replaced.
  bool Parse(const QString& Input, QStringList& Values);
  // The value of column i of the last line that parsed; raises EArgumentOutOfRangeException
  // "Número de columna incorrecto" for an index outside those values.
  const TCSVValor& Valores(int i) const;

 private:
  TCSVValor Convertir(const TColumnaCSV& columna, const QString& campo) const;

  TListaColumnasCSV FDefinicion;
  TCSVLineParser FParser;
  std::vector<TCSVValor> FValores;
};

// Per-file holder of the registry import: the parsed records and the counters it shows
// (set by the caller).
class TCSVFile {
 public:
  explicit TCSVFile(QString filename) : Filename(std::move(filename)) {}

  QString Filename;
  int Lineas = 0;             // lines read
  int Documentos = 0;         // lines taken as records
  int LineasIncorrectas = 0;  // lines whose field count did not match the layout
  int LineasConError = 0;     // records with at least one value that did not convert
  std::vector<std::vector<TCSVValor>> Registros;
};

// The date patterns of a tcFecha value (exposed so that tests can check they compile).
const QRegularExpression& PatronFechaBarras();  // dd/mm/yyyy at the start
const QRegularExpression& PatronFechaISO();     // yyyy-mm-dd at the start

}  // namespace vorelin
