/*
 * Issues one electronic receipt within an environment object. EntornoEmisionBoletaDelPrograma
 * fills that environment from the global setup, the user provider installed with
 * SetProveedorUsuarioBoletas, the receipt store, the local preferences and the certificate store.
 * EmitirBoleta checks the receipt, takes a folio with TomarFolioBoleta, binds the CAF's stamp and
 * builds and signs the DTE. It then reads the serialised XML back as the receipt's attachment and
 * stores the receipt. The signer is cached in the environment's mutable Firmante and reused while
 * the user's tax number stays the same.
 */
#include "sii/EmisionBoleta.h"

#include "core/Certificados.h"
#include "core/PreferenciasLocales.h"
#include "core/RUT.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "db/DAOFactura.h"
#include "model/BoletaElectronica.h"
#include "platform/sql/SqlQuery.h"
#include "sii/AlmacenBoletas.h"
#include "sii/BoletaElectronicaXML.h"
#include "sii/CustomXMLSigner.h"
#include "sii/ReservaFolio.h"
#include "sii/SII_DTE_Boletas.h"
#include "sii/SII_Data.h"
#include "sii/SII_Folios.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

#include <QBuffer>
#include <QScopeGuard>

#include <spdlog/spdlog.h>

namespace vorelin {

namespace {

// A function-local static, so the provider exists on first use. It stays empty until
// SetProveedorUsuarioBoletas installs one.
std::function<const TUser*()>& ProveedorUsuario() {
  static std::function<const TUser*()> proveedor;
  return proveedor;
}

// Documento and VentaCombustible raise EVorelinCertificadoNoEncontrado with different texts.
// BoletaRapida leaves the switch and raises a plain Exception.
[[noreturn]] void SinCertificado(TOrigenBoleta Origen, const TUser& Usuario) {
  switch (Origen) {
    case TOrigenBoleta::Documento:
      throw EVorelinCertificadoNoEncontrado(
          QString::fromUtf8("No hay certificado digital vigente instalado para el usuario %1, RUT %2")
              .arg(Usuario.Username, Usuario.rut().AsString()));
    case TOrigenBoleta::VentaCombustible:
      throw EVorelinCertificadoNoEncontrado(
          QStringLiteral("No hay certificado para usuario %1").arg(Usuario.rut().AsString()));
    case TOrigenBoleta::BoletaRapida:
      break;
  }
  throw Exception(QStringLiteral("No hay certificado para usuario %1").arg(Usuario.rut().AsString()));
}

// The workstation's branch must be one of the company's addresses; below 1 it names none.
void ExigirSucursal(TAlmacenBoletas& Almacen, int32_t Sucursal, int32_t RutEmpresa) {
  // Counts the addresses with this id that belong to the company. A count of zero, or no result
  // row, raises.
  if (Sucursal < 1) return;
  TSqlQuery q(Almacen.Conexion(), QStringLiteral("SELECT COUNT(*) AS n FROM direcciones WHERE direccion_id = :id AND "
                                                 "empresas_empresa_rut = :rut"));
  q.setInt(QStringLiteral("id"), Sucursal);
  q.setInt(QStringLiteral("rut"), RutEmpresa);
  q.open();
  if (q.next() && q.asInt64(QStringLiteral("n")) > 0) return;
  throw EVorelinDocumentoInvalido(
      QString::fromUtf8("La sucursal %1 configurada en este equipo no es una dirección de la empresa (RUT %2); "
                        "corríjala en las preferencias locales antes de emitir boletas")
          .arg(Sucursal)
          .arg(TRUT::RutAsString(RutEmpresa)));
}

}  // namespace

void SetProveedorUsuarioBoletas(std::function<const TUser*()> Proveedor) {
  ProveedorUsuario() = std::move(Proveedor);
}

TEntornoEmisionBoleta EntornoEmisionBoletaDelPrograma() {
  TEntornoEmisionBoleta e;
  e.Setup = GlobalSetup();
  // An empty provider and a provider that returns null both end in EVorelinUsuarioNoDisponible.
  e.Usuario = ProveedorUsuario() ? ProveedorUsuario()() : nullptr;
  if (!e.Usuario) throw EVorelinUsuarioNoDisponible(QStringLiteral("No hay un usuario conectado para emitir la boleta"));
  e.Almacen = &AlmacenBoletasEmitidas();
  e.Sucursal = TPreferenciasLocales::Load().Sucursal;
  e.Certificado = [](const TRUT& Rut) { return FindUserCertificateByRut(Rut, true); };
  e.Reloj = [] { return QDateTime::currentDateTime(); };
  return e;
}

bool EmitirBoleta(TDocumento& Documento, const TEntornoEmisionBoleta& Entorno, TOrigenBoleta Origen) {
  auto* boleta = dynamic_cast<TBoletaElectronica*>(&Documento);
  if (!boleta)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("Solo se emiten como boleta las boletas electrónicas (documento: %1)")
            .arg(Documento.ShortDescription()));
  if (!Entorno.Setup || !Entorno.Usuario || !Entorno.Almacen || !Entorno.Certificado)
    throw Exception(QString::fromUtf8("Faltan los datos de la instalación para emitir la boleta"));
  // Reloj is optional. The clock is read once for the DTE's dates and once more when the receipt
  // is stored.
  const auto ahora = [&] { return Entorno.Reloj ? Entorno.Reloj() : QDateTime::currentDateTime(); };
  const int32_t rutEmpresa = Entorno.Setup->rut().AsInteger();

