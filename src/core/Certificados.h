#pragma once
// The users' signing certificates and the local master certificate.
//
// Certificates live in the personal store of the user (platform/certstore). A user's
// certificate is found by the tax identifier it carries: the first entry of its subject
// alternative names, when that is an other name of the SII's kind, whose value holds the
// identifier in the DTE form (60803000-K).
//
// The master certificate "master.pfx" of the base folder (RSA 2048, self-signed, SHA-512) holds
// the key that protects the mailbox passwords. Its container password is a setting
// (`MasterCertificatePassword`) whose default is the value existing files were written with.

#include "core/RUT.h"
#include "platform/crypto/X509.h"

#include <QString>

#include <memory>
#include <optional>

namespace vorelin {

class TAlmacenCertificados;

// The tax identifier of the certificate, or null (never raises). The identifier may be invalid
// when the text in the certificate does not parse.
std::unique_ptr<TRUT> CertificateRut(const TX509Certificate& Certificate);

// The user's personal store (in the base folder).
std::unique_ptr<TAlmacenCertificados> OpenUserCertStore();

// The first certificate of the store, in store order, whose identifier has the number of rut
// (check digits not compared) and that has its private key; certificates whose end of validity
// is not later than today's 00:00 are skipped when SkipExpired.
std::optional<TCertificateAndKey> FindCertificateByRut(const TRUT& rut, const TAlmacenCertificados& Storage,
                                                       bool SkipExpired);
std::optional<TCertificateAndKey> FindUserCertificateByRut(const TRUT& rut, bool SkipExpired);

// Keeps a PKCS#12 copy of the certificate with its key at FileName (mode 0600): a file older than
// seven whole days is replaced, a newer one is left as it is. Raises ECryptoError or EFCreateError.
void ExportCertificatePFX(const TCertificateAndKey& Certificate, const QString& FileName,
                          const QString& Password);

// A new self-signed master certificate with a new RSA key.
TCertificateAndKey CreateMasterCertificate();
// The master certificate of the base folder, created on first use; nothing when the file does not
// open with the password setting (it is then left as it is).
std::optional<TCertificateAndKey> GetMasterCertificate();

// The password of "master.pfx"; the default is the one existing files were written with.
QString MasterCertificatePassword();
void SetMasterCertificatePassword(const QString& Password);
inline constexpr const char* kMasterCertificatePasswordDefault = "{7C2A91E3-5B6D-4E8F-A1C4-D3E2F6B9A7C8}";
inline constexpr int kMasterCertificateKeyBits = 2048;

}  // namespace vorelin
