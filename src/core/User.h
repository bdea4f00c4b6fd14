#pragma once
// A person who logs in. The password is never kept: the object holds its digest, the
// upper-case hexadecimal SHA-256 of the UTF-16LE bytes of the user name immediately followed by
// the password (no salt, no separator). Databases shared with other installations store and
// compare exactly that value.

#include "base/Exception.h"
#include "core/RUT.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

class TVorelinSetup;

class TUser {
 public:
  TUser(int32_t ID, QString User, QString Rol, QString RealName, int32_t rut, QString Dig);
  TUser(const TUser& Source);
  TUser& operator=(const TUser&) = delete;
  virtual ~TUser() = default;

  virtual void Assign(const TUser& Source);

  static QString getDigest(const QString& Username, const QString& Password);
  // A password may be set only when it has something besides blanks (every character up to
  // U+0020 and Unicode white space).
  static bool PasswordAceptable(const QString& Password);
  static const QString MensajePasswordVacia;
  // Raises Exception MensajePasswordVacia for a password that is not acceptable.
  void setPassword(const QString& newPass);
  // Raises Exception "La contraseña anterior no es correcta" when oldPass is wrong, and
  // MensajePasswordVacia when newPass is not acceptable; nothing changes then.
  void setPassword(const QString& oldPass, const QString& newPass);

  int32_t ID = 0;
  QString Username;
  QString Rol;
  QString NombreCompleto;
  QString Digest;
  QString Email;
  bool RepresentanteLegal = false;

  int32_t RutAsInteger() const { return FRUT; }
  // A different number drops the kept identifier object.
  void SetRutAsInteger(int32_t Value);
  // Built from RutAsInteger on first use and kept; owned by the user.
  const TRUT& rut() const;

  // The installation issues electronic documents and the user has a certificate with its key
  // in the store; asked once for the life of the object.
  bool isEmisorFacturaElectronicaObj(const TVorelinSetup* SetupObj) const;
  // The same with the process-wide setup object.
  bool EmisorFacturaElectronica() const;

 private:
  int32_t FRUT = 0;
  mutable std::unique_ptr<TRUT> FRRUT;
  mutable bool FEmisorFacturaElectronica = false;
  mutable bool FEmisorFacturaElectronica_Checked = false;
};

}  // namespace vorelin
