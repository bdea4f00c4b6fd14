#pragma once
// Document kinds and SII document codes. The internal kind (1 to 29) selects the document
// class, window, folio ranges and stored kind; the SII code (33 for an electronic invoice) is
// what DTE XML, references, books and SII queries carry. Also: the reference types offered
// by the references window, the SII states of a document, and a few small lookups of the
// same family. Pure functions over constant tables, except the SII host, which is an
// installation setting.

#include "base/Exception.h"
#include "model/Detalle.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <span>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinDocumentoSinEquivalenciaEnSII, Exception);
VORELIN_DECLARE_EXCEPTION(EDocumentoSIISinEquivalenciaInterna, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinEstadoSIINoReconocido, Exception);
// ServidorSII was asked for before the installation configured the SII environment.
VORELIN_DECLARE_EXCEPTION(EVorelinAmbienteSIINoConfigurado, Exception);

// Internal document kind, stored in one byte; 0 is no kind. Values outside 1..29 can be
// formed from stored data and are refused by the conversions.
enum TTipoDocumento : uint8_t {
  tdNinguno = 0,
  tdFactura = 1,
  tdCotizacion = 2,
  tdFacturaCompra = 3,
  tdGuiaDespacho = 4,
  tdOrdenCompra = 5,
  tdNotaCredito = 6,
  tdFacturaElectronica = 7,
  tdNotaCreditoElectronica = 8,
  tdNotaDebito = 9,
  tdNotaDebitoElectronica = 10,
  tdFacturaCompraElectronica = 11,
  tdFacturaExentaElectronica = 12,
  tdFacturaExenta = 13,
  tdDeclaracionIngreso = 14,
  tdGuiaDespachoElectronica = 15,
  tdLiquidacionFactura = 16,
  tdLiquidacionFacturaElectronica = 17,
  tdBoleta = 18,
  tdBoletaExenta = 19,
  tdValeComprobantePagoElectronico = 20,
  tdFacturaExportacion = 21,
  tdNotaDebitoExportacion = 22,
  tdNotaCreditoExportacion = 23,
  tdFacturaExportacionElectronica = 24,
  tdNotaDebitoExportacionElectronica = 25,
  tdNotaCreditoExportacionElectronica = 26,
  tdBoletaElectronica = 27,
  tdBoletaExentaElectronica = 28,
  tdFacturaExentaTerritorioPreferencial = 29,
};

inline constexpr int TipoDocumentoMinimo = 1;
inline constexpr int TipoDocumentoMaximo = 29;

// SII code of a kind. Kind 2 (quotation) and values outside 1..29 raise
// EVorelinDocumentoSinEquivalenciaEnSII.
int32_t TipoDocumentoACodigoSII(TTipoDocumento Tipo);
// Kind of an SII code; the 28 codes of the kinds only. Any other code raises
// EDocumentoSIISinEquivalenciaInterna.
TTipoDocumento CodigoSIIATipoDocumento(int32_t Codigo);
// Spanish name of an SII code; "Desconocido" for codes it does not name. Never fails.
QString NombreTipoDocumentoSII(int32_t Codigo);
// Name of a kind (1..29; the caller guarantees the range).
QString NombreTipoDocumento(TTipoDocumento Tipo);
// Short code of a kind ("FE", "NCE", ...), used in file names, reports and stored rows.
QString AbreviaturaTipoDocumento(TTipoDocumento Tipo);

// Electronic kinds that travel as DTE in an EnvioDTE envelope (receipts excluded).
bool EsTipoDTE(TTipoDocumento Tipo);
// Kinds without VAT.
bool EsTipoExento(TTipoDocumento Tipo);
bool EsBoletaElectronica(TTipoDocumento Tipo);
// Kinds whose printout has an assignable ("cedible") copy.
bool EsCedible(TTipoDocumento Tipo);
// Electronic kind that replaces a paper kind; any other kind raises Exception.
TTipoDocumento EquivalenteElectronico(TTipoDocumento Tipo);

// A type of referenced document offered by the references window.
struct TTipoDocumentoSII {
  QString Nombre;
  int32_t Valor = 0;
};
// The 42 reference types, in the order the window offers them (809, 810 and 812 twice).
const QList<TTipoDocumentoSII>& TiposDocumentoSII();

// State of a document at the SII.
enum TEstadoDocumentoSII : uint8_t {
  idEmpresaNoAutorizada = 0,
  idDocumentoNotaDebitoModificaTexto = 1,
  idDocumentoNotaCreditoModificaTexto = 2,
  idDocumentoNotaDebitoMontos = 3,
  idDocumentoNotaCreditoMontos = 4,
  idDocumentoNotaDebitoAnula = 5,
  idDocumentoNotaCreditoAnula = 6,
  idDocumentoRecibidoOK = 7,
  idDocumentoRecibidoNOTOK = 8,
  idDocumentoNoAutorizado = 9,
  idDocumentoAnulado = 10,
  idDocumentoNoRecibido = 11,
  idNoConsultado = 12,  // not queried yet
};

// The trimmed text compared exactly (case-sensitive) with the three-letter SII codes;
// anything else raises EVorelinEstadoSIINoReconocido.
TEstadoDocumentoSII EstadoSIIDesdeCodigo(const QString& Codigo);
// The three-letter SII code of a state; empty for idNoConsultado and unknown values.
QString CodigoEstadoDocumentoSII(TEstadoDocumentoSII Estado);
// Spanish text of a state; empty for a value outside the table.
QString DescripcionEstadoDocumentoSII(TEstadoDocumentoSII Estado);

// Reason of a non-recoverable VAT code of the purchase book; "Otros" for unknown codes.
QString DescripcionIVANoRecuperable(int32_t Codigo);
// Line exemption indicator of an SII IndExe code; tifAfecto for codes outside 1..6.
TIndicadorFacturacionExencion IndicadorExencionDesdeCodigo(int32_t Codigo);

// Host names of the SII services. They are installation settings; the defaults are the
// SII's published hosts of its production and certification environments.
struct TServidoresSII {
  QString Produccion = QStringLiteral("palena.sii.cl");
  QString Certificacion = QStringLiteral("maullin.sii.cl");
};

// The active SII environment: set by the installation setup at start-up (and again when the
// user switches environment).
struct TAmbienteSII {
  bool Certificacion = false;
  TServidoresSII Servidores;
};
void ConfigurarAmbienteSII(const TAmbienteSII& Ambiente);

// Host of the SII services of the given environment.
QString ServidorSII(bool Certificacion, const TServidoresSII& Servidores);
// Host of the active environment; raises EVorelinAmbienteSIINoConfigurado before
// ConfigurarAmbienteSII has run.
QString ServidorSII();
// The active environment itself; raises like ServidorSII().
TAmbienteSII AmbienteSII();

// Nearest integer, ties to even (the books' rounding; documents round ties away from zero).
int64_t Redondear(long double Valor);

}  // namespace vorelin
