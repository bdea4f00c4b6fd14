// vorelin_ajustes: edits the database connection of one configuration folder of the base
// folder; with several the user chooses one. It takes no arguments. Without any configuration,
// or when the choice is cancelled, it ends without a word. It first protects the process (no
// core dump, not dumpable, umask 077): it holds the database password in clear.
#include "platform/dialogs/DialogosQt.h"
#include "platform/secrets/Proceso.h"
#include "preferences/FormPreferencias.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  try {
    vorelin::ProtegerProceso();
  } catch (const vorelin::Exception& e) {
    std::fprintf(stderr, "vorelin_ajustes: %s\n", qPrintable(e.message()));
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tarquelle Facturación - Preferencias"));
  vorelin::TDialogosQt dialogos;
  vorelin::TDialogosEnUso uso(dialogos);
  vorelin::ajustes::TFormPreferencias ventana;
  using R = vorelin::ajustes::TAjustes::TResultadoApertura;
  switch (ventana.Abrir()) {
    case R::Abierta:
      break;
    case R::SinConfiguracion:
    case R::Cancelada:
      return 0;
    case R::Error:
      return 1;
  }
  ventana.show();
  return app.exec();
}
