/*
 * Serves a library of automation interfaces to D-Bus clients, as one virtual object tree rooted at
 * the configured main path. Publicar registers the path and the bus name, and Retirar gives them
 * up. Each method call goes through handleMessage. The sender is mapped to a TCliente record,
 * created on its first call after its uid is checked. The call is then routed to Introspect, to
 * Properties Get/Set/GetAll, or to Metodo. Those paths resolve the member, decode the arguments,
 * check the per-connection object limit, run the library through Ejecutar and reply. Objects
 * returned to a client are exported as numbered paths that only that client can use. A service
 * watcher frees them when the client leaves the bus.
 */
#include "platform/automation/ServidorAutomatizacion.h"

#include "platform/dialogs/Dialogos.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <spdlog/spdlog.h>

#include <unistd.h>

#include <limits>

namespace vorelin {

namespace {

// Standard interface names compared against the interface of each incoming call; Peer calls are
// handed back to the D-Bus library.
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kPropiedades = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPeer = QStringLiteral("org.freedesktop.DBus.Peer");

// Standard error names used in the error replies this server sends.
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kUnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString kUnknownObject = QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
const QString kUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kPropertyReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString kLimitsExceeded = QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");

// The standard interfaces every object answers, ahead of its own ones.
const char kCabeceraObjeto[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"Set\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"values\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\">\n"
    "      <arg name=\"machine_uuid\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

// The complete types of a signature, one per argument.
QStringList TiposCompletos(const QString& Firma) {
  // Walks the signature once and cuts it at complete-type boundaries. An empty signature gives an
  // empty list.
  QStringList r;
  int i = 0;
  const int n = static_cast<int>(Firma.size());
  while (i < n) {
    const int inicio = i;
    // Arrays prefix one complete type; structs and dict entries nest.
    while (i < n && Firma[i] == QLatin1Char('a')) ++i;
    // Example "a{sv}i": the 'a' is skipped, then '{' raises the level to 1 and '}' drops it to 0
    // at index 5, giving "a{sv}". The 'i' then gives "i", so the result is ["a{sv}", "i"].
    if (i < n && (Firma[i] == QLatin1Char('(') || Firma[i] == QLatin1Char('{'))) {
      int nivel = 0;
      do {
        if (Firma[i] == QLatin1Char('(') || Firma[i] == QLatin1Char('{')) ++nivel;
        if (Firma[i] == QLatin1Char(')') || Firma[i] == QLatin1Char('}')) --nivel;
        ++i;
      } while (i < n && nivel > 0);
    } else if (i < n) {
      ++i;
    }
    r << Firma.mid(inicio, i - inicio);
  }
  return r;
}

// Builds the label used in error texts: the signature letter plus a readable type name. A declared
// Tipo wins, and an object type keeps only its last dotted segment, so 'o' with "a.b.Hoja" gives
// "o (objeto Hoja)". Otherwise the letter picks a fixed name, for example 's' gives "s (BSTR)",
// and any unlisted letter gives "objeto".
QString NombreTipo(const TArgumentoAutomatizacion& A) {
  QString tipo;
  if (A.Tipo) {
    tipo = QString::fromLatin1(A.Tipo);
    const int punto = static_cast<int>(tipo.lastIndexOf(QLatin1Char('.')));
    if (A.Firma == 'o' && punto >= 0) tipo = QStringLiteral("objeto ") + tipo.mid(punto + 1);
  } else {
    switch (A.Firma) {
      case 'i':
        tipo = QStringLiteral("long");
        break;
      case 'x':
        tipo = QStringLiteral("int64");
        break;
      case 'd':
        tipo = QStringLiteral("double");
        break;
      case 'b':
        tipo = QStringLiteral("VARIANT_BOOL");
        break;
      case 's':
        tipo = QStringLiteral("BSTR");
        break;
      default:
        tipo = QStringLiteral("objeto");
        break;
    }
  }
  return QString(QLatin1Char(A.Firma)) + QStringLiteral(" (") + tipo + QLatin1Char(')');
}

// Lists the expected arguments as "name letter" pairs, for example "Valor i, Texto s". Used when
// the argument count is wrong.
QString ListaArgumentos(std::span<const TArgumentoAutomatizacion> Args) {
  QStringList l;
  for (const auto& a : Args) l << QString::fromLatin1(a.Nombre) + QLatin1Char(' ') + QLatin1Char(a.Firma);
  return l.join(QStringLiteral(", "));
}

// The D-Bus signature of a value as it came inside a variant.
QString FirmaDeValor(const QVariant& V) {
  // The D-Bus helper types have runtime meta type ids, so they are tested with ifs before the
  // switch. A QDBusArgument reports its own signature. An unknown type falls back to its Qt type
  // name, which then never equals a one-letter signature in TDecodificador::Valor.
  const int t = V.userType();
  if (t == qMetaTypeId<QDBusObjectPath>()) return QStringLiteral("o");
  if (t == qMetaTypeId<QDBusSignature>()) return QStringLiteral("g");
  if (t == qMetaTypeId<QDBusVariant>()) return QStringLiteral("v");
  if (t == qMetaTypeId<QDBusArgument>()) return qvariant_cast<QDBusArgument>(V).currentSignature();
  switch (t) {
    case QMetaType::UChar:
      return QStringLiteral("y");
    case QMetaType::Bool:
      return QStringLiteral("b");
    case QMetaType::Short:
      return QStringLiteral("n");
    case QMetaType::UShort:
      return QStringLiteral("q");
    case QMetaType::Int:
      return QStringLiteral("i");
    case QMetaType::UInt:
      return QStringLiteral("u");
    case QMetaType::LongLong:
      return QStringLiteral("x");
    case QMetaType::ULongLong:
      return QStringLiteral("t");
    case QMetaType::Double:
      return QStringLiteral("d");
    case QMetaType::QString:
      return QStringLiteral("s");
    case QMetaType::QStringList:
      return QStringLiteral("as");
    case QMetaType::QByteArray:
      return QStringLiteral("ay");
    default:
      return QString::fromLatin1(V.typeName());
  }
}

// Every signed and unsigned integer type counts, including UChar ('y'). Bool and Double do not, so
// a variant holding true or 1.0 is refused for an 'i' or 'x' property.
bool EsEntero(const QVariant& V) {
  switch (V.userType()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

}  // namespace

// By default only programs running under this process's own uid are served.
TConfiguracionServidorAutomatizacion::TConfiguracionServidorAutomatizacion() : UidPermitido(::getuid()) {}

// --- Connections ------------------------------------------------------------------------------

struct TServidorAutomatizacion::TCliente final : IClienteAutomatizacion {
  // One record per bus name that has called the server. Permitido is fixed when the record is made
  // and never changes.
  TCliente(TServidorAutomatizacion& S, QString N, bool P)
      : Servidor(S), FNombre(std::move(N)), Permitido(P) {}
  ~TCliente() override {
    // The main object first: it may hold objects it handed out.
    Principal.reset();
    Rutas.clear();
    Objetos.clear();
  }

  const QString& Nombre() const override { return FNombre; }

  // Forgets one exported object, so its path stops resolving and it no longer counts against
  // MaximoObjetos. A null object (the client sent "/"), the main object and objects never exported
  // to this connection are refused. Exporting the same object again later gives it a new number,
  // because FUltimoObjeto only grows.
  void Liberar(const TObjetoAutomatizacionPtr& Objeto) override {
    if (!Objeto)
      throw EErrorAutomatizacion(kInvalidArgs,
                                 QStringLiteral("Liberar necesita un objeto; se recibió \"/\""));
    if (Objeto == Principal)
      throw EErrorAutomatizacion(kInvalidArgs, QStringLiteral("El objeto principal no se libera"));
    const auto it = Rutas.find(Objeto.get());
    if (it == Rutas.end())
      throw EErrorAutomatizacion(kInvalidArgs, QStringLiteral("El objeto no pertenece a esta conexión"));
    // Both maps are erased together so Objetos and Rutas keep describing the same set of exports.
    Objetos.erase(it->second);
    Rutas.erase(it);
  }

  TServidorAutomatizacion& Servidor;
  QString FNombre;
  bool Permitido;
  // Maps the number N in a path "<main>/o/N" to the object. The main object is never stored here.
  std::unordered_map<uint64_t, TObjetoAutomatizacionPtr> Objetos;
  // Reverse map, so Exportar hands out the same path each time one object is returned. The
  // pointers serve only as keys.
  std::unordered_map<const IObjetoAutomatizacion*, uint64_t> Rutas;
  // Created on first use of the main path by ObjetoEnRuta.
  TObjetoAutomatizacionPtr Principal;
};

// One call being served: what it asks, whom, and whether it has been answered.
struct TServidorAutomatizacion::TLlamada {
  // Built on the stack in handleMessage, so these references hold only while that call runs.
  const QDBusMessage& Mensaje;
  const QDBusConnection& Conexion;
  TCliente& Cliente;
  TObjetoAutomatizacionPtr Objeto;
  // Stay -1 and null until Resolver or the GetAll loop fills them in. NombreMiembro needs them
  // set.
  int Interfaz = -1;
  int Miembro = -1;
  const TMiembroAutomatizacion* Def = nullptr;

  // A caller that asked for no reply gets nothing, neither error nor answer.
  void Error(const QString& Nombre, const QString& Texto) const {
    if (Mensaje.isReplyRequired()) Conexion.send(Mensaje.createErrorReply(Nombre, Texto));
  }
  void Responder(const QVariantList& Valores) const {
    if (Mensaje.isReplyRequired()) Conexion.send(Mensaje.createReply(Valores));
  }
  QString NombreMiembro(const TBibliotecaAutomatizacion& B) const {
    return QStringLiteral("%1.%2").arg(
        QString::fromLatin1(B.Interfaces[static_cast<size_t>(Interfaz)].NombreCorto),
        QString::fromLatin1(Def->Nombre));
  }
};

// The watcher starts with no names. ClienteDe adds each new sender, and its departure reaches
// QuitarCliente.
TServidorAutomatizacion::TServidorAutomatizacion(const TBibliotecaAutomatizacion& Biblioteca,
                                                 TConfiguracionServidorAutomatizacion Config,
                                                 QDBusConnection Conexion)
    : FBiblioteca(Biblioteca),
      FConfig(std::move(Config)),
      FConexion(std::move(Conexion)),
      FVigilante(QString(), FConexion, QDBusServiceWatcher::WatchForUnregistration) {
  QObject::connect(&FVigilante, &QDBusServiceWatcher::serviceUnregistered, this,
                   [this](const QString& Nombre) { QuitarCliente(Nombre); });
}

TServidorAutomatizacion::~TServidorAutomatizacion() {
  // The bus registrations are given up before the clients, and with them their exported objects,
  // are destroyed.
  Retirar();
  FClientes.clear();
}

// Calling it again after success does nothing and returns true. SubPath lets every path below the
// main one, such as "<main>/o/7", reach handleMessage. If the name cannot be taken, the path is
// unregistered again, so a false return leaves nothing registered.
bool TServidorAutomatizacion::Publicar() {
  if (FPublicado) return true;
  if (!FConexion.registerVirtualObject(FConfig.RutaPrincipal, this, QDBusConnection::SubPath)) {
    spdlog::warn("automation: the path {} is taken on the bus", FConfig.RutaPrincipal.toStdString());
    return false;
  }
  if (!FConexion.registerService(FConfig.Servicio)) {
    spdlog::warn("automation: the name {} is taken on the bus", FConfig.Servicio.toStdString());
    FConexion.unregisterObject(FConfig.RutaPrincipal, QDBusConnection::UnregisterTree);
    return false;
  }
  FPublicado = true;
  spdlog::info("automation: serving {} at {}", FConfig.Servicio.toStdString(),
               FConfig.RutaPrincipal.toStdString());
  return true;
}

// Client records and their objects are kept. Only the destructor and bus departures remove them.
void TServidorAutomatizacion::Retirar() {
  if (!FPublicado) return;
  FPublicado = false;
  FConexion.unregisterService(FConfig.Servicio);
  FConexion.unregisterObject(FConfig.RutaPrincipal, QDBusConnection::UnregisterTree);
  spdlog::info("automation: {} given up", FConfig.Servicio.toStdString());
}

// Exported objects only, without the main object. An unknown name gives 0.
size_t TServidorAutomatizacion::NumeroObjetos(const QString& Cliente) const {
  const auto it = FClientes.find(Cliente);
  return it == FClientes.end() ? 0 : it->second->Objetos.size();
}

// Refused senders also get a record with Permitido false. Their later calls are then denied
// without another uid query, and the watcher removes them when they leave. When the uid query
// fails, no record is made and the watch is removed, so the next call tries again.
TServidorAutomatizacion::TCliente* TServidorAutomatizacion::ClienteDe(const QDBusMessage& Mensaje,
                                                                      const QDBusConnection& Conexion) {
  const QString nombre = Mensaje.service();
  if (const auto it = FClientes.find(nombre); it != FClientes.end()) return it->second.get();
  if (nombre.isEmpty()) return nullptr;  // a peer-to-peer call: nobody to check
  // Watched before the look-up: the bus answers in order, so a departure after the answer is
  // always seen.
  FVigilante.addWatchedService(nombre);
  const QDBusReply<uint> uid = Conexion.interface()->serviceUid(nombre);
  if (!uid.isValid()) {
    FVigilante.removeWatchedService(nombre);
    spdlog::warn("automation: the uid of {} could not be looked up: {}", nombre.toStdString(),
                 uid.error().message().toStdString());
    return nullptr;
  }
  const bool permitido = uid.value() == FConfig.UidPermitido;
  if (permitido)
    spdlog::info("automation: client {} connected", nombre.toStdString());
  else
    spdlog::warn("automation: client {} of uid {} refused", nombre.toStdString(), uid.value());
  // operator[] makes the slot, and the new record is then assigned into it.
  auto& c = FClientes[nombre];
  c = std::make_unique<TCliente>(*this, nombre, permitido);
  return c.get();
}

// Erasing the record releases every object it held. The callback runs only for allowed clients,
// because refused ones never reach an object. It runs after the erase, so NumeroObjetos already
// reports 0 for that name.
void TServidorAutomatizacion::QuitarCliente(const QString& Nombre) {
  const auto it = FClientes.find(Nombre);
  if (it == FClientes.end()) return;
  const bool permitido = it->second->Permitido;
  const size_t objetos = it->second->Objetos.size();
  FClientes.erase(it);  // frees its objects
  FVigilante.removeWatchedService(Nombre);
  if (!permitido) return;
  spdlog::info("automation: client {} left; {} objects freed", Nombre.toStdString(), objetos);
  if (FConfig.AlSalirCliente) FConfig.AlSalirCliente(Nombre);
}

// The main path creates this client's main object on first use, even for an Introspect. Any other
// path must be the prefix followed by a decimal number, and it is looked up only in this client's
// table. A path exported to another connection therefore never resolves.
TObjetoAutomatizacionPtr TServidorAutomatizacion::ObjetoEnRuta(TCliente& Cliente, const QString& Ruta) {
  if (Ruta == FConfig.RutaPrincipal) {
    if (!Cliente.Principal) Cliente.Principal = FConfig.CrearPrincipal(Cliente);
    return Cliente.Principal;
  }
  const QString prefijo = FConfig.RutaPrincipal + QStringLiteral("/o/");
  if (!Ruta.startsWith(prefijo)) return nullptr;
  const QStringView cola = QStringView(Ruta).mid(prefijo.size());
  bool ok = false;
  const uint64_t n = cola.toULongLong(&ok);
  // The round trip rejects other spellings: "<main>/o/007" parses to 7, but "7" differs from
  // "007", so the result is null.
  if (!ok || QString::number(n) != cola) return nullptr;  // only the form the server hands out
  const auto it = Cliente.Objetos.find(n);
  return it == Cliente.Objetos.end() ? nullptr : it->second;
}

// Gives the path a client sees for an object. Null becomes "/", the main object becomes the main
// path, and an object already exported keeps its number. No limit is checked here; callers run
// HayLugar before the call that produces the objects.
QString TServidorAutomatizacion::Exportar(TCliente& Cliente, const TObjetoAutomatizacionPtr& Objeto) {
  if (!Objeto) return QStringLiteral("/");
  if (Objeto == Cliente.Principal) return FConfig.RutaPrincipal;
  uint64_t n = 0;
  if (const auto it = Cliente.Rutas.find(Objeto.get()); it != Cliente.Rutas.end()) {
    n = it->second;
  } else {
    // Pre-increment, so numbers start at 1. The counter is shared by all connections, so a number
    // is never reused by any client.
    n = ++FUltimoObjeto;
    Cliente.Objetos.emplace(n, Objeto);
    Cliente.Rutas.emplace(Objeto.get(), n);
  }
  return FConfig.RutaPrincipal + QStringLiteral("/o/") + QString::number(n);
}

QString TServidorAutomatizacion::introspect(const QString&) const {
  // Introspect is answered in handleMessage; Qt asks here only for the child nodes it lists.
  return {};
}

// The standard header, then the XML of each library interface the object implements, in library
// order. Used for every object but the main one.
QString TServidorAutomatizacion::IntrospeccionDe(const IObjetoAutomatizacion& Objeto) const {
  QString xml = QString::fromUtf8(kCabeceraObjeto);
  for (size_t i = 0; i < FBiblioteca.Interfaces.size(); ++i)
    if (FBiblioteca.Implementa(Objeto, static_cast<int>(i)))
      xml += QString::fromUtf8(FBiblioteca.Interfaces[i].Xml);
  xml += QStringLiteral("</node>\n");
  return xml;
}

// --- Serving one message ----------------------------------------------------------------------

bool TServidorAutomatizacion::handleMessage(const QDBusMessage& Mensaje, const QDBusConnection& Conexion) {
  // Signals, replies and errors are left to Qt.
  if (Mensaje.type() != QDBusMessage::MethodCallMessage) return false;
  // The access check comes before everything else, Introspect and Peer included. Returning true
  // tells Qt the message was handled.
  TCliente* cliente = ClienteDe(Mensaje, Conexion);
  if (!cliente || !cliente->Permitido) {
    if (Mensaje.isReplyRequired())
      Conexion.send(Mensaje.createErrorReply(
          kAccessDenied,
          QStringLiteral("Acceso denegado: este servidor atiende sólo a programas de su mismo usuario")));
    return true;
  }
  const QString interfaz = Mensaje.interface();
  if (interfaz == kPeer) return false;  // Ping and GetMachineId: the D-Bus library answers them

  // The Peer case returns before this, so Ping works on any path, even one with no object.
  TLlamada l{Mensaje, Conexion, *cliente, ObjetoEnRuta(*cliente, Mensaje.path())};
  if (!l.Objeto) {
    l.Error(kUnknownObject, QStringLiteral("No existe el objeto %1").arg(Mensaje.path()));
    return true;
  }
  const QString miembro = Mensaje.member();
  // An Introspect with no interface is taken as Introspectable. Any other call without an
  // interface goes to Metodo, where Resolver searches every implemented interface.
  if (interfaz == kIntrospectable || (interfaz.isEmpty() && miembro == QLatin1String("Introspect"))) {
    // Introspect takes no arguments, so any signature is answered as an unknown method.
    if (miembro != QLatin1String("Introspect") || !Mensaje.signature().isEmpty()) {
      l.Error(
          kUnknownMethod,
          QStringLiteral("%1 no tiene el método %2(%3)").arg(kIntrospectable, miembro, Mensaje.signature()));
    } else if (l.Objeto == cliente->Principal) {
      // The main object is answered with the library's prepared document, and other objects with
      // one assembled from the interfaces they implement.
      l.Responder({QString::fromUtf8(FBiblioteca.Introspeccion)});
    } else {
      l.Responder({IntrospeccionDe(*l.Objeto)});
    }
    return true;
  }
  if (interfaz == kPropiedades) {
    if (miembro == QLatin1String("Get"))
      PropiedadGet(l);
    else if (miembro == QLatin1String("Set"))
      PropiedadSet(l);
    else if (miembro == QLatin1String("GetAll"))
      PropiedadGetAll(l);
    else
      l.Error(kUnknownMethod, QStringLiteral("%1 no tiene el método %2").arg(kPropiedades, miembro));
    return true;
  }
  Metodo(l);
  return true;
}

// On success it fills L.Interfaz, L.Miembro and L.Def. On failure it sends the error itself and
// returns false, so callers only return.
bool TServidorAutomatizacion::Resolver(TLlamada& L, const QString& Interfaz, const QString& Nombre,
                                       TClaseMiembro Clase) {
  const auto& ifs = FBiblioteca.Interfaces;
  // The member among the interface and its bases; with Cualquiera, whatever its kind.
  auto buscar = [&](int Desde, bool ConBases, bool Cualquiera) -> bool {
    // With ConBases the search follows the Base chain until it is negative. For example, interface
    // 3 with Base 1, whose Base is -1, is searched as 3 then 1. The first match wins, so a derived
    // member hides a base member of the same name.
    for (int i = Desde; i >= 0; i = ConBases ? ifs[static_cast<size_t>(i)].Base : -1) {
      const auto& ms = ifs[static_cast<size_t>(i)].Miembros;
      for (size_t k = 0; k < ms.size(); ++k)
        if (Nombre == QLatin1String(ms[k].Nombre) && (Cualquiera || ms[k].Clase == Clase)) {
          L.Interfaz = i;
          L.Miembro = static_cast<int>(k);
          L.Def = &ms[k];
          return true;
        }
    }
    return false;
  };
  // Without an interface name, each interface the object implements is searched on its own, in
  // library order, and the first match wins.
  auto buscarEnTodas = [&](bool Cualquiera) -> bool {
    for (size_t i = 0; i < ifs.size(); ++i)
      if (FBiblioteca.Implementa(*L.Objeto, static_cast<int>(i)) &&
          buscar(static_cast<int>(i), false, Cualquiera))
        return true;
    return false;
  };

  int desde = -1;
  if (!Interfaz.isEmpty()) {
    desde = FBiblioteca.BuscarInterfaz(Interfaz);
    if (desde < 0 || !FBiblioteca.Implementa(*L.Objeto, desde)) {
      L.Error(kUnknownInterface,
              QStringLiteral("El objeto %1 no tiene la interfaz %2").arg(L.Mensaje.path(), Interfaz));
      return false;
    }
  }
  if (desde >= 0 ? buscar(desde, true, false) : buscarEnTodas(false)) return true;

  const QString donde = Interfaz.isEmpty() ? QStringLiteral("El objeto ") + L.Mensaje.path()
                                           : QStringLiteral("La interfaz ") + Interfaz;
  // A second search ignoring the kind tells the caller when they used the wrong access, such as
  // calling a property as a method.
  const bool otraClase = desde >= 0 ? buscar(desde, true, true) : buscarEnTodas(true);
  // The second search may have pointed Def at a member of the wrong kind, so it is cleared before
  // failing.
  L.Def = nullptr;
  if (Clase == TClaseMiembro::Metodo) {
    L.Error(kUnknownMethod,
            otraClase
                ? QStringLiteral("%1 es una propiedad: se lee y se escribe con %2").arg(Nombre, kPropiedades)
                : QStringLiteral("%1 no tiene el método %2").arg(donde, Nombre));
  } else {
    L.Error(kUnknownProperty, otraClase ? QStringLiteral("%1 es un método, no una propiedad").arg(Nombre)
                                        : QStringLiteral("%1 no tiene la propiedad %2").arg(donde, Nombre));
  }
  return false;
}

// Nuevos counts the object values the call may return. An object already exported adds nothing, so
// the check is an upper bound. Example: MaximoObjetos 100, 99 held and two object outputs give 101
// > 100, so LimitsExceeded is sent before anything runs.
bool TServidorAutomatizacion::HayLugar(TLlamada& L, size_t Nuevos) {
  if (L.Cliente.Objetos.size() + Nuevos <= FConfig.MaximoObjetos) return true;
  L.Error(kLimitsExceeded,
          QStringLiteral("Esta conexión tiene %1 objetos, el máximo: libere con Liberar los que ya no use")
              .arg(L.Cliente.Objetos.size()));
  return false;
}

namespace {

// Checks one value against its argument and turns it into the table's value. Valor comes
// either from the message itself (its type already matches the signature) or from inside a
// variant (Properties.Set), where any integer type that holds the value is taken.
struct TDecodificador {
  // Miembro is the member name used in error texts. MaximoTexto is a limit in UTF-8 bytes.
  const TArgumentoAutomatizacion& A;
  const QString& Miembro;
  qsizetype MaximoTexto;
  QString Error;
  // Every failure in this struct leaves the name at InvalidArgs.
  QString NombreError = kInvalidArgs;

  bool Fallar(const QString& Texto) {
    Error = Texto;
    return false;
  }
  QString Nombre() const { return QString::fromLatin1(A.Nombre); }

  // Checks that the variant holds an integer and that its value lies in [Minimo, Maximo]. Example:
  // for 'i', a UInt 3000000000 exceeds 2147483647 and is refused.
  bool Entero(const QVariant& V, int64_t Minimo, int64_t Maximo, int64_t& Salida) {
    if (!EsEntero(V))
      return Fallar(QStringLiteral("El valor de %1 debe ser %2; se recibió %3")
                        .arg(Miembro, NombreTipo(A), FirmaDeValor(V)));
    // Tested before toLongLong, because a ULongLong above the int64 maximum would not keep its
    // value as a signed number.
    if (V.userType() == QMetaType::ULongLong && V.toULongLong() > static_cast<qulonglong>(Maximo))
      return Fallar(QStringLiteral("El valor de %1 no cabe en %2").arg(Miembro, NombreTipo(A)));
    const qlonglong v = V.toLongLong();
    if (v < Minimo || v > Maximo)
      return Fallar(QStringLiteral("El valor de %1 no cabe en %2").arg(Miembro, NombreTipo(A)));
    Salida = v;
    return true;
  }

  bool Valor(const QVariant& V, bool DesdeVariante, TValorAutomatizacion& Salida) {
    // Values taken out of a variant must have exactly the expected signature, except 'i' and 'x',
    // which accept any integer type that fits. Values from the message are not checked here,
    // because Metodo has already matched the signature.
    if (DesdeVariante && A.Firma != 'i' && A.Firma != 'x' && FirmaDeValor(V) != QString(QLatin1Char(A.Firma)))
      return Fallar(QStringLiteral("El valor de %1 debe ser %2; se recibió %3")
                        .arg(Miembro, NombreTipo(A), FirmaDeValor(V)));
    switch (A.Firma) {
      case 'i': {
        int64_t v = 0;
        if (!Entero(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v))
          return false;
        Salida.emplace<int32_t>(static_cast<int32_t>(v));
        return true;
      }
      case 'x': {
        int64_t v = 0;
        if (!Entero(V, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), v))
          return false;
        Salida.emplace<int64_t>(v);
        return true;
      }
      case 'd': {
        const double v = V.toDouble();
        // Dates are range-checked. The text names the member when the value came from a variant,
        // and the argument name otherwise, to follow the prefix each caller adds.
        if (A.EsFecha && !EsFechaOLEValida(v))
          return Fallar(QStringLiteral("%1 no es una fecha válida (%2): una fecha va del %3 al %4")
                            .arg(DesdeVariante ? Miembro : Nombre(), QString::number(v, 'g', 17),
                                 QString::number(kFechaOLEMinima, 'f', 0),
                                 QString::number(kFechaOLEMaxima, 'f', 0)));
        Salida.emplace<double>(v);
        return true;
      }
      case 'b':
        Salida.emplace<bool>(V.toBool());
        return true;
      case 's': {
        QString s = V.toString();
        // A UTF-16 unit never needs more than 3 UTF-8 bytes, so encoding is skipped when even that
        // bound fits. With MaximoTexto 1000, 300 characters pass at once. 400 characters are
        // encoded, and if they are ASCII, 400 bytes pass.
        if (s.size() * 3 > MaximoTexto && s.toUtf8().size() > MaximoTexto)
          return Fallar(QStringLiteral("%1 supera el largo máximo de un texto (%2 bytes)")
                            .arg(DesdeVariante ? Miembro : Nombre())
                            .arg(MaximoTexto));
        Salida.emplace<QString>(std::move(s));
        return true;
      }
      default:
        // Object arguments go through DecodificarObjeto instead.
        return false;  // objects are resolved by the caller
    }
  }
};

// Checks an object value: "/" (null), or an object of this connection that implements the
// argument's interface. Error names what is wrong.
bool DecodificarObjeto(const TBibliotecaAutomatizacion& B, const TArgumentoAutomatizacion& A,
                       const QString& Ruta, const TObjetoAutomatizacionPtr& Objeto, QString& Error) {
  // "/" passes with a null object. Any other path that did not resolve for this connection is
  // refused.
  if (Ruta == QLatin1String("/")) return true;
  if (!Objeto) {
    Error =
        QStringLiteral("%1 no es un objeto de esta conexión: %2").arg(QString::fromLatin1(A.Nombre), Ruta);
    return false;
  }
  // A negative Interfaz means any object is accepted.
  if (A.Interfaz >= 0 && !B.Implementa(*Objeto, A.Interfaz)) {
    Error = QStringLiteral("%1 debe ser un objeto %2")
                .arg(QString::fromLatin1(A.Nombre),
                     QString::fromLatin1(B.Interfaces[static_cast<size_t>(A.Interfaz)].NombreCorto));
    return false;
  }
  return true;
}

}  // namespace

// Returns true only when Invocar returned normally. On false, the error reply has already been
// sent.
bool TServidorAutomatizacion::Ejecutar(TLlamada& L, TOperacionAutomatizacion Operacion,
                                       const std::vector<TValorAutomatizacion>& Entradas,
                                       std::vector<TValorAutomatizacion>& Salidas) {
  // The dialog objects live for the whole of Invocar and the handlers below.
  TDialogosSinVentana sumidero;
  TDialogosEnUso uso(sumidero);
  try {
    FBiblioteca.Invocar(*L.Objeto, L.Interfaz, L.Miembro, Operacion, Entradas, Salidas);
    return true;
  } catch (const EErrorAutomatizacion& e) {
    // This exception carries its own D-Bus error name. The other kinds use the configured
    // ErrorFallo, and the last two are also logged.
    L.Error(e.NombreError(), e.message());
  } catch (const Exception& e) {
    L.Error(FConfig.ErrorFallo, e.message());
  } catch (const std::exception& e) {
    spdlog::error("automation: {} failed: {}", L.NombreMiembro(FBiblioteca).toStdString(), e.what());
    L.Error(FConfig.ErrorFallo, QString::fromUtf8(e.what()));
  } catch (...) {
    // Nothing may leave into the event loop: the client gets the failure and the log names it.
    spdlog::error("automation: {} failed with an unknown exception",
                  L.NombreMiembro(FBiblioteca).toStdString());
    L.Error(FConfig.ErrorFallo, QStringLiteral("Error interno del servidor de automatización"));
  }
  return false;
}

void TServidorAutomatizacion::Metodo(TLlamada& L) {
  if (!Resolver(L, L.Mensaje.interface(), L.Mensaje.member(), TClaseMiembro::Metodo)) return;
  const TMiembroAutomatizacion& def = *L.Def;
  const QString nombre = QString::fromLatin1(def.Nombre);
  // An exact match with FirmaEntrada skips the detailed check. Otherwise the signature is split
  // only to explain the mismatch.
  const QString firma = L.Mensaje.signature();
  if (firma != QLatin1String(def.FirmaEntrada)) {
    const QStringList tipos = TiposCompletos(firma);
    if (tipos.size() != static_cast<qsizetype>(def.Entradas.size())) {
      L.Error(kInvalidArgs, QStringLiteral("%1 espera %2 argumentos (%3) y recibió %4 (firma \"%5\")")
                                .arg(nombre)
                                .arg(def.Entradas.size())
                                .arg(ListaArgumentos(def.Entradas))
                                .arg(tipos.size())
                                .arg(firma));
      return;
    }
    // Example: expected "is" (Valor i, Texto s) and received "ss". The counts agree, but "s"
    // differs from "i", so the reply says argument Valor must be "i (long)".
    for (size_t k = 0; k < def.Entradas.size(); ++k)
      if (tipos[static_cast<qsizetype>(k)] != QString(QLatin1Char(def.Entradas[k].Firma))) {
        L.Error(kInvalidArgs, QStringLiteral("El argumento %1 de %2 debe ser %3; se recibió %4")
                                  .arg(QString::fromLatin1(def.Entradas[k].Nombre), nombre,
                                       NombreTipo(def.Entradas[k]), tipos[static_cast<qsizetype>(k)]));
        return;
      }
  }
  // From here the signature matches, so args has one value per declared input.
  const QVariantList args = L.Mensaje.arguments();
  std::vector<TValorAutomatizacion> entradas(def.Entradas.size());
  for (size_t k = 0; k < def.Entradas.size(); ++k) {
    const TArgumentoAutomatizacion& a = def.Entradas[k];
    const QVariant& v = args[static_cast<qsizetype>(k)];
    QString error;
    // Object paths are resolved in this client's table only.
    if (a.Firma == 'o') {
      const QString ruta = qvariant_cast<QDBusObjectPath>(v).path();
      TObjetoAutomatizacionPtr obj = ruta == QLatin1String("/") ? nullptr : ObjetoEnRuta(L.Cliente, ruta);
      if (!DecodificarObjeto(FBiblioteca, a, ruta, obj, error)) {
        L.Error(kInvalidArgs, QStringLiteral("El argumento ") + error);
        return;
      }
      entradas[k].emplace<TObjetoAutomatizacionPtr>(std::move(obj));
      continue;
    }
    TDecodificador d{a, nombre, FConfig.MaximoBytesTexto};
    if (!d.Valor(v, false, entradas[k])) {
      L.Error(d.NombreError, QStringLiteral("El argumento ") + d.Error);
      return;
    }
  }
  // The limit is checked before the call, so an over-limit call is refused without running.
  size_t objetos = 0;
  for (const auto& s : def.Salidas) objetos += s.Firma == 'o' ? 1 : 0;
  if (!HayLugar(L, objetos)) return;

  std::vector<TValorAutomatizacion> salidas;
  if (!Ejecutar(L, TOperacionAutomatizacion::Llamar, entradas, salidas)) return;
  QVariantList respuesta;
  // Outputs keep their order. Objects are exported to this client; int32_t and int64_t become int
  // and qlonglong so they marshal as 'i' and 'x'.
  for (const auto& s : salidas) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, TObjetoAutomatizacionPtr>)
            respuesta << QVariant::fromValue(QDBusObjectPath(Exportar(L.Cliente, v)));
          else if constexpr (std::is_same_v<T, int32_t>)
            respuesta << QVariant(static_cast<int>(v));
          else if constexpr (std::is_same_v<T, int64_t>)
            respuesta << QVariant(static_cast<qlonglong>(v));
          else
            respuesta << QVariant(v);
        },
        s);
  }
  L.Responder(respuesta);
}

