/*
 * Turns documents into previews, printed copies and PDF files from one working template per
 * built-in template name, over which stored versions from the `reportes` table are laid.
 * InitReports reads the print preferences and loads stored rows into the held templates.
 * CopiarReporte clones a template and attaches the module's data sets to the clone.
 * PrepararReporteDocumento then points that shared data at the document, adjusts objects and
 * names, and prepares the report. The Cedible and Unattended members are set by the entry points
 * and read during preparation, so they must hold the wanted values before a copy is prepared. The
 * table-backed subclass refuses saves that disturb the locked stamp, and GetReportsModule builds
 * one process-wide instance lazily, which LiberarReportsModule drops.
 */
#include "reports/ReportsModule.h"

#include "core/VorelinSetup.h"
#include "db/CamposPersonalizados.h"
#include "db/DAOReportes.h"
#include "db/MainDataModule.h"
#include "model/Documento.h"
#include "model/TipoDocumento.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/report/PdfExport.h"
#include "platform/report/Report.h"
#include "reports/FormatoReporte.h"
#include "reports/PlantillasIntegradas.h"
#include "reports/Totales.h"

#include <spdlog/spdlog.h>

#include <cmath>

namespace vorelin {

namespace {

// Window service for previews, the designer and unattended printing. While it is null, Mostrar and
// DesignReport throw EVorelinVentanasNoDisponibles.
IVentanasReportes* gVentanas = nullptr;

// Prefers the message of the program's own Exception type and otherwise reads what() as UTF-8, so
// both kinds reach the user as readable text.
QString Motivo(const std::exception& e) {
  if (const auto* propia = dynamic_cast<const Exception*>(&e)) return propia->message();
  return QString::fromUtf8(e.what());
}

// Errors a preparation collected, carried to the export that decides what to do with them.
class EReporteConErrores : public EReportError {
 public:
  // The base class gets every error joined with "; " for logs and generic handlers, while Errores
  // keeps them apart so they reach the caller's list one entry each.
  explicit EReporteConErrores(QStringList errores)
      : EReportError(errores.join(QStringLiteral("; "))), Errores(std::move(errores)) {}
  QStringList Errores;
};

// Runs one PDF export: true when it wrote the file. A failure is logged, added to Errores and,
// unless Silent, shown to the user; it never leaves as an exception.
template <typename F>
bool IntentarExportacion(const TDocumento& Doc, const QString& Filename, const char* Que, bool Silent,
                         QStringList* Errores, F&& Exportar) {
  QStringList errores;
  try {
    Exportar();
    return true;
  } catch (const EReporteConErrores& e) {
    errores = e.Errores;
  } catch (const std::exception& e) {
    errores << Motivo(e);
  }
  spdlog::error("{} of {} to {} failed: {}", Que, Doc.ShortDescription().toStdString(), Filename.toStdString(),
                errores.join(QStringLiteral("; ")).toStdString());
  // Appends and never clears, so callers that want only this run's errors clear the list first.
  if (Errores) *Errores << errores;
  if (!Silent)
    MostrarMensaje(EscaparHtml(errores.join(u'\n')),
                   QStringLiteral("No se pudo exportar %1 a PDF").arg(Doc.ShortDescription()), 1);
  return false;
}

// The contact is trimmed and HTML-escaped because the result is placed inside an HTML message. A
// blank contact falls back to the generic wording.
QString ContactoSoporteTexto(const QString& contacto) {
  return contacto.trimmed().isEmpty()
             ? QStringLiteral("soporte técnico")
             : QStringLiteral("soporte (%1)").arg(contacto.trimmed().toHtmlEscaped());
}

// Tolerance for coordinates and sizes read back from a template, e.g. 10.0000001 and 10.0 count as
// equal.
bool Igual(double a, double b) {
  return std::abs(a - b) < 1e-6;
}

// A stored row that is one of our templates (what may be overwritten without asking).
bool EsPlantillaPropia(const QByteArray& datos, QString* motivo = nullptr) {
  // A row counts as ours only when it parses as a JSON template. Exceptions other than
  // EReportTemplateError propagate to the caller.
  try {
    (void)TReport::LoadFromJson(datos);
    return true;
  } catch (const EReportTemplateError& e) {
    if (motivo) *motivo = e.message();
    return false;
  }
}

// Why a stored row is no template of ours, in words for the user.
QString DescribirRechazo(const QByteArray& datos, const QString& motivo) {
  // Only the first 64 bytes after trimming are inspected. An empty row is reported before the XML
  // check, and a leading '<' is taken as another program's XML template.
  const QByteArray inicio = datos.trimmed().left(64);
  if (datos.isEmpty()) return QStringLiteral("no tiene contenido");
  if (inicio.startsWith('<'))
    return QStringLiteral("es una plantilla de otro programa (XML), no una plantilla de Vorelin");
  return motivo;
}

}  // namespace

// Returns the service that was registered before, so a caller can put it back afterwards.
IVentanasReportes* EstablecerVentanasReportes(IVentanasReportes* Ventanas) {
  IVentanasReportes* anterior = gVentanas;
  gVentanas = Ventanas;
  return anterior;
}

IVentanasReportes* VentanasReportes() {
  return gVentanas;
}

// Replaces path separators, control characters, DEL and any of <>:"|?* with '_', then trims. For
// example "Factura 12/3" becomes "Factura 12_3" and ".." becomes "documento".
QString NombreArchivoSeguro(const QString& Nombre) {
  QString out;
  out.reserve(Nombre.size());
  for (const QChar c : Nombre) {
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f ||
        QStringLiteral("<>:\"|?*").contains(c))
      out += u'_';
    else
      out += c;
  }
  out = out.trimmed();
  // An empty result also keeps soloPuntos true, so a blank name likewise yields "documento".
  bool soloPuntos = true;
  for (const QChar c : out) soloPuntos &= c == u'.';
  if (soloPuntos) return QStringLiteral("documento");
  return out;
}

