#pragma once
// Clearing secrets from memory when they are dropped: passwords, PKCS#12 passwords, private keys
// in PEM, the stored-password key. Qt's containers share their buffers; a buffer is overwritten
// only when this object is its sole owner (a shared or static buffer is left to its other
// owners), and the object is emptied in every case.

#include <QByteArray>
#include <QString>

#include <string>

namespace vorelin {

void BorrarSecreto(QByteArray& Datos);
void BorrarSecreto(QString& Texto);
void BorrarSecreto(std::string& Texto);

// Owns a copy of secret bytes and clears them when it goes.
class TBytesSecretos {
 public:
  TBytesSecretos() = default;
  explicit TBytesSecretos(QByteArray Datos) : FDatos(std::move(Datos)) { FDatos.detach(); }
  // The UTF-8 form of a text.
  static TBytesSecretos Utf8(const QString& Texto);
  ~TBytesSecretos() { BorrarSecreto(FDatos); }
  TBytesSecretos(const TBytesSecretos&) = delete;
  TBytesSecretos& operator=(const TBytesSecretos&) = delete;
  TBytesSecretos(TBytesSecretos&& Otro) noexcept : FDatos(std::move(Otro.FDatos)) {}
  TBytesSecretos& operator=(TBytesSecretos&& Otro) noexcept;

  const QByteArray& datos() const { return FDatos; }
  const char* constData() const { return FDatos.constData(); }
  qsizetype size() const { return FDatos.size(); }
  bool isEmpty() const { return FDatos.isEmpty(); }

 private:
  QByteArray FDatos;
};

// Clears a text when the scope ends (a password read from a window, a PEM key read from a store).
class TBorrarAlSalir {
 public:
  explicit TBorrarAlSalir(QString& Texto) : FTexto(Texto) {}
  ~TBorrarAlSalir() { BorrarSecreto(FTexto); }
  TBorrarAlSalir(const TBorrarAlSalir&) = delete;
  TBorrarAlSalir& operator=(const TBorrarAlSalir&) = delete;

 private:
  QString& FTexto;
};

}  // namespace vorelin
