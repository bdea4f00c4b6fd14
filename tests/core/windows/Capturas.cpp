// Writes screenshots of the task dialog and of a list window to the folder given as argument,
// so that a person can look at them. Run under a real X server (xvfb-run, QT_QPA_PLATFORM=xcb):
// see the capturas_ventanas target.

#include "ListaPrueba.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/dialogs/TaskDialog.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QToolButton>

#include <cstdio>

namespace {

bool Capturar(QWidget& w, const QString& archivo) {
  w.show();
  w.raise();
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
  QPixmap imagen = w.screen()->grabWindow(w.winId());
  if (imagen.isNull()) imagen = w.grab();
  const bool ok = imagen.save(archivo, "PNG");
  std::printf("%s %s\n", ok ? "escrita" : "FALLÓ", qPrintable(archivo));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Vorelin"));
  const QString destino = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(destino);
  bool ok = true;

  vorelin::TTareaDialogo pregunta;
  pregunta.InstruccionPrincipal = QStringLiteral("Eliminar producto");
  pregunta.Contenido = QStringLiteral("El producto <b>%1</b> tiene movimientos de inventario.")
                           .arg(vorelin::EscaparHtml(QStringLiteral("Tornillo 3/8\" <acero>")));
  pregunta.Icono = vorelin::TIconoDialogo::Pregunta;
  pregunta.Opciones = vorelin::ParsearOpciones(
      QStringLiteral("Eliminar producto y toda su información de inventario\\nEsta operación no se puede "
                     "deshacer\n\rNo eliminar producto"));
  pregunta.BotonCancelar = true;
  pregunta.TextoExpandir = QStringLiteral("Más información");
  pregunta.Detalles = QStringLiteral("Movimientos: 14\nÚltimo: guía de despacho 1.204");
  pregunta.Pie = QStringLiteral("Los documentos emitidos conservan sus líneas.");
  vorelin::TTaskDialog dialogo(pregunta);
  if (auto* expandir = dialogo.findChild<QToolButton*>(QStringLiteral("btnExpandir")))
    expandir->setChecked(true);
  ok &= Capturar(dialogo, QDir(destino).filePath(QStringLiteral("task-dialog.png")));
  dialogo.hide();

  vorelin::test::TListaMemoria datos;
  vorelin::test::TListaPrueba lista;
  lista.setWindowTitle(QStringLiteral("Empresas"));
  lista.EstablecerLista(&datos);
  lista.resize(820, 360);
  lista.EditFiltrar()->setText(QStringLiteral("andes"));
  lista.Filtrar();
  lista.Vista()->sortByColumn(3, Qt::DescendingOrder);
  lista.ApplyBestFit();
  lista.Vista()->horizontalHeader()->setStretchLastSection(true);
  ok &= Capturar(lista, QDir(destino).filePath(QStringLiteral("list-window.png")));
  return ok ? 0 : 1;
}
