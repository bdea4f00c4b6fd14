#pragma once
// Error texts of the OpenSSL layer. ECryptoError itself is declared with the digests.

#include "platform/crypto/Digest.h"

#include <QString>

namespace vorelin {

// The text of OpenSSL's error queue (emptied), appended to Context: "Context: reason".
QString OpenSslErrorText(const QString& Context);

}  // namespace vorelin
