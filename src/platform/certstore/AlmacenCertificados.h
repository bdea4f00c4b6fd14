#pragma once
// The user's personal certificate store: one PKCS#12 file per certificate in the folder
// "certificados" of the base folder (folder 0700, files 0600). A container's password, when it
// has one, is kept beside it in "<file>.clave", protected with TSecretos; a container without
// that file is opened with the empty password.
//
// Certificates are listed in the order of their file names; a container that cannot be opened
// (damaged, another password) is left out of the listing.

#include "base/Exception.h"
#include "platform/crypto/X509.h"

#include <QList>
#include <QString>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EAlmacenCertificadosError, Exception);

// SII object identifier of the other-name entry that carries the holder's tax identifier.
inline constexpr const char* kOidRutSII = "1.3.6.1.4.1.8321.1";

struct TCertificadoAlmacenado {
  QString Archivo;               // full name of the container
  TCertificateAndKey Contenido;  // the key is null when the container holds none
};

class TAlmacenCertificados {
 public:
  // BaseFolder: the user's base folder; the store lives in BaseFolder/certificados and is
  // created (0700) when missing. Raises EAlmacenCertificadosError when it cannot be created.
  explicit TAlmacenCertificados(QString BaseFolder);

  QString Carpeta() const { return FFolder; }

  // Every readable certificate of the store, in file-name order.
  QList<TCertificadoAlmacenado> Certificados() const;

  // Adds a PKCS#12 container as the user received it (with its password) and returns the file
  // name. The file is named after the certificate's SHA-1 fingerprint; adding the same
  // certificate again replaces it. Raises ECryptoError when the container does not open with
  // Password, EAlmacenCertificadosError when it cannot be written.
  QString Importar(const QByteArray& Pkcs12, const QString& Password);

  // Removes a certificate's container (and its password file); false when none was found.
  bool Eliminar(const TX509Certificate& Certificado);

  // The tax identifier text the certificate carries: the value of the SII other-name entry of
  // its subject alternative names, otherwise the subject's serial number; empty when neither.
  static QString IdentificadorTributario(const TX509Certificate& Certificado);

  // The certificates whose identifier has that number (the text before the hyphen; check
  // digits are not compared), in store order.
  QList<TCertificadoAlmacenado> BuscarPorIdentificador(const QString& Rut) const;

 private:
  QString FBaseFolder;
  QString FFolder;
};

}  // namespace vorelin
