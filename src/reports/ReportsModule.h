#pragma once
// The report module: the one place where documents become printed pages and PDF files.
//
// It holds one template per name (the built-in ones, replaced by stored ones, see
// InitReports), the four data sets that feed them with the document being printed
// (DatosReporteDocumento.h), and the operations that preview, print and export a document
// with its stamp, its totals block and its transferable ("CEDIBLE") copies. Templates are never
// printed themselves: every operation prepares a fresh copy (CopiarReporte) and frees it.
//
// Windows are not part of this layer: previews, unattended printing and the designer go
// through IVentanasReportes, which the windows layer installs (reports/windows,
// InstalarVentanasReportes). Without it they raise EVorelinVentanasNoDisponibles; exports work
// everywhere.
//
// Main thread only; operations must not overlap (they keep the document and the transferable
// flag in the module, as the data sets read them while a report prepares).

#include "base/Exception.h"
#include "reports/DatosReporteDocumento.h"
#include "reports/PreferenciasImpresion.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace vorelin {

class TDocumento;
class TReport;
class TReportsModule;
class TSqlConnection;
class TVorelinSetup;

// A template copy could not be made: "Error inicializando impresión. ..."
VORELIN_DECLARE_EXCEPTION(EVorelinErrorInicializandoImpresion, Exception);
// A preview, print or designer asked for in a process without windows.
VORELIN_DECLARE_EXCEPTION(EVorelinVentanasNoDisponibles, Exception);
// A template name the module does not hold.
VORELIN_DECLARE_EXCEPTION(EVorelinPlantillaDesconocida, Exception);

// What the module needs of the windows layer.
class IVentanasReportes {
 public:
  virtual ~IVentanasReportes() = default;
  // Shows the prepared report in the preview window, from which the user prints or exports;
  // the window frees the report when it closes.
  virtual void MostrarVistaPrevia(std::unique_ptr<TReport> Reporte) = 0;
  // Prints the prepared report on the system's default printer without a dialog; false when
  // the system has no default printer.
  [[nodiscard]] virtual bool ImprimirSinDialogo(const TReport& Reporte) = 0;
  // The template designer on one template of the module, modal.
  virtual void Disenar(TReportsModule& Modulo, const QString& Plantilla) = 0;
};

// Replaces the window layer the modules use (not owned; null: none). Returns the previous one.
IVentanasReportes* EstablecerVentanasReportes(IVentanasReportes* Ventanas);
IVentanasReportes* VentanasReportes();

// A document name usable as a file name: directory separators, control characters and the
// characters Windows refuses become "_"; a name of dots only becomes "documento".
QString NombreArchivoSeguro(const QString& Nombre);

// What preparing a document report does to a template copy before its pages are laid out: the
// dispatch-guide objects shown for electronic guides only, the totals block, the "CEDIBLE"
// mark and the acknowledgement band as Cedible says, author, name and default file name.
void AplicarDocumentoAReporte(TReport& Reporte, TDocumento& Documento, bool Cedible,
                              const QString& ContactoSoporte, const TVorelinSetup* Setup);

class TReportsModule {
 public:
  // Holds the built-in templates and the master field list with the custom fields of these
  // names; InitReports then loads the stored templates (GetReportsModule does both).
  TReportsModule(TAjustesReportes Ajustes, QStringList CamposPersonalizados);
  virtual ~TReportsModule();
  TReportsModule(const TReportsModule&) = delete;
  TReportsModule& operator=(const TReportsModule&) = delete;

  // ---- Templates --------------------------------------------------------------------------
  // (Re)loads the templates: for every replaceable name the stored template of the name that
  // "plantillas.ini" gives (falling back to the name itself when that one raises), else the
  // stored template of the name itself; without a row the template stays as it is. A stored
  // row that is not a template of ours (another program's, damaged, an unknown version) is
  // refused with a message naming it and the template in use stays. With Mostrar, those
  // messages are shown (one dialog); always they are kept in AvisosPlantillas(). Raises
  // EVorelinPlantillaDuplicada for a name given twice in "plantillas.ini" and database errors.
  void InitReports(bool Mostrar = false);
  // The template of that name (raises EVorelinPlantillaDesconocida).
  TReport& Plantilla(const QString& Nombre);
  bool TienePlantilla(const QString& Nombre) const;
  // Replaces the template of Report.Name by Report (the designer after a save).
  void ReemplazarPlantilla(std::unique_ptr<TReport> Report);
  // The messages of the last InitReports.
  const QStringList& AvisosPlantillas() const { return FAvisos; }
  // The stored template the template of that name was last loaded from; empty while it is the
  // built-in one.
  QString OrigenPlantilla(const QString& Nombre) const;
  // Loads the stored template `key` into Report (keeping Report's name); false without a row.
  // Raises EReportTemplateError for a row that is not a template of ours.
  virtual bool LoadReportFromDatabase(TReport& Report, const QString& key) = 0;
  // Saves Report under its own name; false after showing why it could not ("¡No se puede
  // grabar reporte! (…)") or when the user declined to overwrite a foreign stored row.
  virtual bool SaveReport(TReport& Report, bool SaveAs = false) = 0;
  // A new copy of the template with the module's data sets and formatter. Raises
  // EVorelinErrorInicializandoImpresion when the copy cannot be made.
  std::unique_ptr<TReport> CopiarReporte(const TReport& ReporteBase);

