#pragma once
// Chilean tax identifier (RUT): a number of up to nine digits and a modulo-11 check digit
// ("0"-"9" or "K"). Parses free text, validates, and formats in the display form
// ("60.803.000-K") and in the form of SII XML ("60803000-K").
//
// Parsing never raises: a text that does not parse leaves the number at -1 and no check
// digit (`Valid()` false, `AsString()` "-1-"). Callers that need a valid identifier test
// `Valid()` or `IsRUT()` and raise their own failures.

#include <QRegularExpression>
#include <QString>

#include <cstdint>

namespace vorelin {

class TRUT {
 public:
  // Empty identifier: number 0, no check digit.
  TRUT() = default;
  // Parses `rut`; see the class comment.
  explicit TRUT(const QString& rut);
  // Keeps `rut` with its computed check digit when `IsRUT(rut)`; otherwise stays empty.
  explicit TRUT(int32_t rut);

  // The number without check digit (-1 after a failed parse, 0 when empty).
  int32_t rut() const { return FRUT; }
  int32_t AsInteger() const { return FRUT; }
  // Stores the number as given (no range test) and sets the check digit computed from it.
  // A negative number raises EConvertError and leaves the object unchanged.
  void SetAsInteger(int32_t value);

  // The check digit as parsed (upper case) or computed; empty when there is none.
  const QString& DV() const { return FDV; }
  // The check digit computed from the number; raises EConvertError for a negative number.
  QString DigitoValidador() const;

  // "60.803.000-K": grouped by three with "." whatever the locale; "-" when empty, "-1-"
  // after a failed parse.
  QString AsString() const;
  // "60803000-K": plain decimal; "0-" when empty.
  QString AsStringDTE() const;
  // A check digit is present, the number is positive and the digit is the computed one.
  bool Valid() const;

  bool operator==(const TRUT& o) const { return FRUT == o.FRUT && FDV == o.FDV; }

  // 1 <= rut <= 99999999.
  static bool IsRUT(int32_t rut);
  // The text parses and is valid.
  static bool IsRUT(const QString& rut);
  // The number of the text without testing its check digit; -1 when it does not parse.
  static int32_t RutAsInteger(const QString& rut);
  // AsString / AsStringDTE of the number ("-" / "0-" outside 1..99999999).
  static QString RutAsString(int32_t rut);
  static QString RutAsStringFormatoDTE(int32_t rut);

  // The two patterns the parser uses (exposed so that tests can check they compile).
  // Parse: group 1 the number, group 2 the check digit; points as thousands optional.
  static const QRegularExpression& PatronValido();
  // Every character that is not a digit, a hyphen, "K" or "k".
  static const QRegularExpression& PatronLimpieza();

 private:
  void Parse(const QString& rut);

  int32_t FRUT = 0;
  QString FDV;
};

// Check digit of a non-negative number ("0"-"9" or "K"); raises EConvertError when negative.
QString DigitoVerificadorRUT(int64_t numero);

}  // namespace vorelin
