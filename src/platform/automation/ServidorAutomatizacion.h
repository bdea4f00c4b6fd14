#pragma once
// The automation server on a D-Bus connection: one QDBusVirtualObject under the main path that
// serves every call from the library's table.
//
// - The main path answers with the client's own main object (created on its first call); every
//   object a call hands out is exported under <main path>/o/<n>, n never reused, and belongs to
//   the connection it was handed to. The same object keeps its path for that connection until
//   the client gives it back (Liberar) or leaves; another connection never reaches it.
// - Only connections of the server's own uid are served (looked up once per unique name);
//   every call of any other gets org.freedesktop.DBus.Error.AccessDenied (Peer.Ping, which the
//   D-Bus library answers on its own, aside).
// - Calls run one at a time, in arrival order, on the thread of this object (the main thread);
//   nothing here runs a nested event loop, and the dialogs of a call go to the sink.
// - Arguments are checked against the table before any member runs (signature, object paths,
//   dates, text length, the object limit); a refused call changes nothing.
// - Introspect of the main path is the library file byte for byte; of an object, the interfaces
//   it implements.

#include "platform/automation/Automatizacion.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QDBusMessage;

namespace vorelin {

// The connection a main object serves.
class IClienteAutomatizacion {
 public:
  virtual ~IClienteAutomatizacion() = default;
  // The unique bus name of the connection.
  virtual const QString& Nombre() const = 0;
  // Gives up the connection's hold on an object it was handed: its path answers no more. Raises
  // EErrorAutomatizacion (InvalidArgs) for the main object or an object it does not hold.
  virtual void Liberar(const TObjetoAutomatizacionPtr& Objeto) = 0;
};

struct TConfiguracionServidorAutomatizacion {
  QString Servicio;                    // the well-known name
  QString RutaPrincipal;               // the main object's path
  QString ErrorFallo;                  // the D-Bus error of a member's failure
  size_t MaximoObjetos = 100000;       // exported objects per connection
  qsizetype MaximoBytesTexto = 65536;  // UTF-8 bytes of one text argument
  uint UidPermitido;                   // the server's own uid unless set otherwise
  // The main object of a connection, on its first call to the main path.
  std::function<TObjetoAutomatizacionPtr(IClienteAutomatizacion&)> CrearPrincipal;
  // After a connection left and its objects were freed.
  std::function<void(const QString& Cliente)> AlSalirCliente;

  TConfiguracionServidorAutomatizacion();
};

class TServidorAutomatizacion : public QDBusVirtualObject {
 public:
  TServidorAutomatizacion(const TBibliotecaAutomatizacion& Biblioteca,
                          TConfiguracionServidorAutomatizacion Config, QDBusConnection Conexion);
  ~TServidorAutomatizacion() override;

  // Registers the object tree, then asks for the name (not queued, not replacing). False, with
  // nothing left registered, when either is refused.
  [[nodiscard]] bool Publicar();
  // Gives up the name and the object tree. A blocking call to the bus: every reply sent before
  // has left when it returns.
  void Retirar();
  bool Publicado() const { return FPublicado; }

  // Objects exported to a connection (0 for an unknown one); connections served.
  size_t NumeroObjetos(const QString& Cliente) const;
  size_t NumeroClientes() const { return FClientes.size(); }

  QString introspect(const QString& Ruta) const override;
  bool handleMessage(const QDBusMessage& Mensaje, const QDBusConnection& Conexion) override;

 private:
  struct TCliente;
  struct TLlamada;

  TCliente* ClienteDe(const QDBusMessage& Mensaje, const QDBusConnection& Conexion);
  void QuitarCliente(const QString& Nombre);
  TObjetoAutomatizacionPtr ObjetoEnRuta(TCliente& Cliente, const QString& Ruta);
  QString Exportar(TCliente& Cliente, const TObjetoAutomatizacionPtr& Objeto);
  QString IntrospeccionDe(const IObjetoAutomatizacion& Objeto) const;

  void Metodo(TLlamada& L);
  void PropiedadGet(TLlamada& L);
  void PropiedadSet(TLlamada& L);
  void PropiedadGetAll(TLlamada& L);
  bool Resolver(TLlamada& L, const QString& Interfaz, const QString& Nombre, TClaseMiembro Clase);
  bool Ejecutar(TLlamada& L, TOperacionAutomatizacion Operacion,
                const std::vector<TValorAutomatizacion>& Entradas,
                std::vector<TValorAutomatizacion>& Salidas);
  bool HayLugar(TLlamada& L, size_t Nuevos);

  const TBibliotecaAutomatizacion& FBiblioteca;
  TConfiguracionServidorAutomatizacion FConfig;
  QDBusConnection FConexion;
  QDBusServiceWatcher FVigilante;
  std::map<QString, std::unique_ptr<TCliente>> FClientes;
  uint64_t FUltimoObjeto = 0;
  bool FPublicado = false;
};

}  // namespace vorelin