// ---- Module --------------------------------------------------------------------------------

TReportsModule::TReportsModule(TAjustesReportes Ajustes, QStringList CamposPersonalizados)
    : FAjustes(std::move(Ajustes)) {
  FDatos.Contexto.DireccionVerificacion = FAjustes.DireccionVerificacion;
  FDatos.Contexto.CamposPersonalizados = std::move(CamposPersonalizados);
  // Each built-in definition gets its integrated template. FOrigen stays empty until a stored row
  // is loaded or a replacement is made.
  for (const TDefinicionPlantilla& p : PlantillasDocumentos())
    FPlantillas[p.Nombre] = CargarPlantillaIntegrada(p.Nombre);
}

TReportsModule::~TReportsModule() = default;

// An explicit folder is returned with a trailing '/'. Otherwise the base path of the setup in use
// is used, and the result is empty when there is neither.
QString TReportsModule::CarpetaConfiguracion() const {
  if (!FCarpeta.isEmpty()) return FCarpeta.endsWith(u'/') ? FCarpeta : FCarpeta + u'/';
  const TVorelinSetup* s = FDatos.Contexto.SetupEnUso();
  return s ? s->BasePath() : QString();
}

bool TReportsModule::TienePlantilla(const QString& Nombre) const {
  return FPlantillas.count(Nombre) > 0;
}

// The returned reference points into FPlantillas. ReemplazarPlantilla destroys the old object, so
// references taken earlier dangle after it.
TReport& TReportsModule::Plantilla(const QString& Nombre) {
  const auto it = FPlantillas.find(Nombre);
  if (it == FPlantillas.end())
    throw EVorelinPlantillaDesconocida(
        QStringLiteral("El módulo de reportes no tiene la plantilla \"%1\"").arg(Nombre));
  return *it->second;
}

void TReportsModule::ReemplazarPlantilla(std::unique_ptr<TReport> Report) {
  if (!TienePlantilla(Report->Name))
    throw EVorelinPlantillaDesconocida(
        QStringLiteral("El módulo de reportes no tiene la plantilla \"%1\"").arg(Report->Name));
  // The name is copied first because Report is moved from on the next line.
  const QString nombre = Report->Name;
  FPlantillas[nombre] = std::move(Report);
  FOrigen[nombre] = nombre;  // saved under its own name
}

