// The dispatcher over a real bus (the binary runs under dbus-run-session): a small library
// generated from cl.tarquelle.Prueba.xml, served in this process, called by client connections
// of their own. Every refused call must leave nothing behind and the next call must be served.

#include "platform/automation/Automatizacion.h"
#include "platform/automation/ServidorAutomatizacion.h"
#include "platform/dialogs/Dialogos.h"
#include "prueba/Prueba.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vorelin {
namespace {

const QString kServicio = QStringLiteral("cl.tarquelle.Prueba");
const QString kRuta = QStringLiteral("/cl/tarquelle/Prueba");
const QString kIPrincipal = QStringLiteral("cl.tarquelle.Prueba.IPrincipal");
const QString kIObjeto = QStringLiteral("cl.tarquelle.Prueba.IObjeto");
const QString kIDerivado = QStringLiteral("cl.tarquelle.Prueba.IDerivado");
const QString kPropiedades = QStringLiteral("org.freedesktop.DBus.Properties");

int gVivos = 0;  // test objects alive

class TObjeto : public virtual IObjeto {
 public:
  TObjeto() : FSerie(++gSerie) { ++gVivos; }
  ~TObjeto() override { --gVivos; }
  QString GetNombre() override { return FNombre; }
  void SetNombre(const QString& Value) override { FNombre = Value; }
  int32_t GetNumero() override { return FNumero; }
  void SetNumero(int32_t Value) override { FNumero = Value; }
  int64_t GetGrande() override { return FGrande; }
  void SetGrande(int64_t Value) override { FGrande = Value; }
  TFechaOLE GetFecha() override { return FFecha; }
  void SetFecha(TFechaOLE Value) override { FFecha = Value; }
  int32_t GetSerie() override { return FSerie; }
  std::shared_ptr<IObjeto> GetOtro() override { return FOtro; }
  void SetOtro(std::shared_ptr<IObjeto> Value) override { FOtro = std::move(Value); }

 private:
  static inline int gSerie = 0;
  QString FNombre;
  int32_t FNumero = 0;
  int64_t FGrande = 0;
  TFechaOLE FFecha;
  int32_t FSerie;
  std::shared_ptr<IObjeto> FOtro;
};

class TDerivado final : public TObjeto, public virtual IDerivado {
 public:
  int32_t GetExtra() override { return FExtra; }
  void SetExtra(int32_t Value) override { FExtra = Value; }

 private:
  int32_t FExtra = 0;
};

class TPrincipal final : public virtual IPrincipal {
 public:
  explicit TPrincipal(IClienteAutomatizacion& Cliente) : FCliente(Cliente) {}
  std::shared_ptr<IObjeto> Nuevo() override {
    auto o = std::make_shared<TObjeto>();
    o->SetOtro(std::make_shared<TObjeto>());
    return o;
  }
  std::shared_ptr<IDerivado> NuevoDerivado() override { return std::make_shared<TDerivado>(); }
  void Eco(int32_t Entero, int64_t Largo, double Real, bool Marca, const QString& Texto, Currency Dinero,
           TFechaOLE Dia, int32_t& EnteroS, int64_t& LargoS, double& RealS, bool& MarcaS, QString& TextoS,
           Currency& DineroS, TFechaOLE& DiaS) override {
    EnteroS = Entero;
    LargoS = Largo;
    RealS = Real;
    MarcaS = Marca;
    TextoS = Texto;
    DineroS = Dinero;
    DiaS = Dia;
  }
  QString Nombre(std::shared_ptr<IObjeto> Objeto) override {
    return Objeto ? Objeto->GetNombre() : QStringLiteral("(nulo)");
  }
  void Fallar(const QString& Texto) override { throw Exception(Texto); }
  int32_t Preguntar() override {
    return vorelin::Preguntar(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("a\nb"));
  }
  void Liberar(TObjetoAutomatizacionPtr Objeto) override { FCliente.Liberar(Objeto); }

