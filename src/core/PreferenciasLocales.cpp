/*
 * Keeps one computer's preferences in an XML file of the setup folder. TPreferencias reads and
 * writes any subclass through the name, getter and setter triples that its Properties returns.
 * TPreferenciasLocales supplies those triples and builds its defaults from the process-wide setup.
 * It keeps a single instance that Load creates on first use and Finalizar drops. The start date is
 * kept as the text read and parsed only when asked for.
 */
#include "core/PreferenciasLocales.h"

#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"

#include <QDir>
#include <QFile>

#include <libxml/xmlsave.h>

#include <memory>

namespace vorelin {

namespace {

std::unique_ptr<TPreferenciasLocales> GInstancia;

const TVorelinSetup& RequireSetup(const TVorelinSetup* Setup) {
  if (!Setup) Setup = GlobalSetup();
  if (!Setup)
    throw Exception(QStringLiteral("No hay ninguna configuración activa en este equipo o perfil de usuario"));
  return *Setup;
}

// The returned function refers to the field, so it must not outlive the object; text that does not
// read as an int after trimming leaves the field as it was: "  12 " sets 12, while "abc" or ""
// change nothing.
std::function<void(const QString&)> IntSetter(int32_t& field) {
  return [&field](const QString& v) {
    bool ok = false;
    int value = v.trimmed().toInt(&ok);
    if (ok) field = value;
  };
}

std::function<void(const QString&)> TextSetter(QString& field) {
  return [&field](const QString& v) { field = v; };
}

}  // namespace

void TPreferencias::ReadFrom(const QString& FileName) {
  TXmlDocPtr doc;
  LoadXMLFromFile(doc, FileName);
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  // A file that fails to load or has another root element leaves every value unchanged.
  if (!root || NodeName(root) != QLatin1String("Configuration")) return;
  std::vector<TProperty> props = Properties();
  // Elements with no matching property are ignored; when a name repeats, the last element wins,
  // since each one calls the setter again.
  for (xmlNode* c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    QString name = NodeName(c);
    for (TProperty& p : props)
      if (p.Name == name) p.Set(NodeText(c));
  }
}

void TPreferencias::WriteTo(const QString& FileName) {
  TXmlDocPtr doc = NewXMLDocument();
  xmlNode* root =
      xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar*>("Configuration"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  for (const TProperty& p : Properties()) {
    xmlNode* e = AddChildElement(root, p.Name);
    QByteArray value = p.Get().toUtf8();
    xmlAddChild(e, xmlNewDocTextLen(doc.get(), reinterpret_cast<const xmlChar*>(value.constData()),
                                    static_cast<int>(value.size())));
  }
  // One property per line.
  AddLineBreaksExceptTED(root);
  SaveXMLToFile(doc.get(), FileName, kXMLMetodoNormal);
}

TPreferenciasLocales::TPreferenciasLocales(const TVorelinSetup* Setup) {
  // With a valid AutorizadoDesde the start date is the day PrimerDiaDelMes gives for it at 00:00;
  // an invalid date leaves it empty.
  QDate desde = RequireSetup(Setup).AutorizadoDesde;
  if (desde.isValid()) SetFechaInicioVorelin(QDateTime(PrimerDiaDelMes(desde), QTime(0, 0)));
}

TPreferenciasLocales::TPreferenciasLocales(int32_t Sucursal_, int32_t LimiteOmnilist_,
                                           const QDateTime& FechaInicioVorelin)
    : Sucursal(Sucursal_), LimiteOmnilist(LimiteOmnilist_), AntiguedadDespliegueDocumentos(0) {
  SetFechaInicioVorelin(FechaInicioVorelin);
}

TPreferenciasLocales& TPreferenciasLocales::Load() {
  if (!GInstancia) {
    // The instance is fully built and read before it is stored, so if there is no setup or the
    // read raises, GInstancia stays null and the next call tries again; a missing file keeps the
    // defaults.
    auto instance = std::make_unique<TPreferenciasLocales>();
    const QString file = instance->DefaultFilename();
    if (QFile::exists(file)) instance->ReadFrom(file);
    GInstancia = std::move(instance);
  }
  return *GInstancia;
}

void TPreferenciasLocales::Save() {
  // Goes through Load, so a Save before any Load first reads the file and then writes those values
  // back.
  TPreferenciasLocales& instance = Load();
  instance.WriteTo(instance.DefaultFilename());
}

void TPreferenciasLocales::Finalizar() {
  GInstancia.reset();
}

QString TPreferenciasLocales::DefaultFilename() const {
  QString folder = RequireSetup(nullptr).BasePath();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + QStringLiteral("PreferenciasLocales.xml");
}

QString TPreferenciasLocales::ArchivoCertificadoServidorBaseDatos() const {
  if (CertificadoServidorBaseDatos.isEmpty()) return {};
  // An absolute name is kept as it is and a relative one is joined to the setup folder, then
  // cleaned: with folder "/cfg", "certs/ca.pem" gives "/cfg/certs/ca.pem".
  return QDir::cleanPath(QDir(RequireSetup(nullptr).BasePath()).absoluteFilePath(CertificadoServidorBaseDatos));
}

QDateTime TPreferenciasLocales::FechaInicioVorelin() const {
  if (FFechaInicioVorelin.isEmpty()) return {};
  // A stored text that does not parse gives an invalid value but stays stored, and WriteTo writes
  // it back unchanged.
  try {
    return XMLTextToDateTime(FFechaInicioVorelin);
  } catch (const EConvertError&) {
    return {};
  }
}

void TPreferenciasLocales::SetFechaInicioVorelin(const QDateTime& Value) {
  // An invalid value stores the empty text, so the element is written empty.
  FFechaInicioVorelin = Value.isValid() ? DateTimeToXMLText(Value) : QString();
}

std::vector<TPreferencias::TProperty> TPreferenciasLocales::Properties() {
  // The getters and setters capture this, so the list must not outlive the object; two fields are
  // trimmed on read, while the TextSetter fields keep blanks as written.
  return {
      {QStringLiteral("Sucursal"), [this] { return QString::number(Sucursal); }, IntSetter(Sucursal)},
      {QStringLiteral("LimiteOmnilist"), [this] { return QString::number(LimiteOmnilist); },
       IntSetter(LimiteOmnilist)},
      {QStringLiteral("FechaInicioVorelin"), [this] { return FFechaInicioVorelin; },
       [this](const QString& v) { FFechaInicioVorelin = v.trimmed(); }},
      {QStringLiteral("AntiguedadDespliegueDocumentos"),
       [this] { return QString::number(AntiguedadDespliegueDocumentos); },
       IntSetter(AntiguedadDespliegueDocumentos)},
      {QStringLiteral("CuentaCargoExportacionBrindaMarCompras"),
       [this] { return CuentaCargoExportacionBrindaMarCompras; },
       TextSetter(CuentaCargoExportacionBrindaMarCompras)},
      {QStringLiteral("CuentaCargoExportacionBrindaMarVentas"),
       [this] { return CuentaCargoExportacionBrindaMarVentas; },
       TextSetter(CuentaCargoExportacionBrindaMarVentas)},
      {QStringLiteral("FormaDePago"), [this] { return QString::number(FormaDePago); },
       IntSetter(FormaDePago)},
      {QStringLiteral("TextoBoletasSimples"), [this] { return TextoBoletasSimples; },
       TextSetter(TextoBoletasSimples)},
      {QStringLiteral("CodigosCombustibles"), [this] { return CodigosCombustibles; },
       TextSetter(CodigosCombustibles)},
      {QStringLiteral("ServidorAutenticacion"), [this] { return ServidorAutenticacion; },
       TextSetter(ServidorAutenticacion)},
      {QStringLiteral("CertificadoServidorBaseDatos"), [this] { return CertificadoServidorBaseDatos; },
       [this](const QString& v) { CertificadoServidorBaseDatos = v.trimmed(); }},
  };
}

}  // namespace vorelin
