#pragma once
// The PDF export filter: replays prepared pages onto a PDF writer (QPdfWriter at 1200 dpi) and
// saves the file. The document is rendered in memory and written with QSaveFile only when all
// of it succeeded, so a failed export never leaves a partial file.
//
// What Qt's writer always does, whatever is asked: it compresses its streams and embeds (a
// subset of) every font; it writes no outline and no viewer preferences. The options dialog
// shows those settings disabled.

#include "base/Exception.h"
#include "platform/report/PreparedReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace vorelin {

class TReport;

VORELIN_DECLARE_EXCEPTION(EPdfExportError, Exception);

struct TPdfExportOptions {
  bool Compressed = true;        // always (Qt)
  bool EmbeddedFonts = false;    // fonts are always embedded (Qt; PDF/A demands it)
  bool OpenAfterExport = true;
  bool Outline = false;          // not written (Qt)
  bool Background = true;        // draw the page background object "_pagebackground"
  bool PDFA = false;             // PDF/A-1b
  QString Title, Author, Subject, Keywords, Creator;
  bool HideToolbar = false, HideMenubar = false, HideWindowUI = false, FitWindow = false,
       CenterWindow = false;     // not written (Qt)
  bool Silent = false;
  bool ExportNonPrintable = false;
  // Pages to export: empty = all; "1,3,5-12" = those (1-based). CurrentPageOnly wins.
  QString PageRange;
  bool CurrentPageOnly = false;
  int CurrentPage = 1;
};

// The 0-based page indexes a range text selects from `pageCount` pages, in order, without
// repeats. Raises EPdfExportError for text that is not digits, "," and "-" or selects nothing.
QList<int> ParsePageRange(const QString& range, int pageCount);

class TPdfExportFilter {
 public:
  TPdfExportFilter();

  static QString Description() { return QStringLiteral("Exportar como PDF"); }

  TPdfExportOptions Options;
  // The creation time written into the file (default: the current time).
  std::function<QDateTime()> Clock;
  // Opens the written file when OpenAfterExport is set (default: the desktop's handler).
  std::function<bool(const QString&)> Opener;
  // The application name written as producer and as creator/author when those are empty.
  QString ApplicationName = QStringLiteral("Vorelin");

  // Sets the title from the report's name when it has none (before an export).
  void TakeDefaults(const TReport& report);

  // The PDF bytes of the selected pages.
  QByteArray Render(const TPreparedReport& report) const;
  // Renders and writes the file; raises EPdfExportError when rendering or writing fails,
  // leaving any existing file as it was.
  void Export(const TPreparedReport& report, const QString& fileName) const;
};

}  // namespace vorelin