 private:
  IClienteAutomatizacion& FCliente;
};

QVariant Ruta(const QString& R) {
  return QVariant::fromValue(QDBusObjectPath(R));
}
QVariant Variante(const QVariant& V) {
  return QVariant::fromValue(QDBusVariant(V));
}

class ServidorAutomatizacionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int n = ++gPrueba;
    FNombreServidor = QStringLiteral("servidor-%1").arg(n);
    FServidorBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, FNombreServidor));
    ASSERT_TRUE(FServidorBus->isConnected()) << "no session bus: run under dbus-run-session";
    cliente1 = Conectar(QStringLiteral("c1"));
    cliente2 = Conectar(QStringLiteral("c2"));
    gVivos = 0;
  }
  void TearDown() override {
    servidor.reset();
    FServidorBus.reset();
    QDBusConnection::disconnectFromBus(FNombreServidor);
    for (const QString& c : FClientes) QDBusConnection::disconnectFromBus(c);
    EXPECT_EQ(gVivos, 0) << "objects still alive after the server went away";
  }

  // Publishes the test library; Ajustar changes the configuration first.
  void Publicar(const std::function<void(TConfiguracionServidorAutomatizacion&)>& Ajustar = {}) {
    TConfiguracionServidorAutomatizacion c;
    c.Servicio = kServicio;
    c.RutaPrincipal = kRuta;
    c.ErrorFallo = QStringLiteral("cl.tarquelle.Prueba.Error.Fallo");
    c.CrearPrincipal = [this](IClienteAutomatizacion& Cliente) -> TObjetoAutomatizacionPtr {
      ++principalesCreados;
      return std::make_shared<TPrincipal>(Cliente);
    };
    c.AlSalirCliente = [this](const QString& Cliente) { salidos << Cliente; };
    if (Ajustar) Ajustar(c);
    servidor = std::make_unique<TServidorAutomatizacion>(BibliotecaPrueba(), c, *FServidorBus);
    ASSERT_TRUE(servidor->Publicar());
  }

  QDBusConnection Conectar(const QString& Nombre) {
    const QString n = FNombreServidor + QLatin1Char('-') + Nombre;
    FClientes << n;
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, n);
  }
  void Desconectar(QDBusConnection& C) {
    const QString n = C.name();
    C = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(n);
  }

  // One call, waited for while the event loop serves it.
  QDBusMessage Llamar(QDBusConnection& C, const QString& Ruta, const QString& Interfaz,
                      const QString& Miembro, const QVariantList& Args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(kServicio, Ruta, Interfaz, Miembro);
    m.setArguments(Args);
    QDBusPendingCall p = C.asyncCall(m, 10000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.isFinished(); }, 15000));
    return p.reply();
  }
  QDBusMessage Get(QDBusConnection& C, const QString& Ruta, const QString& Interfaz, const QString& Nombre) {
    return Llamar(C, Ruta, kPropiedades, QStringLiteral("Get"), {Interfaz, Nombre});
  }
  QDBusMessage Set(QDBusConnection& C, const QString& Ruta, const QString& Interfaz, const QString& Nombre,
                   const QVariant& Valor) {
    return Llamar(C, Ruta, kPropiedades, QStringLiteral("Set"), {Interfaz, Nombre, Variante(Valor)});
  }
  static QVariant Valor(const QDBusMessage& R) {
    return qvariant_cast<QDBusVariant>(R.arguments().value(0)).variant();
  }
  static QString RutaDe(const QVariant& V) { return qvariant_cast<QDBusObjectPath>(V).path(); }
  QString NuevoObjeto(QDBusConnection& C) {
    const QDBusMessage r = Llamar(C, kRuta, kIPrincipal, QStringLiteral("Nuevo"));
    EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    return RutaDe(r.arguments().value(0));
  }
  static uint64_t Numero(const QString& Ruta) { return Ruta.section(QLatin1Char('/'), -1).toULongLong(); }

  std::unique_ptr<TServidorAutomatizacion> servidor;
  QDBusConnection cliente1{QString()};
  QDBusConnection cliente2{QString()};
  int principalesCreados = 0;
  QStringList salidos;

 private:
  static inline int gPrueba = 0;
  QString FNombreServidor;
  std::unique_ptr<QDBusConnection> FServidorBus;
  QStringList FClientes;
};

