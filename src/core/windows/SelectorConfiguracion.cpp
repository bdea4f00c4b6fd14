/*
 * Makes the Qt dialogs the ones in use while the setup asks which configuration to activate, then
 * returns the choice.
 */
#include "core/windows/SelectorConfiguracion.h"

#include "core/VorelinSetup.h"
#include "platform/dialogs/DialogosQt.h"

namespace vorelin {

QString SeleccionarConfiguracionEnVentana() {
  TDialogosQt ventanas;
  TDialogosEnUso uso(ventanas);
  return TVorelinSetup::SelectActiveConfiguration();
}

}  // namespace vorelin
