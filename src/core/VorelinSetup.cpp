/*
 * Finds the program's base folder, lets the user pick one configuration folder inside it, and
 * loads or saves the company identity stored there. SelectActiveConfiguration scans the
 * sub-folders that hold the settings file and loads each one's identity through Initialize(Path,
 * ...). It returns the only usable folder, or asks through a task dialog whose options
 * NotaConfiguracion describes. Init and Initialize(ErrMsg) run that selection only when no folder
 * was given; LoadIdentity then reads the XML identity file into the public fields, and
 * SaveIdentity writes the same fields back. A plain process-wide pointer to a setup is held in
 * GSetup.
 */
#include "core/VorelinSetup.h"

#include "core/Settings.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/xml/XMLChar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vorelin {

namespace {

// Null until SetGlobalSetup stores a pointer; nothing here creates, frees or locks it.
TVorelinSetup* GSetup = nullptr;

// XDG_CONFIG_HOME is used only when it is set and absolute; a relative value such as "cfg" is
// ignored, giving "<home>/.config/Tarquelle".
QString BaseFolderPath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config))
    config = QDir::homePath() + QStringLiteral("/.config");
  // cleanPath folds a trailing slash of the variable, so "/x/" gives "/x/Tarquelle" rather than
  // "/x//Tarquelle".
  return QDir::cleanPath(config + QStringLiteral("/Tarquelle"));
}

// Nothing happens when the folder already exists, so an existing folder keeps whatever mode it
// has.
void CreateBaseFolder(const QString& path) {
  if (QFileInfo(path).isDir()) return;
  // Only the parent chain is made with Qt's default mode, so the last folder is created by mkdir
  // with its own mode (the umask can only remove bits).
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Owner only from the start.
  ::mkdir(QFile::encodeName(path).constData(), S_IRWXU);
}

// Returns the first element child with that exact name; text, comment and other node kinds are
// skipped. A null parent or no match yields null.
xmlNode* Child(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(name))) return c;
  return nullptr;
}

// A missing element gives an empty string, because NodeText of null is empty; surrounding
// whitespace is always removed.
QString ChildText(xmlNode* parent, const char* name) {
  return NodeText(Child(parent, name)).trimmed();
}