QString TReportsModule::OrigenPlantilla(const QString& Nombre) const {
  const auto it = FOrigen.find(Nombre);
  return it == FOrigen.end() ? QString() : it->second;
}

void TReportsModule::InitReports(bool Mostrar) {
  // Warnings are rebuilt on every call: preference warnings come first, then the settings' own
  // warnings.
  FAvisos.clear();
  // Without a configuration folder there is no "plantillas.ini" (never one of the working folder).
  const QString carpeta = CarpetaConfiguracion();
  const auto preferencias = carpeta.isEmpty() ? std::make_unique<TPreferenciasImpresion>(QString())
                                              : TPreferenciasImpresion::Load(carpeta);
  FAvisos << preferencias->Avisos();
  FAvisos << FAjustes.Avisos;
  // When the preferences name a row, a missing row (false) keeps the current template and does not
  // try the row under the template's own name. Only a failure falls through to that row.
  for (const QString& nombre : PlantillasReemplazables()) {
    if (!TienePlantilla(nombre)) continue;  // book and monthly reports: not held by this module
    TReport& plantilla = Plantilla(nombre);
    auto rechazada = [&](const QString& fila, const QString& motivo) {
      FAvisos
          << QStringLiteral(
                 "La plantilla guardada \"%1\" no se usó para %2: %3. Se sigue usando la plantilla anterior.")
                 .arg(fila, nombre, motivo);
    };
    QString almacenada;
    if (preferencias->ReportesDocumentos().TryGetValue(nombre, almacenada)) {
      try {
        if (LoadReportFromDatabase(plantilla, almacenada)) FOrigen[nombre] = almacenada;
        continue;
      } catch (const std::exception& e) {
        rechazada(almacenada, Motivo(e));
      }
    }
    try {
      // LoadReportFromDatabase overwrites the template only after a successful parse, so a
      // rejected row leaves the previous pages in use.
      if (LoadReportFromDatabase(plantilla, nombre)) FOrigen[nombre] = nombre;
    } catch (const EReportTemplateError& e) {
      rechazada(nombre, e.message());
    }
  }
  // Warnings are always logged, and shown in a dialog only when Mostrar is true.
  for (const QString& a : FAvisos) spdlog::warn("report templates: {}", a.toStdString());
  if (Mostrar && !FAvisos.isEmpty())
    MostrarMensaje(EscaparHtml(FAvisos.join(u'\n')), QStringLiteral("Plantillas de impresión"), 0);
}

// Works on a clone so preparing never alters the held template. Any failure is rethrown as
// EVorelinErrorInicializandoImpresion with the support contact and an escaped reason.
std::unique_ptr<TReport> TReportsModule::CopiarReporte(const TReport& ReporteBase) {
  try {
    auto r = ReporteBase.Clone();
    r->ClearDataSets();
    FDatos.Registrar(*r);
    r->SetFormatter(FormatoValorReporte);
    // Copies start non-silent; exporting callers set SilentMode again after the copy.
    r->SilentMode = false;
    return r;
  } catch (const std::exception& e) {
    throw EVorelinErrorInicializandoImpresion(
        QStringLiteral("Error inicializando impresión. Solicite a %1 una plantilla de documento electrónico "
                       "corregida. (%2)")
            .arg(ContactoSoporteTexto(FAjustes.ContactoSoporte), Motivo(e).toHtmlEscaped()));
  }
}

