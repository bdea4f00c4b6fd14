#include "reports/ArchivoIni.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vorelin {

namespace {

QString Recortar(QString s) {
  return s.trimmed();
}

}  // namespace

TArchivoIni TArchivoIni::Leer(const QString& Ruta) {
  TArchivoIni ini;
  // A missing path is not an error and gives a file with no sections.
  if (!QFileInfo::exists(Ruta)) return ini;
  QFile f(Ruta);
  if (!f.open(QIODevice::ReadOnly))
    throw EVorelinArchivoIni(
        QStringLiteral("No se pudo leer el archivo \"%1\": %2").arg(Ruta, f.errorString()));
  QByteArray bytes = f.readAll();
  // A leading UTF-8 byte-order mark is dropped before decoding.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const QStringList lineas = QString::fromUtf8(bytes).split(u'\n');
  TSeccionIni* actual = nullptr;
  for (int i = 0; i < lineas.size(); ++i) {
    const int numero = i + 1;
    QString linea = lineas[i];
    // Combined with the split on '\n', this makes CRLF files read the same as LF files.
    if (linea.endsWith(u'\r')) linea.chop(1);
    const QString t = Recortar(linea);
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#')) continue;
    if (t.startsWith(u'[')) {
      // "[]" and a heading without its closing bracket are recorded as invalid.
      if (!t.endsWith(u']') || t.size() < 3) {
        ini.FInvalidas << QStringLiteral("línea %1: %2").arg(numero).arg(t);
        actual = nullptr;  // entries under a damaged heading belong to no known section
        continue;
      }
      const QString nombre = Recortar(t.mid(1, t.size() - 2));
      actual = nullptr;
      // A repeated heading reuses the earlier section, so its entries are merged into it.
      for (TSeccionIni& s : ini.FSecciones)
        if (s.Nombre.compare(nombre, Qt::CaseInsensitive) == 0) actual = &s;
      if (!actual) {
        ini.FSecciones.append({nombre, {}});
        // The pointer stays valid because FSecciones only grows at a heading, where actual is
        // reassigned.
        actual = &ini.FSecciones.last();
      }
      continue;
    }
    const qsizetype igual = t.indexOf(u'=');
    // Covers both no '=' (-1) and an empty name ("=x" gives 0).
    if (igual <= 0) {
      ini.FInvalidas << QStringLiteral("línea %1: %2").arg(numero).arg(t);
      continue;
    }
    if (!actual) {
      ini.FInvalidas << QStringLiteral("línea %1: fuera de una sección: %2").arg(numero).arg(t);
      continue;
    }
    // The split is at the first '=', so "a=b=c" gives name "a" and value "b=c"; a name given twice
    // is appended again with its own line.
    actual->Entradas.append({Recortar(t.left(igual)), Recortar(t.mid(igual + 1)), numero});
  }
  return ini;
}

const TSeccionIni* TArchivoIni::Seccion(const QString& Nombre) const {
  for (const TSeccionIni& s : FSecciones)
    if (s.Nombre.compare(Nombre, Qt::CaseInsensitive) == 0) return &s;
  return nullptr;
}

void TArchivoIni::ReemplazarSeccion(const QString& Nombre,
                                    const QList<std::pair<QString, QString>>& Entradas) {
  TSeccionIni* destino = nullptr;
  for (TSeccionIni& s : FSecciones)
    if (s.Nombre.compare(Nombre, Qt::CaseInsensitive) == 0) destino = &s;
  if (!destino) {
    FSecciones.append({Nombre, {}});
    destino = &FSecciones.last();
  }
  destino->Entradas.clear();
  for (const auto& [clave, valor] : Entradas) destino->Entradas.append({clave, valor, 0});
}

void TArchivoIni::Escribir(const QString& Ruta) const {
  QByteArray texto;
  for (const TSeccionIni& s : FSecciones) {
    // Sections after the first are separated by a blank line.
    if (!texto.isEmpty()) texto += '\n';
    texto += '[' + s.Nombre.toUtf8() + "]\n";
    for (const TEntradaIni& e : s.Entradas) {
      // A name with "=" or a line break, or a value with a line break, would read back as
      // something else.
      if (e.Clave.isEmpty() || e.Clave.contains(u'=') || e.Clave.contains(u'\n') || e.Valor.contains(u'\n') ||
          e.Clave.contains(u'\r') || e.Valor.contains(u'\r'))
        throw EVorelinArchivoIni(
            QStringLiteral("No se puede escribir \"%1\" en el archivo \"%2\"").arg(e.Clave, Ruta));
      // Every entry is checked while the text is built, before the file is opened, so a bad entry
      // leaves the existing file untouched.
      texto += e.Clave.toUtf8() + '=' + e.Valor.toUtf8() + '\n';
    }
  }
  QSaveFile f(Ruta);
  if (!f.open(QIODevice::WriteOnly))
    throw EVorelinArchivoIni(
        QStringLiteral("No se pudo escribir el archivo \"%1\": %2").arg(Ruta, f.errorString()));
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A short write or a failed commit raises; an uncommitted QSaveFile discards its temporary file,
  // so the old file stays as it was.
  if (f.write(texto) != texto.size() || !f.commit())
    throw EVorelinArchivoIni(
        QStringLiteral("No se pudo escribir el archivo \"%1\": %2").arg(Ruta, f.errorString()));
}

}  // namespace vorelin