namespace {

// Converts one value the same way Metodo does. Ruta supplies the path of an object, so the export
// happens in the calling client's table.
QVariant ComoVariante(const TValorAutomatizacion& Valor,
                      const std::function<QString(const TObjetoAutomatizacionPtr&)>& Ruta) {
  return std::visit(
      [&](const auto& v) -> QVariant {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, TObjetoAutomatizacionPtr>)
          return QVariant::fromValue(QDBusObjectPath(Ruta(v)));
        else if constexpr (std::is_same_v<T, int32_t>)
          return QVariant(static_cast<int>(v));
        else if constexpr (std::is_same_v<T, int64_t>)
          return QVariant(static_cast<qlonglong>(v));
        else
          return QVariant(v);
      },
      Valor);
}

}  // namespace

// An empty interface name searches all implemented interfaces. Get returns 'v', so the value is
// wrapped in QDBusVariant.
void TServidorAutomatizacion::PropiedadGet(TLlamada& L) {
  if (L.Mensaje.signature() != QLatin1String("ss")) {
    L.Error(
        kInvalidArgs,
        QStringLiteral("Get espera (interfaz s, propiedad s); se recibió \"%1\"").arg(L.Mensaje.signature()));
    return;
  }
  const QVariantList args = L.Mensaje.arguments();
  if (!Resolver(L, args[0].toString(), args[1].toString(), TClaseMiembro::Propiedad)) return;
  // Salidas[0] is the property's type, so a read makes at most one new export.
  if (!HayLugar(L, L.Def->Salidas[0].Firma == 'o' ? 1 : 0)) return;
  std::vector<TValorAutomatizacion> salidas;
  if (!Ejecutar(L, TOperacionAutomatizacion::Leer, {}, salidas)) return;
  L.Responder({QVariant::fromValue(QDBusVariant(ComoVariante(
      salidas.at(0), [&](const TObjetoAutomatizacionPtr& o) { return Exportar(L.Cliente, o); })))});
}

