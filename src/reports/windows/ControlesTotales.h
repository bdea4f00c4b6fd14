#pragma once
// The totals block in a document window: one read-only box per amount with its caption at the
// panel's right edge, the last row in bold, a thin line for a separator row; the amount in
// words as the box's tooltip. Built again from the document after every change.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vorelin {

class TDocumento;

// Owns the controls of one build; clearing (or destroying) it destroys them.
class TControlesTotales {
 public:
  TControlesTotales() = default;
  TControlesTotales(const TControlesTotales&) = delete;
  TControlesTotales& operator=(const TControlesTotales&) = delete;
  ~TControlesTotales() { Clear(); }

  void Clear();
  void Append(QWidget* w) { FControles.append(w); }
  const QList<QPointer<QWidget>>& Controles() const { return FControles; }
  int Count() const { return static_cast<int>(FControles.size()); }

 private:
  QList<QPointer<QWidget>> FControles;
};

// Builds the rows of CalcularTotales into Panel, anchored to its top right corner; the
// controls of an earlier build are destroyed first. DetailControl (the lines grid) gets the
// height that is left: AvailableHeight − max(DefaultPanelHeight, the rows' height + 20).
void CrearControlesTotales(TDocumento& Documento, QWidget* Form, int AvailableHeight, QWidget* DetailControl,
                           int DefaultPanelHeight, TControlesTotales& Controls, QWidget* Panel);

}  // namespace vorelin