// Documents with no issuer, with no setup in use, or whose issuer RUT differs from the setup's all
// get reportDefault. Otherwise the document kind selects the template.
QString TReportsModule::NombrePlantillaPorDefecto(const TDocumento& Fact) const {
  const TVorelinSetup* setup = FDatos.Contexto.SetupEnUso();
  if (!Fact.Emisor() || !setup || Fact.Emisor()->Rut() != setup->rut().rut())
    return QStringLiteral("reportDefault");
  switch (Fact.TipoDocumentoID()) {
    case tdFactura:
    case tdFacturaCompra:
    case tdNotaCredito:
    case tdNotaDebito:
    case tdFacturaExenta:
      return QStringLiteral("reportFactura");
    case tdCotizacion:
      return QStringLiteral("reportCotizacion");
    case tdOrdenCompra:
      return QStringLiteral("reportOrdenDeCompra");
    case tdFacturaElectronica:
    case tdNotaCreditoElectronica:
    case tdNotaDebitoElectronica:
    case tdFacturaCompraElectronica:
    case tdFacturaExentaElectronica:
      return QStringLiteral("reportFacturaElectronica");
    case tdGuiaDespachoElectronica:
      return QStringLiteral("reportGuiaDespachoElectronica");
    case tdLiquidacionFacturaElectronica:
      return QStringLiteral("reportLiquidacionFactura");
    case tdFacturaExportacion:
    case tdFacturaExportacionElectronica:
    case tdNotaDebitoExportacionElectronica:
    case tdNotaCreditoExportacionElectronica:
      return QStringLiteral("reportFacturaExportacion");
    case tdBoletaElectronica:
    case tdBoletaExentaElectronica:
      return QStringLiteral("reportBoletasSimples");
    default:
      return QStringLiteral("reportDefault");  // 4 paper guide, 14, 16, 22, 23, 29 and others
  }
}

// Receipts with no receiver, or with this particular receiver RUT, use the simple receipt
// template; every other receipt prints with the electronic invoice template.
QString TReportsModule::NombrePlantillaBoleta(const TDocumento& Boleta) const {
  // A receipt without receiver is an anonymous sale as well.
  if (!Boleta.Cliente() || Boleta.Cliente()->Rut() == 66666666) return QStringLiteral("reportBoletasSimples");
  return QStringLiteral("reportFacturaElectronica");
}

// The transfer-type and guide-reason objects show only on an electronic dispatch guide. For a
// cedible guide the text reads "CEDIBLE CON SU FACTURA", for other kinds "CEDIBLE". The name gets
// " Cedible" appended, and the file name is derived from the name.
void AplicarDocumentoAReporte(TReport& Reporte, TDocumento& Documento, bool Cedible,
                              const QString& ContactoSoporte, const TVorelinSetup* Setup) {
  const bool guia = Documento.TipoDocumentoID() == tdGuiaDespachoElectronica;
  for (const char* nombre : {"lblTipoTraslado", "frxTipoTraslado", "lblMotivoGuia", "frxMotivoGuia"})
    if (TReportObject* o = Reporte.FindObject(QString::fromLatin1(nombre))) o->Visible = guia;
  AgregarTotalizadores(Reporte, Documento, ContactoSoporte);
  if (TReportObject* o = Reporte.FindObject(QStringLiteral("Cedible"))) {
    // Only a text object gets its text replaced, but visibility follows Cedible for any kind of
    // object.
    if (Cedible && o->Kind() == TReportObject::TKind::Text)
      static_cast<TTextObject*>(o)->Text =
          guia ? QStringLiteral("CEDIBLE CON SU FACTURA") : QStringLiteral("CEDIBLE");
    o->Visible = Cedible;
  }
  if (TReportBand* b = Reporte.FindBand(QStringLiteral("AcuseRecibo"))) b->Visible = Cedible;
  if (TReportObject* o = Reporte.FindObject(QStringLiteral("AcuseRecibo"))) o->Visible = Cedible;
  Reporte.Author = Setup ? Setup->RazonSocial : QString();
  Reporte.Name = Documento.ShortDescription() + (Cedible ? QStringLiteral(" Cedible") : QString());
  Reporte.FileName = NombreArchivoSeguro(Reporte.Name) + QStringLiteral(".pdf");
}

// The document must be set in the shared data before applying and preparing, because the data sets
// registered by CopiarReporte read from FDatos.
void TReportsModule::PrepararReporteDocumento(TReport& Reporte, TDocumento& Documento) {
  FDatos.SetDocumento(&Documento);
  AplicarDocumentoAReporte(Reporte, Documento, Cedible, FAjustes.ContactoSoporte,
                           FDatos.Contexto.SetupEnUso());
  Reporte.Prepare();
}