TEST_F(ServidorAutomatizacionTest, ValuesTravelExactlyBothWays) {
  Publicar();
  struct TFila {
    int32_t i;
    qlonglong x;
    double d;
    bool b;
    QString s;
    qlonglong dinero;
    double dia;
  };
  const QList<TFila> filas = {
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<qlonglong>::max(), -0.5, true, QString(),
       12345678, kFechaOLEMinima},
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<qlonglong>::min(), 1e300, false,
       QStringLiteral("Ñuñoa \"<b>\" 数"), -1, 2958465.999},
      {0, 4294967296LL, std::nan(""), true, QString(65536 / 2, QChar(0x00F1)), 0,
       0},  // a plain double may be NaN
  };
  for (const TFila& f : filas) {
    const QDBusMessage r = Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("Eco"),
                                  {f.i, f.x, f.d, f.b, f.s, f.dinero, f.dia});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    EXPECT_EQ(r.signature(), QStringLiteral("ixdbsxd"));
    const QVariantList a = r.arguments();
    EXPECT_EQ(a[0].toInt(), f.i);
    EXPECT_EQ(a[1].toLongLong(), f.x);
    if (std::isnan(f.d))
      EXPECT_TRUE(std::isnan(a[2].toDouble()));
    else
      EXPECT_EQ(a[2].toDouble(), f.d);
    EXPECT_EQ(a[3].toBool(), f.b);
    EXPECT_EQ(a[4].toString(), f.s);
    EXPECT_EQ(a[5].toLongLong(), f.dinero);
    EXPECT_EQ(a[6].toDouble(), f.dia);
  }
}

