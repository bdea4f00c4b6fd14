// vorelin_ajustes: edits the database connection of one configuration folder. An optional
// argument names the folder; without it the user chooses among the configurations.
#include "platform/dialogs/DialogosQt.h"
#include "preferences/FormPreferencias.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tarquelle Facturación - Preferencias"));
  vorelin::TDialogosQt dialogos;
  vorelin::TDialogosEnUso uso(dialogos);
  const QStringList args = QApplication::arguments();
  vorelin::ajustes::TFormPreferencias ventana;
  using R = vorelin::ajustes::TAjustes::TResultadoApertura;
  switch (ventana.Abrir(args.size() > 1 ? args.at(1) : QString())) {
    case R::Abierta:
      break;
    case R::SinConfiguracion:
      std::fprintf(stderr, "vorelin_ajustes: no hay configuraciones; indique la carpeta como argumento\n");
      return 0;
    case R::Cancelada:
      return 0;
    case R::Error:
      return 1;
  }
  ventana.show();
  return app.exec();
}