// Takes ownership of the report and hands it to the window service.
void TReportsModule::Mostrar(std::unique_ptr<TReport> Reporte) {
  if (!gVentanas)
    throw EVorelinVentanasNoDisponibles(
        QStringLiteral("La vista previa de documentos no está disponible sin ventanas"));
  gVentanas->MostrarVistaPrevia(std::move(Reporte));
}

void TReportsModule::VistaPreviaDefault(TDocumento& Factura) {
  auto copia = CopiarReporte(PlantillaPorDefecto(Factura));
  PrepararReporteDocumento(*copia, Factura);
  Mostrar(std::move(copia));
}

// Clearing Cedible keeps an earlier cedible export from marking this preview.
void TReportsModule::PrintDefault(TDocumento& Factura) {
  Unattended = false;
  Cedible = false;
  VistaPreviaDefault(Factura);
}

// Prepares with whatever value Cedible currently holds.
void TReportsModule::PrintBoleta(TDocumento& Boleta) {
  auto copia = CopiarReporte(Plantilla(NombrePlantillaBoleta(Boleta)));
  PrepararReporteDocumento(*copia, Boleta);
  Mostrar(std::move(copia));
}

// Negative counts become 0, and a total of 0 returns null. The first CantidadCedibles copies are
// cedible: for (1, 2), copy 1 is cedible and copies 2 and 3 are tributary. Later copies' prepared
// pages are appended to the first copy's.
std::unique_ptr<TReport> TReportsModule::PrepararCopias(TDocumento& Doc, const TReport& Base,
                                                        int CantidadCedibles, int CantidadTributarias) {
  CantidadCedibles = std::max(0, CantidadCedibles);
  CantidadTributarias = std::max(0, CantidadTributarias);
  const int total = CantidadCedibles + CantidadTributarias;
  if (total == 0) return nullptr;
  // This guard sets Cedible to false on every exit, including a throw, rather than restoring its
  // earlier value.
  struct TRestaurarCedible {
    bool& Flag;
    ~TRestaurarCedible() { Flag = false; }
  } restaurar{Cedible};
  std::unique_ptr<TReport> resultado;
  for (int i = 1; i <= total; ++i) {
    Cedible = i <= CantidadCedibles;
    auto copia = CopiarReporte(Base);
    // Copies take the base's silent mode, because CopiarReporte had forced it to false.
    copia->SilentMode = Base.SilentMode;
    PrepararReporteDocumento(*copia, Doc);
    // Errors in any copy abort the whole set, carried as EReporteConErrores.
    if (!copia->Errors().isEmpty()) throw EReporteConErrores(copia->Errors());
    if (!resultado)
      resultado = std::move(copia);
    else
      resultado->Prepared().Append(copia->Prepared());
  }
  // The suffix depends only on the kind: cedible kinds get " Triplicado", others " Duplicado",
  // whatever the counts.
  resultado->Name = Doc.NombreDocumento() + (EsCedible(Doc.TipoDocumentoID()) ? QStringLiteral(" Triplicado")
                                                                              : QStringLiteral(" Duplicado"));
  resultado->FileName = NombreArchivoSeguro(resultado->Name) + QStringLiteral(".pdf");
  return resultado;
}

void TReportsModule::PrintDocumentoCopias(TDocumento& Doc, int CantidadCedibles, int CantidadTributarias) {
  auto r = PrepararCopias(Doc, PlantillaPorDefecto(Doc), CantidadCedibles, CantidadTributarias);
  if (!r) return;
  // Prints without a dialog only when unattended and a window service accepts the job. Otherwise
  // the report is previewed, which throws when there are no windows.
  if (Unattended && gVentanas && gVentanas->ImprimirSinDialogo(*r)) return;
  Mostrar(std::move(r));
}

