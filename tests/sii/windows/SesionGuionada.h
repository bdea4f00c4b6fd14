#pragma once
// A session without network for the window tests and screenshots: an authenticator whose seed
// and token answers are scripted, and a private base folder whose certificate store holds a
// certificate for the user (made with the openssl command line).

#include "core/User.h"
#include "core/VorelinSetup.h"
#include "platform/certstore/AlmacenCertificados.h"
#include "sii/SII_Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace vorelin::test {

class TAutenticadorGuionado : public TSII_Auth_Base {
 public:
  using TSII_Auth_Base::TSII_Auth_Base;

  // Token answers, one per try; an empty list answers nothing.
  QStringList Respuestas;
  // Raised by the seed request when set.
  QString FallaSemilla;

  bool getSeed() override {
    if (!FallaSemilla.isEmpty()) throw Exception(FallaSemilla);
    SetSessionSeed(QStringLiteral("012345678901"));
    return true;
  }
  void getToken(const QString&, QString& Reply) override {
    Reply = Respuestas.isEmpty() ? QString() : Respuestas.takeFirst();
  }

  static QString Token(const QString& token) {
    return QStringLiteral(
               "<SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\"><SII:RESP_BODY><TOKEN>%1</TOKEN>"
               "</SII:RESP_BODY><SII:RESP_HDR><ESTADO>00</ESTADO></SII:RESP_HDR></SII:RESPUESTA>")
        .arg(token);
  }
  static QString Rechazo(const QString& estado, const QString& glosaEscapada) {
    return QStringLiteral(
               "<SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\"><SII:RESP_HDR><ESTADO>%1</ESTADO>"
               "<GLOSA>%2</GLOSA></SII:RESP_HDR></SII:RESPUESTA>")
        .arg(estado, glosaEscapada);
  }
};

class TSinPausa : public IPausaSII {
 public:
  void Pausar(int) override {}
};

inline void Ejecutar(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0)
    throw std::runtime_error("openssl " + args.join(QLatin1Char(' ')).toStdString() + ": " +
                             p.readAllStandardError().toStdString());
}

// Points XDG_CONFIG_HOME to Dir/config and stores there a certificate for the tax identifier Rut
// (DTE form); returns the base folder.
inline QString PrepararAlmacen(const QString& Dir, const QString& Rut) {
  const QDir d(Dir);
  d.mkpath(QStringLiteral("config"));
  qputenv("XDG_CONFIG_HOME", d.filePath(QStringLiteral("config")).toLocal8Bit());
  const QString key = d.filePath(QStringLiteral("u.key")), crt = d.filePath(QStringLiteral("u.crt")),
                p12 = d.filePath(QStringLiteral("u.p12"));
  Ejecutar({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
            QStringLiteral("-out"), crt, QStringLiteral("-subj"), QStringLiteral("/CN=Usuario de prueba"),
            QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=otherName:1.3.6.1.4.1.8321.1;IA5STRING:") + Rut});
  Ejecutar({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"), crt,
            QStringLiteral("-inkey"), key, QStringLiteral("-out"), p12, QStringLiteral("-passout"),
            QStringLiteral("pass:x")});
  QFile f(p12);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the container");
  const QString base = GetAppDataFolder();
  TAlmacenCertificados(base).Importar(f.readAll(), QStringLiteral("x"));
  return base;
}

}  // namespace vorelin::test
