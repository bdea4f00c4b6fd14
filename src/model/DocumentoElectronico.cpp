#include "model/DocumentoElectronico.h"

#include "base/ArchivoPrivado.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vorelin {

TDocumentoElectronico::TDocumentoElectronico(TTipoDocumento TipoDocumento, int64_t Folio)
    : FFolio(Folio), FTipoDocumento(TipoDocumento) {}

TDocumentoElectronico::~TDocumentoElectronico() = default;

std::unique_ptr<TDocumentoElectronico> TDocumentoElectronico::Clone(const TDocumentoElectronico* Parte) {
  return Parte ? Parte->DoClone() : nullptr;
}

std::unique_ptr<TDocumentoElectronico> TDocumentoElectronico::DoClone() const {
  return nullptr;
}

std::unique_ptr<QBuffer> TDocumentoElectronico::getStream() const {
  throw Exception(QString::fromUtf8("Documento Electrónico no soportado"));
}

void TDocumentoElectronico::CopyFromStream(QIODevice&, bool) {
  throw Exception(QString::fromUtf8("Documento Electrónico no soportado"));
}

QByteArray TDocumentoElectronico::GetTimbreSII() {
  return QByteArray();
}

void TDocumentoElectronico::SetEstadoSII(const QString& Value) {
  try {
    FEstadoSII = EstadoSIIDesdeCodigo(Value);
  } catch (const EVorelinEstadoSIINoReconocido&) {
    // Not a state code: the stored state stands.
  }
}

void TDocumentoElectronico::SetDatosCesion(int64_t TrackID, int32_t RUTCesionario) {
  FTrackIDCesion = TrackID;
  FRUTCesionario = RUTCesionario;
}

void AsignarDTEClonado(const TDocumentoElectronico* Source, std::unique_ptr<TDocumentoElectronico>& Destino) {
  // The copy is taken first: Source may be Destino itself.
  auto copia = TDocumentoElectronico::Clone(Source);
  Destino = std::move(copia);
}

void CopiarDTEDeDocumento(const TDocumento& Source, TDocumento& Destino) {
  const auto copia = Source.CloneDTE();
  Destino.AssignDTE(copia.get());
}

namespace {

// At least N digits, zero-padded, with the sign before them.
QString Digitos(int64_t v, int n) {
  const uint64_t absoluto = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const QString s = QString::number(absoluto).rightJustified(n, QLatin1Char('0'));
  return v < 0 ? QLatin1Char('-') + s : s;
}

}  // namespace

QString GenerarNombreEnvio(const TDocumento& Documento, const QDateTime& Momento) {
  if (!Documento.Emisor() || !Documento.Cliente())
    throw EVorelinDocumentoInvalido(
        QStringLiteral("Documento sin emisor o receptor: no se puede nombrar el envío"));
  return QLatin1Char('E') + Digitos(Documento.Emisor()->Rut(), 8) + Digitos(Documento.Cliente()->Rut(), 8) +
         Digitos(Documento.TipoDTE(), 2) + Digitos(Documento.NumeroDeFolio(), 10) +
         Momento.toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

QString CarpetaEnvios() {
  return GetAppDataFolderOrHalt() + QString::fromUtf8("/Envíos");
}

void GuardarCopiaEnvio(const TDocumento& Documento, const QString& ArchivoXML) {
  QFile origen(ArchivoXML);
  if (!origen.open(QIODevice::ReadOnly)) return;
  (void)GuardarCopiaEnvioDatos(Documento, origen.readAll());
}

QString GuardarCopiaEnvioDatos(const TDocumento& Documento, const QByteArray& Envio) {
  const QString carpeta = CarpetaEnvios();
  if (!QDir().mkpath(carpeta)) return {};
  if (!Documento.Emisor()) return {};
  // Every part of the name is a number or a tax identifier in DTE form: no path can come in.
  const QString destino = carpeta + QStringLiteral("/envio-") + Documento.Emisor()->RutFormatoDTE() +
                          QLatin1Char('-') + QString::number(Documento.TipoDTE()) + QLatin1Char('-') +
                          QString::number(Documento.NumeroDeFolio()) + QStringLiteral(".xml");
  // Written whole and then renamed, never through a link, so an existing copy is replaced only by
  // a complete one; only its owner reads it.
  QString error;
  if (!EscribirArchivoPrivado(destino, Envio, error)) return {};
  return destino;
}

}  // namespace vorelin
