// The installation tool of a configuration folder: writes and reads its database connection
// (for ./run, through TSettings so that the password is only ever stored protected) and
// writes its company identity.
//
//   vorelin-config-db write <folder> <host> <port> <schema> <user>   password on standard input
//   vorelin-config-db port <folder> <port>                           changes the port only
//   vorelin-config-db password <folder>                              password on standard output
//   vorelin-config-db show <folder>                                  host, port, schema, user
//   vorelin-config-db empresa <folder> [--desde <file>] [--<field> <value>]...
//       writes the company identity ("empresa.xml", see README.md "Configurar su empresa"):
//       starts from <file>, else from the folder's current identity, else from nothing; the
//       named fields replace what it holds; every field is checked and nothing is written
//       when one is wrong.
#include "core/Settings.h"
#include "core/VorelinSetup.h"
#include "db/tools/IdentidadEmpresa.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

using vorelin::TSettings;

namespace {
int usage() {
  std::cerr
      << "usage: vorelin-config-db write <folder> <host> <port> <schema> <user> | port <folder> <port> | "
         "password <folder> | show <folder> | empresa <folder> [--desde <archivo>] [--<campo> <valor>]...\n";
  return 2;
}

void error(const QString& texto) {
  std::cerr << "vorelin-config-db: " << texto.toStdString() << '\n';
}

// vorelin-config-db empresa <folder> [--desde <file>] [--<field> <value> | --<field>=<value>]...
int empresa(const QString& carpeta, const QStringList& args) {
  namespace h = vorelin::herramientas;
  QString desde;
  QList<QPair<QString, QString>> opciones;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString a = args[i];
    if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
      error(QStringLiteral("argumento inesperado «%1»").arg(a));
      return usage();
    }
    a = a.mid(2);
    QString valor;
    if (const qsizetype igual = a.indexOf(QLatin1Char('=')); igual >= 0) {
      valor = a.mid(igual + 1);
      a = a.left(igual);
    } else if (i + 1 < args.size()) {
      valor = args[++i];
    } else {
      error(QStringLiteral("falta el valor de --%1").arg(a));
      return usage();
    }
    if (a == QLatin1String("desde")) {
      desde = valor;
      continue;
    }
    h::TTextosIdentidad prueba;
    if (!h::AsignarOpcion(prueba, a, valor)) {
      QStringList nombres;
      for (const h::TCampoIdentidad& c : h::CamposIdentidad())
        nombres << QStringLiteral("--") + QLatin1String(c.Opcion);
      error(QStringLiteral("opción desconocida --%1; las opciones son --desde y %2")
                .arg(a, nombres.join(QStringLiteral(", "))));
      return 2;
    }
    opciones.append({a, valor});
  }
  try {
    h::TTextosIdentidad textos;
    const QString actual =
        carpeta + QLatin1Char('/') + QString::fromLatin1(vorelin::TVorelinSetup::kIdentityFileName);
    if (!desde.isEmpty())
      textos = h::LeerArchivoIdentidad(desde);
    else if (QFileInfo::exists(actual))
      textos = h::LeerArchivoIdentidad(actual);
    for (const auto& [opcion, valor] : opciones) h::AsignarOpcion(textos, opcion, valor);
    const auto id = h::ValidarIdentidad(textos, carpeta);
    const QString archivo = h::EscribirIdentidad(*id);
    std::cout << "empresa " << id->NombreFantasia.toStdString() << " (RUT "
              << id->rut().AsString().toStdString() << ", "
              << (id->Certificacion ? "certificación" : "producción") << ") escrita en "
              << archivo.toStdString() << '\n';
    return 0;
  } catch (const h::EIdentidadInvalida& e) {
    for (const QString& p : e.Problemas()) error(p);
    error(QStringLiteral("no se escribió nada"));
    return 1;
  }
}

bool toPort(const QString& text, int& port) {
  bool ok = false;
  port = text.toInt(&ok);
  return ok && port > 0 && port < 65536;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2) return usage();
  const QString cmd = args[0];
  const QString folder = QDir(args[1]).absolutePath();
  try {
    if (cmd == QLatin1String("empresa")) return empresa(folder, args.mid(2));
    QString warnings;
    TSettings settings(folder, warnings);
    if (cmd == QLatin1String("write") && args.size() == 6) {
      int port = 0;
      if (!toPort(args[3], port)) return usage();
      std::string line;
      std::getline(std::cin, line);
      QDir().mkpath(folder);
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      settings.Host = args[2];
      settings.Port = port;
      settings.Schema = args[4];
      settings.Username = args[5];
      settings.Password = QString::fromStdString(line);
      settings.SaveToDefaultFile();
      return 0;
    }
    settings.LoadFromDefaultFile();
    if (cmd == QLatin1String("port") && args.size() == 3) {
      int port = 0;
      if (!toPort(args[2], port)) return usage();
      settings.Port = port;
      settings.SaveToDefaultFile();
      return 0;
    }
    if (cmd == QLatin1String("password") && args.size() == 2) {
      std::cout << settings.Password.toStdString() << std::flush;
      return 0;
    }
    if (cmd == QLatin1String("show") && args.size() == 2) {
      std::cout << settings.Host.toStdString() << ' ' << settings.Port << ' ' << settings.Schema.toStdString()
                << ' ' << settings.Username.toStdString() << '\n';
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "vorelin-config-db: " << e.what() << '\n';
    return 1;
  }
}
