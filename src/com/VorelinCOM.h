#pragma once
// The main automation object, one per client connection, and the server that publishes it on
// the session bus as cl.tarquelle.VorelinSrv at /cl/tarquelle/VorelinSrv.
//
// TVorelinCOMObj turns each method of IVorelinCOMObj into a call of its TVorelinCOMObjImpl with
// that method's conventions: out arguments emptied first; a failure of the program's family
// goes into the message where the method has one (ExportarPDF/XML keep Output 1, EmitirDTE
// succeeds, IniciarSesionEx answers false); the 32-bit variants widen the folio and call the
// 64-bit ones; every other failure becomes the D-Bus error of the call.

#include "com/VorelinCOMImpl.h"
#include "com/VorelinSrv.h"
#include "platform/automation/ServidorAutomatizacion.h"

#include <QDBusConnection>

#include <memory>

namespace vorelin {

class TSesionAutomatizacion;

inline constexpr const char* kServicioVorelin = "cl.tarquelle.VorelinSrv";
inline constexpr const char* kRutaVorelin = "/cl/tarquelle/VorelinSrv";
inline constexpr const char* kErrorFalloVorelin = "cl.tarquelle.VorelinSrv.Error.Fallo";

class TVorelinCOMObj final : public virtual IVorelinCOMObj {
 public:
  TVorelinCOMObj(IClienteAutomatizacion& Cliente, TSesionAutomatizacion& Sesion);

  void ExportarPDF(int32_t TipoDTE, int64_t FolioDTE, const QString& OutputPath, bool Cedible,
                   QString& Mensaje, int32_t& Output) override;
  void ProcesarCasilla() override;
  bool IniciarSesion(const QString& Username, const QString& Password, const QString& ConfigDir) override;
  void FinalizarSesion() override;
  std::shared_ptr<IVorelinFacturaElectronica> NuevaFacturaElectronica() override;
  QString EmitirDTE(std::shared_ptr<IVorelinDTE> Factura) override;
  std::shared_ptr<IVorelinFacturaExentaElectronica> NuevaFacturaExentaElectronica() override;
  std::shared_ptr<IVorelinGuiaDespachoElectronica> NuevaGuiaDespachoElectronica() override;
  std::shared_ptr<IVorelinNotaCreditoElectronica> NuevaNotaCreditoElectronica() override;
  void ObtenerDTE(int64_t Folio, int32_t RutEmisor, int32_t TipoDocumento, QString& Mensaje,
                  std::shared_ptr<IVorelinDTE>& Result) override;
  void VerificarDTE(int32_t TipoDTE, int64_t Folio, QString& Mensaje,
                    std::shared_ptr<IVorelinEstadoDTE>& res) override;
  std::shared_ptr<IVorelinNotaDebitoElectronica> NuevaNotaDebitoElectronica() override;
  std::shared_ptr<IVorelinFacturaCompraElectronica> NuevaFacturaCompraElectronica() override;
  std::shared_ptr<IVorelinListaDocumentos> ObtenerDocumentos(TFechaOLE Desde, TFechaOLE Hasta) override;
  void ExportarXML(int32_t TipoDTE, int64_t FolioDTE, const QString& OutputPath, QString& Mensaje,
                   int32_t& Output) override;
  void ObtenerEmisor(int32_t Rut, QString& Mensaje, std::shared_ptr<IVorelinEmpresa>& res) override;
  void ExportarPDF32(int32_t TipoDTE, int32_t FolioDTE, const QString& OutputPath, bool Cedible,
                     QString& Mensaje, int32_t& Output) override;
  void ObtenerDTE32(int32_t Folio, int32_t RutEmisor, int32_t TipoDocumento, QString& Mensaje,
                    std::shared_ptr<IVorelinDTE>& Result) override;
  void VerificarDTE32(int32_t TipoDTE, int32_t Folio, QString& Mensaje,
                      std::shared_ptr<IVorelinEstadoDTE>& res) override;
  void ExportarXML32(int32_t TipoDTE, int32_t FolioDTE, const QString& OutputPath, QString& Mensaje,
                     int32_t& Output) override;
  void IniciarSesionEx(const QString& Username, const QString& Password, const QString& ConfigDir,
                       QString& Msg, bool& RetVal) override;
  std::shared_ptr<IVorelinBoletaElectronica> NuevaBoletaElectronica() override;
  void ReenviarDTE(int32_t TipoDTE, int32_t Folio, QString& Mensaje, bool& RetVal) override;
  void ReenviarDTE64(int32_t TipoDTE, int64_t Folio, QString& Mensaje, bool& RetVal) override;
  void Liberar(TObjetoAutomatizacionPtr Objeto) override;

  TVorelinCOMObjImpl& Impl() { return FImpl; }

 private:
  IClienteAutomatizacion& FCliente;
  TVorelinCOMObjImpl FImpl;
};

// The automation server of this process on a bus connection: the library, one TVorelinCOMObj
// per client, and the session told of every client that leaves.
class TServidorVorelin {
 public:
  TServidorVorelin(QDBusConnection Conexion, TSesionAutomatizacion& Sesion);
  // Takes the name; false when another process holds it.
  [[nodiscard]] bool Publicar() { return FServidor->Publicar(); }
  void Retirar() { FServidor->Retirar(); }
  TServidorAutomatizacion& Servidor() { return *FServidor; }

 private:
  std::unique_ptr<TServidorAutomatizacion> FServidor;
};

}  // namespace vorelin
