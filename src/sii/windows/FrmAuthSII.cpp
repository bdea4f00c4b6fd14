/*
 * Shows the company's folio ranges and a signature check in a dialog over a presenter built from
 * the connection, company RUT, user and range source. The constructor builds the ranges group with
 * its import button, a hidden verification label and Aceptar, then loads the ranges. showEvent and
 * each import copy the presenter's texts into the labels. Importing hands the presenter a chooser,
 * which here opens a file dialog for XML. The two MostrarFacturacionElectronicaSII entries open it
 * modally, the second taking its connection and RUT from the global setup.
 */
#include "sii/windows/FrmAuthSII.h"

#include "core/User.h"
#include "core/VorelinSetup.h"
#include "db/MainDataModule.h"
#include "platform/dialogs/Dialogos.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorelin {

TfrmAuthSII::TfrmAuthSII(TSqlConnection& Conn, int32_t RutEmpresa, int32_t UsuarioID, QWidget* Owner,
                         TAutorizacionFolios::TFuenteRangos Fuente)
    : QDialog(Owner), FPresentador(Conn, RutEmpresa, UsuarioID, std::move(Fuente)) {
  setObjectName(QStringLiteral("frmAuthSII"));
  setWindowTitle(QStringLiteral("Facturación Electrónica SII"));
  // Removes the title bar's help button.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setMinimumWidth(780);

  auto* grupo = new QGroupBox(QStringLiteral("Factura Electrónica"), this);
  grupo->setObjectName(QStringLiteral("gbFacturaElectronica"));
  auto* titulo = new QLabel(QStringLiteral("Información de Folios:"), grupo);
  titulo->setObjectName(QStringLiteral("lblInformacionFolios"));
  // kSinFolios stays until MostrarRangos writes the presenter's text.
  FlblFolios = new QLabel(TAutorizacionFolios::kSinFolios, grupo);
  FlblFolios->setObjectName(QStringLiteral("lblFolios"));
  FlblFolios->setTextFormat(Qt::RichText);
  FlblFolios->setWordWrap(true);
  FlblFolios->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FlblFolios->setMinimumHeight(120);
  FlblFolios->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  FbtnImportar = new QPushButton(QStringLiteral("Importar folios"), grupo);
  FbtnImportar->setObjectName(QStringLiteral("btnImportarFolios"));
  auto* filaBoton = new QHBoxLayout;
  filaBoton->addStretch();
  filaBoton->addWidget(FbtnImportar);
  auto* g = new QVBoxLayout(grupo);
  g->addWidget(titulo);
  g->addWidget(FlblFolios, 1);
  g->addLayout(filaBoton);

  FlblVerificacion = new QLabel(this);
  FlblVerificacion->setObjectName(QStringLiteral("lblVerificacionFirma"));
  // Plain text, so the verification message is shown literally, not parsed as HTML.
  FlblVerificacion->setTextFormat(Qt::PlainText);
  FlblVerificacion->setWordWrap(true);
  FlblVerificacion->hide();

  auto* botones = new QDialogButtonBox(this);
  auto* aceptar = botones->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
  aceptar->setObjectName(QStringLiteral("btnAceptar"));
  aceptar->setDefault(true);
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // The import handler runs wrapped by Protegido.
  connect(FbtnImportar, &QPushButton::clicked, this, Protegido([this] { ImportarFolios(); }));

  auto* raiz = new QVBoxLayout(this);
  raiz->addWidget(grupo, 1);
  raiz->addWidget(FlblVerificacion);
  raiz->addWidget(botones);

  // Importar receives the chooser through FElegir, which here calls ElegirConDialogo.
  FElegir = [this] { return ElegirConDialogo(); };
  // Ranges load at construction; the labels are filled later, in showEvent.
  FPresentador.CargarRangos();
}

void TfrmAuthSII::showEvent(QShowEvent* Event) {
  // Texts are set before the base showEvent, so the first paint already shows the loaded ranges.
  MostrarRangos();
  QDialog::showEvent(Event);
}

void TfrmAuthSII::MostrarRangos() {
  FlblFolios->setText(FPresentador.TextoRangos());
  FlblVerificacion->setText(FPresentador.TextoVerificacion());
  // The verification label appears only when the presenter has a text for it.
  FlblVerificacion->setVisible(!FPresentador.TextoVerificacion().isEmpty());
}

void TfrmAuthSII::ImportarFolios() {
  (void)FPresentador.Importar(FElegir);
  MostrarRangos();
}

QString TfrmAuthSII::ElegirConDialogo() {
  // Returns an empty string when the user cancels the file dialog.
  return QFileDialog::getOpenFileName(this, QStringLiteral("Importar folios"), QString(),
                                      QStringLiteral("Documento de Autorización de Folios SII (*.xml)"));
}

void MostrarFacturacionElectronicaSII(QWidget* Owner, TSqlConnection& Conn, int32_t RutEmpresa,
                                      const TUser* Usuario) {
  // Returns silently when the user may not open the dialog; Usuario is dereferenced only after
  // this check passes.
  if (!PuedeAbrirFacturacionElectronicaSII(Usuario)) return;
  TfrmAuthSII ventana(Conn, RutEmpresa, Usuario->ID, Owner);
  ventana.exec();
}

void MostrarFacturacionElectronicaSII(QWidget* Owner, const TUser* Usuario) {
  const TVorelinSetup* setup = GlobalSetup();
  // With no active setup it raises instead of opening the dialog.
  if (!setup) throw EVorelinNoHayConfiguracionActiva(QStringLiteral("No hay una configuración activa"));
  MostrarFacturacionElectronicaSII(Owner, MainDataModule().MainConnection(), setup->rut().AsInteger(),
                                   Usuario);
}

}  // namespace vorelin
