// Writes screenshots of the credit-assignment wizard, one per page and the upload page after an
// accepted and after a refused upload, to the folder given as argument. Run under a real X server
// (xvfb-run, QT_QPA_PLATFORM=xcb): see the capturas_cesion target. The session's authenticator is
// scripted and the AEC and its upload are in-memory operations.

#include "model/FactoryDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/windows/FormCesionDocumento.h"
#include "sii/windows/SesionGuionada.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWizard>

#include <cstdio>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// Company picking always hands back the same factoring company with one address, editing always
// reports false, and an address counts as valid only with exactly one '@' and a dot somewhere
// after it.
class TServicios : public IServiciosCesion {
 public:
  std::unique_ptr<TEmpresa> SeleccionarEmpresa(const QString&, const QString&) override {
    auto e = std::make_unique<TEmpresa>(
        96555555, QString::fromUtf8("Ñandú"), QString::fromUtf8("Factoring Ñandú y Compañía Limitada"),
        QStringLiteral("Factoring"), QStringLiteral("operaciones@factoring.cl"),
        QStringLiteral("+56 2 2999 0000"), QString());
    e->AddDireccion(QString::fromUtf8("Huérfanos 1160, piso 8"), QStringLiteral("Santiago"),
                    QStringLiteral("Santiago"), QStringLiteral("Chile"));
    return e;
  }
  bool EditarEmpresa(const TEmpresa&) override { return false; }
  bool EmailValido(const QString& Direccion) override {
    return Direccion.count(QLatin1Char('@')) == 1 &&
           Direccion.section(QLatin1Char('@'), 1).contains(QLatin1Char('.'));
  }
};

// Twenty rounds of event processing with 25 ms pauses, about half a second, so layout and painting
// have settled before a grab.
void Esperar() {
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    QThread::msleep(25);
  }
}

// Grabs the window as the screen shows it and, when that gives a null pixmap, renders the widget
// itself instead; prints one line per file and returns whether the PNG was written.
bool Capturar(QWidget& w, const QString& archivo) {
  Esperar();
  QPixmap imagen = w.screen()->grabWindow(w.winId());
  if (imagen.isNull()) imagen = w.grab();
  const bool ok = imagen.save(archivo, "PNG");
  std::printf("%s %s\n", ok ? "escrita" : "FALLÓ", qPrintable(archivo));
  return ok;
}

