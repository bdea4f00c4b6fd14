#pragma once
// A small INI file reader and writer for the report settings files ("plantillas.ini",
// "reportes.ini"), written by hand because the report settings need what QSettings hides:
// the line of every entry (a name given twice is an error, not a silent overwrite), the lines
// that do not parse (they are named to the user, not dropped), values taken verbatim (QSettings
// turns "a, b" into a list), and the other sections of the file kept when one is rewritten.
//
// Format: "[section]" lines, "name=value" lines (blanks around both trimmed), comments
// starting with ";" or "#", blank lines. UTF-8, with or without BOM. Section names compare
// without letter case; entry names as written.

#include "base/Exception.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace vorelin {

// The file exists but cannot be read or written.
VORELIN_DECLARE_EXCEPTION(EVorelinArchivoIni, Exception);

struct TEntradaIni {
  QString Clave;
  QString Valor;
  int Linea = 0;  // 1-based
};

struct TSeccionIni {
  QString Nombre;
  QList<TEntradaIni> Entradas;
};

class TArchivoIni {
 public:
  // An empty file for a missing path; raises EVorelinArchivoIni when it exists and cannot be read.
  static TArchivoIni Leer(const QString& Ruta);

  // The section of that name (letter case ignored); null when absent.
  const TSeccionIni* Seccion(const QString& Nombre) const;
  // Replaces the entries of a section (created at the end when absent).
  void ReemplazarSeccion(const QString& Nombre, const QList<std::pair<QString, QString>>& Entradas);
  // Writes the file atomically (QSaveFile) with mode 0600: the sections in order, comments and
  // blank lines of the file as read are not kept. Raises EVorelinArchivoIni when it cannot.
  void Escribir(const QString& Ruta) const;

  const QList<TSeccionIni>& Secciones() const { return FSecciones; }
  // Lines that are neither a section, an entry, a comment nor blank: "línea N: texto".
  const QStringList& LineasInvalidas() const { return FInvalidas; }

 private:
  QList<TSeccionIni> FSecciones;
  QStringList FInvalidas;
};

}  // namespace vorelin
