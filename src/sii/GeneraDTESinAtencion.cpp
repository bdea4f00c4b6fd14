/*
 * Issues one DTE in two steps on a copy of the caller's document. Emitir takes a folio, then
 * stamps, signs and stores everything in one database transaction, and starts that transaction
 * again when the server gives it up. Subir then logs in to the SII and uploads the stored
 * envelope. State passes through the fields: Emitir sets FDone, FEnvio and FDTE_Id only after the
 * commit, Subir does nothing until FDone is set, and SubirEnvio leaves the track id and
 * FEnvioFinalizado for Subir to record.
 */
#include "sii/GeneraDTESinAtencion.h"

#include "core/Certificados.h"
#include "core/RUT.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "db/DAODTEXML.h"
#include "db/EventosFactura.h"
#include "model/DocumentoElectronico.h"
#include "model/FactoryDocumento.h"
#include "platform/http/HttpClient.h"
#include "platform/sql/SqlError.h"
#include "sii/CustomXMLSigner.h"
#include "sii/EnvioDTE.h"
#include "sii/ReservaFolio.h"
#include "sii/SII_DTE.h"
#include "sii/SII_DTE_Set.h"
#include "sii/SII_Data.h"
#include "sii/SII_Internos.h"
#include "sii/SII_Session.h"
#include "sii/SII_Timbre.h"

#include <QBuffer>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

// Transport codes of a connection that was open and went away (libcurl's "failure sending",
// "failure receiving", "empty reply" and "transfer closed with data outstanding").
bool EsConexionPerdida(int Codigo) {
  return Codigo == 18 || Codigo == 52 || Codigo == 55 || Codigo == 56;
}

// Flag text for the Remote and Fatal fields of the transport-failure message: true gives "-1",
// false gives "0".
QString Bandera(bool Valor) {
  return Valor ? QStringLiteral("-1") : QStringLiteral("0");
}

bool EsReiniciable(const ESqlError& e) {
  // Deadlock and lock-wait time-out: the server rolled the whole transaction back.
  return e.nativeCode() == 1213 || e.nativeCode() == 1205;
}

// Emitir numbers its attempts from 1 and rethrows once the attempt reaches this count, so
// EmitirUnaVez runs at most three times.
constexpr int kIntentosGuardar = 3;

}  // namespace

QString TextoErrorSubida(const std::exception& E, const TEnvioDTE_Base* Envio) {
  // Exceptions of the project's family give message(); any other std::exception gives what(), read
  // as UTF-8.
  const auto* v = dynamic_cast<const Exception*>(&E);
  const QString mensaje = v ? v->message() : QString::fromUtf8(E.what());
  const auto* http = dynamic_cast<const EHttpError*>(&E);
  const auto* conectando = dynamic_cast<const EVorelinErrorConectandoConServidorSII*>(&E);
  // Order matters: a lost connection is tested before the plain EHttpError branch below, so it
  // gets the short "Conexión perdida" text instead of the long transport text.
  if (http && EsConexionPerdida(http->CurlCode()))
    return QStringLiteral("Conexión perdida (%1): %2").arg(http->CurlCode()).arg(mensaje);
  // When the server-connection error comes with an uploader whose last transport code was a lost
  // connection, the uploader's code and transport message are reported, not the exception's.
  if (conectando && Envio && EsConexionPerdida(Envio->CodigoErrorTransporte()))
    return QStringLiteral("Conexión perdida (%1): %2")
        .arg(Envio->CodigoErrorTransporte())
        .arg(Envio->MensajeErrorTransporte());
  if (dynamic_cast<const EVorelinErrorEnviandoDTE*>(&E))
    return QStringLiteral("DTE no aceptado por el Servicio de Impuestos Internos: ") + mensaje;
  if (conectando)
    return QStringLiteral("El documento electrónico no ha sido recibido por el SII:Error en el Servidor (") +
           QString::number(conectando->Status());
  if (http)
    // A transport failure of this side's client: not reported by the server, and the request
    // was given up.
    return QStringLiteral("Ha ocurrido un error conectando con el servidor: ") + mensaje +
           QStringLiteral(" - Error code: ") + QString::number(http->CurlCode()) + QStringLiteral(" - Remote: ") +
           Bandera(false) + QStringLiteral(" - Fatal: ") + Bandera(true);
  // The reply is read from the uploader; with no uploader the text ends after "Respuesta del
  // Servidor: ".
  if (dynamic_cast<const EVorelinErrorObteniendoIdentificadorEnvio*>(&E))
    return QStringLiteral("No se pudo obtener un identificador de envío de parte del SII. Respuesta del Servidor: ") +
           (Envio ? Envio->RespuestaServidor() : QString());
  if (const auto* s = dynamic_cast<const EVorelinErrorStatus*>(&E))
    return QStringLiteral("Ha ocurrido un error enviando el documento al SII. Código de error: ") +
           QString::number(s->Status());
  return QStringLiteral("Ha ocurrido un error desconocido: ") + mensaje +
         QStringLiteral("Por favor, guarde el documento como borrador e ") + QStringLiteral("inténtelo más tarde.");
}

