#pragma once
// A report: its template (pages of bands holding objects), the data sets it reads, and the
// pages it prepares. See README.md in this folder for the template format and the life of a
// report.
//
// Templates are never printed themselves: a host keeps a loaded template and prepares a
// `Clone()` of it for each document, so that objects added while preparing (totals, marks)
// never reach the stored template.

#include "base/Exception.h"
#include "platform/report/PDF417Barcode.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace vorelin {

// A template that cannot be read; the message names the place ("pages[0].bands[2] ...").
VORELIN_DECLARE_EXCEPTION(EReportTemplateError, Exception);
// An error while preparing, raised when the report is not silent (otherwise only collected).
VORELIN_DECLARE_EXCEPTION(EReportError, Exception);

inline constexpr const char* kReportFormatTag = "vorelin-report/1";

// "field op value": op is one of = <> < > <= >= empty notEmpty. Numbers compare as numbers,
// dates as dates, anything else as text (case-sensitive).
struct TReportCondition {
  QString Field;  // a field expression without brackets ("Documento.TipoDocumentoID")
  QString Op;
  QString Value;
};

enum class THAlign { Left, Center, Right, Justify };
enum class TVAlign { Top, Center, Bottom };

class TReport;
class TReportBand;

class TReportObject {
 public:
  enum class TKind { Text, Picture, Line, Rect, CrossTab, PDF417 };

  virtual ~TReportObject() = default;
  virtual TKind Kind() const = 0;
  virtual std::unique_ptr<TReportObject> Clone() const = 0;

  QString Name;
  double Left = 0, Top = 0, Width = 0, Height = 0;  // mm, relative to the band
  bool Visible = true;
  QList<TReportCondition> VisibleIf;  // all must hold
  bool Printable = true;              // false: shown in the preview only
  bool Locked = false;                // the designer may not move, resize, rebind or delete it
  TReportFrame Frame;
  QColor Fill;  // invalid: transparent

  TReportBand* Band() const { return FBand; }

 protected:
  TReportObject() = default;
  TReportObject(const TReportObject&) = default;

 private:
  friend class TReportBand;
  TReportBand* FBand = nullptr;
};

class TTextObject : public TReportObject {
 public:
  TKind Kind() const override { return TKind::Text; }
  std::unique_ptr<TReportObject> Clone() const override { return std::make_unique<TTextObject>(*this); }

  QString Text;  // literal text with [field] expressions
  TReportFont Font;
  THAlign HAlign = THAlign::Left;
  TVAlign VAlign = TVAlign::Top;
  bool WordWrap = true;
  bool CanGrow = false;      // grows the band to show all of its text
  bool Expressions = true;   // false: brackets are literal text
  QString Format;            // applied to fields that carry no format of their own
};

class TPictureObject : public TReportObject {
 public:
  TKind Kind() const override { return TKind::Picture; }
  std::unique_ptr<TReportObject> Clone() const override { return std::make_unique<TPictureObject>(*this); }

  QByteArray ImageData;  // PNG or JPEG bytes
  QString DataSet, DataField;  // or a field holding image bytes
  bool KeepAspect = true;
  bool Center = true;
};

class TLineObject : public TReportObject {
 public:
  TKind Kind() const override { return TKind::Line; }
  std::unique_ptr<TReportObject> Clone() const override { return std::make_unique<TLineObject>(*this); }
  // From (Left, Top) to (Left + Width, Top + Height).
  double LineWidth = 0.5;  // points
  QColor Color = Qt::black;
};

class TRectObject : public TReportObject {
 public:
  TRectObject() { Frame = TReportFrame::All(); }
  TKind Kind() const override { return TKind::Rect; }
  std::unique_ptr<TReportObject> Clone() const override { return std::make_unique<TRectObject>(*this); }
};

// Sums of a value field by the distinct values of a row field and a column field, with totals.
class TCrossTabObject : public TReportObject {
 public:
  TKind Kind() const override { return TKind::CrossTab; }
  std::unique_ptr<TReportObject> Clone() const override { return std::make_unique<TCrossTabObject>(*this); }

  QString DataSet, RowField, ColumnField, ValueField;
  QString Format;   // of the sums
  TReportFont Font;
  double RowHeight = 5;  // mm
  QString TotalCaption = QStringLiteral("Total");
};

// The PDF417 stamp. Its data come from a field (or the literal Data); error level 5, and the
// column count chosen from the frame (modules about three times as tall as wide, at least
// 0.17 mm wide). Empty data draws the frame only.
class TPDF417Object : public TReportObject {
 public:
  static constexpr int kErrorLevel = 5;
  static QString Description() { return QStringLiteral("PDF 417 Barcode object"); }
  TKind Kind() const override { return TKind::PDF417; }
  std::unique_ptr<TReportObject> Clone() const override;

  QString DataSet, DataField;
  QString Data;            // used when no field is bound; written as ISO-8859-1
  THAlign HorizontalAlign = THAlign::Left;  // stored with the object; the symbol fills the frame
  TReportFont Font;

