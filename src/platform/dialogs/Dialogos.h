#pragma once
// The program's message dialogs behind one replaceable interface.
//
// Non-window code (setup, stores, the engine) reports and asks through `MostrarMensaje`,
// `MostrarError` and `Preguntar`; they build a task-dialog request and hand it to the
// process-wide current implementation:
//   - the windows program installs the Qt one (platform/dialogs/DialogosQt.h);
//   - automation mode keeps the default sink, which logs the request and answers cancel;
//   - tests install `TDialogosGuionados`, which records every request and returns queued answers.
// This header needs QtCore only.
//
// Texts: in every text the two characters backslash and "n" stand for a line break. The content
// is simple HTML (exception messages may carry <b>, <br> ...): text that comes from outside the
// program (names, folder names, server answers) must be escaped with `EscaparHtml` before it is
// placed in it. Main instruction, option captions and notes, details and footer are plain text.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <utility>

namespace vorelin {

enum class TIconoDialogo { Ninguno, Informacion, Advertencia, Error, Pregunta };

// Results of a task dialog. Option i (0-based) answers kPrimeraOpcionDialogo + i.
inline constexpr int kResultadoAceptar = 1;   // the OK button
inline constexpr int kResultadoCancelar = 2;  // Cancel, Esc or closing the dialog
inline constexpr int kResultadoSi = 6;        // the Yes button
inline constexpr int kPrimeraOpcionDialogo = 100;

// One command link: a caption with an optional note in smaller text under it.
struct TOpcionDialogo {
  QString Texto;
  QString Nota;
  bool operator==(const TOpcionDialogo&) const = default;
};

// A task dialog request. Line breaks are real '\n' characters here (the free functions below
// convert the backslash-n pairs of their callers).
struct TTareaDialogo {
  QString Titulo;                // window caption; empty: the application's name
  QString InstruccionPrincipal;  // the large first line; not shown when empty
  QString Contenido;             // simple HTML under it; not shown when empty
  TIconoDialogo Icono = TIconoDialogo::Ninguno;
  QList<TOpcionDialogo> Opciones;  // one command link each, results 100, 101, ...
  bool BotonAceptar = false;       // common OK button (result 1), the default button when present
  bool BotonCancelar = false;      // common Cancel button (result 2)
  bool BotonSi = false;            // common Yes button (result 6), the default button when present
  // Expandable details: shown only when both are given; the expander reads TextoExpandir.
  QString TextoExpandir;
  QString Detalles;
  QString Pie;  // footer, shown with the warning icon when not empty
};

// The current implementation of the dialogs.
class IDialogos {
 public:
  virtual ~IDialogos() = default;
  // Shows the request modally and returns the result (see the constants above).
  virtual int MostrarTarea(const TTareaDialogo& Tarea) = 0;
  // Lets the user choose an existing folder starting at InicialDir; empty when cancelled.
  // Owner is the window that owns the dialog (a QWidget) or null.
  virtual QString ElegirDirectorio(QObject* Owner, const QString& InicialDir) = 0;
};

// The process-wide implementation in use (never null: the automation sink until one is set).
IDialogos& Dialogos();
// Installs an implementation (not owned; null restores the sink) and returns the previous one.
IDialogos* EstablecerDialogos(IDialogos* Dialogos);

// Installs an implementation for the lifetime of the guard, then restores the previous one.
class TDialogosEnUso {
 public:
  explicit TDialogosEnUso(IDialogos& Dialogos) : FAnterior(EstablecerDialogos(&Dialogos)) {}
  ~TDialogosEnUso() { EstablecerDialogos(FAnterior); }
  TDialogosEnUso(const TDialogosEnUso&) = delete;
  TDialogosEnUso& operator=(const TDialogosEnUso&) = delete;

 private:
  IDialogos* FAnterior;
};

// Automation mode: no window is ever shown; every request is logged (category "vorelin.dialogs")
// and answered "cancel" (2); a folder choice answers none.
class TDialogosSinVentana : public IDialogos {
 public:
  int MostrarTarea(const TTareaDialogo& Tarea) override;
  QString ElegirDirectorio(QObject* Owner, const QString& InicialDir) override;
};

// Tests: records every request and returns the queued answers in order; with the queue empty it
// answers cancel (2) and no folder. `Responder` with a function decides from the request itself.
class TDialogosGuionados : public IDialogos {
 public:
  int MostrarTarea(const TTareaDialogo& Tarea) override;
  QString ElegirDirectorio(QObject* Owner, const QString& InicialDir) override;

  void Responder(int Resultado) { FRespuestas.append(Resultado); }
  void Responder(std::function<int(const TTareaDialogo&)> Decidir) { FDecidir = std::move(Decidir); }
  void ResponderDirectorio(const QString& Directorio) { FDirectorios.append(Directorio); }

  const QList<TTareaDialogo>& Solicitudes() const { return FSolicitudes; }
  const QStringList& DirectoriosIniciales() const { return FDirectoriosIniciales; }
  void Limpiar();

 private:
  QList<TTareaDialogo> FSolicitudes;
  QList<int> FRespuestas;
  std::function<int(const TTareaDialogo&)> FDecidir;
  QStringList FDirectorios;
  QStringList FDirectoriosIniciales;
};

// --- The three dialogs every subsystem uses --------------------------------------------------

// Titulo as main instruction, Mensaje (simple HTML) as content; information icon for Tipo 0,
// error icon for Tipo 1; Pie as footer when given; Detalles in a section whose expander reads
// "Más información" when given; a single OK button.
void MostrarMensaje(const QString& Mensaje, const QString& Titulo, int Tipo = 0, const QString& Pie = {},
                    const QString& Detalles = {});

// Titulo as main instruction, Mensaje as content, error icon, a single OK button, no footer.
// Detalles is shown in an expandable section reading TextoExpandir only when both are given.
void MostrarError(const QString& Titulo, const QString& Mensaje, const QString& TextoExpandir,
                  const QString& Detalles);

// Opciones: one option per line (lines separated by any run of CR and LF); within a line the first
// backslash-n pair separates the caption from its note. Returns -1 at once, showing nothing, when
// there is no option; otherwise 100 + the index of the chosen option, or 2 when the user chose
// Cancel, pressed Esc or closed the dialog.
int Preguntar(const QString& Titulo, const QString& Mensaje, const QString& Opciones,
              const QString& Pie = {});

// Directorio is emptied first and receives the folder the user chose; stays empty on cancel.
void SeleccionarDirectorio(QObject* Owner, const QString& InicialDir, QString& Directorio);

// --- Helpers ---------------------------------------------------------------------------------

// The backslash-n pairs of a caller's text as real line breaks.
QString ConvertirSaltosDeLinea(const QString& Texto);
// The options text of `Preguntar` as command links (empty lines are dropped).
QList<TOpcionDialogo> ParsearOpciones(const QString& Opciones);
// Plain outside text made safe to place inside HTML (also turns line breaks into <br>).
QString EscaparHtml(const QString& Texto);

// Runs Accion and shows any exception it raises with MostrarMensaje (error icon) instead of
// letting it reach the event loop. Every slot of every window goes through this.
void EjecutarProtegido(const std::function<void()>& Accion);

// Wraps a callable for QObject::connect so that its exceptions are shown, never propagated.
template <class Fn>
auto Protegido(Fn Accion) {
  // The constraint lets QObject::connect drop signal arguments the callable does not take.
  return [Accion = std::move(Accion)]<class... A>(A && ... Args) mutable requires std::invocable<Fn&, A...> {
    EjecutarProtegido([&] { Accion(std::forward<A>(Args)...); });
  };
}

}  // namespace vorelin