TEST_F(ServidorAutomatizacionTest, RefusedCallsLeaveNothingAndTheNextCallIsServed) {
  Publicar();
  const QString obj = NuevoObjeto(cliente1);
  ASSERT_EQ(Set(cliente1, obj, kIObjeto, QStringLiteral("Nombre"), QStringLiteral("antes")).type(),
            QDBusMessage::ReplyMessage);
  ASSERT_EQ(Set(cliente1, obj, kIObjeto, QStringLiteral("Fecha"), 45000.5).type(),
            QDBusMessage::ReplyMessage);
  const QString ajeno = NuevoObjeto(cliente2);
  const QString nan = QString::number(std::nan(""));

  struct TFila {
    const char* Caso;
    QString Ruta;
    QString Interfaz;
    QString Miembro;
    QVariantList Args;
    const char* Error;
    QString Texto;
  };
  const QString inv = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
  const QList<TFila> filas = {
      {"too few arguments",
       kRuta,
       kIPrincipal,
       QStringLiteral("Eco"),
       {1, 2},
       "InvalidArgs",
       QStringLiteral("Eco espera 7 argumentos (Entero i, Largo x, Real d, Marca b, Texto s, Dinero x, Dia "
                      "d) y recibió 2")},
      {"wrong argument type",
       kRuta,
       kIPrincipal,
       QStringLiteral("Nombre"),
       {QStringLiteral("/x")},
       "InvalidArgs",
       QStringLiteral("El argumento Objeto de Nombre debe ser o (objeto IObjeto); se recibió s")},
      {"int for int64",
       kRuta,
       kIPrincipal,
       QStringLiteral("Eco"),
       {1, 2, 3.0, true, QString(), qlonglong(0), 0.0},
       "InvalidArgs",
       QStringLiteral("El argumento Largo de Eco debe ser x (int64); se recibió i")},
      {"unknown method",
       kRuta,
       kIPrincipal,
       QStringLiteral("NoExiste"),
       {},
       "UnknownMethod",
       QStringLiteral("La interfaz cl.tarquelle.Prueba.IPrincipal no tiene el método NoExiste")},
      {"unknown interface",
       kRuta,
       QStringLiteral("cl.tarquelle.Prueba.INada"),
       QStringLiteral("Nuevo"),
       {},
       "UnknownInterface",
       QStringLiteral("no tiene la interfaz cl.tarquelle.Prueba.INada")},
      {"interface the object lacks",
       kRuta,
       kIObjeto,
       QStringLiteral("Nombre"),
       {},
       "UnknownInterface",
       QStringLiteral("no tiene la interfaz cl.tarquelle.Prueba.IObjeto")},
      {"unknown path",
       kRuta + QStringLiteral("/o/999999"),
       kIObjeto,
       QStringLiteral("Nombre"),
       {},
       "UnknownObject",
       QStringLiteral("No existe el objeto")},
      {"path not in the served form",
       obj.left(obj.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1Char('0') + obj.section(QLatin1Char('/'), -1),
       kPropiedades,
       QStringLiteral("Get"),
       {kIObjeto, QStringLiteral("Nombre")},
       "UnknownObject",
       QString()},
      {"another client's object as the path",
       ajeno,
       kPropiedades,
       QStringLiteral("Get"),
       {kIObjeto, QStringLiteral("Nombre")},
       "UnknownObject",
       QStringLiteral("No existe el objeto ") + ajeno},
      {"another client's object as an argument",
       kRuta,
       kIPrincipal,
       QStringLiteral("Nombre"),
       {Ruta(ajeno)},
       "InvalidArgs",
       QStringLiteral("El argumento Objeto no es un objeto de esta conexión: ") + ajeno},
      {"an object of the wrong interface",
       obj,
       kPropiedades,
       QStringLiteral("Set"),
       {kIObjeto, QStringLiteral("Otro"), Variante(Ruta(kRuta))},
       "InvalidArgs",
       QStringLiteral("El valor de Otro debe ser un objeto IObjeto")},
      {"a property called as a method",
       obj,
       kIObjeto,
       QStringLiteral("Nombre"),
       {},
       "UnknownMethod",
       QStringLiteral("Nombre es una propiedad")},
      {"a method read as a property",
       kRuta,
       kPropiedades,
       QStringLiteral("Get"),
       {kIPrincipal, QStringLiteral("Nuevo")},
       "UnknownProperty",
       QStringLiteral("Nuevo es un método, no una propiedad")},
      {"a read-only property set",
       obj,
       kPropiedades,
       QStringLiteral("Set"),
       {kIObjeto, QStringLiteral("Serie"), Variante(5)},
       "PropertyReadOnly",
       QStringLiteral("La propiedad Serie es de sólo lectura")},
      {"a text for a number",
       obj,
       kPropiedades,
       QStringLiteral("Set"),
       {kIObjeto, QStringLiteral("Numero"), Variante(QStringLiteral("5"))},
       "InvalidArgs",
       QStringLiteral("El valor de Numero debe ser i (long); se recibió s")},
      {"a number that does not fit",
       obj,
       kPropiedades,
       QStringLiteral("Set"),
       {kIObjeto, QStringLiteral("Numero"), Variante(qlonglong(1) << 40)},
       "InvalidArgs",
       QStringLiteral("El valor de Numero no cabe en i (long)")},
      {"a NaN date",
       obj,
       kPropiedades,
       QStringLiteral("Set"),
       {kIObjeto, QStringLiteral("Fecha"), Variante(std::nan(""))},
       "InvalidArgs",
       QStringLiteral("El valor de Fecha no es una fecha válida (") + nan},
      {"a date after 9999",
       obj,
       kPropiedades,
       QStringLiteral("Set"),
       {kIObjeto, QStringLiteral("Fecha"), Variante(2958466.0)},
       "InvalidArgs",
       QStringLiteral("El valor de Fecha no es una fecha válida (2958466)")},
      {"a date argument before the year 100",
       kRuta,
       kIPrincipal,
       QStringLiteral("Eco"),
       {1, qlonglong(2), 3.0, true, QString(), qlonglong(0), -657435.0},
       "InvalidArgs",
       QStringLiteral("El argumento Dia no es una fecha válida (-657435)")},
      {"a text above 64 KiB",
       obj,
       kPropiedades,
       QStringLiteral("Set"),
       {kIObjeto, QStringLiteral("Nombre"), Variante(QString(65537, QLatin1Char('a')))},
       "InvalidArgs",
       QStringLiteral("El valor de Nombre supera el largo máximo de un texto (65536 bytes)")},
      {"a text argument above 64 KiB in UTF-8",
       kRuta,
       kIPrincipal,
       QStringLiteral("Eco"),
       {1, qlonglong(2), 3.0, true, QString(32769, QChar(0x00F1)), qlonglong(0), 0.0},
       "InvalidArgs",
       QStringLiteral("El argumento Texto supera el largo máximo")},
      {"the main object given back",
       kRuta,
       kIPrincipal,
       QStringLiteral("Liberar"),
       {Ruta(kRuta)},
       "InvalidArgs",
       QStringLiteral("El objeto principal no se libera")},
      {"a member that fails",
       kRuta,
       kIPrincipal,
       QStringLiteral("Fallar"),
       {QStringLiteral("Sin folios")},
       "Fallo",
       QStringLiteral("Sin folios")},
      {"Properties.Get with a wrong signature",
       obj,
       kPropiedades,
       QStringLiteral("Get"),
       {kIObjeto},
       "InvalidArgs",
       QStringLiteral("Get espera (interfaz s, propiedad s)")},
  };
  const size_t objetos = servidor->NumeroObjetos(cliente1.baseService());
  const int vivos = gVivos;
  for (const TFila& f : filas) {
    SCOPED_TRACE(f.Caso);
    const QDBusMessage r = Llamar(cliente1, f.Ruta, f.Interfaz, f.Miembro, f.Args);
    ASSERT_EQ(r.type(), QDBusMessage::ErrorMessage);
    EXPECT_TRUE(r.errorName().endsWith(QLatin1Char('.') + QLatin1String(f.Error)))
        << r.errorName().toStdString();
    EXPECT_TRUE(r.errorMessage().contains(f.Texto)) << r.errorMessage().toStdString();
    EXPECT_EQ(servidor->NumeroObjetos(cliente1.baseService()), objetos);
    EXPECT_EQ(gVivos, vivos);
    EXPECT_EQ(Valor(Get(cliente1, obj, kIObjeto, QStringLiteral("Nombre"))).toString(),
              QStringLiteral("antes"));
    EXPECT_EQ(Valor(Get(cliente1, obj, kIObjeto, QStringLiteral("Fecha"))).toDouble(), 45000.5);
  }
  // A text of exactly 64 KiB and the extreme dates are taken.
  EXPECT_EQ(Set(cliente1, obj, kIObjeto, QStringLiteral("Nombre"), QString(65536, QLatin1Char('a'))).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(Set(cliente1, obj, kIObjeto, QStringLiteral("Fecha"), kFechaOLEMinima).type(),
            QDBusMessage::ReplyMessage);
  // Any integer type that fits an integer property is taken.
  EXPECT_EQ(Set(cliente1, obj, kIObjeto, QStringLiteral("Grande"), 7).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(Valor(Get(cliente1, obj, kIObjeto, QStringLiteral("Grande"))).toLongLong(), 7);
}

TEST_F(ServidorAutomatizacionTest, ObjectsBelongToTheirConnectionUntilGivenBackOrItLeaves) {
  Publicar();
  const QString obj = NuevoObjeto(cliente1);
  const QString otro = RutaDe(Valor(Get(cliente1, obj, kIObjeto, QStringLiteral("Otro"))));
  // The same object keeps its path.
  EXPECT_EQ(RutaDe(Valor(Get(cliente1, obj, kIObjeto, QStringLiteral("Otro")))), otro);
  EXPECT_EQ(gVivos, 2);

  // Given back, the path answers no more; the object lives on in its holder and comes back
  // under a new number.
  ASSERT_EQ(Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("Liberar"), {Ruta(otro)}).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(Get(cliente1, otro, kIObjeto, QStringLiteral("Serie")).errorName(),
            QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
  const QString otraVez = RutaDe(Valor(Get(cliente1, obj, kIObjeto, QStringLiteral("Otro"))));
  EXPECT_GT(Numero(otraVez), Numero(otro));
  EXPECT_EQ(gVivos, 2);

  // Releasing the only holder frees the object.
  ASSERT_EQ(Set(cliente1, obj, kIObjeto, QStringLiteral("Otro"), Ruta(QStringLiteral("/"))).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(RutaDe(Valor(Get(cliente1, obj, kIObjeto, QStringLiteral("Otro")))), QStringLiteral("/"));
  Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("Liberar"), {Ruta(otraVez)});
  EXPECT_EQ(gVivos, 1);

  // A client that leaves frees all it held; another client's numbers never repeat them.
  const QString deDos = NuevoObjeto(cliente2);
  EXPECT_GT(Numero(deDos), Numero(otraVez));
  const QString nombre1 = cliente1.baseService();
  Desconectar(cliente1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return salidos.contains(nombre1); }, 10000));
  EXPECT_EQ(salidos, QStringList{nombre1});
  EXPECT_EQ(gVivos, 2);  // client 2's object and the one it holds
  EXPECT_EQ(servidor->NumeroClientes(), 1u);
  EXPECT_EQ(Valor(Get(cliente2, deDos, kIObjeto, QStringLiteral("Numero"))).toInt(), 0);
}

TEST_F(ServidorAutomatizacionTest, TheObjectLimitRefusesBeforeAnythingIsCreated) {
  Publicar([](TConfiguracionServidorAutomatizacion& c) { c.MaximoObjetos = 3; });
  const QString a = NuevoObjeto(cliente1);
  const QString b = NuevoObjeto(cliente1);
  const QString c = RutaDe(Valor(Get(cliente1, a, kIObjeto, QStringLiteral("Otro"))));
  const int vivos = gVivos;
  const QDBusMessage r = Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("Nuevo"));
  EXPECT_EQ(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
  EXPECT_TRUE(r.errorMessage().contains(QStringLiteral("libere con Liberar")))
      << r.errorMessage().toStdString();
  EXPECT_EQ(gVivos, vivos);
  // The other connection has its own count; a release makes room again.
  NuevoObjeto(cliente2);
  Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("Liberar"), {Ruta(c)});
  EXPECT_FALSE(NuevoObjeto(cliente1).isEmpty());
  EXPECT_EQ(Valor(Get(cliente1, b, kIObjeto, QStringLiteral("Numero"))).toInt(), 0);
}

// (org.freedesktop.DBus.Peer is answered by libdbus itself, before any handler.)
TEST_F(ServidorAutomatizacionTest, AnotherUidIsRefusedEveryCall) {
  Publicar([](TConfiguracionServidorAutomatizacion& c) { c.UidPermitido = ::getuid() + 1; });
  const QList<std::pair<QString, QString>> llamadas = {
      {QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")},
      {kPropiedades, QStringLiteral("GetAll")},
      {kIPrincipal, QStringLiteral("Nuevo")},
  };
  for (int vez = 0; vez < 2; ++vez)
    for (const auto& [i, m] : llamadas) {
      const QDBusMessage r = Llamar(cliente1, kRuta, i, m);
      EXPECT_EQ(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")) << m.toStdString();
    }
  EXPECT_EQ(Get(cliente1, kRuta, kIPrincipal, QStringLiteral("x")).errorName(),
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
  EXPECT_EQ(principalesCreados, 0);
  EXPECT_EQ(gVivos, 0);
}

TEST_F(ServidorAutomatizacionTest, IntrospectionIsTheFileForTheMainPathAndTheInterfacesOfAnObject) {
  Publicar();
  const QDBusMessage principal = Llamar(
      cliente1, kRuta, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  QFile f(QStringLiteral(VORELIN_PRUEBA_XML));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(principal.arguments().value(0).toString().toUtf8(), f.readAll());

  const QString derivado =
      RutaDe(Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("NuevoDerivado")).arguments().value(0));
  const QString xml = Llamar(cliente1, derivado, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                             QStringLiteral("Introspect"))
                          .arguments()
                          .value(0)
                          .toString();
  QStringList interfaces;
  QXmlStreamReader r(xml);
  while (!r.atEnd())
    if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("interface"))
      interfaces << r.attributes().value(QStringLiteral("name")).toString();
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  EXPECT_EQ(interfaces, (QStringList{QStringLiteral("org.freedesktop.DBus.Introspectable"), kPropiedades,
                                     QStringLiteral("org.freedesktop.DBus.Peer"), kIObjeto, kIDerivado}));
}

TEST_F(ServidorAutomatizacionTest, ADerivedInterfaceOffersTheMembersOfItsBase) {
  Publicar();
  const QString d =
      RutaDe(Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("NuevoDerivado")).arguments().value(0));
  ASSERT_EQ(Set(cliente1, d, kIDerivado, QStringLiteral("Nombre"), QStringLiteral("heredado")).type(),
            QDBusMessage::ReplyMessage);
  EXPECT_EQ(Valor(Get(cliente1, d, kIObjeto, QStringLiteral("Nombre"))).toString(),
            QStringLiteral("heredado"));
  // Without an interface the object's own members are found.
  EXPECT_EQ(Valor(Get(cliente1, d, QString(), QStringLiteral("Extra"))).toInt(), 0);
  const QDBusMessage todo = Llamar(cliente1, d, kPropiedades, QStringLiteral("GetAll"), {kIDerivado});
  ASSERT_EQ(todo.type(), QDBusMessage::ReplyMessage) << todo.errorMessage().toStdString();
  const QVariantMap m = qdbus_cast<QVariantMap>(todo.arguments().value(0));
  EXPECT_EQ(m.keys(), (QStringList{QStringLiteral("Extra"), QStringLiteral("Fecha"), QStringLiteral("Grande"),
                                   QStringLiteral("Nombre"), QStringLiteral("Numero"), QStringLiteral("Otro"),
                                   QStringLiteral("Serie")}));
  EXPECT_EQ(m.value(QStringLiteral("Nombre")).toString(), QStringLiteral("heredado"));
  EXPECT_EQ(RutaDe(m.value(QStringLiteral("Otro"))), QStringLiteral("/"));
}

TEST_F(ServidorAutomatizacionTest, DialogsOfACallGoToTheSink) {
  Publicar();
  TDialogosGuionados guion;
  guion.Responder(kPrimeraOpcionDialogo);
  TDialogosEnUso uso(guion);
  const QDBusMessage r = Llamar(cliente1, kRuta, kIPrincipal, QStringLiteral("Preguntar"));
  EXPECT_EQ(r.arguments().value(0).toInt(), kResultadoCancelar);
  EXPECT_TRUE(guion.Solicitudes().isEmpty());
}

TEST_F(ServidorAutomatizacionTest, CallsAreServedInArrivalOrder) {
  Publicar();
  const QString a = NuevoObjeto(cliente1);
  const QString b = NuevoObjeto(cliente2);
  // Both clients send without waiting; each object must end with its client's last value.
  QList<QDBusPendingCall> pendientes;
  for (int k = 1; k <= 40; ++k)
    for (auto [c, o, v] : {std::tuple{&cliente1, a, k}, std::tuple{&cliente2, b, 1000 + k}}) {
      QDBusMessage m = QDBusMessage::createMethodCall(kServicio, o, kPropiedades, QStringLiteral("Set"));
      m.setArguments({kIObjeto, QStringLiteral("Numero"), Variante(v)});
      pendientes << c->asyncCall(m);
    }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(pendientes.begin(), pendientes.end(),
                           [](const QDBusPendingCall& p) { return p.isFinished(); });
      },
      20000));
  for (const auto& p : pendientes) EXPECT_FALSE(p.isError()) << p.error().message().toStdString();
  EXPECT_EQ(Valor(Get(cliente1, a, kIObjeto, QStringLiteral("Numero"))).toInt(), 40);
  EXPECT_EQ(Valor(Get(cliente2, b, kIObjeto, QStringLiteral("Numero"))).toInt(), 1040);
}

TEST(FechaOLE, ConvertsLocalDatesAndTimesBothWays) {
  const struct {
    QDateTime FechaHora;
    double Valor;
  } filas[] = {
      {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
      {QDateTime(QDate(1899, 12, 30), QTime(6, 0)), 0.25},
      {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
      {QDateTime(QDate(2024, 2, 29), QTime(18, 0)), 45351.75},
      {QDateTime(QDate(100, 1, 1), QTime(0, 0)), kFechaOLEMinima},
  };
  for (const auto& f : filas) {
    EXPECT_EQ(FechaOLEDesdeFechaHora(f.FechaHora).Valor, f.Valor) << f.FechaHora.toString().toStdString();
    EXPECT_EQ(FechaHoraDesdeFechaOLE({f.Valor}), f.FechaHora) << f.Valor;
  }
  EXPECT_FALSE(FechaHoraDesdeFechaOLE({std::nan("")}).isValid());
  EXPECT_FALSE(FechaHoraDesdeFechaOLE({kFechaOLEMaxima}).isValid());
}

}  // namespace
}  // namespace vorelin
