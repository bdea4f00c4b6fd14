/*
 * Encodes bytes as a PDF417 symbol through zint and keeps the module grid for drawing.
 * EncodePDF417 runs zint in data mode and unpacks its bit-packed rows into a row-major bool
 * vector. TPDF417Barcode holds the data and settings, and each setter that affects encoding calls
 * Encode. Encode clears the old matrix and LastError before recomputing, and rethrows on failure.
 * AutoErrorLevel probes zint at fixed widths to size the data, and ColumnsForFrame searches column
 * counts for a shape that fits a frame. Drawing either rasterises to a one-bit QImage or paints
 * merged runs of dark modules with a QPainter.
 */
#include "platform/report/PDF417Barcode.h"

#include <QPainter>

#include <zint.h>

#include <cmath>
#include <memory>

namespace vorelin {

namespace {

// Shared by the size pre-check and zint's too-long error, so both surface identically.
const QString kTextTooBig = QStringLiteral("The text is too big");

// Lets unique_ptr release the zint symbol on every exit, including each throw below.
struct TSymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

}  // namespace

TPDF417Matrix EncodePDF417(const QByteArray& data, int errorLevel, int columns, int rows) {
  // Checked before zint is created, so oversized data never reaches the encoder.
  if (data.size() > TPDF417Barcode::MaxDataBytes) throw EPDF417TextTooBig(kTextTooBig);
  std::unique_ptr<zint_symbol, TSymbolDeleter> s(ZBarcode_Create());
  if (!s) throw EPDF417Error(QStringLiteral("No hay memoria para el código PDF417"));
  s->symbology = BARCODE_PDF417;
  s->input_mode = DATA_MODE;  // bytes as given, no ECI
  s->option_1 = errorLevel;
  s->option_2 = columns;
  // A 0 for columns or rows leaves that dimension to zint.
  s->option_3 = rows;
  const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                                 static_cast<int>(data.size()));
  // Return codes below ZINT_ERROR are warnings and still yield a symbol.
  if (rc >= ZINT_ERROR) {
    if (rc == ZINT_ERROR_TOO_LONG) throw EPDF417TextTooBig(kTextTooBig);
    throw EPDF417Error(QString::fromLatin1(s->errtxt));
  }
  TPDF417Matrix m;
  m.Columns = s->width;
  m.Rows = s->rows;
  // For example, a width of 120 modules gives (120 − 69) / 17 = 3 data columns.
  m.DataColumns = (s->width - 69) / 17;
  m.ErrorLevel = errorLevel;
  m.Bits.resize(static_cast<size_t>(m.Columns) * m.Rows);
  for (int r = 0; r < m.Rows; ++r)
    for (int c = 0; c < m.Columns; ++c)
      m.Bits[static_cast<size_t>(r) * m.Columns + c] = ((s->encoded_data[r][c >> 3] >> (c & 7)) & 1) != 0;
  return m;
}

int TPDF417Barcode::AutoErrorLevel(const QByteArray& data) {
  // The symbol of level 0 (two correction codewords) holds data + 2 codewords; its size at a
  // chosen column count bounds that number exactly at each threshold: 42 = 1 × 42,
  // 162 = 2 × 81, 322 = 7 × 46.
  struct TPrueba {
    int Columnas, FilasMax, Nivel;
  };
  // The entries are tried smallest first, so the first fit wins; data that fits 1 column in at
  // most 42 rows gives level 2.
  static constexpr TPrueba kPruebas[] = {{1, 42, 2}, {2, 81, 3}, {7, 46, 4}};
  if (data.size() > MaxDataBytes) throw EPDF417TextTooBig(kTextTooBig);
  for (const auto& p : kPruebas) {
    try {
      // Encoding at level 0 makes the measured size reflect the data plus only the two level-0
      // codewords.
      const TPDF417Matrix m = EncodePDF417(data, 0, p.Columnas);
      // zint may use more columns than requested, hence the DataColumns check.
      if (m.DataColumns == p.Columnas && m.Rows <= p.FilasMax) return p.Nivel;
    } catch (const EPDF417Error&) {
      // Too many rows at this width: more codewords than this threshold.
    }
  }
  EncodePDF417(data, 0, 0);  // raises when the data does not fit at all
  return 5;
}

// By default only the automatic level is on; FErrorLevel (3) is used only once that option is
// cleared.
TPDF417Barcode::TPDF417Barcode() : FOptions(static_cast<int>(TPDF417Option::poAutoErrorLevel)) {}

void TPDF417Barcode::SetData(const QByteArray& v) {
  FData = v;
  Encode();
}

void TPDF417Barcode::SetOptions(TPDF417Options v) {
  FOptions = v;
  Encode();
}

