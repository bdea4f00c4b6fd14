// The main program: the application object, its data module and the Qt dialogs; the rest is
// the entry sequence. --automation, --register and --unregister: see app/InicioAutomatizacion.h.
#include "app/Aplicacion.h"
#include "app/InicioAutomatizacion.h"
#include "db/MainDataModule.h"
#include "platform/dialogs/DialogosQt.h"

#include <QApplication>

int main(int argc, char** argv) {
  const vorelin::TModoInicio modo = vorelin::ModoInicioDesdeArgumentos(argc, argv);
  if (modo == vorelin::TModoInicio::Registrar || modo == vorelin::TModoInicio::Desregistrar) {
    QCoreApplication app(argc, argv);
    return vorelin::EjecutarRegistro(modo);
  }
  if (modo == vorelin::TModoInicio::Automatizacion) {
    vorelin::PrepararModoAutomatizacion();
    QApplication app(argc, argv);
    vorelin::TMainDataModule dataModule;
    return vorelin::EjecutarAutomatizacion(app, dataModule);  // the dialogs stay with the sink
  }
  QApplication app(argc, argv);
  vorelin::TDialogosQt dialogos;
  vorelin::TDialogosEnUso uso(dialogos);
  vorelin::TMainDataModule dataModule;
  return vorelin::EjecutarVorelin(app, dataModule);
}
