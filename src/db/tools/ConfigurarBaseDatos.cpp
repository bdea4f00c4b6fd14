// Writes and reads the database connection of a configuration folder for ./run, through
// TSettings so that the password is only ever stored protected.
//
//   vorelin-config-db write <folder> <host> <port> <schema> <user>   password on standard input
//   vorelin-config-db port <folder> <port>                           changes the port only
//   vorelin-config-db password <folder>                              password on standard output
//   vorelin-config-db show <folder>                                  host, port, schema, user
#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

using vorelin::TSettings;

namespace {
int usage() {
  std::cerr
      << "usage: vorelin-config-db write <folder> <host> <port> <schema> <user> | port <folder> <port> | "
         "password <folder> | show <folder>\n";
  return 2;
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