void TServidorAutomatizacion::PropiedadSet(TLlamada& L) {
  if (L.Mensaje.signature() != QLatin1String("ssv")) {
    L.Error(kInvalidArgs, QStringLiteral("Set espera (interfaz s, propiedad s, valor v); se recibió \"%1\"")
                              .arg(L.Mensaje.signature()));
    return;
  }
  const QVariantList args = L.Mensaje.arguments();
  const QString nombre = args[1].toString();
  if (!Resolver(L, args[0].toString(), nombre, TClaseMiembro::Propiedad)) return;
  if (!L.Def->Escribible) {
    L.Error(kPropertyReadOnly, QStringLiteral("La propiedad %1 es de sólo lectura").arg(nombre));
    return;
  }
  const TArgumentoAutomatizacion& a = L.Def->Salidas[0];
  // Set always carries a variant. The inner value is checked by the property's type.
  const QVariant valor = qvariant_cast<QDBusVariant>(args[2]).variant();
  std::vector<TValorAutomatizacion> entradas(1);
  if (a.Firma == 'o') {
    // Only an object path type is accepted for an object property.
    if (valor.userType() != qMetaTypeId<QDBusObjectPath>()) {
      L.Error(kInvalidArgs, QStringLiteral("El valor de %1 debe ser %2; se recibió %3")
                                .arg(nombre, NombreTipo(a), FirmaDeValor(valor)));
      return;
    }
    const QString ruta = qvariant_cast<QDBusObjectPath>(valor).path();
    TObjetoAutomatizacionPtr obj = ruta == QLatin1String("/") ? nullptr : ObjetoEnRuta(L.Cliente, ruta);
    // The copy takes the property's name, so the error text names the property.
    TArgumentoAutomatizacion comoPropiedad = a;
    comoPropiedad.Nombre = L.Def->Nombre;
    QString error;
    if (!DecodificarObjeto(FBiblioteca, comoPropiedad, ruta, obj, error)) {
      L.Error(kInvalidArgs, QStringLiteral("El valor de ") + error);
      return;
    }
    entradas[0].emplace<TObjetoAutomatizacionPtr>(std::move(obj));
  } else {
    TDecodificador d{a, nombre, FConfig.MaximoBytesTexto};
    if (!d.Valor(valor, true, entradas[0])) {
      // Texts that begin with the property name get "El valor de " in front. For example "Fecha no
      // es una fecha válida…" becomes "El valor de Fecha no es…". Texts that already begin with
      // "El valor de" are left as they are.
      L.Error(d.NombreError, d.Error.startsWith(nombre) ? QStringLiteral("El valor de ") + d.Error : d.Error);
      return;
    }
  }
  std::vector<TValorAutomatizacion> salidas;
  if (!Ejecutar(L, TOperacionAutomatizacion::Escribir, entradas, salidas)) return;
  // A successful Set replies with no values.
  L.Responder({});
}

