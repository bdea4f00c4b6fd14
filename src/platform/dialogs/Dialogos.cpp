/*
 * Routes every message, question and folder request through one process-wide IDialogos pointer
 * that can be swapped at run time. The pointer is kept atomic and starts null; while it is null,
 * Dialogos() answers with the static window-less sink, which logs each request and returns cancel.
 * The scripted test implementation records each request and answers from its queues. The free
 * functions convert the callers' backslash-n pairs into real line breaks, fill a TTareaDialogo and
 * pass it to whichever implementation is current. EjecutarProtegido turns any exception into an
 * error message.
 */
#include "platform/dialogs/Dialogos.h"

#include "base/Exception.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <atomic>
#include <exception>

namespace vorelin {

namespace {

Q_LOGGING_CATEGORY(lcDialogos, "vorelin.dialogs")

TDialogosSinVentana& Sumidero() {
  static TDialogosSinVentana sumidero;
  return sumidero;
}

std::atomic<IDialogos*> gDialogos{nullptr};

}  // namespace

IDialogos& Dialogos() {
  IDialogos* actual = gDialogos.load();
  // A null pointer, either before any installation or after installing null, falls back to the
  // sink.
  return actual ? *actual : Sumidero();
}

IDialogos* EstablecerDialogos(IDialogos* Dialogos) {
  // exchange swaps the pointer and returns the previous one in a single step. TDialogosEnUso
  // relies on that return value to restore the previous implementation.
  IDialogos* anterior = gDialogos.exchange(Dialogos);
  return anterior;
}

int TDialogosSinVentana::MostrarTarea(const TTareaDialogo& Tarea) {
  QStringList opciones;
  for (const TOpcionDialogo& o : Tarea.Opciones) opciones.append(o.Texto);
  qCWarning(lcDialogos).noquote() << "dialog answered cancel without a window:" << Tarea.InstruccionPrincipal
                                  << "|" << Tarea.Contenido
                                  << "| options:" << opciones.join(QStringLiteral("; "))
                                  << (Tarea.Detalles.isEmpty()
                                          ? QString()
                                          : QStringLiteral("| details: ") + Tarea.Detalles);
  return kResultadoCancelar;
}

QString TDialogosSinVentana::ElegirDirectorio(QObject*, const QString& InicialDir) {
  qCWarning(lcDialogos).noquote() << "folder choice answered none without a window, start:" << InicialDir;
  return {};
}

// The request is recorded before it is answered. Queued answers take precedence over the decider,
// which is used only once the queue is empty; with neither, the answer is cancel.
int TDialogosGuionados::MostrarTarea(const TTareaDialogo& Tarea) {
  FSolicitudes.append(Tarea);
  if (!FRespuestas.isEmpty()) return FRespuestas.takeFirst();
  if (FDecidir) return FDecidir(Tarea);
  return kResultadoCancelar;
}

QString TDialogosGuionados::ElegirDirectorio(QObject*, const QString& InicialDir) {
  FDirectoriosIniciales.append(InicialDir);
  return FDirectorios.isEmpty() ? QString() : FDirectorios.takeFirst();
}

void TDialogosGuionados::Limpiar() {
  FSolicitudes.clear();
  FRespuestas.clear();
  // Also drops the decider, so a test that clears the object starts again from the cancel answers.
  FDecidir = nullptr;
  FDirectorios.clear();
  FDirectoriosIniciales.clear();
}

QString ConvertirSaltosDeLinea(const QString& Texto) {
  QString r = Texto;
  // Only the two-character pair is replaced, so "A\nB" written with a literal backslash becomes
  // "A", a line break, "B".
  r.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return r;
}

QList<TOpcionDialogo> ParsearOpciones(const QString& Opciones) {
  static const QRegularExpression saltos(QStringLiteral("[\\r\\n]+"));
  QList<TOpcionDialogo> r;
  const QStringList lineas = Opciones.split(saltos, Qt::SkipEmptyParts);
  for (const QString& linea : lineas) {
    TOpcionDialogo o;
    // Only the first pair splits the line, and corte + 2 skips both of its characters.
    // "Guardar\nSe escribe\nahora" gives caption "Guardar" and note "Se escribe", a line break,
    // "ahora".
    const qsizetype corte = linea.indexOf(QStringLiteral("\\n"));
    if (corte < 0) {
      o.Texto = linea;
    } else {
      o.Texto = linea.left(corte);
      o.Nota = ConvertirSaltosDeLinea(linea.mid(corte + 2));
    }
    r.append(o);
  }
  return r;
}

QString EscaparHtml(const QString& Texto) {
  // Escaping comes first so that the <br> tags added next are not themselves escaped. CRLF is
  // replaced before a lone LF so that it yields a single <br> with no stray CR.
  QString r = Texto.toHtmlEscaped();
  r.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  r.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return r;
}

void MostrarMensaje(const QString& Mensaje, const QString& Titulo, int Tipo, const QString& Pie,
                    const QString& Detalles) {
  TTareaDialogo t;
  t.InstruccionPrincipal = ConvertirSaltosDeLinea(Titulo);
  t.Contenido = ConvertirSaltosDeLinea(Mensaje);
  // Any Tipo other than 1, not only 0, gets the information icon.
  t.Icono = Tipo == 1 ? TIconoDialogo::Error : TIconoDialogo::Informacion;
  t.BotonAceptar = true;
  t.Pie = ConvertirSaltosDeLinea(Pie);
  if (!Detalles.isEmpty()) {
    t.TextoExpandir = QStringLiteral("Más información");
    t.Detalles = ConvertirSaltosDeLinea(Detalles);
  }
  Dialogos().MostrarTarea(t);
}

void MostrarError(const QString& Titulo, const QString& Mensaje, const QString& TextoExpandir,
                  const QString& Detalles) {
  TTareaDialogo t;
  t.InstruccionPrincipal = ConvertirSaltosDeLinea(Titulo);
  t.Contenido = ConvertirSaltosDeLinea(Mensaje);
  t.Icono = TIconoDialogo::Error;
  t.BotonAceptar = true;
  if (!TextoExpandir.isEmpty() && !Detalles.isEmpty()) {
    t.TextoExpandir = ConvertirSaltosDeLinea(TextoExpandir);
    t.Detalles = ConvertirSaltosDeLinea(Detalles);
  }
  Dialogos().MostrarTarea(t);
}

int Preguntar(const QString& Titulo, const QString& Mensaje, const QString& Opciones, const QString& Pie) {
  TTareaDialogo t;
  t.Opciones = ParsearOpciones(Opciones);
  // Returns before any request is built, so the current implementation never sees a question
  // without options.
  if (t.Opciones.isEmpty()) return -1;
  t.InstruccionPrincipal = ConvertirSaltosDeLinea(Titulo);
  t.Contenido = ConvertirSaltosDeLinea(Mensaje);
  t.Icono = TIconoDialogo::Pregunta;
  t.BotonCancelar = true;
  t.Pie = ConvertirSaltosDeLinea(Pie);
  return Dialogos().MostrarTarea(t);
}

void SeleccionarDirectorio(QObject* Owner, const QString& InicialDir, QString& Directorio) {
  Directorio.clear();
  Directorio = Dialogos().ElegirDirectorio(Owner, InicialDir);
}

void EjecutarProtegido(const std::function<void()>& Accion) {
  try {
    Accion();
  } catch (const Exception& e) {
    // The message is shown as it is, keeping any HTML it carries. Only the text of a
    // std::exception, which comes from outside, is escaped below.
    MostrarMensaje(e.message(), QStringLiteral("Error"), 1);
  } catch (const std::exception& e) {
    MostrarMensaje(EscaparHtml(QString::fromUtf8(e.what())), QStringLiteral("Error"), 1);
  } catch (...) {
    MostrarMensaje(QStringLiteral("Error desconocido"), QStringLiteral("Error"), 1);
  }
}

}  // namespace vorelin
