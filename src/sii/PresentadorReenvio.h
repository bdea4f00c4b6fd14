#pragma once
// The rules of the re-send window "Reenviando Documento al SII" (sii/windows/FormReenviarDTE.h
// only shows them): the upload starts as soon as the window is shown; while it runs the window
// cannot be closed and "Cerrar" is disabled; afterwards the outcome text is shown, "Cerrar" is
// enabled and the window may close. The login label shows first with a moving bar; the upload
// label and its bar appear with the first progress of the upload.

#include "sii/ReenvioDTE.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorelin {

class TPresentadorReenvio {
 public:
  // Takes the upload (built by the caller: TReenviarDTE, whose construction may raise).
  explicit TPresentadorReenvio(std::unique_ptr<IReenvioDTE> Reenvio);
  ~TPresentadorReenvio();
  TPresentadorReenvio(const TPresentadorReenvio&) = delete;
  TPresentadorReenvio& operator=(const TPresentadorReenvio&) = delete;

  static QString Titulo() { return QStringLiteral("Reenviando Documento al SII"); }
  static QString TextoSesion() { return QStringLiteral("Iniciando sesión en el Servicio de Impuestos Internos..."); }
  static QString TextoEnvio() { return QStringLiteral("Enviando DTE al Servicio de Impuestos Internos..."); }

  // Runs the upload once (the window's show). An exception that leaves the upload ends the run
  // like a failed upload, with its text as outcome.
  void Enviar();

  bool Enviando() const { return FEnviando; }
  bool Terminado() const { return FTerminado; }
  // The outcome of the upload: true when the SII accepted it.
  bool Aceptado() const { return FAceptado; }
  bool PuedeCerrar() const { return FCanClose; }
  bool CerrarHabilitado() const { return FCanClose; }
  // The outcome label (simple HTML); empty until the upload ends.
  const QString& Resultado() const { return FResultado; }
  bool EnvioVisible() const { return FEnvioVisible; }  // upload label and bar shown
  bool SesionEnCurso() const { return FEnviando && !FEnvioVisible; }  // the login bar moves
  int64_t BarraMaximo() const { return FBarraMaximo; }
  int64_t BarraPosicion() const { return FBarraPosicion; }

  // Called after every change of what the window shows.
  std::function<void()> AlCambiar;
  // Called while the upload runs, so that the window keeps painting.
  std::function<void()> ProcesarEventos;

 private:
  void Progreso(int64_t Total, int64_t Current);
  void Cambio();

  std::unique_ptr<IReenvioDTE> FObjReenvio;
  bool FCanClose = true;
  bool FEnviando = false;
  bool FTerminado = false;
  bool FAceptado = false;
  bool FEnvioVisible = false;
  QString FResultado;
  int64_t FBarraMaximo = 0;
  int64_t FBarraPosicion = 0;
};

}  // namespace vorelin