// Exports the prepared pages as compressed PDF/A without embedded fonts and never opens the file,
// so Prepare must already have run.
void TReportsModule::EscribirPdf(const TReport& Reporte, const QString& Filename, bool Silent) {
  TPdfExportFilter filtro;
  filtro.Options.Compressed = true;
  filtro.Options.EmbeddedFonts = false;
  filtro.Options.PDFA = true;
  filtro.Options.Silent = Silent;
  filtro.Options.OpenAfterExport = false;
  filtro.Options.Author = Reporte.Author;
  filtro.TakeDefaults(Reporte);
  filtro.Export(Reporte.Prepared(), Filename);
}

// Cedible stays set after the call. Copying, preparing and writing all run inside
// IntentarExportacion, so any failure comes back as false.
bool TReportsModule::Exportar(TDocumento& Doc, TReport& Base, const QString& Filename, bool Silent,
                              bool CedibleArg, QStringList* Errores) {
  Cedible = CedibleArg;
  return IntentarExportacion(Doc, Filename, "PDF export", Silent, Errores, [&] {
    std::unique_ptr<TReport> copia = CopiarReporte(Base);
    copia->SilentMode = Silent;
    PrepararReporteDocumento(*copia, Doc);
    if (!copia->Errors().isEmpty()) throw EReporteConErrores(copia->Errors());
    EscribirPdf(*copia, Filename, Silent);
  });
}

// Templates are reloaded first so that stored changes are used. Their warnings are appended to
// Errores, so a successful export may still return entries.
bool TReportsModule::ExportToPDFFile(TDocumento& Doc, const QString& Filename, bool Silent, bool CedibleArg,
                                     QStringList* Errores) {
  if (Errores) Errores->clear();
  Cedible = CedibleArg;
  try {
    InitReports(false);
  } catch (const std::exception& e) {
    if (Errores) *Errores << Motivo(e);
    spdlog::error("PDF export: templates could not be loaded: {}", Motivo(e).toStdString());
    if (!Silent)
      MostrarMensaje(EscaparHtml(Motivo(e)),
                     QStringLiteral("No se pudieron cargar las plantillas de impresión"), 1);
    return false;
  }
  if (Errores) *Errores << FAvisos;
  return Exportar(Doc, PlantillaPorDefecto(Doc), Filename, Silent, CedibleArg, Errores);
}

// Prepares the caller's own report in place instead of a clone, so one report can be reused across
// documents, and the export is always silent.
bool TReportsModule::ExportToPDFFileLoop(TDocumento& Doc, TReport& ReporteBase, const QString& Filename,
                                         bool CedibleArg, QStringList* Errores) {
  if (Errores) Errores->clear();
  Cedible = CedibleArg;
  return IntentarExportacion(Doc, Filename, "PDF export", true, Errores, [&] {
    // The caller's copy is prepared in place (the totals of an earlier document are replaced).
    ReporteBase.ClearDataSets();
    // Repeats on the caller's report the setup that CopiarReporte applies to a clone.
    FDatos.Registrar(ReporteBase);
    ReporteBase.SetFormatter(FormatoValorReporte);
    ReporteBase.SilentMode = true;
    PrepararReporteDocumento(ReporteBase, Doc);
    if (!ReporteBase.Errors().isEmpty()) throw EReporteConErrores(ReporteBase.Errors());
    EscribirPdf(ReporteBase, Filename, true);
  });
}

