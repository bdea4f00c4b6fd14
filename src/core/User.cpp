/*
 * Implements the user: copying through Assign, password digests, the identifier object built on
 * demand and the cached issuer answer. Both setPassword forms validate first and then store
 * getDigest of the Username held at that moment, so renaming a user after setting a password
 * leaves a digest of the old name.
 */
#include "core/User.h"

#include "core/Certificados.h"
#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "platform/crypto/Borrado.h"

#include <algorithm>

namespace vorelin {

TUser::TUser(int32_t ID_, QString User, QString Rol_, QString RealName, int32_t rut_, QString Dig)
    : ID(ID_),
      Username(std::move(User)),
      Rol(std::move(Rol_)),
      NombreCompleto(std::move(RealName)),
      Digest(std::move(Dig)),
      FRUT(rut_) {}

// Members start at their defaults (FRUT 0, no identifier object, issuer flags false) before Assign
// fills them.
TUser::TUser(const TUser& Source) {
  Assign(Source);
}

void TUser::Assign(const TUser& Source) {
  Username = Source.Username;
  ID = Source.ID;
  Rol = Source.Rol;
  NombreCompleto = Source.NombreCompleto;
  Digest = Source.Digest;
  Email = Source.Email;
  RepresentanteLegal = Source.RepresentanteLegal;
  int32_t number = Source.rut().rut();
  // A source number that is not a valid identifier is stored as 0.
  SetRutAsInteger(TRUT::IsRUT(number) ? number : 0);
  FEmisorFacturaElectronica = Source.EmisorFacturaElectronica();
  // Reading the source's answer may run its certificate lookup; only a true answer is marked as
  // checked, so a copy holding false asks again on its own first query.
  FEmisorFacturaElectronica_Checked = FEmisorFacturaElectronica;
}

const QString TUser::MensajePasswordVacia =
    QStringLiteral("La contraseña no puede estar vacía ni tener solo espacios");

QString TUser::getDigest(const QString& Username, const QString& Password) {
  QString unido = Username + Password;
  QString digest = HashString(unido);
  BorrarSecreto(unido);
  return digest;
}

bool TUser::PasswordAceptable(const QString& Password) {
  // Empty text and text made only of control characters, blanks and white space give false; " a"
  // gives true.
  return std::any_of(Password.begin(), Password.end(), [](QChar c) { return c.unicode() > 0x20 && !c.isSpace(); });
}

void TUser::setPassword(const QString& newPass) {
  if (!PasswordAceptable(newPass)) throw Exception(MensajePasswordVacia);
  Digest = getDigest(Username, newPass);
}

void TUser::setPassword(const QString& oldPass, const QString& newPass) {
  if (getDigest(Username, oldPass) != Digest)
    throw Exception(QStringLiteral("La contraseña anterior no es correcta"));
  if (!PasswordAceptable(newPass)) throw Exception(MensajePasswordVacia);
  Digest = getDigest(Username, newPass);
}

void TUser::SetRutAsInteger(int32_t Value) {
  if (Value == FRUT) return;
  FRRUT.reset();
  FRUT = Value;
}

const TRUT& TUser::rut() const {
  if (!FRRUT) FRRUT = std::make_unique<TRUT>(FRUT);
  return *FRRUT;
}

bool TUser::isEmisorFacturaElectronicaObj(const TVorelinSetup* SetupObj) const {
  // The Checked flag is left alone here, so a later call with issuing enabled still runs the
  // lookup.
  if (!SetupObj || !SetupObj->EmiteFacturasElectronicas) {
    FEmisorFacturaElectronica = false;
    return false;
  }
  if (!FEmisorFacturaElectronica_Checked) {
    FEmisorFacturaElectronica_Checked = true;
    // A failed lookup leaves the answer false and, being marked checked, is not retried.
    try {
      FEmisorFacturaElectronica = FindUserCertificateByRut(rut(), true).has_value();
    } catch (const std::exception&) {
      // A store that cannot be opened counts as having no certificate; the answer stays.
    }
  }
  return FEmisorFacturaElectronica;
}

bool TUser::EmisorFacturaElectronica() const {
  return isEmisorFacturaElectronicaObj(GlobalSetup());
}

}  // namespace vorelin
