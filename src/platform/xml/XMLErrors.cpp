/*
 * Builds the fixed message texts of the XML exception classes from their arguments; each
 * constructor only formats and stores, and InvalidFloatError returns its exception for the caller
 * to throw.
 */
#include "platform/xml/XMLErrors.h"

namespace vorelin {

EDOMParseError::EDOMParseError(const QString& reason, int line, const QString& srcText)
    : EXMLError(QStringLiteral("%1%2%3: %4%5%6")
                    .arg(reason, QStringLiteral("\n"), QStringLiteral("Line"))
                    .arg(line)
                    .arg(QStringLiteral("\n"), srcText)),
      FReason(reason),
      FLine(line),
      FSrcText(srcText) {}

// The type names are read as Latin-1, which fits ASCII names such as those from typeid.
EVariantTypeCastError::EVariantTypeCastError(const char* fromType, const char* toType)
    : EXMLError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                    .arg(QLatin1String(fromType), QLatin1String(toType))) {}

EVariantOverflowError::EVariantOverflowError(const char* fromType, const char* toType)
    : EXMLError(QStringLiteral("Overflow while converting variant of type (%1) into type (%2)")
                    .arg(QLatin1String(fromType), QLatin1String(toType))) {}

EIntfCastError::EIntfCastError() : EXMLError(QStringLiteral("Interface not supported")) {}

EListError::EListError(qint64 index)
    : EXMLError(QStringLiteral("List index out of bounds (%1)").arg(index)) {}

// The exception is returned rather than thrown, so the caller decides where the throw happens.
EConvertError InvalidFloatError(const QString& text) {
  return EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

}  // namespace vorelin
