#pragma once
// The SII's answers about what it did with an upload: the state of one document (QueryEstDte)
// and the state of one upload (QueryEstUp), both SOAP services that take the session token.
//
// A query either succeeds and replaces every field of the answer, or fails and leaves them all
// as they were (Error() then says why): a failed query never passes for an empty or partial
// state, so nothing stored with a document is overwritten by it. A state "002" means that the
// token is no longer active: the caller renews its session and asks once more.

#include "core/RUT.h"
#include "core/User.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorelin {

class TSoapCliente;

// Clients of the two services on the SII host of the configured environment.
std::unique_ptr<TSoapCliente> GetQueryEstDte();
std::unique_ptr<TSoapCliente> GetQueryEstUp();
// RPC namespace of the SII's status and registry services.
inline constexpr const char* kNamespaceServiciosSII = "http://DefaultNamespace";

class TSII_Estado_DTE {
 public:
  TSII_Estado_DTE(QString Token, const TUser& UsuarioConsulta);
  ~TSII_Estado_DTE();
  TSII_Estado_DTE(const TSII_Estado_DTE&) = delete;
  TSII_Estado_DTE& operator=(const TSII_Estado_DTE&) = delete;

  // State of one DTE of issuer rutEmpresa for receiver rutCliente. True when the answer was
  // read whole (ESTADO, GLOSA_ESTADO, an integer ERR_CODE, GLOSA_ERR on one line, NUM_ATENCION).
  bool getEstado(const TRUT& rutEmpresa, const TRUT& rutCliente, int64_t TipoDTE, int64_t NumeroDeFolio,
                 const QDate& Fecha, int64_t Total);
  // State of one upload of the company (ESTADO, GLOSA, an integer ERR_CODE, NUM_ATENCION).
  bool getEstadoEnvio(const TRUT& rutEmpresa, int64_t IdentificadorEnvio);

  // The last query succeeded.
  bool Consultado() const { return FConsultado; }
  // The SII said the token is no longer active.
  bool TokenInactivo() const { return FConsultado && FEstado == QLatin1String("002"); }
  // Why the last query failed; empty after a successful one.
  const QString& Error() const { return FError; }
  // The service's last answer as received (also after a failed reading of it).
  const QString& RawResponse() const { return FRawResponse; }
  int32_t ErrCode() const { return FErrCode; }
  const QString& NumAtencion() const { return FNumAtencion; }
  const QString& GlosaErr() const { return FGlosaErr; }
  const QString& GlosaEstado() const { return FGlosaEstado; }
  const QString& Estado() const { return FEstado; }

 private:
  bool Consultar(const std::function<void()>& Consulta);

  QString FError;
  QString FRawResponse;
  QString FToken;
  std::unique_ptr<TSoapCliente> FService;
  std::unique_ptr<TSoapCliente> FServiceUpload;
  TUser FUser;
  bool FConsultado = false;
  int32_t FErrCode = 0;
  QString FNumAtencion;
  QString FGlosaErr;
  QString FGlosaEstado;
  QString FEstado;
};

// One-call forms; the object is returned whether the query succeeded or not (Consultado()).
std::unique_ptr<TSII_Estado_DTE> ConsultarEstadoDTE(int32_t RutEmisor, int32_t RutReceptor,
                                                    const QString& Token, int64_t TipoDTE, int64_t Folio,
                                                    const QDate& Fecha, int64_t Total,
                                                    const TUser& UsuarioConsulta);
std::unique_ptr<TSII_Estado_DTE> ConsultarEstadoEnvio(int32_t RutEmpresa, const QString& Token,
                                                      const TUser& UsuarioConsulta,
                                                      int64_t IdentificadorEnvio);

}  // namespace vorelin
