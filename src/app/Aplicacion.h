#pragma once
// The main program's entry and exit sequences around an existing application object.

#include <QString>

class QApplication;

namespace vorelin {

class IVentanaInicioSesion;
class TMainDataModule;

// The question shown when the database connection is found lost: Mensaje as a plain message
// without icon, with the buttons "Sí" and "Cancelar". True (reconnect) only for "Sí".
bool PreguntarReconexion(const QString& Mensaje);
// Makes the windows program's data module ask PreguntarReconexion before it reconnects.
void InstalarPreguntaReconexion(TMainDataModule& DataModule);

// InicializarSistema with no configuration chosen, then the login through Ventana. Shows
// "No se puede iniciar Vorelin" with the failure's message itself; true only when both succeed.
bool IniciarAplicacion(IVentanaInicioSesion& Ventana);

// The whole run of the windows program over the given data module: log, initialisation,
// login, the main window and its message loop, and the exit sequence (the globals freed in
// order, the connection closed). Returns the program's exit code.
int EjecutarVorelin(QApplication& App, TMainDataModule& DataModule);

}  // namespace vorelin