// FDoc is a new document of the same kind built from Doc. The requested folio and the original id
// are kept apart so that each attempt of EmitirUnaVez can put them back.
TGeneraFacturaElectronicaSinAtencion::TGeneraFacturaElectronicaSinAtencion(TSqlConnection& Conn,
                                                                           const TUser& Usuario,
                                                                           const TDocumento& Doc,
                                                                           const TVorelinSetup* Setup,
                                                                           std::shared_ptr<IPausaSII> Pausa)
    : FConn(Conn),
      FUsuario(Usuario),
      FSetup(Setup),
      FPausa(std::move(Pausa)),
      FDoc(CrearDocumentoDesde(Doc, Doc.TipoDocumentoID(), false)),
      FFolioPedido(Doc.NumeroDeFolio()),
      FIDOriginal(Doc.ID()) {}

TGeneraFacturaElectronicaSinAtencion::~TGeneraFacturaElectronicaSinAtencion() = default;

void TGeneraFacturaElectronicaSinAtencion::Paso(const QString& Texto) {
  if (OnPaso) OnPaso(Texto);
}

int64_t TGeneraFacturaElectronicaSinAtencion::EnviarDTE() {
  const int64_t folio = Emitir();
  // Receipts stop once stored. For other kinds Subir's result is ignored, because an upload
  // failure never makes the issue fail.
  if (FDoc->TipoDocumentoID() != tdBoletaElectronica) Subir();
  return folio;
}

int64_t TGeneraFacturaElectronicaSinAtencion::Emitir() {
  // Once the document is stored, a repeated call returns its folio instead of taking a second one.
  if (FDone) return FDoc->NumeroDeFolio();
  for (int intento = 1;; ++intento) {
    try {
      return EmitirUnaVez();
    } catch (const ESqlError& e) {
      // Any other SQL error, or the third failed attempt, propagates. The rolled-back transaction
      // took no folio, so the next attempt reserves one afresh.
      if (!EsReiniciable(e) || intento >= kIntentosGuardar) throw;
      spdlog::warn("issuing {}: the storing transaction was given up by the server ({}); starting again",
                   U(FDoc->ShortDescription()), e.nativeCode());
      FProximoFolio = -1;
    }
  }
}

