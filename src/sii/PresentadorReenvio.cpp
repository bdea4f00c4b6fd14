#include "sii/PresentadorReenvio.h"

#include "base/Exception.h"
#include "platform/dialogs/Dialogos.h"

#include <spdlog/spdlog.h>

namespace vorelin {

TPresentadorReenvio::TPresentadorReenvio(std::unique_ptr<IReenvioDTE> Reenvio) : FObjReenvio(std::move(Reenvio)) {
  FObjReenvio->OnClientProgress = [this](TEnvioDTE_Base*, int64_t Total, int64_t Current, bool&) {
    Progreso(Total, Current);
  };
}

TPresentadorReenvio::~TPresentadorReenvio() = default;

void TPresentadorReenvio::Cambio() {
  if (AlCambiar) AlCambiar();
}

void TPresentadorReenvio::Progreso(int64_t Total, int64_t Current) {
  if (Total != -1) {
    FEnvioVisible = true;
    FBarraMaximo = Total;
    FBarraPosicion = Current;
  }
  Cambio();
  if (ProcesarEventos) ProcesarEventos();
}

void TPresentadorReenvio::Enviar() {
  if (FEnviando || FTerminado) return;
  FEnviando = true;
  FCanClose = false;
  Cambio();
  if (ProcesarEventos) ProcesarEventos();
  try {
    FAceptado = FObjReenvio->Enviar();
    FResultado = FObjReenvio->LastError();
  } catch (const Exception& e) {
    FAceptado = false;
    FResultado = EscaparHtml(e.message());
  } catch (const std::exception& e) {
    FAceptado = false;
    FResultado = EscaparHtml(QString::fromUtf8(e.what()));
  }
  if (!FAceptado) spdlog::warn("Reenvío de documento no aceptado");
  FEnviando = false;
  FTerminado = true;
  FCanClose = true;
  Cambio();
}

}  // namespace vorelin
