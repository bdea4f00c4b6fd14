/*
 * Adds a ribbon tab with one login action and a status-bar label to a window that owns a
 * TPresentadorAuthSii. Both constructors build the controls only after the presenter exists.
 * Through AlCambiarEstado, each change in the presenter's state rewrites the label and enables
 * login only while disconnected.
 */
#include "sii/windows/FormAuthSii.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>

namespace vorelin {

TFormAuthSii::TFormAuthSii(const QString& Nombre, const TUser& Usuario, std::shared_ptr<IPausaSII> Pausa)
    : TVorelinForm(Nombre), FPresentador(Usuario, std::move(Pausa)) {
  CrearControles();
}

TFormAuthSii::TFormAuthSii(const QString& Nombre, std::unique_ptr<TSII_Session> Sesion)
    : TVorelinForm(Nombre), FPresentador(std::move(Sesion)) {
  CrearControles();
}

void TFormAuthSii::CrearControles() {
  FAccionIniciar =
      Acciones().Crear(QStringLiteral("acIniciarSesionSii"), QStringLiteral("Iniciar sesión en el SII"),
                       [this] { FPresentador.IniciarSesion(); });
  QWidget* pestana = AgregarPestana(QStringLiteral("tabSii"), QStringLiteral("SII"));
  AgregarGrupo(pestana, QStringLiteral("grpSesionSii"), QStringLiteral("Sesión"), {FAccionIniciar});

  FEtiquetaSesion = new QLabel(this);
  FEtiquetaSesion->setObjectName(QStringLiteral("lblSesionSii"));
  FEtiquetaSesion->setTextFormat(Qt::RichText);
  FEtiquetaSesion->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Stretch 1 lets the label take the free width of the status bar.
  statusBar()->addWidget(FEtiquetaSesion, 1);

  // The callback captures this, so the presenter must not outlive the window.
  FPresentador.AlCambiarEstado = [this] { RefrescarEstadoSesion(); };
  // The first call shows the state before any change is reported.
  RefrescarEstadoSesion();
}

void TFormAuthSii::RefrescarEstadoSesion() {
  FEtiquetaSesion->setText(FPresentador.TextoEstado());
  FAccionIniciar->setEnabled(!FPresentador.Conectado());
}

}  // namespace vorelin