void TPDF417Barcode::SetErrorLevel(int v) {
  // Out-of-range values reset to 0 rather than clamping, so 9 becomes 0, not 8.
  FErrorLevel = (v < 0 || v > 8) ? 0 : v;
  Encode();
}

void TPDF417Barcode::SetFixedColumn(int v) {
  FFixedColumn = v < 0 ? 0 : v;
  // The count only matters while the option is set; otherwise nothing is re-encoded and nothing is
  // thrown.
  if (Tiene(FOptions, TPDF417Option::poFixedColumn)) Encode();
}

void TPDF417Barcode::SetFixedRow(int v) {
  FFixedRow = v < 0 ? 0 : v;
  if (Tiene(FOptions, TPDF417Option::poFixedRow)) Encode();
}

void TPDF417Barcode::SetLineHeight(int v) {
  // Line height and dot size affect drawing only, so there is no re-encoding.
  FLineHeight = (v < 1 || v > 10) ? 3 : v;
}

void TPDF417Barcode::SetDotSize(int v) {
  FDotSize = v < 1 ? 1 : v;
}

void TPDF417Barcode::Configure(const QByteArray& data, TPDF417Options options, int errorLevel,
                               int fixedColumn, int fixedRow) {
  FData = data;
  FOptions = options;
  FErrorLevel = (errorLevel < 0 || errorLevel > 8) ? 0 : errorLevel;
  FFixedColumn = fixedColumn < 0 ? 0 : fixedColumn;
  FFixedRow = fixedRow < 0 ? 0 : fixedRow;
  Encode();
}

void TPDF417Barcode::Encode() {
  // Whatever happens below, no earlier symbol survives.
  FMatrix = TPDF417Matrix();
  FLastError.clear();
  // Empty data is no error: the matrix stays empty, LastError stays empty and nothing is thrown.
  if (FData.isEmpty()) return;
  try {
    // With the automatic level on, FErrorLevel is ignored; an AutoErrorLevel throw is handled
    // below like an encoding failure.
    const int nivel = Tiene(FOptions, TPDF417Option::poAutoErrorLevel) ? AutoErrorLevel(FData) : FErrorLevel;
    const int columnas = Tiene(FOptions, TPDF417Option::poFixedColumn) ? FFixedColumn : 0;
    const int filas = Tiene(FOptions, TPDF417Option::poFixedRow) ? FFixedRow : 0;
    FMatrix = EncodePDF417(FData, nivel, columnas, filas);
  } catch (const Exception& e) {
    FMatrix = TPDF417Matrix();
    FLastError = e.message();
    // Rethrown after LastError is recorded, so the caller sees the failure too.
    throw;
  }
}

QImage TPDF417Barcode::Bitmap() const {
  if (FMatrix.Empty()) {
    QImage vacia(1, 1, QImage::Format_Mono);
    vacia.fill(1);
    return vacia;
  }
  const int alto = FLineHeight * FDotSize;
  QImage img(FMatrix.Columns * FDotSize, FMatrix.Rows * alto, QImage::Format_Mono);
  // Index 1 is the white background set by fill; setPixel with 0 marks dark modules.
  img.setColor(0, qRgb(0, 0, 0));
  img.setColor(1, qRgb(255, 255, 255));
  img.fill(1);
  for (int r = 0; r < FMatrix.Rows; ++r)
    for (int c = 0; c < FMatrix.Columns; ++c)
      if (FMatrix.At(r, c))
        for (int y = r * alto; y < (r + 1) * alto; ++y)
          for (int x = c * FDotSize; x < (c + 1) * FDotSize; ++x) img.setPixel(x, y, 0);
  return img;
}

void DrawPDF417Matrix(QPainter& painter, const TPDF417Matrix& m, const QRectF& rect) {
  // A zero or negative size draws nothing.
  if (m.Empty() || rect.width() <= 0 || rect.height() <= 0) return;
  // Module width and row height are doubles, so the symbol fills rect exactly; 120 modules over 60
  // units gives 0.5 each.
  const double mw = rect.width() / m.Columns;
  const double rh = rect.height() / m.Rows;
  // save and restore keep the caller's pen and brush.
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int r = 0; r < m.Rows; ++r) {
    int c = 0;
    while (c < m.Columns) {
      if (!m.At(r, c)) {
        ++c;
        continue;
      }
      const int inicio = c;
      while (c < m.Columns && m.At(r, c)) ++c;
      // A run such as dark modules 3..7 becomes one rectangle five modules wide, which avoids
      // seams between neighbours.
      painter.drawRect(QRectF(rect.left() + inicio * mw, rect.top() + r * rh, (c - inicio) * mw, rh));
    }
  }
  painter.restore();
}

