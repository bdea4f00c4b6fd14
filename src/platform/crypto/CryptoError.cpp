/*
 * Turns OpenSSL's error queue into message text for exceptions.
 */
#include "platform/crypto/CryptoError.h"

#include <openssl/err.h>

namespace vorelin {

QString OpenSslErrorText(const QString& Context) {
  QString reasons;
  unsigned long code;
  // Drains every queued error, joined in order with "; ", and cuts each reason to 255 characters.
  // With an empty queue, Context is returned alone.
  while ((code = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!reasons.isEmpty()) reasons += QStringLiteral("; ");
    reasons += QString::fromUtf8(buf);
  }
  return reasons.isEmpty() ? Context : Context + QStringLiteral(": ") + reasons;
}

}  // namespace vorelin