int64_t TGeneraFacturaElectronicaSinAtencion::EmitirUnaVez() {
  // Without an explicit setup the process-wide one is used; if neither exists, this raises before
  // any transaction opens.
  const TVorelinSetup* setup = FSetup ? FSetup : GlobalSetup();
  if (!setup) throw Exception(QStringLiteral("No hay configuración activa"));
  // A transaction given up and started again starts from the document as it was given.
  FProximoFolio = -1;
  FDoc->SetNumeroDeFolio(FFolioPedido);
  FDoc->SetID(FIDOriginal);
  const int32_t tipoDTE = FDoc->TipoDTE();
  if (tipoDTE <= 0) throw EVorelinSinFolios(QStringLiteral("Sin Folios"));
  if (!FDoc->Emisor())
    throw EVorelinDocumentoInvalido(QStringLiteral("Documento %1 no tiene emisor").arg(FDoc->ShortDescription()));

  // The folio is taken inside the transaction that stores the document: until the commit it
  // is only locked, and any failure below leaves it free.
  TSqlTransaction tx(FConn);
  Paso(QStringLiteral("Obteniendo información de folios..."));
  // A requested folio above zero asks for that folio; zero or less asks the store for the next
  // free one (FFolioPedido 150 passes 150, 0 passes 0).
  TReservaFolio reserva = ReservarFolio(FConn, FDoc->TipoDocumentoID(), setup->rut().rut(),
                                        FFolioPedido > 0 ? FFolioPedido : 0);
  FProximoFolio = reserva.Folio;
  Paso(QStringLiteral("Folio a utilizar: %1").arg(FProximoFolio));

  // The stamp keeps a pointer to the reserved CAF; reserva is declared earlier, so it is destroyed
  // after timbre.
  TSII_Timbre timbre(reserva.Folios.get());
  if (!timbre.Load(FDoc.get()))
    throw EVorelinTimbreRechazado(
        QStringLiteral("No se pudo asociar el timbre electrónico al documento %1").arg(FDoc->ShortDescription()));

  // The certificate is looked up inside the transaction, so a user without one rolls back the
  // folio reservation too.
  const std::optional<TCertificateAndKey> certificado = FindUserCertificateByRut(FUsuario.rut(), true);
  if (!certificado)
    throw EVorelinCertificadoNoEncontrado(
        QStringLiteral("No hay certificado digital vigente instalado para el usuario %1, RUT %2")
            .arg(FUsuario.Username, FUsuario.rut().AsString()));

  FDoc->Emisor()->SetCodigoActividadEconomica(setup->GetActeco(0));
  FDoc->SetRutVendedor(FUsuario.RutAsInteger());
  // The folio is set before the DTE is built, so that the stamp and the DTE carry the reserved
  // number.
  FDoc->SetNumeroDeFolio(FProximoFolio);

  const TSII_Data datos(FDoc->Emisor(), setup->FechaResolucion, setup->AutorizadoDesde, setup->NumeroResolucion);
  // One timestamp serves as both dates of the DTE, the envelope name and the signing date, so all
  // of them agree.
  const QDateTime ahora = QDateTime::currentDateTime();
  TSII_DTE dte(&datos, FDoc.get(), nullptr, &timbre, ahora, ahora, false);
  TSII_DTE_Set sobre(&datos, QDateTime());
  sobre.Add(&dte);
  TCustomXMLSigner firmante(FUsuario.RutAsInteger(), certificado);
  // The envelope builder builds, stamps and signs the DTE, then the envelope around it.
  QByteArray bytes = sobre.BuildXML(GenerarNombreEnvio(*FDoc, ahora), firmante, ahora.date(), false);
  Paso(QStringLiteral("DTE y sobre de envío firmados"));

  // The signed bytes reach the store as a read-only stream; they move into FEnvio only after the
  // commit.
  QBuffer flujo(&bytes);
  flujo.open(QIODevice::ReadOnly);
  int32_t envioID = -1;
  const int32_t dteID =
      GuardarDocumentoYDTE(FConn, *FDoc, &reserva.Rango, flujo, -1, envioID, false, false, FUsuario.ID);
  // The fields are set only after the commit, so a failed commit or any earlier throw leaves FDone
  // false and lets Emitir start again.
  tx.commit();
  FDTE_Id = dteID;
  FEnvio = std::move(bytes);
  FDone = true;
  spdlog::info("issued {} with folio {} (document {})", U(FDoc->ShortDescription()), FDoc->NumeroDeFolio(),
               FDoc->ID());
  Paso(QStringLiteral("Documento guardado en base de datos"));
  return FDoc->NumeroDeFolio();
}

bool TGeneraFacturaElectronicaSinAtencion::AutenticarSesion() {
  if (!FDoc) return false;
  // The session is created on first use and reused by later calls.
  if (!FSesionSii) FSesionSii = CrearSesionSII(FUsuario, FPausa);
  return FSesionSii->Authenticated();
}

void TGeneraFacturaElectronicaSinAtencion::SubirEnvio(const QByteArray& Envio, QString& Mensaje) {
  Mensaje.clear();
  // Cleared first, so that a failed upload never leaves the accepted flag of an earlier upload
  // standing.
  FEnvioFinalizado = false;
  std::unique_ptr<TEnvioDTE> envio;
  try {
    // Created inside the try so that a failing constructor is caught too; envio is then null, and
    // TextoErrorSubida gets no uploader.
    envio = std::make_unique<TEnvioDTE>(FUsuario, FSetup, FPausa);
    envio->OnProgress = [](TEnvioDTE_Base*, int64_t, int64_t, bool&) {};
    // Built from the issuer's RUT in DTE form, the SII code and the folio; for example, code 33
    // with folio 150 gives envio-<rut>-33-150.xml.
    const QString nombre = QStringLiteral("envio-%1-%2-%3.xml")
                               .arg(FDoc->Emisor() ? FDoc->Emisor()->RutFormatoDTE() : QString())
                               .arg(FDoc->TipoDTE())
                               .arg(FDoc->NumeroDeFolio());
    Paso(QStringLiteral("Enviando DTE al Servicio de Impuestos Internos..."));
    envio->Enviar(Envio, nombre);
    // A nonzero state is a rejection reported without an exception: its text goes to Mensaje, and
    // no track id is kept.
    if (envio->Estado() != 0) {
      Mensaje = envio->Error();
      return;
    }
    FIdentificadorEnvio = envio->IdentificadorEnvio();
    FEnvioFinalizado = true;
    // The copy is written only after acceptance. If writing it fails, only a warning is logged and
    // ResultingFilename stays empty.
    FResultingFilename = GuardarCopiaEnvioDatos(*FDoc, Envio);
    if (FResultingFilename.isEmpty())
      spdlog::warn("the copy of the envelope of {} could not be written to {}", U(FDoc->ShortDescription()),
                   U(CarpetaEnvios()));
    Paso(QStringLiteral("Envío finalizado correctamente."));
  } catch (const Exception& e) {
    Mensaje = TextoErrorSubida(e, envio.get());
  }
}

