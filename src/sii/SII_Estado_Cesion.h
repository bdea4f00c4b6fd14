#pragma once
// The SII's registry of credit assignments, asked through its SOAP service wsRPETCConsulta
// (session token required): the state of an assignment upload (getEstEnvio, by track id), of the
// assignment of a document (getEstCesion) and of its assignments that concern a company
// (getEstCesionRelac).
//
// TSII_Estado_Cesion asks one question and keeps the answer's ESTADO and GLOSA. A failure of the
// call itself (transport, SOAP fault, an answer that is not SOAP) passes to the caller; an answer
// that is not a readable state is reported to the user and makes the query false, never a state.
// A state "002" means that the token is no longer active: the caller renews its session and
// asks once more.

#include "core/User.h"
#include "model/Documento.h"
#include "model/Empresa.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace vorelin {

class TSoapCliente;

// The registry service on the SII host of the configured environment.
std::unique_ptr<TSoapCliente> GetwsRPETCConsulta();

class TSII_Estado_Cesion {
 public:
  // Doc: the assigned invoice (its issuer, SII code and folio); Cesionario: the assignee (or null).
  TSII_Estado_Cesion(int64_t TrackID, QString Token, const TDocumento& Doc, const TEmpresa* Cesionario,
                     const TUser& UsuarioConsulta);
  ~TSII_Estado_Cesion();
  TSII_Estado_Cesion(const TSII_Estado_Cesion&) = delete;
  TSII_Estado_Cesion& operator=(const TSII_Estado_Cesion&) = delete;

  // The state of the document's assignment (getEstCesion).
  bool Init();
  // The state of the assignment's upload (getEstEnvio with the track id).
  bool InitEnvio();
  // The state of the document's assignments that concern the assignee (getEstCesionRelac).
  bool InitRelacionada();

  const QString& Estado() const { return FEstado; }
  const QString& Glosa() const { return FGlosa; }
  // The service's last answer as received.
  const QString& RawResponse() const { return FRawResponse; }
  bool TokenInactivo() const { return FEstado == QLatin1String("002"); }

 private:
  bool LeerRespuesta(const QString& Respuesta);

  int64_t FTrackID;
  const TUser& FUser;
  QString FToken;
  const TDocumento& FDoc;
  const TEmpresa* FCesionario;
  std::unique_ptr<TSoapCliente> FServicio;
  QString FEstado;
  QString FGlosa;
  QString FRawResponse;
};

// Runs the upload query (Envio) or the assignment query and shows its result; a state "002"
// raises EVorelinTokenInactivo with the gloss as message. Call failures pass to the caller.
void ConsultarEstadoCesion(const TUser& Usuario, const QString& Token, const TDocumento& Doc,
                           const TEmpresa* Cesionario, int64_t TrackID, bool Envio);

}  // namespace vorelin