void TServidorAutomatizacion::PropiedadGetAll(TLlamada& L) {
  if (L.Mensaje.signature() != QLatin1String("s")) {
    L.Error(kInvalidArgs,
            QStringLiteral("GetAll espera (interfaz s); se recibió \"%1\"").arg(L.Mensaje.signature()));
    return;
  }
  // The signature is exactly "s" here, so element 0 exists.
  const QString interfaz = L.Mensaje.arguments().at(0).toString();
  const auto& ifs = FBiblioteca.Interfaces;
  // The interfaces whose properties are listed: the one named with its bases, or all of the object's.
  std::vector<int> lista;
  if (interfaz.isEmpty()) {
    for (size_t i = 0; i < ifs.size(); ++i)
      if (FBiblioteca.Implementa(*L.Objeto, static_cast<int>(i))) lista.push_back(static_cast<int>(i));
  } else {
    const int i = FBiblioteca.BuscarInterfaz(interfaz);
    if (i < 0 || !FBiblioteca.Implementa(*L.Objeto, i)) {
      L.Error(kUnknownInterface,
              QStringLiteral("El objeto %1 no tiene la interfaz %2").arg(L.Mensaje.path(), interfaz));
      return;
    }
    // The named interface first, then each base in chain order.
    for (int k = i; k >= 0; k = ifs[static_cast<size_t>(k)].Base) lista.push_back(k);
  }
  // Object-typed properties are counted before any read, so an over-limit GetAll reads nothing.
  size_t objetos = 0;
  for (int i : lista)
    for (const auto& m : ifs[static_cast<size_t>(i)].Miembros)
      if (m.Clase == TClaseMiembro::Propiedad && m.Salidas[0].Firma == 'o') ++objetos;
  if (!HayLugar(L, objetos)) return;

  std::vector<std::pair<QString, TValorAutomatizacion>> valores;
  for (int i : lista) {
    const auto& ms = ifs[static_cast<size_t>(i)].Miembros;
    // Each property is read with L pointed at it. The first failure sends its error and drops the
    // whole reply.
    for (size_t k = 0; k < ms.size(); ++k) {
      if (ms[k].Clase != TClaseMiembro::Propiedad) continue;
      L.Interfaz = i;
      L.Miembro = static_cast<int>(k);
      L.Def = &ms[k];
      std::vector<TValorAutomatizacion> salidas;
      if (!Ejecutar(L, TOperacionAutomatizacion::Leer, {}, salidas)) return;
      valores.emplace_back(QString::fromLatin1(ms[k].Nombre), std::move(salidas.at(0)));
    }
  }
  QVariantMap mapa;
  // Objects are exported only after every read has succeeded, so a failed GetAll exports nothing.
  // A name repeated in a later interface replaces the earlier value in the map.
  for (const auto& [n, v] : valores)
    mapa.insert(n,
                ComoVariante(v, [&](const TObjetoAutomatizacionPtr& o) { return Exportar(L.Cliente, o); }));
  L.Responder({mapa});
}

}  // namespace vorelin