namespace {

// Device pixels per module along each axis.
bool ModuleSize(const QPainter& painter, int zoom, bool autoZoom, int dotSize, double& w, double& h) {
  // For example, 300 dpi gives 3 and 96 dpi gives 1, each times dotSize; without a device, 96 is
  // assumed.
  if (autoZoom) {
    const QPaintDevice* d = painter.device();
    w = std::max(1L, std::lround((d ? d->logicalDpiX() : 96) / 100.0)) * dotSize;
    h = std::max(1L, std::lround((d ? d->logicalDpiY() : 96) / 100.0)) * dotSize;
    return true;
  }
  // Without autoZoom, a zoom below 1 fails and the callers draw nothing.
  if (zoom < 1) return false;
  w = h = static_cast<double>(zoom) * dotSize;
  return true;
}

}  // namespace

bool TPDF417Barcode::DrawTo(QPainter& painter, double x, double y, int zoom, bool autoZoom) const {
  double w = 0, h = 0;
  if (FMatrix.Empty() || !ModuleSize(painter, zoom, autoZoom, FDotSize, w, h)) return false;
  DrawPDF417Matrix(painter, FMatrix, QRectF(x, y, FMatrix.Columns * w, FMatrix.Rows * FLineHeight * h));
  return true;
}

bool TPDF417Barcode::DrawToRect(QPainter& painter, const QRectF& rect, int zoom, bool autoZoom) const {
  double w = 0, h = 0;
  if (FMatrix.Empty() || !ModuleSize(painter, zoom, autoZoom, FDotSize, w, h)) return false;
  // The same size as DrawTo, only centred on rect; it is not scaled to fit, so it can overflow
  // rect.
  QRectF r(0, 0, FMatrix.Columns * w, FMatrix.Rows * FLineHeight * h);
  r.moveCenter(rect.center());
  DrawPDF417Matrix(painter, FMatrix, r);
  return true;
}

int ColumnsForFrame(const QByteArray& data, int errorLevel, double widthMm, double heightMm,
                    double minModuleMm) {
  // The codeword count does not depend on the shape, so one symbol 30 columns wide estimates it;
  // the best candidates by that estimate are then encoded and measured.
  const TPDF417Matrix ancho = EncodePDF417(data, errorLevel, 30);
  // Whole rows are counted, so the estimate can exceed the true count by up to 29; for example, 4
  // rows gives 120.
  const int codewords = ancho.Rows * 30;
  auto puntaje = [&](int columnas, int filas, bool& anchoSuficiente) {
    // The score is 0 when a row is exactly three modules tall and grows either way; ratios 1.5 and
    // 6 score the same.
    const double modulo = widthMm / (17.0 * columnas + 69.0);
    const double fila = heightMm / filas;
    anchoSuficiente = modulo >= minModuleMm;
    return std::abs(std::log((fila / modulo) / 3.0));
  };
  int mejor = 30;
  double mejorPuntaje = 1e300;
  bool mejorAncho = false;
  for (int c = 1; c <= 30; ++c) {
    // Rows are rounded up: 120 codewords in 7 columns needs 18 rows; candidates above 90 rows are
    // skipped.
    const int filas = (codewords + c - 1) / c;
    if (filas > 90) continue;
    bool suficiente = false;
    const double p = puntaje(c, std::max(filas, 3), suficiente);
    // Any candidate meeting the minimum module width beats any that doesn't; among equals the
    // lower score wins, and ties keep the smaller column count.
    if ((suficiente && !mejorAncho) || (suficiente == mejorAncho && p < mejorPuntaje)) {
      mejor = c;
      mejorPuntaje = p;
      mejorAncho = suficiente;
    }
  }
  // The estimate may be a row off: measure the neighbours too.
  int elegido = mejor;
  mejorPuntaje = 1e300;
  mejorAncho = false;
  // Neighbours c − 1..c + 1, limited to 1..30, are encoded for real; encodings that fail are
  // skipped.
  for (int c = std::max(1, mejor - 1); c <= std::min(30, mejor + 1); ++c) {
    TPDF417Matrix m;
    try {
      m = EncodePDF417(data, errorLevel, c);
    } catch (const EPDF417Error&) {
      continue;
    }
    bool suficiente = false;
    const double p = puntaje(m.DataColumns, m.Rows, suficiente);
    if ((suficiente && !mejorAncho) || (suficiente == mejorAncho && p < mejorPuntaje)) {
      // zint's actual column count is kept, which may differ from the requested c; if every
      // encoding failed, the estimate stays.
      elegido = m.DataColumns;
      mejorPuntaje = p;
      mejorAncho = suficiente;
    }
  }
  return elegido;
}

}  // namespace vorelin
