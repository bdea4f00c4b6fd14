#pragma once
// Failures of the XML document layer. Their messages are the platform's own texts, which
// callers and stored logs compare, so they stay exactly as written here.

#include "base/Exception.h"

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EXMLError, Exception);

// A file, memory block or stream that cannot be read or is not well-formed XML.
class EDOMParseError : public EXMLError {
 public:
  EDOMParseError(const QString& reason, int line, const QString& srcText);
  const QString& reason() const { return FReason; }
  int line() const { return FLine; }
  const QString& srcText() const { return FSrcText; }

 private:
  QString FReason;
  int FLine;
  QString FSrcText;
};

// "Element "%s" does not contain a single text node" and other misuse of the node tree.
VORELIN_DECLARE_EXCEPTION(EXMLDocError, EXMLError);

// Value conversions: "Could not convert variant of type (%s) into type (%s)".
class EVariantTypeCastError : public EXMLError {
 public:
  EVariantTypeCastError(const char* fromType, const char* toType);
};

// "Overflow while converting variant of type (%s) into type (%s)".
class EVariantOverflowError : public EXMLError {
 public:
  EVariantOverflowError(const char* fromType, const char* toType);
};

// "Interface not supported": a node cast to an interface its class does not implement.
class EIntfCastError : public EXMLError {
 public:
  EIntfCastError();
};

// "List index out of bounds (%d)".
class EListError : public EXMLError {
 public:
  explicit EListError(qint64 index);
};

// "'%s' is not a valid floating point value": text read through a floating-point member.
EConvertError InvalidFloatError(const QString& text);

}  // namespace vorelin