  // ---- Documents --------------------------------------------------------------------------
  // The name of the template that prints a document (own documents by kind; received ones and
  // documents without issuer `reportDefault`).
  QString NombrePlantillaPorDefecto(const TDocumento& Fact) const;
  TReport& PlantillaPorDefecto(const TDocumento& Fact) { return Plantilla(NombrePlantillaPorDefecto(Fact)); }
  // The template PrintBoleta uses: `reportBoletasSimples` for the anonymous receiver
  // (66666666) or a receipt without receiver, `reportFacturaElectronica` otherwise.
  QString NombrePlantillaBoleta(const TDocumento& Boleta) const;

  // Prepares a template copy for the document: the guide objects, the totals block, the
  // transferable marking as Cedible says, author, name and file name; then Prepare.
  void PrepararReporteDocumento(TReport& Reporte, TDocumento& Documento);

  void VistaPreviaDefault(TDocumento& Factura);
  // Clears Cedible and Unattended, then previews with the default template.
  void PrintDefault(TDocumento& Factura);
  void PrintBoleta(TDocumento& Boleta);
  // Cedible copies first, then tax copies, in one report named after the document with
  // " Triplicado" (kinds with a transferable copy) or " Duplicado". Nothing for 0 + 0. Shown in
  // the preview, or with Unattended printed on the default printer (the preview when there is
  // none).
  void PrintDocumentoCopias(TDocumento& Doc, int CantidadCedibles, int CantidadTributarias);
  // The report PrintDocumentoCopias shows, built on copies of the template; null for 0 + 0.
  std::unique_ptr<TReport> PrepararCopias(TDocumento& Doc, const TReport& Base, int CantidadCedibles,
                                          int CantidadTributarias);

  // PDF of the document with its default template (templates reloaded first). Returns whether
  // the file was written; on failure no file is left (nor an earlier one changed) and
  // Errores, when given, receives the report's errors and the cause. Not silent: the failure
  // is also shown.
  [[nodiscard]] bool ExportToPDFFile(TDocumento& Doc, const QString& Filename, bool Silent, bool Cedible,
                                     QStringList* Errores = nullptr);
  // The same on a template copy the caller keeps for a batch; silent, no reload.
  [[nodiscard]] bool ExportToPDFFileLoop(TDocumento& Doc, TReport& ReporteBase, const QString& Filename,
                                         bool Cedible, QStringList* Errores = nullptr);
  // One PDF with one transferable and two tax copies.
  [[nodiscard]] bool ExportTriplicadoPDF(TDocumento& Doc, const QString& Filename, bool Silent,
                                         QStringList* Errores = nullptr);

  // Reloads the templates and opens the designer on one of them.
  void DesignReport(const QString& Plantilla);

  // ---- State ------------------------------------------------------------------------------
  bool Cedible = false;
  bool Unattended = false;
  TDocumento* Documento() const { return FDatos.Documento(); }
  const TAjustesReportes& Ajustes() const { return FAjustes; }
  // The data sets (their field lists feed the designer).
  TDatosReporteDocumento& Datos() { return FDatos; }
  // The configuration folder of "plantillas.ini" (the setup's; tests set their own).
  QString CarpetaConfiguracion() const;
  void SetCarpetaConfiguracion(const QString& Carpeta) { FCarpeta = Carpeta; }

 private:
  bool Exportar(TDocumento& Doc, TReport& Base, const QString& Filename, bool Silent, bool Cedible,
                QStringList* Errores);
  static void EscribirPdf(const TReport& Reporte, const QString& Filename, bool Silent);
  void Mostrar(std::unique_ptr<TReport> Reporte);

  TAjustesReportes FAjustes;
  TDatosReporteDocumento FDatos;
  std::map<QString, std::unique_ptr<TReport>> FPlantillas;
  std::map<QString, QString> FOrigen;
  QStringList FAvisos;
  QString FCarpeta;
};

// The module on the table `reportes` of the connection.
class TReportsModuleVorelin : public TReportsModule {
 public:
  // Reads the custom field definitions of the database.
  TReportsModuleVorelin(TSqlConnection& Conexion, TAjustesReportes Ajustes);
  bool LoadReportFromDatabase(TReport& Report, const QString& key) override;
  bool SaveReport(TReport& Report, bool SaveAs = false) override;
  // The reason a template cannot be saved over the one in use, empty when it can: the locked
  // stamp object "PDF4171" removed, moved, resized or bound to other data.
  QString MotivoRechazoGuardado(const TReport& Report);
  TSqlConnection& Conexion() { return FConexion; }

 private:
  TSqlConnection& FConexion;
};

// The process-wide module on the main connection, created on first use with the settings of
// the setup's configuration folder ("reportes.ini"). Raises what creating it raises (a later
// call tries again).
TReportsModule& GetReportsModule();
// Frees the process-wide module (program end); a later GetReportsModule creates a new one.
void LiberarReportsModule();

}  // namespace vorelin