// Writes one cedible and two tributary copies to a single file. Purchase orders, quotes and
// liquidations use their own template; every other kind uses reportFacturaElectronica.
bool TReportsModule::ExportTriplicadoPDF(TDocumento& Doc, const QString& Filename, bool Silent,
                                         QStringList* Errores) {
  if (Errores) Errores->clear();
  return IntentarExportacion(Doc, Filename, "PDF export (three copies)", Silent, Errores, [&] {
    // Reloading inside the lambda means a template load failure is reported like any other export
    // failure.
    InitReports(false);
    if (Errores) *Errores << FAvisos;
    QString nombre = QStringLiteral("reportFacturaElectronica");
    switch (Doc.TipoDocumentoID()) {
      case tdOrdenCompra:
        nombre = QStringLiteral("reportOrdenDeCompra");
        break;
      case tdCotizacion:
        nombre = QStringLiteral("reportCotizacion");
        break;
      case tdLiquidacionFacturaElectronica:
        nombre = QStringLiteral("reportLiquidacionFactura");
        break;
      default:
        break;
    }
    // The copies take the silent mode of their template; the template's own is put back.
    TReport& base = Plantilla(nombre);
    // Restores the template's silent mode on every exit. It is changed because PrepararCopias
    // copies the base's mode into each copy.
    struct TRestaurarSilencio {
      TReport& R;
      bool Anterior;
      ~TRestaurarSilencio() { R.SilentMode = Anterior; }
    } restaurar{base, base.SilentMode};
    base.SilentMode = Silent;
    // The counts 1 and 2 make the total non-zero, so r is never null here.
    const std::unique_ptr<TReport> r = PrepararCopias(Doc, base, 1, 2);
    EscribirPdf(*r, Filename, Silent);
  });
}

// Reloads the templates with warnings shown. An unknown name throws before the window check.
void TReportsModule::DesignReport(const QString& NombrePlantilla) {
  InitReports(true);
  (void)Plantilla(NombrePlantilla);
  if (!gVentanas)
    throw EVorelinVentanasNoDisponibles(
        QStringLiteral("El diseñador de plantillas no está disponible sin ventanas"));
  gVentanas->Disenar(*this, NombrePlantilla);
}

// ---- The module on the table `reportes` ------------------------------------------------------

namespace {

// The custom field names are read once, when the module is constructed, and passed to the data
// context.
QStringList NombresCamposPersonalizados(TSqlConnection& Conexion) {
  QStringList nombres;
  for (const TCampoPersonalizado& c : GetCamposPersonalizados(Conexion)) nombres << c.Nombre;
  return nombres;
}

}  // namespace

TReportsModuleVorelin::TReportsModuleVorelin(TSqlConnection& Conexion, TAjustesReportes Ajustes)
    : TReportsModule(std::move(Ajustes), NombresCamposPersonalizados(Conexion)), FConexion(Conexion) {}

// A missing row returns false and leaves the template untouched. A row that does not parse throws
// with the user-facing reason. Only pages, description, author and file name are taken, so the
// name, data sets and formatter of the working template stay.
bool TReportsModuleVorelin::LoadReportFromDatabase(TReport& Report, const QString& key) {
  const std::optional<TReporteAlmacenado> fila = LeerReporteAlmacenado(FConexion, key);
  if (!fila) return false;
  std::unique_ptr<TReport> leido;
  QString motivo;
  try {
    leido = TReport::LoadFromJson(fila->Datos);
  } catch (const EReportTemplateError& e) {
    motivo = e.message();
  }
  if (!leido) throw EReportTemplateError(DescribirRechazo(fila->Datos, motivo));
  Report.Pages = std::move(leido->Pages);
  Report.Description = leido->Description;
  Report.Author = leido->Author;
  Report.FileName = leido->FileName;
  return true;
}

