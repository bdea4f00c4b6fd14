#include "sii/ReenvioDTE.h"

#include "base/ArchivoPrivado.h"

#include "core/Certificados.h"
#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "db/DAODTEXML.h"
#include "db/DAOFacturaCiclo.h"
#include "db/DocumentoFactory.h"
#include "model/DocumentoElectronico.h"
#include "model/Empresa.h"
#include "platform/dialogs/Dialogos.h"
#include "sii/CustomXMLSigner.h"
#include "sii/PresentadorCesion.h"
#include "sii/SII_Data.h"
#include "sii/SII_Estado_DTE.h"
#include "sii/SII_DTE_Set.h"

#include <QDir>

#include <spdlog/spdlog.h>

#include <cstdlib>

namespace vorelin {

namespace {

// The signed envelope of the one stored DTE, as written: the DTE's bytes as they were signed.
QByteArray ArmarSobre(const TSII_Data& Datos, const QDateTime& Momento, const QString& NombreEnvio,
                      TCustomXMLSigner& Firmante, const TDocumento& Documento, xmlDoc* DTE) {
  TSII_DTE_Set sobre(&Datos, Momento);
  return sobre.BuildForSingleDocXML(NombreEnvio, Firmante, Documento, DTE, QString::fromLatin1(kRutReceptorSII));
}

// Copies the accepted envelope into "Envíos" under its own name, replacing a file of that name.
// The copy is a convenience for the user (the envelope's DTE is stored with the document): a
// failure is logged and changes nothing else.
void CopiarAEnvios(const TEnvioReenvio& Envio) {
  const QString carpeta = CarpetaEnvios();
  if (!QDir().mkpath(carpeta)) {
    spdlog::warn("No se pudo crear la carpeta {}", carpeta.toStdString());
    return;
  }
  // Written whole, 0600, never through a link, as every copy in "Envíos".
  QString error;
  if (!EscribirArchivoPrivado(carpeta + QLatin1Char('/') + Envio.Archivo, Envio.Xml, error))
    spdlog::warn("No se pudo guardar la copia del envío {}: {}", Envio.Archivo.toStdString(), error.toStdString());
}

}  // namespace

bool CrearEnvioParaReenvio(TSqlConnection& Conn, const TDocumento& Documento, const TUser& Usuario,
                           const TVorelinSetup& Setup, QString& Error, TEnvioReenvio& Envio,
                           const QDateTime& Momento) {
  Error.clear();
  Envio = {};
  QByteArray almacenado;
  if (Documento.ID() <= 0 || !ExtraerXMLDTE(Conn, Documento.ID(), almacenado)) {
    Error = QStringLiteral("No se pudo extraer XML desde base de datos");
    return false;
  }
  QString motivo;
  TXmlDocPtr dte = LoadXMLFromBytes(almacenado, &motivo);
  if (!dte || !xmlDocGetRootElement(dte.get())) {
    spdlog::warn("El DTE guardado del documento {} no se lee como XML: {}", Documento.ID(), motivo.toStdString());
    Error = QStringLiteral("Error abriendo archivo XML");
    return false;
  }
  if (!Documento.Emisor()) throw EVorelinDocumentoInvalido(QStringLiteral("El documento no tiene emisor"));
  const TSII_Data datos(Documento.Emisor(), Setup.FechaResolucion, Setup.AutorizadoDesde, Setup.NumeroResolucion);
  TCustomXMLSigner firmante(Usuario.RutAsInteger(), FindUserCertificateByRut(Usuario.rut(), true));
  const QDateTime momento = Momento.isValid() ? Momento : QDateTime::currentDateTime();
  const QString nombre = GenerarNombreEnvio(Documento, momento);
  Envio.Xml = ArmarSobre(datos, momento, nombre, firmante, Documento, dte.get());
  Envio.Archivo = nombre + QStringLiteral(".xml");
  return true;
}

TReenviarDTE::TReenviarDTE(TSqlConnection& Conn, TDocumento& Documento, const TUser& Usuario,
                           const TVorelinSetup& Setup, std::shared_ptr<IPausaSII> Pausa, const QDateTime& Momento)
    : FConn(Conn), FDocumento(Documento), FUsuario(Usuario), FSetup(Setup), FPausa(std::move(Pausa)) {
  QString error;
  if (!CrearEnvioParaReenvio(Conn, Documento, Usuario, Setup, error, FEnvio, Momento)) throw Exception(error);
}

TReenviarDTE::~TReenviarDTE() = default;

bool TReenviarDTE::Enviar() {
  FErrorMsg.clear();
  try {
    TEnvioDTE envio(FUsuario, &FSetup, FPausa);
    envio.OnProgress = OnClientProgress;
    try {
      envio.Enviar(FEnvio.Xml, FEnvio.Archivo);
    } catch (const EVorelinErrorObteniendoIdentificadorEnvio& e) {
      // Accepted without a usable track id: the envelope is at the SII and must not be sent again.
      CopiarAEnvios(FEnvio);
      FErrorMsg = QStringLiteral(
                      "<b>Documento enviado</b><br><br>El SII recibió el documento, pero no informó un "
                      "identificador de envío:<br><br>") +
                  EscaparHtml(e.message());
      return true;
    }
    if (envio.Estado() != 0) {
      FErrorMsg = envio.Error();
      return false;
    }
    const int64_t trackId = envio.IdentificadorEnvio();
    spdlog::info("Documento {} reenviado al SII con identificador de envío {}", FDocumento.ID(), trackId);
    if (TDocumentoElectronico* dte = FDocumento.RefDTE()) dte->SetIdentificadorEnvio(trackId);
    CopiarAEnvios(FEnvio);
    // The SII has the document: a failure to record the track id must not read as a failed upload.
    QString problema;
    try {
      if (!GuardarIdentificadorEnvio(FConn, FDocumento, true, trackId))
        problema = QStringLiteral("el documento no tiene un folio electrónico guardado");
    } catch (const Exception& e) {
      problema = e.message();
    }
    if (!problema.isEmpty()) {
      spdlog::error("No se pudo guardar el identificador de envío {} del documento {}: {}", trackId,
                    FDocumento.ID(), problema.toStdString());
      FErrorMsg = QStringLiteral(
                      "<b>Documento enviado con éxito</b><br><br>El SII recibió el documento con el "
                      "identificador de envío %1, pero no se pudo guardar en la base de datos:<br><br>")
                      .arg(trackId) +
                  EscaparHtml(problema);
      return true;
    }
    FErrorMsg = QStringLiteral("Documento enviado con éxito");
    return true;
  } catch (const std::exception& e) {
    FErrorMsg = DescribirErrorEnvio(e, TFormaReporteEnvio::HTML);
    return false;
  }
}

// --- Verification ---------------------------------------------------------------------------------

namespace {

bool ErrCodeSinRevision(int32_t ErrCode) {
  return ErrCode == 0 || (ErrCode >= 10 && ErrCode <= 15);
}

// Whole days between the document's date (its midnight) and Ahora, as a count of full days.
int64_t DiasDesde(const QDate& Fecha, const QDateTime& Ahora) {
  const qint64 segundos = QDateTime(Fecha, QTime(0, 0)).secsTo(Ahora);
  return std::llabs(segundos) / 86400;
}

QString NotaLibro(const char* Libro, const TDescripcionLibro* Descripcion) {
  if (!Descripcion || Descripcion->ID <= 0) return {};
  return QStringLiteral("\\nEl documento está registrado en el libro de %1 de %2 y este deberá ser rectificado")
      .arg(QLatin1String(Libro), Capitalizar(FormatoMesAnio(Descripcion->Fecha)));
}

// The failure path of a query: raised in silent mode, shown otherwise.
void FallaConsulta(const QString& Motivo, bool Silencioso) {
  spdlog::warn("Consulta de estado al SII fallida: {}", Motivo.toStdString());
  if (Silencioso) throw EVorelinErrorConsultaSII(Motivo);
  MostrarMensaje(QStringLiteral("Ha ocurrido un error al procesar la respuesta de un webservice del SII. Por "
                                "favor intente más tarde; si el problema persiste, comuníquese con Tarquelle "
                                "Rarozorizov."),
                 QStringLiteral("Error al procesar respuesta del SII"), 1, {},
                 QStringLiteral("Descripción del error: \r\n\r\n") + Motivo);
}

void Reenviar(const TOpcionesVerificarDocumento& Opciones, TDocumento& Documento) {
  if (!Opciones.Reenviar)
    throw EVorelinServicioNoDisponible(
        QStringLiteral("El reenvío de documentos no está disponible en esta versión de Vorelin"));
  Opciones.Reenviar(Documento);
}

}  // namespace

void VerificarDocumento(TSqlConnection& Conn, TDocumento& Documento, const QString& Token, const TUser& Usuario,
                        int32_t RutEmpresa, bool Silencioso, QString& Mensaje,
                        const TOpcionesVerificarDocumento& Opciones) {
  Mensaje.clear();
  if (!Documento.Emisor() || !Documento.Cliente())
    throw EVorelinDocumentoInvalido(QStringLiteral("El documento no tiene emisor o receptor"));
  const std::unique_ptr<TSII_Estado_DTE> estado =
      ConsultarEstadoDTE(Documento.Emisor()->Rut(), Documento.Cliente()->Rut(), Token, Documento.TipoDTE(),
                         Documento.NumeroDeFolio(), Documento.Fecha(), Documento.Total(), Usuario);
  if (!estado->Consultado()) {
    // Nothing is stored over the state the document already has.
    FallaConsulta(estado->Error(), Silencioso);
    return;
  }
  if (estado->TokenInactivo()) throw EVorelinTokenInactivo(estado->GlosaEstado());

  QString texto;
  ActualizarEstadoDTE(Conn, Documento, estado->Estado(), estado->GlosaEstado(), estado->ErrCode(),
                      estado->GlosaErr(), texto);
  Mensaje = texto;

  QString titulo = estado->GlosaEstado();
  QString contenido = estado->GlosaErr();
  QString detalles = estado->RawResponse();

  if (!ErrCodeSinRevision(estado->ErrCode()) && Documento.Emisor()->Rut() == RutEmpresa && !Silencioso) {
    const TDocumentoElectronico* dte = Documento.RefDTE();
    const int64_t trackId = dte ? dte->IdentificadorEnvio() : 0;
    const QString estadoEscapado = EscaparHtml(estado->Estado());
    if (trackId > 0) {
      const std::unique_ptr<TSII_Estado_DTE> envio = ConsultarEstadoEnvio(RutEmpresa, Token, Usuario, trackId);
      if (!envio->Consultado()) {
        FallaConsulta(envio->Error(), Silencioso);
        return;
      }
      if (envio->TokenInactivo()) throw EVorelinTokenInactivo(envio->GlosaEstado());
      titulo = envio->GlosaEstado();
      detalles = envio->RawResponse();
      if (envio->Estado() == QLatin1String("EPR"))
        contenido = QStringLiteral("El envío fue procesado");
      else if (envio->Estado() == QLatin1String("-11"))
        contenido = QStringLiteral("El envío fue recibido y está en proceso");
    } else {
      const QDateTime ahora = Opciones.Ahora ? Opciones.Ahora() : QDateTime::currentDateTime();
      const int64_t dias = DiasDesde(Documento.Fecha(), ahora);
      if (dias < 1) {
        const int r = Preguntar(
            QStringLiteral("Reenviar documento"),
            QStringLiteral("El documento no pudo ser verificado (estado: %1) y no hay registro de un envío al "
                           "SII. ¿Desea enviar el documento nuevamente?")
                .arg(estadoEscapado),
            QStringLiteral("Volver a enviar al SII\\nRecomendado\nNo enviar"));
        if (r == kPrimeraOpcionDialogo) {
          Reenviar(Opciones, Documento);
          return;
        }
      } else {
        const QString edad = dias == 1 ? QStringLiteral("un día") : QStringLiteral("%1 días").arg(dias);
        const QString notas =
            NotaLibro("COMPRAS", Documento.LibroCompras()) + NotaLibro("VENTAS", Documento.LibroVentas());
        const int r = Preguntar(
            QStringLiteral("Eliminar documento"),
            QStringLiteral("El documento no pudo ser verificado (estado: %1) y no hay registro de un envío al "
                           "SII.\\nAdemás, este documento fue emitido hace más de %2, y es probable que no sea "
                           "aceptado por el SII.\\n¿Qué desea hacer?")
                .arg(estadoEscapado, edad),
            QStringLiteral("Intentar volver a enviar al SII\nEliminar documento") +
                (notas.isEmpty() ? QString() : QStringLiteral("\\n") + notas.mid(2)));
        if (r == kPrimeraOpcionDialogo) {
          Reenviar(Opciones, Documento);
          return;
        }
        if (r == kPrimeraOpcionDialogo + 1) {
          const int64_t folio = Documento.NumeroDeFolio();
          Documento.SetNumeroDeFolio(-1);
          try {
            EliminarFactura(Conn, Documento);
          } catch (...) {
            Documento.SetNumeroDeFolio(folio);
            throw;
          }
          spdlog::info("Documento {} (folio {}) eliminado tras su verificación en el SII", Documento.ID(), folio);
        }
      }
    }
  }

  if (!Silencioso) MostrarMensaje(EscaparHtml(contenido), titulo, 0, {}, detalles);
}

}  // namespace vorelin