// Clicks Next without checking that it is enabled, so a page that refuses its input stays where it
// is and the next capture shows that same page.
void Siguiente(TFormCesionDocumento& w) {
  w.Asistente()->button(QWizard::NextButton)->click();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Vorelin"));
  const QString destino = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(destino);
  // The store is prepared in a temporary folder that is deleted when main returns, together with
  // the generated AEC files under it.
  QTemporaryDir dir;
  PrepararAlmacen(dir.path(), QStringLiteral("7880442-4"));
  TDialogosGuionados dialogos;  // no dialog of these runs is shown
  TDialogosEnUso uso(dialogos);
  TServicios servicios;
  // Installed before any window is built and reset to null before main returns, so no pointer to
  // the local services outlives them.
  EstablecerServiciosCesion(&servicios);
  RegistrarClasesDocumento();

  TUser usuario(1, QStringLiteral("jperez"), QStringLiteral("admin"), QString::fromUtf8("Juan Pérez Soto"),
                7880442, {});
  usuario.Email = QStringLiteral("jperez@empresa.cl");
  TVorelinSetup setup;
  setup.SetRut(TRUT(97975000));
  auto factura = CrearDocumento(tdFacturaElectronica);
  factura->SetEmisor(std::make_unique<TEmpresa>(97975000, QStringLiteral("Prueba"),
                                                QStringLiteral("RUT DE PRUEBA"), QString(), QString(),
                                                QString(), QString()));
  factura->SetCliente(std::make_unique<TEmpresa>(77777777, QStringLiteral("Cliente"),
                                                 QStringLiteral("Comercial Los Aromos Limitada"), QString(),
                                                 QString(), QString(), QString()));
  factura->SetNumeroDeFolio(1542);

  const QString carpeta = dir.path() + QStringLiteral("/cesiones");
  QDir().mkpath(carpeta);
  // Each call builds fresh operations, and Acepta picks the upload result: state 0 with identifier
  // 4000001542, or state 7 with a schema error and identifier 0. GenerarAEC succeeds only if all
  // six bytes of "<AEC/>" are written, and the upload reports 2048 of 2048 bytes, a finished
  // transfer.
  auto operaciones = [&](bool Acepta) {
    TOperacionesCesion ops;
    ops.LeerEmpresa = [](int32_t) { return std::make_unique<TEmpresa>(); };
    ops.GenerarAEC = [](const TDocumento&, const TEmpresa&, const QString& Archivo) {
      QFile f(Archivo);
      return f.open(QIODevice::WriteOnly) && f.write("<AEC/>") == 6;
    };
    ops.Enviar = [Acepta](const QString&, const QString&, const TProgresoEnvioCesion& Progreso) {
      Progreso(2048, 2048);
      TResultadoEnvioCesion r;
      r.Estado = Acepta ? 0 : 7;
      r.IdentificadorEnvio = Acepta ? 4000001542 : 0;
      r.Error = Acepta ? QStringLiteral("Documento enviado correctamente")
                       : QString::fromUtf8("Esquema inválido (error en documento XML)");
      return r;
    };
    ops.GuardarTrackIDCesion = [](const TDocumento&, int32_t, int64_t) {};
    ops.CarpetaCesiones = [carpeta] { return carpeta; };
    ops.Ahora = [] { return QDateTime::currentDateTime(); };
    return ops;
  };
  // Each window takes ownership of its session, so every call builds a new one whose authenticator
  // holds a single token answer, enough for one login.
  auto sesion = [&] {
    auto a = std::make_unique<TAutenticadorGuionado>(usuario, std::make_shared<TSinPausa>());
    a->Respuestas = {TAutenticadorGuionado::Token(QStringLiteral("TK"))};
    return std::make_unique<TSII_Session>(usuario, std::move(a));
  };
  auto archivo = [&](const char* nombre) { return QDir(destino).filePath(QLatin1String(nombre)); };

  bool ok = true;
  {
    // The first run captures every page in order; the assignee page is captured once empty and
    // once after btnCambiarCliente has picked the factoring company.
    TFormCesionDocumento w(sesion(), usuario, setup, *factura, nullptr, operaciones(true));
    w.show();
    ok &= Capturar(w, archivo("cesion-1-bienvenida.png"));
    Siguiente(w);
    ok &= Capturar(w, archivo("cesion-2-cesionario-vacio.png"));
    w.findChild<QPushButton*>(QStringLiteral("btnCambiarCliente"))->click();
    ok &= Capturar(w, archivo("cesion-2-cesionario.png"));
    Siguiente(w);
    auto* correo = w.findChild<QLineEdit*>(QStringLiteral("editEmail"));
    // setText does not emit textEdited, so the signal is raised by hand to make the page react as
    // it would to typing.
    correo->setText(QStringLiteral("jperez@empresa"));
    emit correo->textEdited(correo->text());
    w.findChild<QCheckBox*>(QStringLiteral("chkDeclaracionJurada"))->click();
    ok &= Capturar(w, archivo("cesion-3-declaracion-correo-invalido.png"));
    correo->setText(QStringLiteral("jperez@empresa.cl"));
    emit correo->textEdited(correo->text());
    ok &= Capturar(w, archivo("cesion-3-declaracion.png"));
    Siguiente(w);
    ok &= Capturar(w, archivo("cesion-4-generado.png"));
    Siguiente(w);
    ok &= Capturar(w, archivo("cesion-5-enviado.png"));
  }
  {
    // The second run walks the same pages without captures, and only the upload page after the
    // refused upload is captured.
    TFormCesionDocumento w(sesion(), usuario, setup, *factura, nullptr, operaciones(false));
    w.show();
    Siguiente(w);
    w.findChild<QPushButton*>(QStringLiteral("btnCambiarCliente"))->click();
    Siguiente(w);
    w.findChild<QCheckBox*>(QStringLiteral("chkDeclaracionJurada"))->click();
    Siguiente(w);
    Siguiente(w);
    ok &= Capturar(w, archivo("cesion-5-rechazado.png"));
  }
  EstablecerServiciosCesion(nullptr);
  return ok ? 0 : 1;
}
