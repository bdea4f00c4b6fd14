/*
 * Stores and restores a list grid's column layout as a small line-based text file. `Capturar`
 * reads the current layout from a `QTableView` and `Escribir` saves it. `Leer` parses a saved file
 * and `Aplicar` puts that layout back on a grid. Both directions identify columns through
 * `CampoDeColumna`, so a saved column is matched to the model column with the same field name,
 * whatever its index. Field names are percent-encoded in the file, so the comma and '=' separators
 * stay unambiguous.
 */
#include "core/windows/DisposicionGrilla.h"

#include "base/Exception.h"

#include <QFile>
#include <QHeaderView>
#include <QSaveFile>
#include <QTableView>
#include <QUrl>

#include <algorithm>
#include <charconv>

namespace vorelin {

namespace {

// The first line of every file; `Leer` refuses a file that starts with anything else. `kVersion`
// is written as "Version=1", and a file with any other version is refused.
const QString kSeccion = QStringLiteral("[mainGridDBTableView1]");
constexpr int kVersion = 1;

// The whole text must be a decimal int: "12" gives true, while "12px", "", " 12" and values beyond
// int range give false. A non-Latin-1 character becomes '?' after toLatin1 and so also fails.
bool LeerEntero(QStringView Texto, int& Valor) {
  const QByteArray b = Texto.toLatin1();
  const char* fin = b.constData() + b.size();
  auto [p, ec] = std::from_chars(b.constData(), fin, Valor);
  return ec == std::errc() && p == fin;
}

// Only unreserved ASCII characters survive percent-encoding, so ',' '=' and a line feed in a field
// name become %2C, %3D and %0A. A Columna value can then be split on commas, and the key is always
// found at the first '='.
QString Codificar(const QString& Campo) {
  return QString::fromLatin1(QUrl::toPercentEncoding(Campo));
}
QString Decodificar(QStringView Texto) {
  return QUrl::fromPercentEncoding(Texto.toLatin1());
}

}  // namespace

// A UserRole value that is empty counts as absent; without a model the field name is empty.
QString CampoDeColumna(const QTableView& Vista, int Columna) {
  const QAbstractItemModel* m = Vista.model();
  if (!m) return {};
  const QVariant campo = m->headerData(Columna, Qt::Horizontal, Qt::UserRole);
  if (campo.isValid() && !campo.toString().isEmpty()) return campo.toString();
  return m->headerData(Columna, Qt::Horizontal, Qt::DisplayRole).toString();
}

bool TDisposicionGrilla::Leer(const QString& Archivo) {
  *this = {};
  QFile f(Archivo);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // trimmed() below also strips the '\r' of CRLF line endings, so such files read the same.
  const QString texto = QString::fromUtf8(f.readAll());
  const QStringList lineas = texto.split(QLatin1Char('\n'));
  if (lineas.isEmpty() || lineas.first().trimmed() != kSeccion) return false;
  // Parsing fills a separate layout, so a rejection halfway leaves this object empty rather than
  // partly read.
  TDisposicionGrilla leida;
  bool versionVista = false;
  for (qsizetype i = 1; i < lineas.size(); ++i) {
    const QString linea = lineas[i].trimmed();
    if (linea.isEmpty()) continue;
    const qsizetype igual = linea.indexOf(QLatin1Char('='));
    // A line with no '=', or one beginning with '=', rejects the whole file; keys not handled
    // below are skipped.
    if (igual <= 0) return false;
    const QStringView clave = QStringView(linea).left(igual);
    const QStringView valor = QStringView(linea).mid(igual + 1);
    if (clave == u"Version") {
      int v = 0;
      if (!LeerEntero(valor, v) || v != kVersion) return false;
      versionVista = true;
    } else if (clave == u"OrdenarPor") {
      leida.OrdenarPor = Decodificar(valor);
    } else if (clave == u"Descendente") {
      leida.Descendente = valor == u"1";
    } else if (clave == u"Columna") {
      const QList<QStringView> partes = valor.split(QLatin1Char(','));
      TColumnaGrilla c;
      int visible = 1;
      // For example "Columna=Folio,2,120,0" gives position 2, width 120 and a hidden column. Any
      // visibility value other than 0 means shown; negative positions or widths reject the file.
      if (partes.size() != 4 || !LeerEntero(partes[1], c.Posicion) || !LeerEntero(partes[2], c.Ancho) ||
          !LeerEntero(partes[3], visible) || c.Posicion < 0 || c.Ancho < 0)
        return false;
      c.Campo = Decodificar(partes[0]);
      c.Visible = visible != 0;
      leida.Columnas.append(c);
    }
  }
  // A file without a Version line is refused even when every other line parsed.
  if (!versionVista) return false;
  *this = std::move(leida);
  return true;
}

void TDisposicionGrilla::Escribir(const QString& Archivo) const {
  QString texto = kSeccion + QLatin1Char('\n');
  texto += QStringLiteral("Version=%1\n").arg(kVersion);
  texto += QStringLiteral("OrdenarPor=%1\n").arg(Codificar(OrdenarPor));
  texto += QStringLiteral("Descendente=%1\n").arg(Descendente ? 1 : 0);
  for (const TColumnaGrilla& c : Columnas)
    // One pass: the encoded name holds '%' signs that a chained arg() would take for markers.
    texto += QStringLiteral("Columna=%1,%2,%3,%4\n")
                 .arg(Codificar(c.Campo), QString::number(c.Posicion), QString::number(c.Ancho),
                      QString::number(c.Visible ? 1 : 0));
  // QSaveFile writes to a temporary file and replaces the target only at commit(), so any failure
  // leaves the previous layout file untouched. The permissions are set before the file becomes
  // visible.
  QSaveFile f(Archivo);
  if (!f.open(QIODevice::WriteOnly) || f.write(texto.toUtf8()) < 0 ||
      !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !f.commit())
    throw Exception(QStringLiteral("No se pudo guardar la disposición de la lista en %1: %2")
                        .arg(Archivo.toHtmlEscaped(), f.errorString().toHtmlEscaped()));
}

TDisposicionGrilla TDisposicionGrilla::Capturar(const QTableView& Vista) {
  TDisposicionGrilla d;
  const QHeaderView* h = Vista.horizontalHeader();
  const QAbstractItemModel* m = Vista.model();
  if (!m) return d;
  for (int col = 0; col < m->columnCount(); ++col) {
    TColumnaGrilla c;
    c.Campo = CampoDeColumna(Vista, col);
    c.Posicion = h->visualIndex(col);
    c.Visible = !h->isSectionHidden(col);
    // QHeaderView reports size 0 for a hidden section, so the default size is stored instead; that
    // gives the column a usable width once it is shown again.
    c.Ancho = h->isSectionHidden(col) ? h->defaultSectionSize() : h->sectionSize(col);
    d.Columnas.append(c);
  }
  // The sort is recorded only when sorting is enabled and the indicator names an existing column;
  // an indicator of -1 leaves OrdenarPor empty.
  if (Vista.isSortingEnabled() && h->sortIndicatorSection() >= 0 &&
      h->sortIndicatorSection() < m->columnCount()) {
    d.OrdenarPor = CampoDeColumna(Vista, h->sortIndicatorSection());
    d.Descendente = h->sortIndicatorOrder() == Qt::DescendingOrder;
  }
  return d;
}

void TDisposicionGrilla::Aplicar(QTableView& Vista) const {
  QHeaderView* h = Vista.horizontalHeader();
  const QAbstractItemModel* m = Vista.model();
  if (!m) return;
  auto columnaDe = [&](const QString& campo) {
    for (int col = 0; col < m->columnCount(); ++col)
      if (CampoDeColumna(Vista, col) == campo) return col;
    return -1;
  };
  // Columns are placed in ascending target position, each moved to its final visual index. With
  // positions 0, 1, 2, the column placed at 0 is not shifted by the later moves to 1 and 2.
  // stable_sort keeps file order among equal positions.
  QList<TColumnaGrilla> porPosicion = Columnas;
  std::stable_sort(porPosicion.begin(), porPosicion.end(),
                   [](const TColumnaGrilla& a, const TColumnaGrilla& b) { return a.Posicion < b.Posicion; });
  for (const TColumnaGrilla& c : porPosicion) {
    const int col = columnaDe(c.Campo);
    if (col < 0) continue;
    // A position saved from a grid with more columns is clamped to the last visual index.
    const int destino = std::min(c.Posicion, h->count() - 1);
    h->moveSection(h->visualIndex(col), destino);
    // A stored width of 0 keeps the section's current width.
    if (c.Ancho > 0) h->resizeSection(col, c.Ancho);
    h->setSectionHidden(col, !c.Visible);
  }
  if (!OrdenarPor.isEmpty() && Vista.isSortingEnabled()) {
    const int col = columnaDe(OrdenarPor);
    if (col >= 0) Vista.sortByColumn(col, Descendente ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

}  // namespace vorelin