  // Encodes the bytes for the object's frame. An empty array clears the symbol. Raises like
  // TPDF417Barcode (the symbol is then cleared).
  void SetBarcodeData(const QByteArray& bytes);
  const TPDF417Barcode& Barcode() const { return FBarcode; }

 private:
  TPDF417Barcode FBarcode;
};

enum class TBandKind { ReportTitle, PageHeader, Header, MasterData, DetailData, Footer, Summary, PageFooter };

class TReportBand {
 public:
  TReportBand() = default;
  TReportBand(const TReportBand&) = delete;
  TReportBand& operator=(const TReportBand&) = delete;
  std::unique_ptr<TReportBand> Clone() const;

  TBandKind Kind = TBandKind::MasterData;
  QString Name;
  double Height = 0;  // mm
  bool Visible = true;
  QList<TReportCondition> VisibleIf;
  QString DataSet;          // data bands: one print per record
  QString For;              // header and footer bands: the data band they belong to
  bool RepeatOnNewPage = false;  // headers: printed again at the top of each new page
  bool CanGrow = false;

  const std::vector<std::unique_ptr<TReportObject>>& Objects() const { return FObjects; }
  TReportObject& AddObject(std::unique_ptr<TReportObject> object);
  // Removes and destroys the object when it is one of this band's.
  bool RemoveObject(const TReportObject* object);
  // Bands printed after each record of a data band (detail bands, their headers and footers).
  std::vector<std::unique_ptr<TReportBand>> Children;

 private:
  std::vector<std::unique_ptr<TReportObject>> FObjects;
};

class TReportPage {
 public:
  TReportPage() = default;
  TReportPage(const TReportPage&) = delete;
  TReportPage& operator=(const TReportPage&) = delete;
  std::unique_ptr<TReportPage> Clone() const;

  QString Name;
  double PaperWidth = 210, PaperHeight = 297;  // mm
  double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;
  QColor BackgroundColor;      // drawn as the page background object "_pagebackground"
  QByteArray BackgroundImage;  // PNG or JPEG, stretched over the page
  std::vector<std::unique_ptr<TReportBand>> Bands;
};

// Formats a field value for people. `format` is what follows "|" in the field
// ("money", "decimal:2", "date:dd-MM-yyyy", "upper", ...) or the object's format. The host
// installs the system's formatter; the default writes plain text.
using TValueFormatter = std::function<QString(const QVariant& value, const QString& format)>;
QString DefaultValueFormatter(const QVariant& value, const QString& format);

class TReport {
 public:
  TReport() = default;
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // Reads a template; raises EReportTemplateError naming the place of the first fault.
  static std::unique_ptr<TReport> LoadFromJson(const QByteArray& json);
  QByteArray SaveToJson() const;
  // A full copy of the template with the same data sets, formatter and settings; nothing
  // prepared.
  std::unique_ptr<TReport> Clone() const;

  QString Name;
  QString Description;
  QString Author;
  QString FileName;  // default file name of exports
  std::vector<std::unique_ptr<TReportPage>> Pages;

  // ---- Objects and bands (names compare case-insensitively) -------------------------------
  // Every object of every band, pages and bands in order, children after their band.
  std::vector<TReportObject*> AllObjects() const;
  std::vector<TReportBand*> AllBands() const;
  TReportObject* FindObject(const QString& name) const;
  TReportBand* FindBand(const QString& name) const;
  // Removes the object wherever it is; false when it is not in this report.
  bool RemoveObject(const TReportObject* object);

  // ---- Data --------------------------------------------------------------------------------
  void RegisterDataSet(IReportDataSet* dataSet);  // not owned
  void ClearDataSets() { FDataSets.clear(); }
  IReportDataSet* FindDataSet(const QString& name) const;
  const QList<IReportDataSet*>& DataSets() const { return FDataSets; }
  void SetFormatter(TValueFormatter f) { FFormatter = std::move(f); }
  const TValueFormatter& Formatter() const { return FFormatter; }

  // ---- Preparation -------------------------------------------------------------------------
  // Silent: errors are only collected in Errors(); otherwise the first one raises EReportError.
  bool SilentMode = false;
  // Prepares the pages anew (earlier prepared pages are cleared). Returns false when errors
  // were collected (silent mode).
  bool Prepare();
  const TPreparedReport& Prepared() const { return FPrepared; }
  TPreparedReport& Prepared() { return FPrepared; }
  const QStringList& Errors() const { return FErrors; }
  void AddError(const QString& error);

 private:
  QList<IReportDataSet*> FDataSets;
  TValueFormatter FFormatter = DefaultValueFormatter;
  TPreparedReport FPrepared;
  QStringList FErrors;
};

// ---- Field expressions ------------------------------------------------------------------------

// Splits a field expression at its points, points inside quotes or brackets not splitting.
QStringList SplitFieldPath(const QString& expression);
// The [field] expressions of a text, with their positions: {start, length, inner text}.
struct TFieldRef {
  int Start = 0, Length = 0;
  QString Expression;  // inside the brackets
};
QList<TFieldRef> FindFields(const QString& text);
inline constexpr int kMaxFieldDepth = 32;

}  // namespace vorelin
