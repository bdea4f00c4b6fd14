#pragma once
// Base of every failure the system raises itself: an exception carrying a message text
// (Spanish, possibly with simple HTML).
// Windows and automation calls catch it and show `message()`.

#include <QByteArray>
#include <QString>

#include <exception>

namespace vorelin {

class Exception : public std::exception {
 public:
  explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
  ~Exception() override = default;

  const QString& message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
};

// Declares `class Name : public Base` with the message constructor, for the many failure
// classes that add nothing but their name.
#define VORELIN_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {                  \
   public:                                    \
    using Base::Base;                         \
  }

// Text that does not convert to the number, date or value asked for. Raised by the core
// parsers and by the XML layer's value conversions alike.
VORELIN_DECLARE_EXCEPTION(EConvertError, Exception);

}  // namespace vorelin
