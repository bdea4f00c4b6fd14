/*
 * Implements the per-connection automation object and the bus server that creates it. Each
 * TVorelinCOMObj method empties its out arguments, calls the matching TVorelinCOMObjImpl method,
 * and turns a caught Exception into the message where the method has one. The 32-bit variants
 * reuse the 64-bit bodies. TServidorVorelin wires the server's callbacks to the session: each new
 * client gets its own object, and each client that leaves is reported to the session.
 */
#include "com/VorelinCOM.h"

#include "com/SesionAutomatizacion.h"
#include "core/TextoCOM.h"

namespace vorelin {

// The client's name is the key under which the session records this connection's login, so each
// connection logs in on its own.
TVorelinCOMObj::TVorelinCOMObj(IClienteAutomatizacion& Cliente, TSesionAutomatizacion& Sesion)
    : FCliente(Cliente), FImpl(Sesion, Cliente.Nombre()) {}

void TVorelinCOMObj::ExportarPDF(int32_t TipoDTE, int64_t FolioDTE, const QString& OutputPath, bool Cedible,
                                 QString& Mensaje, int32_t& Output) {
  Mensaje.clear();
  // Output starts at 1 so that both a thrown Exception and an impl returning false report failure;
  // only a true result sets 0.
  Output = 1;
  try {
    if (FImpl.ExportarPDF(TipoDTE, FolioDTE, Mensaje, Cedible, OutputPath)) Output = 0;
  } catch (const Exception& e) {
    Mensaje = e.message();
  }
}

void TVorelinCOMObj::ProcesarCasilla() {
  FImpl.ProcesarCasilla();
}

bool TVorelinCOMObj::IniciarSesion(const QString& Username, const QString& Password,
                                   const QString& ConfigDir) {
  QString descartado;
  bool r = false;
  // The login's message is dropped here; only the boolean reaches the client.
  IniciarSesionEx(Username, Password, ConfigDir, descartado, r);
  return r;
}

void TVorelinCOMObj::FinalizarSesion() {
  FImpl.FinalizarSesion();
}

std::shared_ptr<IVorelinFacturaElectronica> TVorelinCOMObj::NuevaFacturaElectronica() {
  return FImpl.NuevaFacturaElectronica();
}

QString TVorelinCOMObj::EmitirDTE(std::shared_ptr<IVorelinDTE> Factura) {
  QString mensaje;
  // An empty returned text means the document was issued. Both the impl's own messages and a
  // caught Exception come back as text rather than as a call error.
  try {
    FImpl.EmitirDTE(Factura, mensaje);
  } catch (const Exception& e) {
    mensaje = e.message();
  }
  return mensaje;
}

std::shared_ptr<IVorelinFacturaExentaElectronica> TVorelinCOMObj::NuevaFacturaExentaElectronica() {
  return FImpl.NuevaFacturaExentaElectronica();
}
std::shared_ptr<IVorelinGuiaDespachoElectronica> TVorelinCOMObj::NuevaGuiaDespachoElectronica() {
  return FImpl.NuevaGuiaDespachoElectronica();
}
std::shared_ptr<IVorelinNotaCreditoElectronica> TVorelinCOMObj::NuevaNotaCreditoElectronica() {
  return FImpl.NuevaNotaCreditoElectronica();
}

void TVorelinCOMObj::ObtenerDTE(int64_t Folio, int32_t RutEmisor, int32_t TipoDocumento, QString& Mensaje,
                                std::shared_ptr<IVorelinDTE>& Result) {
  Mensaje.clear();
  // Result is emptied before the call, so a throw from the impl leaves it null.
  Result.reset();
  Result = FImpl.ObtenerDTE(Folio, RutEmisor, TipoDocumento, Mensaje);
}

void TVorelinCOMObj::VerificarDTE(int32_t TipoDTE, int64_t Folio, QString& Mensaje,
                                  std::shared_ptr<IVorelinEstadoDTE>& res) {
  Mensaje.clear();
  res.reset();
  res = FImpl.VerificarDTE(TipoDTE, Folio, Mensaje);
}

std::shared_ptr<IVorelinNotaDebitoElectronica> TVorelinCOMObj::NuevaNotaDebitoElectronica() {
  return FImpl.NuevaNotaDebitoElectronica();
}
std::shared_ptr<IVorelinFacturaCompraElectronica> TVorelinCOMObj::NuevaFacturaCompraElectronica() {
  return FImpl.NuevaFacturaCompraElectronica();
}

std::shared_ptr<IVorelinListaDocumentos> TVorelinCOMObj::ObtenerDocumentos(TFechaOLE Desde, TFechaOLE Hasta) {
  return FImpl.ObtenerDocumentos(Desde, Hasta);
}

void TVorelinCOMObj::ExportarXML(int32_t TipoDTE, int64_t FolioDTE, const QString& OutputPath,
                                 QString& Mensaje, int32_t& Output) {
  Mensaje.clear();
  Output = 1;
  try {
    if (FImpl.ExportarXML(TipoDTE, FolioDTE, Mensaje, OutputPath)) Output = 0;
  } catch (const Exception& e) {
    Mensaje = e.message();
  }
}

void TVorelinCOMObj::ObtenerEmisor(int32_t Rut, QString& Mensaje, std::shared_ptr<IVorelinEmpresa>& res) {
  Mensaje.clear();
  res.reset();
  res = FImpl.ObtenerEmisor(Rut, Mensaje);
}

void TVorelinCOMObj::ExportarPDF32(int32_t TipoDTE, int32_t FolioDTE, const QString& OutputPath, bool Cedible,
                                   QString& Mensaje, int32_t& Output) {
  // An int32 folio widens to int64 without loss, so the 32-bit variants behave exactly like the
  // 64-bit ones.
  ExportarPDF(TipoDTE, FolioDTE, OutputPath, Cedible, Mensaje, Output);
}

void TVorelinCOMObj::ObtenerDTE32(int32_t Folio, int32_t RutEmisor, int32_t TipoDocumento, QString& Mensaje,
                                  std::shared_ptr<IVorelinDTE>& Result) {
  ObtenerDTE(Folio, RutEmisor, TipoDocumento, Mensaje, Result);
}

void TVorelinCOMObj::VerificarDTE32(int32_t TipoDTE, int32_t Folio, QString& Mensaje,
                                    std::shared_ptr<IVorelinEstadoDTE>& res) {
  VerificarDTE(TipoDTE, Folio, Mensaje, res);
}

void TVorelinCOMObj::ExportarXML32(int32_t TipoDTE, int32_t FolioDTE, const QString& OutputPath,
                                   QString& Mensaje, int32_t& Output) {
  ExportarXML(TipoDTE, FolioDTE, OutputPath, Mensaje, Output);
}

void TVorelinCOMObj::IniciarSesionEx(const QString& Username, const QString& Password,
                                     const QString& ConfigDir, QString& Msg, bool& RetVal) {
  Msg.clear();
  RetVal = false;
  try {
    // The three texts pass through DecodificarTextoCOM before they reach the session. Msg is
    // filled by the session itself.
    RetVal = FImpl.IniciarSesionEx(DecodificarTextoCOM(Username), DecodificarTextoCOM(Password), Msg,
                                   DecodificarTextoCOM(ConfigDir));
  } catch (const Exception& e) {
    Msg = e.message();
    // A caught Exception ends as false with its text in Msg; exceptions of other types are not
    // caught here.
    RetVal = false;
  }
}

std::shared_ptr<IVorelinBoletaElectronica> TVorelinCOMObj::NuevaBoletaElectronica() {
  return FImpl.NuevaBoletaElectronica();
}

void TVorelinCOMObj::ReenviarDTE(int32_t TipoDTE, int32_t Folio, QString& Mensaje, bool& RetVal) {
  // The 32-bit folio is widened and handled by the 64-bit method.
  ReenviarDTE64(TipoDTE, Folio, Mensaje, RetVal);
}

void TVorelinCOMObj::ReenviarDTE64(int32_t TipoDTE, int64_t Folio, QString& Mensaje, bool& RetVal) {
  Mensaje.clear();
  RetVal = false;
  // RetVal is already false before the call, so a throw from the impl leaves it false.
  RetVal = FImpl.ReenviarDTE(TipoDTE, Folio, Mensaje);
}

void TVorelinCOMObj::Liberar(TObjetoAutomatizacionPtr Objeto) {
  // Releasing an object is handled by the connection's client, not by the session.
  FCliente.Liberar(Objeto);
}

TServidorVorelin::TServidorVorelin(QDBusConnection Conexion, TSesionAutomatizacion& Sesion) {
  TConfiguracionServidorAutomatizacion config;
  config.Servicio = QString::fromLatin1(kServicioVorelin);
  config.RutaPrincipal = QString::fromLatin1(kRutaVorelin);
  config.ErrorFallo = QString::fromLatin1(kErrorFalloVorelin);
  // This lambda is called once per client connection. Sesion is captured by reference, so it must
  // outlive the server and every object made here.
  config.CrearPrincipal = [&Sesion](IClienteAutomatizacion& Cliente) -> TObjetoAutomatizacionPtr {
    return std::make_shared<TVorelinCOMObj>(Cliente, Sesion);
  };
  // Reporting each departure lets the session close itself when its last client goes.
  config.AlSalirCliente = [&Sesion](const QString& Cliente) { Sesion.ClienteSalio(Cliente); };
  FServidor = std::make_unique<TServidorAutomatizacion>(BibliotecaVorelinSrv(), std::move(config),
                                                        std::move(Conexion));
}

}  // namespace vorelin
