// vorelin_ajustes: edits the database connection of one configuration folder of the base
// folder; with several the user chooses one. It takes no arguments. Without any configuration,
// or when the choice is cancelled, it ends without a word.
#include "platform/dialogs/DialogosQt.h"
#include "preferences/FormPreferencias.h"

#include <QApplication>

int main(int argc, char** argv) {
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
