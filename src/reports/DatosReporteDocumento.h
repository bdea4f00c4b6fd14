#pragma once
// The four data sets through which document templates read the document being printed:
//
//   frxMasterDataSet      one record: paths under Documento, Setup and System
//                         (PropiedadesImprimibles.h), the custom fields
//                         Documento.CamposExtra['<name>'] and "Texto Timbre SII"
//   frxDetailDataSet      one record per line
//   frxReferencesDataSet  one record per reference
//   frxBultosDataSet      one record per package of the customs data
//
// They read the document set with SetDocumento at every call (nothing is copied), so one set
// serves every preparation of the module; the caller keeps the document alive while a report
// prepares.

#include "platform/report/ReportDataSet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vorelin {

class TDocumento;
class TParametros;
class TReport;
class TVorelinSetup;

struct TContextoReporte {
  // Null: the process-wide setup and parameters.
  const TVorelinSetup* Setup = nullptr;
  const TParametros* Parametros = nullptr;
  // Printed after "Verifique documento: " (receipts print the company's receipt page).
  QString DireccionVerificacion = QStringLiteral("www.sii.cl");
  // Names of the custom field definitions, in their order.
  QStringList CamposPersonalizados;

  const TVorelinSetup* SetupEnUso() const;
  const TParametros* ParametrosEnUso() const;
};

// "Res. <number> de <year>\nVerifique documento: <address>": the receipt page parameter for
// electronic receipts (kinds 27 and 28), the verification address for every other kind.
QString TextoTimbreSII(const TDocumento* Documento, const TContextoReporte& Contexto);

// The reason text of a reference as printed: a reason beginning with "Giro:" reads
// "Donde" + the rest, at most 90 characters in all.
QString RazonReferenciaImpresa(const QString& Razon);

class TDatosReporteDocumento {
 public:
  TDatosReporteDocumento();
  ~TDatosReporteDocumento();
  TDatosReporteDocumento(const TDatosReporteDocumento&) = delete;
  TDatosReporteDocumento& operator=(const TDatosReporteDocumento&) = delete;

  TContextoReporte Contexto;
  // When set, "Documento.TimbreSII_Impresion" gives these bytes (the designer's sample).
  std::optional<QByteArray> TimbreSustituto;

  void SetDocumento(TDocumento* Documento);
  TDocumento* Documento() const { return FDocumento; }
  // Registers the four data sets with the report.
  void Registrar(TReport& Report);

  IReportDataSet& Master();
  IReportDataSet& Lineas();
  IReportDataSet& Referencias();
  IReportDataSet& Bultos();

  // The master field names in the order of the field list: the document's paths, the custom
  // fields, "Texto Timbre SII", the setup's paths, the parameters' paths.
  QStringList CamposMaster() const;
  // The stamp bytes of the current document, read once per document.
  QByteArray Timbre() const;

 private:
  class TMaster;
  class TLineas;
  class TReferencias;
  class TBultos;
  friend class TMaster;

  TDocumento* FDocumento = nullptr;
  mutable std::optional<QByteArray> FTimbre;
  std::unique_ptr<TMaster> FMaster;
  std::unique_ptr<TLineas> FLineas;
  std::unique_ptr<TReferencias> FReferencias;
  std::unique_ptr<TBultos> FBultos;
};

}  // namespace vorelin