void TGeneraFacturaElectronicaSinAtencion::RegistrarEvento(int32_t Tipo, const QString& Texto) {
  RegistrarEventoFactura(FConn, FDoc->ID(), static_cast<TTipoEventoFactura>(Tipo), Texto, FUsuario.ID);
}

bool TGeneraFacturaElectronicaSinAtencion::Subir() {
  if (!FDone) return false;
  FMensajeEnvio.clear();
  try {
    QString mensaje;
    Paso(QStringLiteral("Iniciando sesión en el Servicio de Impuestos Internos..."));
    // A false login skips the upload and records a login-failure text; an exception from the login
    // goes to the catch below.
    if (AutenticarSesion()) {
      Paso(QStringLiteral("Sesión iniciada con éxito."));
      SubirEnvio(FEnvio, mensaje);
    } else {
      mensaje = QStringLiteral("Error iniciando sesión en el SII");
    }
    if (FEnvioFinalizado) {
      // A track id that cannot be stored only logs a warning; the upload still counts as accepted.
      if (!GuardarIdentificadorEnvio(FConn, *FDoc, true, FIdentificadorEnvio))
        spdlog::warn("the track id {} of {} has no folio row to be stored on", FIdentificadorEnvio,
                     U(FDoc->ShortDescription()));
      RegistrarEvento(static_cast<int32_t>(TTipoEventoFactura::EnvioDTEAlSII),
                      QStringLiteral("Track Id: %1").arg(FIdentificadorEnvio));
      return true;
    }
    FMensajeEnvio = mensaje;
    spdlog::warn("{} was issued and stored, but its upload failed: {}", U(FDoc->ShortDescription()), U(mensaje));
    RegistrarEvento(static_cast<int32_t>(TTipoEventoFactura::FalloEnvioDTEAlSII),
                    QStringLiteral("Error enviando al SII: %1").arg(mensaje));
  } catch (const Exception& e) {
    FMensajeEnvio = e.message();
    spdlog::error("{} was issued and stored, but sending it failed: {}", U(FDoc->ShortDescription()),
                  U(e.message()));
    // The event needs a stored document id. A failure while recording it is caught separately, so
    // it cannot escape Subir.
    if (FDoc->ID() > 0) {
      try {
        RegistrarEvento(static_cast<int32_t>(TTipoEventoFactura::FalloEnvioDTEAlSII),
                        QStringLiteral("Error enviando DTE: %1").arg(e.message()));
      } catch (const Exception& e2) {
        spdlog::error("the failed upload of {} could not be recorded as an event: {}",
                      U(FDoc->ShortDescription()), U(e2.message()));
      }
    }
  }
  return false;
}

std::unique_ptr<TDocumento> EnviarDTESinAtencion(TSqlConnection& Conn, const TUser& Usuario,
                                                 std::unique_ptr<TDocumento> Doc, int64_t& IdentificadorEnvio,
                                                 QString& Mensaje, QString& Archivo, const TVorelinSetup* Setup,
                                                 std::shared_ptr<IPausaSII> Pausa) {
  if (!EsTipoDTE(Doc->TipoDocumentoID()))
    throw Exception(QStringLiteral("Documento debe ser DTE (recibido: %1)").arg(NombreTipoDocumento(Doc->TipoDocumentoID())));
  TGeneraFacturaElectronicaSinAtencion generador(Conn, Usuario, *Doc, Setup, std::move(Pausa));
  Mensaje = QStringLiteral("Intentando enviar documento");
  try {
    generador.EnviarDTE();
  } catch (const Exception& e) {
    Mensaje = e.message();
    return nullptr;
  }
  // Stored: the document is issued, whatever became of the upload.
  Doc->SetNumeroDeFolio(generador.NewDoc().NumeroDeFolio());
  Doc->SetID(generador.NewDoc().ID());
  IdentificadorEnvio = generador.IdentificadorEnvio();
  Archivo = generador.ResultingFilename();
  Mensaje.clear();
  return Doc;
}

}  // namespace vorelin