// Compares against the template held in memory, and only when that template has a locked "PDF4171"
// object. It returns the first reason found, and an empty result allows the save.
QString TReportsModuleVorelin::MotivoRechazoGuardado(const TReport& Report) {
  if (!TienePlantilla(Report.Name)) return {};
  const TReportObject* antes = Plantilla(Report.Name).FindObject(QStringLiteral("PDF4171"));
  if (!antes || !antes->Locked) return {};
  const QString prefijo = QStringLiteral("el timbre electrónico \"PDF4171\" está bloqueado y ");
  const TReportObject* despues = Report.FindObject(QStringLiteral("PDF4171"));
  if (!despues) return prefijo + QStringLiteral("fue eliminado");
  if (despues->Kind() != TReportObject::TKind::PDF417)
    return prefijo + QStringLiteral("ya no es un código PDF417");
  if (!despues->Locked) return prefijo + QStringLiteral("fue desbloqueado");
  const auto& a = static_cast<const TPDF417Object&>(*antes);
  const auto& d = static_cast<const TPDF417Object&>(*despues);
  const QString bandaAntes = a.Band() ? a.Band()->Name : QString();
  const QString bandaDespues = d.Band() ? d.Band()->Name : QString();
  // Position is compared within the tolerance, and the band by name without letter case.
  if (!Igual(a.Left, d.Left) || !Igual(a.Top, d.Top) ||
      bandaAntes.compare(bandaDespues, Qt::CaseInsensitive) != 0)
    return prefijo + QStringLiteral("fue movido");
  if (!Igual(a.Width, d.Width) || !Igual(a.Height, d.Height))
    return prefijo + QStringLiteral("cambió de tamaño");
  if (a.DataSet != d.DataSet || a.DataField != d.DataField || a.Data != d.Data)
    return prefijo +
           QStringLiteral("ya no imprime el campo %1").arg(a.DataField.isEmpty() ? a.Data : a.DataField);
  // Any VisibleIf expression also counts as hidden.
  if (!d.Visible || !d.Printable || !d.VisibleIf.isEmpty()) return prefijo + QStringLiteral("fue ocultado");
  return {};
}

// The locked stamp is checked first. Then a stored row under the same name that is not one of our
// templates needs confirmation before it is overwritten. Failures are logged and shown, the result
// is false, and nothing is thrown.
bool TReportsModuleVorelin::SaveReport(TReport& Report, bool) {
  try {
    const QString rechazo = MotivoRechazoGuardado(Report);
    if (!rechazo.isEmpty())
      throw EReportTemplateError(QStringLiteral("La plantilla no se puede grabar: ") + rechazo);
    const std::optional<TReporteAlmacenado> fila = LeerReporteAlmacenado(FConexion, Report.Name);
    QString motivo;
    if (fila && !EsPlantillaPropia(fila->Datos, &motivo)) {
      const int r = Preguntar(
          QStringLiteral("Reemplazar plantilla guardada"),
          QStringLiteral(
              "La plantilla guardada \"%1\" %2.<br>Si la reemplaza, su contenido anterior se pierde.")
              .arg(EscaparHtml(Report.Name), EscaparHtml(DescribirRechazo(fila->Datos, motivo))),
          QStringLiteral("Reemplazarla\\nSe graba la plantilla que está editando en su lugar\nNo grabar"));
      // Any answer other than the first option cancels the save.
      if (r != kPrimeraOpcionDialogo) return false;
    }
    // The row is keyed by the template name and also stores its description.
    GuardarReporteAlmacenado(FConexion, {Report.Name, Report.Description, Report.SaveToJson()});
    spdlog::info("report template {} saved", Report.Name.toStdString());
    return true;
  } catch (const std::exception& e) {
    spdlog::error("report template {} not saved: {}", Report.Name.toStdString(), Motivo(e).toStdString());
    MostrarMensaje(QStringLiteral("Error grabando reporte"),
                   QStringLiteral("¡No se puede grabar reporte! (%1)").arg(Motivo(e)), 0);
    return false;
  }
}

// ---- The process-wide module -----------------------------------------------------------------

namespace {

std::unique_ptr<TReportsModule>& Compartido() {
  static std::unique_ptr<TReportsModule> m;
  return m;
}

}  // namespace

// Built on first use with the main connection and the settings of the global setup's base path. If
// InitReports throws, nothing is stored and the next call tries again.
TReportsModule& GetReportsModule() {
  std::unique_ptr<TReportsModule>& m = Compartido();
  if (!m) {
    const TVorelinSetup* setup = GlobalSetup();
    const TAjustesReportes ajustes = TAjustesReportes::Cargar(setup ? setup->BasePath() : QString());
    auto nuevo = std::make_unique<TReportsModuleVorelin>(MainDataModule().MainConnection(), ajustes);
    nuevo->InitReports(true);
    m = std::move(nuevo);
  }
  return *m;
}

// Any reference obtained earlier dangles afterwards, and the next GetReportsModule builds a fresh
// module.
void LiberarReportsModule() {
  Compartido().reset();
}

}  // namespace vorelin
