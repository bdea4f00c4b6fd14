/*
 * Keeps the process-wide permission state in one heap object: three sets of denied action names
 * and the list of TPermiso built from them. CrearTablasPermisos fills the sets. AplicarPermisos
 * turns each given action into a TPermiso whose verdict is fixed from a role. TienePermisoAccion
 * reads those verdicts, and EjecutarConPermiso gates a callable on it. While the tables do not
 * exist, the accessors return an empty set or null and unlisted actions pass.
 */
#include "app/Permisos.h"

#include "base/Exception.h"
#include "core/User.h"
#include "platform/dialogs/Dialogos.h"

#include <memory>

namespace vorelin {

namespace {

struct TTablas {
  TListaPermisos Lista;
  QSet<QString> Administrador;
  QSet<QString> Contador;
  QSet<QString> Sistema;
};

// Sole owner of the tables; resetting it frees the sets, but the TPermiso objects must be deleted
// first with FreeItems.
std::unique_ptr<TTablas> GTablas;

// A static empty set, so the references the accessors return stay valid when the tables do not
// exist.
const QSet<QString>& Vacia() {
  static const QSet<QString> vacia;
  return vacia;
}

}  // namespace

void TListaPermisos::FreeItems() {
  // std::as_const keeps the shared QHash from detaching while it is walked; clear then leaves no
  // dangling pointers.
  for (TPermiso* p : std::as_const(*this)) delete p;
  clear();
}

void CrearTablasPermisos() {
  // Recreating frees the old permissions, so verdicts computed earlier are lost.
  if (GTablas) LiberarTablasPermisos();
  GTablas = std::make_unique<TTablas>();
  // Denied to every role but "Administrador".
  for (const char* nombre : {"acCederCredito",
                             "acEditarCotizacion",
                             "acEditarFactura",
                             "acEditarGuiaDespacho",
                             "acEditarReporteCompras",
                             "acEditarReporteFacturaElectronica",
                             "acEditarReporteOrdenDeCompra",
                             "acEditarReporteVentas",
                             "acEditarReporteGuiaDespachoElectronica",
                             "acEditarBoletasSimples",
                             "acExportarDocumentosSeleccionados",
                             "acExportarXML",
                             "acGeneraLibroGuias",
                             "acImportarDTE",
                             "acImportarDTEDesdeRespaldoSII",
                             "acImportarDTEEmitido",
                             "acReporteCompras",
                             "acReporteVentas",
                             "acConfigurarImpuestos",
                             "acActualizarVinculosFacturasFolios",
                             "acVerificacionMasivaEnSII"})
    GTablas->Administrador.insert(QString::fromLatin1(nombre));
  // Denied to every role but "Administrador" and "Contador".
  for (const char* nombre :
       {"acReporteCompras", "acReporteVentas", "acReporteFacturasMensual", "acListadoLibros"})
    GTablas->Contador.insert(QString::fromLatin1(nombre));
  // Denied to every role but "Administrador" and "Sistema".
  GTablas->Sistema.insert(QStringLiteral("acGetEmailDTE"));
}

void LiberarTablasPermisos() {
  if (!GTablas) return;
  GTablas->Lista.FreeItems();
  GTablas.reset();
}

const QSet<QString>& TablaAdministrador() {
  return GTablas ? GTablas->Administrador : Vacia();
}
const QSet<QString>& TablaContador() {
  return GTablas ? GTablas->Contador : Vacia();
}
const QSet<QString>& TablaSistema() {
  return GTablas ? GTablas->Sistema : Vacia();
}
TListaPermisos* ListaPermisos() {
  return GTablas ? &GTablas->Lista : nullptr;
}

// The Administrador role is never denied. For any other role an action is denied when the
// Administrador set lists it, or when a set of another role lists it. Example:
// acReporteFacturasMensual is allowed for Contador but denied for Sistema; acGetEmailDTE is
// allowed for Sistema but denied for Contador. An empty role, which is what no user gives, is
// denied everything listed.
bool AccionDenegadaParaRol(const QString& Rol, const QString& Accion) {
  if (Rol == QLatin1String(kRolAdministrador)) return false;
  bool denegada = TablaAdministrador().contains(Accion);
  if (Rol != QLatin1String(kRolContador) && TablaContador().contains(Accion)) denegada = true;
  if (Rol != QLatin1String(kRolSistema) && TablaSistema().contains(Accion)) denegada = true;
  return denegada;
}

void AplicarPermisos(const TUser* Usuario, const QList<TAccionPermiso>& Acciones) {
  // The tables are made on first use when no window created them.
  if (!GTablas) CrearTablasPermisos();
  const QString rol = Usuario ? Usuario->Rol : QString();
  for (const TAccionPermiso& accion : Acciones) {
    // A repeated name raises, but the actions inserted earlier in the same call stay in the list.
    if (GTablas->Lista.contains(accion.Nombre))
      throw Exception(QStringLiteral("Permiso duplicado para la acción %1").arg(accion.Nombre));
    GTablas->Lista.insert(accion.Nombre, new TPermiso(accion.Nombre, accion.Caption,
                                                      AccionDenegadaParaRol(rol, accion.Nombre)));
  }
}

bool TienePermisoAccion(const TUser* Usuario, const QString& Accion) {
  // No user is refused before the list is consulted.
  if (!Usuario) return false;
  const TListaPermisos* lista = ListaPermisos();
  if (lista) {
    auto it = lista->constFind(Accion);
    if (it != lista->constEnd()) return it.value()->TienePermiso(Usuario);
  }
  // An action that is not listed, or no list at all, is allowed.
  return true;
}

void MostrarOperacionNoPermitida() {
  MostrarMensaje(
      QStringLiteral("Su usuario no cuenta con los privilegios necesarios para realizar esta operación"),
      QStringLiteral("Operación no permitida"), 0,
      QStringLiteral("Un administrador puede cambiar privilegios en Permisos del Sistema"));
}

// The check happens first; Hacer runs only after it passes, and its exceptions pass through.
bool EjecutarConPermiso(const TUser* Usuario, const QString& Accion, const std::function<void()>& Hacer) {
  if (!TienePermisoAccion(Usuario, Accion)) {
    MostrarOperacionNoPermitida();
    return false;
  }
  Hacer();
  return true;
}

}  // namespace vorelin
