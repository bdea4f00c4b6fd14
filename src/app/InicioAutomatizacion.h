#pragma once
// The program's start modes besides the windows one, and the automation server of each run.
//
//   vorelin --automation   the server the session bus starts for a client: offscreen, no window,
//                          the dialogs sink; it runs until a client calls FinalizarSesion (or the
//                          bus goes away).
//   vorelin --register     writes the bus's activation file for cl.tarquelle.VorelinSrv
//   vorelin --unregister   removes it
// A windows run also serves automation clients once the user has logged in, when no other
// process holds the name; its clients act as the logged-in user.

#include <QStringList>

#include <memory>

class QApplication;

namespace vorelin {

class TMainDataModule;

enum class TModoInicio { Interactivo, Automatizacion, Registrar, Desregistrar };

TModoInicio ModoInicioDesdeArgumentos(const QStringList& Argumentos);
TModoInicio ModoInicioDesdeArgumentos(int argc, char** argv);

// Before the application object of an automation run: the offscreen platform.
void PrepararModoAutomatizacion();

// --register / --unregister (with an application object for the program's path). Prints what it
// did; returns the exit code.
int EjecutarRegistro(TModoInicio Modo);

// The whole automation run over the data module; returns the exit code (0 after FinalizarSesion).
int EjecutarAutomatizacion(QApplication& App, TMainDataModule& DataModule);

// The automation server of a windows run while the object lives; the user's login is its session.
class TAutomatizacionInteractiva {
 public:
  TAutomatizacionInteractiva();
  ~TAutomatizacionInteractiva();
  TAutomatizacionInteractiva(const TAutomatizacionInteractiva&) = delete;
  TAutomatizacionInteractiva& operator=(const TAutomatizacionInteractiva&) = delete;
  bool Publicado() const;

 private:
  struct TDatos;
  std::unique_ptr<TDatos> FDatos;
};

}  // namespace vorelin
