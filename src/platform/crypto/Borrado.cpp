/*
 * Overwrites secret buffers with OPENSSL_cleanse, then empties the objects that held them.
 */
#include "platform/crypto/Borrado.h"

#include <openssl/crypto.h>

namespace vorelin {

void BorrarSecreto(QByteArray& Datos) {
  if (!Datos.isEmpty() && Datos.isDetached())
    OPENSSL_cleanse(const_cast<char*>(Datos.constData()), static_cast<size_t>(Datos.size()));
  Datos = QByteArray();
}

void BorrarSecreto(QString& Texto) {
  if (!Texto.isEmpty() && Texto.isDetached())
    OPENSSL_cleanse(const_cast<QChar*>(Texto.constData()), static_cast<size_t>(Texto.size()) * sizeof(QChar));
  Texto = QString();
}

void BorrarSecreto(std::string& Texto) {
  if (!Texto.empty()) OPENSSL_cleanse(Texto.data(), Texto.size());
  Texto.clear();
}

TBytesSecretos TBytesSecretos::Utf8(const QString& Texto) {
  return TBytesSecretos(Texto.toUtf8());
}

TBytesSecretos& TBytesSecretos::operator=(TBytesSecretos&& Otro) noexcept {
  if (this != &Otro) {
    // Cleans the bytes this object held before it takes over Otro's.
    BorrarSecreto(FDatos);
    FDatos = std::move(Otro.FDatos);
  }
  return *this;
}

}  // namespace vorelin
