// Property get round trip from a C++ QtDBus client to the automation server: a private
// dbus-daemon, `vorelin --automation` on it, one invoice object, and Folio read again and again
// (org.freedesktop.DBus.Properties.Get, a blocking call each). Reports the median and the 99th
// percentile of single round trips (mediana_ms, p99_ms). Alternating with each read, the same
// client pings the server (org.freedesktop.DBus.Peer.Ping, answered by the D-Bus library in the
// server's bus thread): the floor of a round trip through the bus on this machine at this moment
// (ping_mediana_ms). servidor_cpu_us: the server's CPU time per call, both kinds together.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

const QString kServicio = QStringLiteral("cl.tarquelle.VorelinSrv");
const QString kRuta = QStringLiteral("/cl/tarquelle/VorelinSrv");

// The bus and the server for the whole run.
struct TEntorno {
  QTemporaryDir Carpeta;
  QProcess Bus;
  QProcess Servidor;
  QString Direccion;
  QString Error;

  TEntorno() {
    Bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--config-file=" VORELIN_CONF_BUS), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    if (!Bus.waitForStarted(5000) || !Bus.waitForReadyRead(5000)) {
      Error = QStringLiteral("dbus-daemon did not start");
      return;
    }
    Direccion = QString::fromUtf8(Bus.readLine()).trimmed();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Direccion);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Carpeta.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Carpeta.path());
    Servidor.setProcessEnvironment(env);
    Servidor.setProcessChannelMode(QProcess::ForwardedChannels);
    // VORELIN_BENCH_BINARIO: another build of the program to compare with.
    const QString programa = qEnvironmentVariable("VORELIN_BENCH_BINARIO", QStringLiteral(VORELIN_BINARIO));
    Servidor.start(programa, {QStringLiteral("--automation")});
    QDBusConnection c = Conexion();
    const QDeadlineTimer plazo(30000);
    while (!c.interface()->isServiceRegistered(kServicio) && !plazo.hasExpired())
      Servidor.waitForFinished(10);  // a bounded wait for the server to take its name
    if (!c.interface()->isServiceRegistered(kServicio))
      Error = QStringLiteral("the server did not take its name");
  }
  ~TEntorno() {
    if (Servidor.state() != QProcess::NotRunning) {
      QDBusMessage fin = QDBusMessage::createMethodCall(
          kServicio, kRuta, kServicio + QStringLiteral(".IVorelinCOMObj"), QStringLiteral("FinalizarSesion"));
      Conexion().call(fin);
      if (!Servidor.waitForFinished(30000)) Servidor.kill();
    }
    Bus.terminate();
    Bus.waitForFinished(5000);
  }
  QDBusConnection Conexion() { return QDBusConnection::connectToBus(Direccion, QStringLiteral("bench")); }
};

TEntorno* gEntorno = nullptr;

// CPU time the server process has used, in seconds (all its threads).
double CpuServidor() {
  QFile f(QStringLiteral("/proc/%1/stat").arg(gEntorno->Servidor.processId()));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> campos = f.readAll().split(')').value(1).trimmed().split(' ');
  // utime and stime are fields 14 and 15 of the line; here counted after the command name.
  return (campos.value(11).toDouble() + campos.value(12).toDouble()) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_LeerPropiedad(benchmark::State& state) {
  if (!gEntorno->Error.isEmpty()) {
    state.SkipWithError(gEntorno->Error.toStdString().c_str());
    return;
  }
  QDBusConnection c = gEntorno->Conexion();
  const QDBusMessage r =
      c.call(QDBusMessage::createMethodCall(kServicio, kRuta, kServicio + QStringLiteral(".IVorelinCOMObj"),
                                            QStringLiteral("NuevaFacturaElectronica")));
  const QString factura = qvariant_cast<QDBusObjectPath>(r.arguments().value(0)).path();
  QDBusMessage get = QDBusMessage::createMethodCall(
      kServicio, factura, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get.setArguments({kServicio + QStringLiteral(".IVorelinDTE"), QStringLiteral("Folio")});

  const QDBusMessage ping = QDBusMessage::createMethodCall(
      kServicio, factura, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  std::vector<double> ms;
  std::vector<double> pings;
  const double cpu0 = CpuServidor();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const QDBusMessage respuesta = c.call(get);
    const auto t1 = std::chrono::steady_clock::now();
    state.PauseTiming();
    const auto p0 = std::chrono::steady_clock::now();
    const QDBusMessage eco = c.call(ping);
    pings.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p0).count());
    state.ResumeTiming();
    if (eco.type() != QDBusMessage::ReplyMessage) {
      state.SkipWithError("the ping failed");
      return;
    }
    if (respuesta.type() != QDBusMessage::ReplyMessage ||
        qvariant_cast<QDBusVariant>(respuesta.arguments().value(0)).variant().toLongLong() != -1) {
      state.SkipWithError("the property read failed");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  state.counters["servidor_cpu_us"] = (CpuServidor() - cpu0) * 1e6 / static_cast<double>(2 * ms.size());
  std::sort(ms.begin(), ms.end());
  std::sort(pings.begin(), pings.end());
  state.counters["mediana_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["ping_mediana_ms"] = pings[pings.size() / 2];
}
BENCHMARK(BM_LeerPropiedad)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  TEntorno entorno;
  gEntorno = &entorno;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
