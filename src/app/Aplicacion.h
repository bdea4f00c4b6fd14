#pragma once
// The main program's entry and exit sequences around an existing application object.

#include <functional>

class QApplication;

namespace vorelin {

class IVentanaInicioSesion;
class TMainDataModule;

// InicializarSistema with no configuration chosen, then the login through Ventana. Shows
// "No se puede iniciar Vorelin" with the failure's message itself; true only when both succeed.
bool IniciarAplicacion(IVentanaInicioSesion& Ventana);

// The whole run of the windows program over the given data module: log, initialisation,
// login, the main window and its message loop, and the exit sequence (the globals freed in
// order, the connection closed). Returns the program's exit code.
int EjecutarVorelin(QApplication& App, TMainDataModule& DataModule);

}  // namespace vorelin
