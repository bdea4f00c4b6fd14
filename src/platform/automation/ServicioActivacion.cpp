/*
 * Writes and removes the session bus activation file of a service: the folder comes from
 * XDG_DATA_HOME or else the home directory, and the Exec line is built by quoting each word
 * holding anything beyond letters, digits and a few punctuation marks. Registration checks its
 * inputs before touching the disk and writes through QSaveFile, so a failure leaves any earlier
 * file as it was.
 */
#include "platform/automation/ServicioActivacion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vorelin {

namespace {

// True only for a non-empty word made of ASCII letters, digits and _-/.,:+=@; an empty word gets
// quoted, so it still stands as a word.
bool PalabraSimple(const QString& Palabra) {
  if (Palabra.isEmpty()) return false;
  for (QChar c : Palabra) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                    QStringView(u"_-/.,:+=@").contains(c);
    if (!ok) return false;
  }
  return true;
}

QString Citar(const QString& Palabra) {
  if (PalabraSimple(Palabra)) return Palabra;
  QString r = Palabra;
  // Inside single quotes an apostrophe cannot be escaped, so it closes the quote, adds an escaped
  // one and reopens: it's becomes 'it'\''s'.
  r.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + r + QLatin1Char('\'');
}

}  // namespace

QString CarpetaServiciosDBus() {
  QString datos = qEnvironmentVariable("XDG_DATA_HOME");
  // A relative value does not count (the XDG base directory rules ignore it).
  if (datos.isEmpty() || QDir::isRelativePath(datos))
    datos = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(datos + QStringLiteral("/dbus-1/services"));
}

QString ArchivoServicioDBus(const QString& Servicio) {
  return CarpetaServiciosDBus() + QLatin1Char('/') + Servicio + QStringLiteral(".service");
}

QString LineaEjecucionDBus(const QString& Programa, const QStringList& Argumentos) {
  QStringList palabras{Citar(Programa)};
  for (const QString& a : Argumentos) palabras << Citar(a);
  return palabras.join(QLatin1Char(' '));
}

QString RegistrarServicioDBus(const QString& Servicio, const QString& Programa,
                              const QStringList& Argumentos) {
  if (!QFileInfo(Programa).isAbsolute())
    throw EVorelinServicioDBus(
        QStringLiteral("El programa del servicio debe ser una ruta absoluta: %1").arg(Programa));
  QStringList palabras = Argumentos;
  palabras << Programa << Servicio;
  for (const QString& p : palabras)
    if (p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r')))
      throw EVorelinServicioDBus(QStringLiteral("El servicio no admite saltos de línea: %1").arg(p));
  const QString carpeta = CarpetaServiciosDBus();
  if (!QDir().mkpath(carpeta))
    throw EVorelinServicioDBus(QStringLiteral("No se pudo crear la carpeta %1").arg(carpeta));
  const QString ruta = ArchivoServicioDBus(Servicio);
  QSaveFile f(ruta);
  const QString texto = QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n")
                            .arg(Servicio, LineaEjecucionDBus(Programa, Argumentos));
  // QSaveFile writes to a temporary file and only commit() replaces the target; leaving through
  // the throw without a commit discards the temporary.
  if (!f.open(QIODevice::WriteOnly) || f.write(texto.toUtf8()) < 0 ||
      !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther) ||
      !f.commit())
    throw EVorelinServicioDBus(QStringLiteral("No se pudo escribir %1: %2").arg(ruta, f.errorString()));
  return ruta;
}

bool DesregistrarServicioDBus(const QString& Servicio) {
  const QString ruta = ArchivoServicioDBus(Servicio);
  QFile f(ruta);
  if (!f.exists()) return false;
  if (!f.remove())
    throw EVorelinServicioDBus(QStringLiteral("No se pudo borrar %1: %2").arg(ruta, f.errorString()));
  return true;
}

}  // namespace vorelin
