/*
 * Keeps one user's SII login. The certificate is looked up in the user's store only when first
 * needed and is handed to the authenticator just before it logs in. The login flag and the token
 * then stay until Renew clears both.
 */
#include "sii/SII_Session.h"

#include "core/Certificados.h"
#include "core/VorelinTypes.h"
#include "platform/certstore/AlmacenCertificados.h"

namespace vorelin {

TSII_Session::TSII_Session(const TUser& Usuario, std::unique_ptr<TSII_Auth_Base> ObjAuth)
    : FUser(std::make_unique<TUser>(Usuario)),
      FAuth(std::move(ObjAuth)),
      FWinCertStorage(OpenUserCertStore()) {}

TSII_Session::~TSII_Session() = default;

const std::optional<TCertificateAndKey>& TSII_Session::Certificate() {
  // A lookup that finds nothing leaves FCert empty, so each later call searches the store again
  // until a certificate turns up.
  if (!FCert) FCert = FindCertificateByRut(FUser->rut(), *FWinCertStorage, true);
  return FCert;
}

bool TSII_Session::Authenticated() {
  if (!FLoggedIn && Certificate()) {
    FAuth->SetCert(FCert);
    // A failed login leaves the flag false, so the next call logs in again.
    FLoggedIn = FAuth->Authenticate();
  }
  return FLoggedIn;
}

QString TSII_Session::Token() {
  Authenticated();
  const QString token = FAuth->Token();
  if (token.isEmpty()) throw EVorelinErrorAuth(QStringLiteral("No se ha podido crear sesión en el SII"));
  return token;
}

bool TSII_Session::Renew() {
  FLoggedIn = false;
  FAuth->ClearToken();
  return Authenticated();
}

std::unique_ptr<TSII_Session> CrearSesionSII(const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa) {
  return std::make_unique<TSII_Session>(Usuario, std::make_unique<TSII_Auth>(Usuario, std::move(Pausa)));
}

}  // namespace vorelin
