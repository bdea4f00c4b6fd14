#pragma once
// PKCS #12 (PFX) containers: one certificate, optionally its private key and further
// certificates, protected by a password.

#include "platform/crypto/X509.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vorelin {

struct TPkcs12Contents {
  TCertificateAndKey Main;  // the certificate of the key, or the first one without key
  QList<TX509Certificate> Others;
};

// Reads a container; a wrong password or damaged data raises ECryptoError. Containers made
// with the older algorithms (RC2, 3DES) are read too.
TPkcs12Contents ReadPkcs12(const QByteArray& Der, const QString& Password);
// Writes Certificate (with Key when not null) protected by Password with AES-256 and a SHA-256 MAC.
QByteArray WritePkcs12(const TX509Certificate& Certificate, const TRsaKey& Key, const QString& Password,
                       const QString& FriendlyName = {});

}  // namespace vorelin
