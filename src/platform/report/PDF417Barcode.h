#pragma once
// A PDF417 symbol and its encoding settings. The encoder is zint in binary mode: the bytes of
// `Data` go into the symbol exactly as given (no ECI, no character conversion), so a stamp
// written in ISO-8859-1 reads back byte for byte.
//
// The symbol is recomputed eagerly whenever the data or an encoding setting changes; drawing
// only scales it. An encoding failure never leaves an earlier symbol behind: the symbol is
// cleared and `LastError` names the cause (a template reused for many documents must not print
// the stamp of the previous one).

#include "base/Exception.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace vorelin {

// "The text is too big": the data does not fit in one symbol.
VORELIN_DECLARE_EXCEPTION(EPDF417TextTooBig, Exception);
// Any other refusal of the encoder (message from the encoder).
VORELIN_DECLARE_EXCEPTION(EPDF417Error, Exception);

enum class TPDF417Option { poAutoErrorLevel = 1, poFixedColumn = 2, poFixedRow = 4 };
using TPDF417Options = int;  // a set of TPDF417Option values
inline constexpr TPDF417Options PDF417OptionsNone = 0;
inline TPDF417Options operator|(TPDF417Option a, TPDF417Option b) {
  return static_cast<int>(a) | static_cast<int>(b);
}
inline bool Tiene(TPDF417Options set, TPDF417Option o) { return (set & static_cast<int>(o)) != 0; }

// The encoded modules: Rows rows of Columns modules (start and stop patterns included).
struct TPDF417Matrix {
  int Columns = 0;       // modules per row
  int Rows = 0;          // code rows
  int DataColumns = 0;   // codeword columns (1..30)
  int ErrorLevel = 0;    // level the symbol was built with
  std::vector<bool> Bits;  // row-major, true = dark module
  bool Empty() const { return Rows == 0 || Columns == 0; }
  bool At(int row, int col) const { return Bits[static_cast<size_t>(row) * Columns + col]; }
};

// The modules as filled rectangles (runs of dark modules merged) stretched over the rectangle,
// in the painter's device units.
void DrawPDF417Matrix(QPainter& painter, const TPDF417Matrix& matrix, const QRectF& rect);

class TPDF417Barcode {
 public:
  static constexpr int MaxDataBytes = 5420;

  TPDF417Barcode();

  // Each setter follows its rule and re-encodes when the rule says so. Encoding failures
  // clear the symbol and set LastError; setters that encode raise EPDF417TextTooBig or
  // EPDF417Error after doing so, so that preparation records the failure.
  const QByteArray& Data() const { return FData; }
  void SetData(const QByteArray& v);
  TPDF417Options Options() const { return FOptions; }
  void SetOptions(TPDF417Options v);
  int ErrorLevel() const { return FErrorLevel; }
  void SetErrorLevel(int v);        // outside 0..8 becomes 0
  int FixedColumn() const { return FFixedColumn; }
  void SetFixedColumn(int v);       // negative becomes 0
  int FixedRow() const { return FFixedRow; }
  void SetFixedRow(int v);          // negative becomes 0
  int LineHeight() const { return FLineHeight; }
  void SetLineHeight(int v);        // outside 1..10 becomes 3
  int DotSize() const { return FDotSize; }
  void SetDotSize(int v);           // below 1 becomes 1
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v) { FAutoSize = v; }

  // Sets several settings and the data with one encoding at the end.
  void Configure(const QByteArray& data, TPDF417Options options, int errorLevel, int fixedColumn,
                 int fixedRow);

  const TPDF417Matrix& Matrix() const { return FMatrix; }
  const QString& LastError() const { return FLastError; }
  // Modules per row and rows of the symbol; 1 when there is none.
  int BitmapWidth() const { return FMatrix.Empty() ? 1 : FMatrix.Columns; }
  int BitmapHeight() const { return FMatrix.Empty() ? 1 : FMatrix.Rows; }
  // The symbol at DotSize pixels per module and LineHeight × DotSize pixels per row
  // (one-bit image, black on white); a 1 × 1 white image without symbol.
  QImage Bitmap() const;

  // Draws the symbol at (x, y), or centred in `rect`, each module Zoom × DotSize device pixels
  // wide and LineHeight times that high; with autoZoom the device's pixels per inch / 100
  // (rounded, at least 1) per axis take the place of Zoom. False, drawing nothing, for a Zoom
  // below 1 or without a symbol.
  bool DrawTo(QPainter& painter, double x, double y, int zoom, bool autoZoom) const;
  bool DrawToRect(QPainter& painter, const QRectF& rect, int zoom, bool autoZoom) const;
  // Draws the symbol stretched over the whole rectangle. Nothing for an empty symbol.
  void StretchToRect(QPainter& painter, const QRectF& rect) const { DrawPDF417Matrix(painter, FMatrix, rect); }

  // The error level the automatic rule gives for the data: 2 up to 40 data codewords, 3 up to
  // 160, 4 up to 320, else 5. Raises like encoding for data that does not fit.
  static int AutoErrorLevel(const QByteArray& data);

 private:
  void Encode();

  QByteArray FData;
  TPDF417Options FOptions;
  int FErrorLevel = 3;
  int FFixedColumn = 0;
  int FFixedRow = 0;
  int FLineHeight = 3;
  int FDotSize = 1;
  bool FAutoSize = true;
  TPDF417Matrix FMatrix;
  QString FLastError;
};

// Encodes data with a fixed error level and either a fixed column count (1..30) or, with 0,
// zint's own shape. Raises EPDF417TextTooBig / EPDF417Error.
TPDF417Matrix EncodePDF417(const QByteArray& data, int errorLevel, int columns, int rows = 0);

// The column count for a frame of the given size in millimetres: modules about three times as
// tall as wide and, where the frame allows, at least `minModuleMm` wide.
int ColumnsForFrame(const QByteArray& data, int errorLevel, double widthMm, double heightMm,
                    double minModuleMm = 0.17);

}  // namespace vorelin