  // 1. Resolution data.
  const TSII_Data datos(boleta->Emisor(), Entorno.Setup->FechaResolucion, Entorno.Setup->AutorizadoDesde,
                        Entorno.Setup->NumeroResolucion);
  // 2. Certificate.
  if (!Entorno.Firmante || Entorno.Firmante->Rut != Entorno.Usuario->RutAsInteger()) {
    // This runs only when no signer is cached or the cached one was made for another tax number.
    // Firmante is mutable, so a const environment can keep the new signer for the next receipts.
    std::optional<TCertificateAndKey> certificado = Entorno.Certificado(Entorno.Usuario->rut());
    if (!certificado) SinCertificado(Origen, *Entorno.Usuario);
    auto firmante = std::make_shared<TFirmanteBoleta>();
    firmante->Rut = Entorno.Usuario->RutAsInteger();
    firmante->Signer = std::make_unique<TCustomXMLSigner>(firmante->Rut, std::move(certificado));
    Entorno.Firmante = std::move(firmante);
  }
  TCustomXMLSigner& signer = *Entorno.Firmante->Signer;
  // 3. What can be refused before a folio is taken.
  TBoletaRevisada revisada = TSII_DTE_Boletas::RevisarBoleta(*boleta);
  // The issuer check and the branch check both run before any folio is taken.
  if (boleta->Emisor()->Rut() != rutEmpresa)
    throw EVorelinDocumentoInvalido(
        QString::fromUtf8("El emisor de la boleta (RUT %1) no es la empresa de esta instalación (RUT %2)")
            .arg(TRUT::RutAsString(boleta->Emisor()->Rut()), TRUT::RutAsString(rutEmpresa)));
  ExigirSucursal(*Entorno.Almacen, Entorno.Sucursal, rutEmpresa);

  // 4. Folio, with the CAF the store keeps prepared for stamping.
  const TFolioBoleta tomado = TomarFolioBoleta(*Entorno.Almacen, boleta->TipoDTE(), rutEmpresa);
  const int64_t folio = tomado.Folio;
  // Only BoletaRapida refuses a non-positive folio with its own message. Every origin still needs
  // the CAF below.
  if (Origen == TOrigenBoleta::BoletaRapida && folio <= 0)
    throw Exception(QString::fromUtf8("No se pudo obtener próximo folio de boleta electrónica"));
  if (!tomado.CAF) throw EVorelinSinFolios(QStringLiteral("Sin folios para firmar"));
  boleta->SetNumeroDeFolio(folio);
  spdlog::info("receipt folio {} taken", folio);

  // 5. Stamp, build and signature.
  TSII_Timbre& timbre = *tomado.CAF->Timbre;
  // A failed bind returns false after the folio was set on the receipt, which then keeps that
  // folio.
  if (!timbre.Load(boleta)) {
    spdlog::error("receipt folio {}: the stamp could not be bound; the folio stays taken", folio);
    return false;
  }
  // The store keeps the stamp builder for the next receipts: it holds this one no longer.
  const auto soltar = qScopeGuard([&timbre] { (void)timbre.Load(nullptr); });
  const QDateTime momento = ahora();
  // The same moment is passed for both dates the builder takes.
  TSII_DTE_Boletas dte(&datos, boleta, &timbre, momento, momento, false);
  dte.Build(signer, std::move(revisada));
  QBuffer xml;
  // The signed tree is serialised and read back as the receipt's attachment. A failed read-back is
  // only logged, and the attachment is still assigned.
  xml.setData(SerializarXMLSII(dte.XMLDoc()));
  xml.open(QIODevice::ReadOnly);
  TBoletaElectronicaXML parte(tdBoletaElectronica, folio);
  parte.CopyFromStream(xml, false);
  if (!parte.Cargada())
    spdlog::error("receipt folio {}: its own XML did not read back: {}", folio, parte.LoadError().toStdString());
  boleta->AssignDTE(&parte);

  // 6. Store.
  const TEstacionBoleta estacion{QString::number(Entorno.Sucursal), Entorno.Usuario->Username};
  // The station is recorded as the branch number in text form plus the username.
  const bool guardada = GuardarBoletaEmitida(*Entorno.Almacen, *boleta, estacion, ahora());
  if (!guardada) spdlog::error("receipt folio {} issued but not stored; the folio stays taken", folio);
  return guardada;
}

// Defined here, where TCustomXMLSigner is a complete type, as unique_ptr's deleter requires.
TFirmanteBoleta::~TFirmanteBoleta() = default;

// Builds a fresh environment on every call, so the certificate is looked up again for each
// receipt.
bool EmitirBoleta(TDocumento& Documento) {
  return EmitirBoleta(Documento, EntornoEmisionBoletaDelPrograma(), TOrigenBoleta::Documento);
}

}  // namespace vorelin
