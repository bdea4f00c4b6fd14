// The main program: the application object, its data module and the Qt dialogs; the rest is
// the entry sequence.
#include "app/Aplicacion.h"
#include "db/MainDataModule.h"
#include "platform/dialogs/DialogosQt.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vorelin::TDialogosQt dialogos;
  vorelin::TDialogosEnUso uso(dialogos);
  vorelin::TMainDataModule dataModule;
  return vorelin::EjecutarVorelin(app, dataModule);
}
