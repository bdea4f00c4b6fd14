#pragma once
// The configuration chooser of the windows programs (the main program and the preferences
// program): the task dialog "Seleccione configuración" with one command link per usable
// configuration, shown with the Qt dialogs whatever implementation is installed at the time.

#include <QString>

namespace vorelin {

// The chosen configuration folder (with trailing "/"); raises EVorelinNoHayConfiguracionActiva
// or EVorelinSeleccionConfiguracionCancelada like TVorelinSetup::SelectActiveConfiguration.
QString SeleccionarConfiguracionEnVentana();

}  // namespace vorelin