// "TRUE", "True" and "1" are true; anything else, including an empty string, "yes" or "0", is
// false.
bool ParseBool(const QString& text) {
  return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

// On failure out keeps its earlier value, so callers preset the default they want, as LoadIdentity
// does with NumeroResolucion.
bool ParseInt(const QString& text, int32_t& out) {
  bool ok = false;
  int v = text.toInt(&ok);  // decimal, locale-free
  if (ok) out = v;
  return ok;
}

// Builds the multi-line text shown under each option of the selection dialog. For example,
// NombreFantasia "A" with Certificacion set and RazonSocial "A SpA" gives "A [Certificación]",
// then host:port, then "A SpA", then "RUT: ...".
QString NotaConfiguracion(const TVorelinSetup& setup) {
  QStringList lines;
  QString first = setup.NombreFantasia;
  if (setup.Certificacion) first += QStringLiteral(" [Certificación]");
  lines << first;
  try {
    QString ignored;
    // The settings are read from this setup's own folder; any construction message goes to a
    // discarded string.
    TSettings settings(setup.BasePath(), ignored);
    settings.LoadFromDefaultFile();
    // Only std::exception failures are caught, so a settings file that fails to load just drops
    // this line.
    lines << settings.Host + QLatin1Char(':') + QString::number(settings.Port);
  } catch (const std::exception&) {
    // No server line for a settings file that does not read.
  }
  // The legal name is shown only when it differs from the fantasy name, so the two are not
  // repeated.
  if (setup.RazonSocial != setup.NombreFantasia) lines << setup.RazonSocial;
  lines << QStringLiteral("RUT: ") + setup.rut().AsString();
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Exceptions from creating the folder reach the caller; the path is returned without a trailing
// "/".
QString GetAppDataFolder() {
  QString path = BaseFolderPath();
  CreateBaseFolder(path);
  return path;
}

// Only std::exception failures are reported to stderr before abort(); there is no way to continue
// without the folder.
QString GetAppDataFolderOrHalt() {
  QString path = BaseFolderPath();
  try {
    CreateBaseFolder(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "No se pudo crear la carpeta %s: %s\n", qPrintable(path), e.what());
    std::abort();
  }
  return path;
}

TVorelinSetup::TVorelinSetup(QString ActiveConfiguration) : FBaseDir(std::move(ActiveConfiguration)) {}

// Because it goes through GetAppDataFolderOrHalt, merely asking for the base path can end the
// process.
QString TVorelinSetup::GetBasePath() {
  return GetAppDataFolderOrHalt() + QLatin1Char('/');
}

QString TVorelinSetup::SelectActiveConfiguration() {
  const QString base = GetBasePath();
  // Sub-folders in code-unit order of their names; the base folder itself (".") counts,
  // the folder above it never does.
  QStringList entries = QDir(base).entryList(QDir::Dirs | QDir::NoDotDot | QDir::Hidden | QDir::System);
  // QString::compare is case-sensitive and orders by UTF-16 code unit, so "B" comes before "a";
  // the order fixes both the dialog order and the index mapping.
  std::sort(entries.begin(), entries.end(),
            [](const QString& a, const QString& b) { return a.compare(b) < 0; });

  std::vector<std::unique_ptr<TVorelinSetup>> kept;
  QStringList names;
  for (const QString& entry : entries) {
    QString folder = base + entry + QLatin1Char('/');
    // Only folders holding the settings file are considered; the identity is checked separately.
    if (!QFileInfo(folder + QString::fromLatin1(TSettings::kFileName)).isFile()) continue;
    auto setup = std::make_unique<TVorelinSetup>();
    try {
      QString err;
      // A false result skips the folder silently; its error text is not shown. For the "." entry
      // the kept path is "<base>/./".
      if (setup->Initialize(folder, err)) {
        kept.push_back(std::move(setup));
        // names stays parallel to kept: index i in both always refers to the same folder.
        names << entry;
      }
    } catch (const std::exception&) {
      // A folder that cannot be loaded is not offered.
    }
  }

  if (kept.empty())
    throw EVorelinNoHayConfiguracionActiva(
        QStringLiteral("No hay ninguna configuración activa en este equipo o perfil de usuario"));
  // A single usable configuration is returned without any dialog.
  if (kept.size() == 1) return kept.front()->BasePath();

  TTareaDialogo tarea;
  tarea.InstruccionPrincipal = QStringLiteral("Seleccione configuración");
  tarea.Contenido = QStringLiteral(
      "Las siguientes cuentas han sido configuradas en este computador. Seleccione la cuenta a usar en esta "
      "sesión");
  tarea.Icono = TIconoDialogo::Pregunta;
  tarea.BotonCancelar = true;
  for (size_t i = 0; i < kept.size(); ++i)
    tarea.Opciones.append({names[static_cast<qsizetype>(i)], NotaConfiguracion(*kept[i])});
  int result = Dialogos().MostrarTarea(tarea);
  // Option results start at kPrimeraOpcionDialogo, so a result of kPrimeraOpcionDialogo + 1
  // selects kept[1]. Any result below the first option, such as a cancel, or past the last option
  // counts as a cancellation.
  int index = result - kPrimeraOpcionDialogo;
  if (result < kPrimeraOpcionDialogo || index >= static_cast<int>(kept.size()))
    throw EVorelinSeleccionConfiguracionCancelada(
        QStringLiteral("Selección de configuración cancelada por el usuario"));
  return kept[static_cast<size_t>(index)]->BasePath();
}

// Only an empty folder triggers selection, which may show the dialog or raise either selection
// exception.
void TVorelinSetup::Init() {
  if (FBaseDir.isEmpty()) FBaseDir = SelectActiveConfiguration();
}

// The vorelin Exception is caught first to use its message(); other std::exception types use
// what() read as UTF-8. Exceptions of other types still propagate.
bool TVorelinSetup::Initialize(QString& ErrMsg) {
  try {
    Init();
    return LoadIdentity(ErrMsg);
  } catch (const Exception& e) {
    ErrMsg = e.message();
  } catch (const std::exception& e) {
    ErrMsg = QString::fromUtf8(e.what());
  }
  return false;
}

// FBaseDir is replaced even when loading then fails, and exceptions from reading the file are not
// caught here.
bool TVorelinSetup::Initialize(const QString& Path, QString& ErrMsg) {
  FBaseDir = Path;
  return LoadIdentity(ErrMsg);
}

// The array has six slots, so Index 6 already raises.
int32_t TVorelinSetup::CodigoActividadEconomica(int Index) const {
  if (Index < 0 || Index >= 6)
    throw EArgumentOutOfRangeException(QStringLiteral("Error obteniendo actividad economica %1").arg(Index));
  return FCodigosActividadEconomica[static_cast<size_t>(Index)];
}

void TVorelinSetup::SetCodigoActividadEconomica(int Index, int32_t Codigo) {
  if (Index < 0 || Index >= 6)
    throw EArgumentOutOfRangeException(QStringLiteral("Error asignando actividad economica %1").arg(Index));
  FCodigosActividadEconomica[static_cast<size_t>(Index)] = Codigo;
}

// Unused slots hold 0 (LoadIdentity fills them so), which means ContieneActeco(0) is true whenever
// fewer than six codes are set.
bool TVorelinSetup::ContieneActeco(int32_t Acteco) const {
  return std::find(FCodigosActividadEconomica.begin(), FCodigosActividadEconomica.end(), Acteco) !=
         FCodigosActividadEconomica.end();
}

bool TVorelinSetup::LoadIdentity(QString& ErrMsg) {
  QString folder = FBaseDir;
  // The folder may or may not end in "/"; both forms name the same file.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const QString file = folder + QString::fromLatin1(kIdentityFileName);
  TXmlDocPtr doc;
  // A missing, oversized or malformed file leaves doc null, which is reported below like a wrong
  // root element.
  LoadXMLFromFile(doc, file);
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root || !xmlStrEqual(root->name, X("Empresa"))) {
    ErrMsg = QStringLiteral("La configuración %1 no tiene los datos de la empresa (%2)").arg(FBaseDir, file);
    return false;
  }
  // The RUT is checked before any field is assigned, so a failed load leaves the previous identity
  // untouched.
  TRUT rut(ChildText(root, "RUT"));
  if (!rut.Valid()) {
    ErrMsg = QStringLiteral("El RUT de la empresa en %1 no es válido").arg(file);
    return false;
  }
  FRUT = rut;
  // Missing elements become empty strings, so a reload always overwrites every field.
  RazonSocial = ChildText(root, "RazonSocial");
  NombreFantasia = ChildText(root, "NombreFantasia");
  Giro = ChildText(root, "Giro");
  Direccion = ChildText(root, "Direccion");
  Comuna = ChildText(root, "Comuna");
  Ciudad = ChildText(root, "Ciudad");
  Pais = ChildText(root, "Pais");
  Email = ChildText(root, "Email");
  Fono = ChildText(root, "Fono");
  Website = ChildText(root, "Website");
  OficinaSII = ChildText(root, "OficinaSII");
  // Reset first because ParseInt leaves the target alone on bad text; non-numeric text therefore
  // loads as 0.
  NumeroResolucion = 0;
  ParseInt(ChildText(root, "NumeroResolucion"), NumeroResolucion);
  // An empty or malformed date gives an invalid QDate, which SaveIdentity writes back as an empty
  // element.
  FechaResolucion = QDate::fromString(ChildText(root, "FechaResolucion"), Qt::ISODate);
  AutorizadoDesde = QDate::fromString(ChildText(root, "AutorizadoDesde"), Qt::ISODate);
  EmiteFacturasElectronicas = ParseBool(ChildText(root, "EmiteFacturasElectronicas"));
  Certificacion = ParseBool(ChildText(root, "Certificacion"));
  DocumentosAutorizados.clear();
  // Every element child with numeric text is kept whatever its name; text nodes and non-numeric
  // entries are skipped.
  for (xmlNode* c = Child(root, "DocumentosAutorizados") ? Child(root, "DocumentosAutorizados")->children
                                                         : nullptr;
       c; c = c->next) {
    int32_t code = 0;
    if (c->type == XML_ELEMENT_NODE && ParseInt(NodeText(c).trimmed(), code))
      DocumentosAutorizados.append(code);
  }
  // Cleared first so codes from an earlier load do not survive. Only the first six numeric entries
  // are stored, in order: with eight Acteco children whose third is "x", slots 0..5 receive the
  // 1st, 2nd and 4th to 7th, and the 8th is ignored.
  FCodigosActividadEconomica.fill(0);
  size_t n = 0;
  for (xmlNode* c = Child(root, "ActividadesEconomicas") ? Child(root, "ActividadesEconomicas")->children
                                                         : nullptr;
       c && n < FCodigosActividadEconomica.size(); c = c->next) {
    int32_t code = 0;
    if (c->type == XML_ELEMENT_NODE && ParseInt(NodeText(c).trimmed(), code))
      FCodigosActividadEconomica[n++] = code;
  }
  return true;
}

// Builds a fresh Latin-1 document rather than editing the loaded file, so elements LoadIdentity
// does not read are not kept.
void TVorelinSetup::SaveIdentity() const {
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("Empresa"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  // Each value becomes a plain text child; characters that need escaping are escaped by libxml2
  // when the document is written.
  auto add = [&](xmlNode* parent, const char* name, const QString& value) {
    xmlNode* e = AddChildElement(parent, QString::fromLatin1(name));
    xmlNodeAddContent(e, reinterpret_cast<const xmlChar*>(value.toUtf8().constData()));
  };
  add(root, "RUT", FRUT.AsStringDTE());
  add(root, "RazonSocial", RazonSocial);
  add(root, "NombreFantasia", NombreFantasia);
  add(root, "Giro", Giro);
  add(root, "Direccion", Direccion);
  add(root, "Comuna", Comuna);
  add(root, "Ciudad", Ciudad);
  add(root, "Pais", Pais);
  add(root, "Email", Email);
  add(root, "Fono", Fono);
  add(root, "Website", Website);
  add(root, "OficinaSII", OficinaSII);
  add(root, "NumeroResolucion", QString::number(NumeroResolucion));
  // An invalid date is written as an empty element, which LoadIdentity reads back as invalid.
  add(root, "FechaResolucion", FechaResolucion.isValid() ? DateToXMLText(FechaResolucion) : QString());
  add(root, "AutorizadoDesde", AutorizadoDesde.isValid() ? DateToXMLText(AutorizadoDesde) : QString());
  // Written as the words "true"/"false", which ParseBool accepts.
  add(root, "EmiteFacturasElectronicas", BoolToXMLText(EmiteFacturasElectronicas, true));
  add(root, "Certificacion", BoolToXMLText(Certificacion, true));
  xmlNode* docs = AddChildElement(root, QStringLiteral("DocumentosAutorizados"));
  for (int32_t code : DocumentosAutorizados) add(docs, "TipoDTE", QString::number(code));
  xmlNode* actecos = AddChildElement(root, QStringLiteral("ActividadesEconomicas"));
  // Zero slots are skipped, so a reload packs the codes to the front: slots {0, 5, 0, 0, 0, 0} are
  // saved as one "5" and loaded into slot 0.
  for (int32_t code : FCodigosActividadEconomica)
    if (code != 0) add(actecos, "Acteco", QString::number(code));
  // Adds line breaks between the elements so the file reads one field per line.
  AddLineBreaksExceptTED(root);
  QString folder = FBaseDir;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  const QString file = folder + QString::fromLatin1(kIdentityFileName);
  // SaveXMLToFile replaces the file only once all bytes are written; it raises on failure.
  SaveXMLToFile(doc.get(), file, kXMLMetodoNormal);
  // Applied after the file is committed, so it sets the mode of the replacement file.
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Returns whatever SetGlobalSetup last stored, or null before that.
TVorelinSetup* GlobalSetup() {
  return GSetup;
}
void SetGlobalSetup(TVorelinSetup* Setup) {
  GSetup = Setup;
}

}  // namespace vorelin
