#pragma once
// The SII session of one user: an authenticator tied to the user and the certificate found for
// him in his personal store. The session logs in lazily, the first time Authenticated or Token
// is read, and keeps the token for its whole life; Renew asks for a new seed and token (the SII
// answers "002" when a token is no longer active). Windows hold one session each and the
// uploaders make their own: sessions are not shared.

#include "core/User.h"
#include "platform/crypto/X509.h"
#include "sii/SII_Auth.h"

#include <memory>
#include <optional>

namespace vorelin {

class TAlmacenCertificados;

class TSII_Session {
 public:
  // Takes the authenticator; not logged in.
  TSII_Session(const TUser& Usuario, std::unique_ptr<TSII_Auth_Base> ObjAuth);
  ~TSII_Session();
  TSII_Session(const TSII_Session&) = delete;
  TSII_Session& operator=(const TSII_Session&) = delete;

  // Logged in. When not yet and the user's certificate is found, hands it to the authenticator
  // and logs in; without certificate false, without calling the SII. Seed failures raise.
  bool Authenticated();
  // Authenticated, then the token; raises EVorelinErrorAuth "No se ha podido crear sesión en el
  // SII" when there is none.
  QString Token();
  // The certificate for the user's tax identifier in his store (expired ones skipped), looked
  // up on first use and kept once found.
  const std::optional<TCertificateAndKey>& Certificate();
  // Forgets the login and the token, then Authenticated.
  bool Renew();

  // The login state as it stands, without contacting the SII.
  bool LoggedIn() const { return FLoggedIn; }
  const TUser& Usuario() const { return *FUser; }
  TSII_Auth_Base& Auth() { return *FAuth; }
  const TSII_Auth_Base& Auth() const { return *FAuth; }

 private:
  std::unique_ptr<TUser> FUser;
  bool FLoggedIn = false;
  std::unique_ptr<TSII_Auth_Base> FAuth;
  std::unique_ptr<TAlmacenCertificados> FWinCertStorage;
  std::optional<TCertificateAndKey> FCert;
};

// A new session for the user (the caller passes the logged-in user) with a new TSII_Auth; raises
// as TSII_Auth does when the user has no certificate.
std::unique_ptr<TSII_Session> CrearSesionSII(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa = {});

}  // namespace vorelin
