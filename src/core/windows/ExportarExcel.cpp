/*
 * Writes the chosen columns of a model into a new .xlsx workbook with libxlsxwriter: a bold header
 * row, then one row per model row. The workbook is first built in a private temporary folder. It
 * is then read back and written to the destination as a whole. Errors from cell writes are
 * gathered and checked once after all rows, and every failure is raised as an Exception naming the
 * destination file.
 */
#include "core/windows/ExportarExcel.h"

#include "base/ArchivoPrivado.h"
#include "base/Exception.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <memory>

namespace vorelin {

namespace {

// The workbook is made in the private work folder and only then copied whole into place: a
// failure leaves the destination as it was.
[[noreturn]] void Fallar(const QString& Archivo, const QString& Causa) {
  throw Exception(
      QStringLiteral("No se pudo exportar a %1: %2").arg(Archivo.toHtmlEscaped(), Causa.toHtmlEscaped()));
}

QString Causa(lxw_error e) {
  return QString::fromUtf8(lxw_strerror(e));
}

// Fractional seconds carry the milliseconds: 14:03:09.250 gives sec 9.25.
lxw_datetime FechaExcel(const QDateTime& f) {
  lxw_datetime d{};
  d.year = f.date().year();
  d.month = f.date().month();
  d.day = f.date().day();
  d.hour = f.time().hour();
  d.min = f.time().minute();
  d.sec = f.time().second() + f.time().msec() / 1000.0;
  return d;
}

}  // namespace

void ExportarXlsx(const QAbstractItemModel& Modelo, const QList<int>& Columnas, const QString& Archivo,
                  const QString& NombreHoja) {
  // libxlsxwriter keeps its work files in a private folder of ours, removed afterwards.
  QTemporaryDir trabajo;
  if (!trabajo.isValid()) Fallar(Archivo, trabajo.errorString());
  const QString borrador = trabajo.filePath(QStringLiteral("libro.xlsx"));
  const QByteArray ruta = QFile::encodeName(borrador);
  QByteArray tmp = QFile::encodeName(trabajo.path());
  // With constant_memory off, libxlsxwriter keeps the sheet in memory, so cells may be written in
  // any order.
  lxw_workbook_options opciones{};
  opciones.constant_memory = LXW_FALSE;
  opciones.tmpdir = tmp.data();
  lxw_workbook* libro = workbook_new_opt(ruta.constData(), &opciones);
  if (!libro) Fallar(Archivo, QStringLiteral("no se pudo crear el libro"));
  // When an exception unwinds, this guard closes a workbook still open. Because it is declared
  // after the QTemporaryDir, it is destroyed first, so the close happens while the folder still
  // exists.
  struct Cerrar {
    lxw_workbook** l;
    ~Cerrar() {
      if (*l) workbook_close(*l);
    }
  };
  Cerrar guardia{&libro};
  // Closes the workbook before the work folder goes.
  auto fallarAbierto = [&](const QString& causa) {
    workbook_close(libro);
    // Nulling the pointer keeps the guard from closing the workbook a second time.
    libro = nullptr;
    Fallar(Archivo, causa);
  };

  lxw_worksheet* hoja = workbook_add_worksheet(libro, NombreHoja.toUtf8().constData());
  lxw_format* negrita = workbook_add_format(libro);
  format_set_bold(negrita);
  lxw_format* fecha = workbook_add_format(libro);
  format_set_num_format(fecha, "dd-mm-yyyy");
  lxw_format* fechaHora = workbook_add_format(libro);
  format_set_num_format(fechaHora, "dd-mm-yyyy hh:mm:ss");
  if (!hoja) fallarAbierto(QStringLiteral("no se pudo crear la hoja"));

  lxw_error e = LXW_NO_ERROR;
  // Only the first failing write is kept; writing goes on, and that error is raised after the
  // loop.
  auto revisar = [&](lxw_error r) {
    if (r != LXW_NO_ERROR && e == LXW_NO_ERROR) e = r;
  };
  // Row 0 holds the header captions; column c of the sheet is the c-th entry of Columnas, not the
  // model column number.
  for (qsizetype c = 0; c < Columnas.size(); ++c) {
    const QString titulo = Modelo.headerData(Columnas[c], Qt::Horizontal, Qt::DisplayRole).toString();
    revisar(worksheet_write_string(hoja, 0, static_cast<lxw_col_t>(c), titulo.toUtf8().constData(), negrita));
  }
  // Model rows start at sheet row 1, below the header.
  for (int fila = 0; fila < Modelo.rowCount(); ++fila) {
    const auto r = static_cast<lxw_row_t>(fila + 1);
    for (qsizetype c = 0; c < Columnas.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      // DisplayRole is used, so the cells hold what the grid shows; the value's type picks the
      // cell kind below.
      const QVariant v = Modelo.data(Modelo.index(fila, Columnas[c]), Qt::DisplayRole);
      switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
          revisar(worksheet_write_number(hoja, r, col, v.toDouble(), nullptr));
          break;
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
          // Beyond 2^53 a spreadsheet number loses digits: keep such values as text.
          const qlonglong n = v.toLongLong();
          if (n > -(1LL << 53) && n < (1LL << 53))
            revisar(worksheet_write_number(hoja, r, col, static_cast<double>(n), nullptr));
          else
            revisar(worksheet_write_string(hoja, r, col, v.toString().toUtf8().constData(), nullptr));
          break;
        }
        // A date is written as its midnight with the day-only format; an invalid date or date-time
        // leaves the cell empty.
        case QMetaType::QDate:
          if (v.toDate().isValid()) {
            lxw_datetime d = FechaExcel(v.toDate().startOfDay());
            revisar(worksheet_write_datetime(hoja, r, col, &d, fecha));
          }
          break;
        case QMetaType::QDateTime:
          if (v.toDateTime().isValid()) {
            lxw_datetime d = FechaExcel(v.toDateTime());
            revisar(worksheet_write_datetime(hoja, r, col, &d, fechaHora));
          }
          break;
        // Any other type is written as its string form; an empty string leaves the cell empty
        // rather than writing "".
        default: {
          const QString s = v.toString();
          if (!s.isEmpty()) revisar(worksheet_write_string(hoja, r, col, s.toUtf8().constData(), nullptr));
        }
      }
    }
  }
  if (e != LXW_NO_ERROR) fallarAbierto(Causa(e));
  // workbook_close produces the .xlsx file in the work folder; only after it succeeds is the file
  // complete.
  const lxw_error cierre = workbook_close(libro);
  libro = nullptr;
  if (cierre != LXW_NO_ERROR) Fallar(Archivo, Causa(cierre));
  // The finished file is read whole and handed to EscribirArchivoPrivado; its error text becomes
  // the failure cause.
  QFile hecho(borrador);
  if (!hecho.open(QIODevice::ReadOnly)) Fallar(Archivo, hecho.errorString());
  QString error;
  if (!EscribirArchivoPrivado(Archivo, hecho.readAll(), error)) Fallar(Archivo, error);
}

}  // namespace vorelin
