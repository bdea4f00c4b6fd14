/*
 * Builds the local-preferences dialog with a single year-count spin box and runs it against the
 * preferences object. The stored value is loaded into the edit before the dialog opens, and it is
 * written back and saved only when the dialog is accepted.
 */
#include "app/FormPreferenciasLocales.h"

#include "core/PreferenciasLocales.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace vorelin {

TFormPreferenciasLocales::TFormPreferenciasLocales(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TFormPreferenciasLocales"));
  setWindowTitle(QStringLiteral("Preferencias locales"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  FAntiguedad = new QSpinBox(this);
  FAntiguedad->setObjectName(QStringLiteral("editAntiguedadDocumentos"));
  // The lower bound of 0 is the only limit the edit imposes, because the upper bound is the spin
  // box's own int32_t maximum.
  FAntiguedad->setRange(0, std::numeric_limits<int32_t>::max());
  auto* f = new QFormLayout;
  f->addRow(QStringLiteral("Antigüedad de documentos a desplegar (años):"), FAntiguedad);
  auto* botones = new QDialogButtonBox(this);
  auto* ok = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
      ->setObjectName(QStringLiteral("btnCancel"));
  // These connections set the exec() result that ConfigurarPreferenciasLocales tests: "Aceptar"
  // gives Accepted, and "Cancelar" or closing the window gives Rejected.
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* raiz = new QVBoxLayout(this);
  raiz->addLayout(f);
  raiz->addWidget(botones);
}

void ConfigurarPreferenciasLocales(QWidget* VentanaPrincipal) {
  TFormPreferenciasLocales dialogo(VentanaPrincipal);
  // Save takes no argument, so the new value has to be written through this reference for Save to
  // store it.
  TPreferenciasLocales& prefs = TPreferenciasLocales::Load();
  dialogo.editAntiguedadDocumentos()->setValue(prefs.AntiguedadDespliegueDocumentos);
  // On any result other than Accepted the function returns before touching prefs, so the
  // preferences file is not rewritten.
  if (dialogo.exec() != QDialog::Accepted) return;
  prefs.AntiguedadDespliegueDocumentos = dialogo.editAntiguedadDocumentos()->value();
  TPreferenciasLocales::Save();
}

}  // namespace vorelin
