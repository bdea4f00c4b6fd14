#include "com/VorelinCOMImpl.h"

#include "com/SesionAutomatizacion.h"
#include "com/VorelinDocumentos.h"

namespace vorelin {

namespace {

const QString kSinSesion = QStringLiteral("No se ha iniciado sesión");

template <class T>
std::shared_ptr<T> Nuevo() {
  return std::make_shared<T>();
}

}  // namespace

QString TextoNoDisponible() {
  return QStringLiteral("Operación no disponible en esta versión");
}

TVorelinCOMObjImpl::TVorelinCOMObjImpl(TSesionAutomatizacion& Sesion, QString Cliente)
    : FSesion(Sesion), FCliente(std::move(Cliente)) {}

TUser* TVorelinCOMObjImpl::UsuarioActual() const {
  return FSesion.UsuarioDe(FCliente);
}

bool TVorelinCOMObjImpl::IniciarSesionEx(const QString& Username, const QString& Password, QString& Mensaje,
                                         const QString& ConfigDir) {
  return FSesion.IniciarSesionEx(FCliente, Username, Password, Mensaje, ConfigDir);
}

bool TVorelinCOMObjImpl::IniciarSesion(const QString& Username, const QString& Password,
                                       const QString& ConfigDir) {
  QString descartado;
  return IniciarSesionEx(Username, Password, descartado, ConfigDir);
}

void TVorelinCOMObjImpl::FinalizarSesion() {
  FSesion.Finalizar();
}

std::shared_ptr<IVorelinFacturaElectronica> TVorelinCOMObjImpl::NuevaFacturaElectronica() {
  return Nuevo<TVorelinFacturaElectronica>();
}
std::shared_ptr<IVorelinFacturaExentaElectronica> TVorelinCOMObjImpl::NuevaFacturaExentaElectronica() {
  return Nuevo<TVorelinFacturaExentaElectronica>();
}
std::shared_ptr<IVorelinGuiaDespachoElectronica> TVorelinCOMObjImpl::NuevaGuiaDespachoElectronica() {
  return Nuevo<TVorelinGuiaDespachoElectronica>();
}
std::shared_ptr<IVorelinNotaCreditoElectronica> TVorelinCOMObjImpl::NuevaNotaCreditoElectronica() {
  return Nuevo<TVorelinNotaCreditoElectronica>();
}
std::shared_ptr<IVorelinNotaDebitoElectronica> TVorelinCOMObjImpl::NuevaNotaDebitoElectronica() {
  return Nuevo<TVorelinNotaDebitoElectronica>();
}
std::shared_ptr<IVorelinFacturaCompraElectronica> TVorelinCOMObjImpl::NuevaFacturaCompraElectronica() {
  return Nuevo<TVorelinFacturaCompraElectronica>();
}
std::shared_ptr<IVorelinBoletaElectronica> TVorelinCOMObjImpl::NuevaBoletaElectronica() {
  return Nuevo<TVorelinBoletaElectronica>();
}

// --- Not in this version ----------------------------------------------------------------------

void TVorelinCOMObjImpl::EmitirDTE(const std::shared_ptr<IVorelinDTE>&, QString& Mensaje) {
  FUltimoPaso.clear();
  Mensaje.clear();
  if (!UsuarioActual()) {
    Mensaje = QStringLiteral("No hay usuario actual");
    return;
  }
  Mensaje = TextoNoDisponible();
}

bool TVorelinCOMObjImpl::ExportarPDF(int32_t, int64_t, QString& Mensaje, bool, const QString&) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return false;
}

bool TVorelinCOMObjImpl::ExportarXML(int32_t, int64_t, QString& Mensaje, const QString&) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return false;
}

std::shared_ptr<IVorelinDTE> TVorelinCOMObjImpl::ObtenerDTE(int64_t, int32_t, int32_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return nullptr;
}

std::shared_ptr<IVorelinEmpresa> TVorelinCOMObjImpl::ObtenerEmisor(int32_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return nullptr;
}

std::shared_ptr<IVorelinListaDocumentos> TVorelinCOMObjImpl::ObtenerDocumentos(TFechaOLE, TFechaOLE) {
  if (!UsuarioActual()) throw EVorelinSinSesion(kSinSesion);
  throw EErrorAutomatizacion(QString::fromLatin1(kErrorNoDisponible), TextoNoDisponible());
}

std::shared_ptr<IVorelinEstadoDTE> TVorelinCOMObjImpl::VerificarDTE(int32_t, int64_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return nullptr;
}

bool TVorelinCOMObjImpl::ReenviarDTE(int32_t, int64_t, QString& Mensaje) {
  Mensaje = UsuarioActual() ? TextoNoDisponible() : kSinSesion;
  return false;
}

void TVorelinCOMObjImpl::ProcesarCasilla() {
  if (!UsuarioActual()) throw EVorelinSinSesion(kSinSesion);
  throw EErrorAutomatizacion(QString::fromLatin1(kErrorNoDisponible), TextoNoDisponible());
}

}  // namespace vorelin
