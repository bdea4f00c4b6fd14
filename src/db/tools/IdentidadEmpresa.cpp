/*
 * Turns a company identity into the validated TVorelinSetup the installation tool saves, and
 * writes it back as XML. Texts come in keyed by element name, either from LeerArchivoIdentidad or
 * from AsignarOpcion; either source can fill the map, and a later insert replaces an earlier one.
 * ValidarIdentidad checks the texts through a TValidacion, which gathers every problem instead of
 * stopping at the first. It then raises them together in one EIdentidadInvalida. IdentidadXml
 * builds the file's content, and EscribirIdentidad replaces the file in one step with owner-only
 * permissions.
 */
#include "db/tools/IdentidadEmpresa.h"

#include "core/RUT.h"
#include "core/VorelinSetup.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace vorelin::herramientas {

namespace {

// Limits of the SII's schemas for the issuer's data in a DTE (RznSoc, GiroEmis, DirOrigen,
// CmnaOrigen, CiudadOrigen, CorreoEmisor, Telefono, NroResol): a longer value would make every
// document fail the SII's validation.
constexpr int kLargoRazonSocial = 100;
constexpr int kLargoGiro = 80;
constexpr int kLargoDireccion = 70;
constexpr int kLargoComuna = 20;
constexpr int kLargoCiudad = 20;
constexpr int kLargoEmail = 80;
constexpr int kLargoFono = 20;
// Six-digit ceilings for the resolution number and the activity codes; Entero and the Acteco check
// reject anything above them.
constexpr int kMaximoResolucion = 999999;
constexpr int kMaximoActeco = 999999;
// The SII's dates (FechaType) lie in this range.
const QDate kFechaMinima(2000, 1, 1);
const QDate kFechaMaxima(2050, 12, 31);

// Element names of the two list fields and of their children; the reader and IdentidadXml both use
// them, so the file that is written can be read back.
const QString kDocumentos = QStringLiteral("DocumentosAutorizados");
const QString kActividades = QStringLiteral("ActividadesEconomicas");
const QString kTipoDTE = QStringLiteral("TipoDTE");
const QString kActeco = QStringLiteral("Acteco");

// Labels a field for messages with both of its spellings, so the user can find it in the file or
// on the command line: "RazonSocial" gives "RazonSocial (--razon-social)". A name missing from the
// table is returned as it is.
QString Campo(const char* Elemento) {
  for (const TCampoIdentidad& c : CamposIdentidad())
    if (qstrcmp(c.Elemento, Elemento) == 0)
      return QStringLiteral("%1 (--%2)").arg(QLatin1String(c.Elemento), QLatin1String(c.Opcion));
  return QString::fromLatin1(Elemento);
}

// Collects the problems of one validation.
class TValidacion {
 public:
  // Holds only a reference to the texts, so the map must outlive the validator.
  explicit TValidacion(const TTextosIdentidad& Textos) : FTextos(Textos) {}

  // Blanks around a value are dropped, so a field of spaces counts as empty.
  QString Texto(const char* Elemento) const { return FTextos.value(QString::fromLatin1(Elemento)).trimmed(); }
  void Problema(const char* Elemento, const QString& Texto) {
    FProblemas << Campo(Elemento) + QStringLiteral(": ") + Texto;
  }
  const QStringList& Problemas() const { return FProblemas; }

  // A text of at most Largo characters (0: no limit), without line breaks or control
  // characters (XML 1.0 cannot hold most of them and none belongs in a name or an address).
  QString TextoSimple(const char* Elemento, int Largo, bool Obligatorio = false) {
    const QString t = Texto(Elemento);
    if (t.isEmpty()) {
      if (Obligatorio) Problema(Elemento, QStringLiteral("falta; es obligatorio"));
      return t;
    }
    // Tab, line feed, carriage return and DEL all fall in this test.
    if (std::any_of(t.begin(), t.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
      Problema(Elemento, QStringLiteral("no puede tener saltos de línea ni caracteres de control"));
    // Only reported; the over-long text is still returned so that every other check runs and every
    // problem is listed.
    if (Largo > 0 && t.size() > Largo)
      Problema(Elemento,
               QStringLiteral("tiene %1 caracteres; el SII admite a lo más %2").arg(t.size()).arg(Largo));
    return t;
  }

  // A whole number in Minimo..Maximo; empty gives 0.
  int Entero(const char* Elemento, int Minimo, int Maximo) {
    const QString t = Texto(Elemento);
    if (t.isEmpty()) return 0;
    // At most nine digits, so toInt below cannot overflow: 999999999 fits in an int. A sign,
    // blanks inside or a decimal point fail here.
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,9}$"));
    if (!digitos.match(t).hasMatch()) {
      Problema(Elemento, QStringLiteral("«%1» no es un número entero").arg(t));
      return 0;
    }
    const int v = t.toInt();
    if (v < Minimo || v > Maximo) {
      Problema(Elemento, QStringLiteral("%1 está fuera del rango %2 a %3").arg(t).arg(Minimo).arg(Maximo));
      return 0;
    }
    return v;
  }

  // A date written AAAA-MM-DD within the SII's range; empty gives no date.
  QDate Fecha(const char* Elemento) {
    const QString t = Texto(Elemento);
    if (t.isEmpty()) return {};
    static const QRegularExpression forma(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    // The pattern admits only exactly four, two and two digits; fromString then rejects impossible
    // days such as 2023-02-30, leaving an invalid date.
    const QDate d = forma.match(t).hasMatch() ? QDate::fromString(t, Qt::ISODate) : QDate();
    if (!d.isValid()) {
      Problema(Elemento, QStringLiteral("«%1» no es una fecha AAAA-MM-DD (por ejemplo 2014-08-22)").arg(t));
      return {};
    }
    if (d < kFechaMinima || d > kFechaMaxima) {
      Problema(Elemento,
               QStringLiteral("%1 está fuera del rango que acepta el SII (2000-01-01 a 2050-12-31)").arg(t));
      return {};
    }
    return d;
  }

  // "true", "false", "1", "0", "sí", "si", "no" in any case; empty gives false.
  bool Booleano(const char* Elemento) {
    // Lower-casing makes "TRUE", "No" and "Sí" match the literals below.
    const QString t = Texto(Elemento).toLower();
    if (t.isEmpty() || t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no"))
      return false;
    // The accented literal goes through QStringLiteral, which reads the source as UTF-8;
    // QLatin1String would take its two bytes as two Latin-1 characters and never match.
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QStringLiteral("sí") ||
        t == QLatin1String("si"))
      return true;
    // The message quotes the text as the user wrote it, not the lower-cased copy.
    Problema(Elemento, QStringLiteral("«%1» no es sí o no (true o false)").arg(Texto(Elemento)));
    return false;
  }

  // Codes separated by commas or blanks, each a whole number, none repeated.
  QList<int> Codigos(const char* Elemento, const std::function<QString(int)>& Rechazo) {
    // Commas, semicolons and any whitespace all separate, and runs of them count as one: "33,
    // 34;;61" gives 33, 34 and 61.
    static const QRegularExpression separador(QStringLiteral("[,;\\s]+"));
    QList<int> codigos;
    for (const QString& parte : Texto(Elemento).split(separador, Qt::SkipEmptyParts)) {
      static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,9}$"));
      if (!digitos.match(parte).hasMatch()) {
        Problema(Elemento, QStringLiteral("«%1» no es un código numérico").arg(parte));
        continue;
      }
      const int codigo = parte.toInt();
      // Rechazo returns an empty string to accept a code, or the message to report; a rejected
      // code is left out of the list.
      if (const QString r = Rechazo(codigo); !r.isEmpty()) {
        Problema(Elemento, r);
        continue;
      }
      // A duplicate is reported and dropped, so "33,33" returns just 33 along with one problem.
      if (codigos.contains(codigo)) {
        Problema(Elemento, QStringLiteral("el código %1 está repetido").arg(codigo));
        continue;
      }
      codigos << codigo;
    }
    return codigos;
  }

 private:
  // A reference, not a copy; see the constructor.
  const TTextosIdentidad& FTextos;
  QStringList FProblemas;
};

// True only for fields holding plain text; the two list fields return false even though they are
// in the table.
bool EsCampoSimple(const QString& Elemento) {
  if (Elemento == kDocumentos || Elemento == kActividades) return false;
  for (const TCampoIdentidad& c : CamposIdentidad())
    if (Elemento == QLatin1String(c.Elemento)) return true;
  return false;
}

// Text content of the current element, which must hold no elements.
QString TextoHoja(QXmlStreamReader& Lector, QStringList& Problemas) {
  // Collects all character data up to this element's end tag. Nested elements and entity
  // references are reported rather than silently dropped. The loop also stops on a reader error,
  // which the caller then reports.
  const QString nombre = Lector.name().toString();
  QString texto;
  // After the end tag the reader is left on this element's EndElement, where the caller's
  // readNextStartElement expects it.
  while (Lector.readNext() != QXmlStreamReader::EndElement && !Lector.hasError()) {
    if (Lector.isCharacters()) {
      texto += Lector.text();
    } else if (Lector.isStartElement()) {
      Problemas << QStringLiteral("<%1> no puede contener el elemento <%2>").arg(nombre, Lector.name());
      Lector.skipCurrentElement();
    } else if (Lector.isEntityReference()) {
      Problemas << QStringLiteral("<%1> contiene una referencia a entidad, que no se admite").arg(nombre);
    }
  }
  // Trimmed so that indentation around the value in a formatted file is not part of it.
  return texto.trimmed();
}

}  // namespace

const QList<TCampoIdentidad>& CamposIdentidad() {
  static const QList<TCampoIdentidad> campos = {
      {"RUT", "rut"},
      {"RazonSocial", "razon-social"},
      {"NombreFantasia", "nombre-fantasia"},
      {"Giro", "giro"},
      {"Direccion", "direccion"},
      {"Comuna", "comuna"},
      {"Ciudad", "ciudad"},
      {"Pais", "pais"},
      {"Email", "email"},
      {"Fono", "fono"},
      {"Website", "website"},
      {"OficinaSII", "oficina-sii"},
      {"NumeroResolucion", "numero-resolucion"},
      {"FechaResolucion", "fecha-resolucion"},
      {"AutorizadoDesde", "autorizado-desde"},
      {"EmiteFacturasElectronicas", "emite-dte"},
      {"Certificacion", "certificacion"},
      {"DocumentosAutorizados", "documentos"},
      {"ActividadesEconomicas", "actividades"},
  };
  return campos;
}

const QList<int>& CodigosDocumentosElectronicos() {
  static const QList<int> codigos = {33, 34, 39, 41, 43, 46, 52, 56, 61, 110, 111, 112};
  return codigos;
}

TTextosIdentidad LeerArchivoIdentidad(const QString& Archivo) {
  QFile f(Archivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EIdentidadInvalida({QStringLiteral("No se puede leer %1: %2").arg(Archivo, f.errorString())});
  QXmlStreamReader lector(&f);
  TTextosIdentidad textos;
  QStringList problemas;
  bool raiz = false;
  // Tokens before the root, such as the XML declaration and comments, are passed over; a DTD
  // anywhere stops reading at once.
  while (!lector.atEnd() && !lector.hasError()) {
    const auto token = lector.readNext();
    if (token == QXmlStreamReader::DTD) {
      // Declarations could define entities; the file never needs one.
      throw EIdentidadInvalida(
          {QStringLiteral("%1 tiene una declaración DOCTYPE, que no se admite").arg(Archivo)});
    }
    // The first start element is the root; the inner loop below consumes everything inside it.
    if (token != QXmlStreamReader::StartElement) continue;
    if (lector.name() != QLatin1String("Empresa")) {
      throw EIdentidadInvalida(
          {QStringLiteral("%1: el elemento raíz debe ser <Empresa>, no <%2>").arg(Archivo, lector.name())});
    }
    raiz = true;
    while (lector.readNextStartElement()) {
      const QString nombre = lector.name().toString();
      // The duplicate is reported, and the insert below still replaces the earlier value.
      if (textos.contains(nombre)) problemas << QStringLiteral("<%1> aparece más de una vez").arg(nombre);
      if (EsCampoSimple(nombre)) {
        textos.insert(nombre, TextoHoja(lector, problemas));
      } else if (nombre == kDocumentos || nombre == kActividades) {
        // DocumentosAutorizados only admits TipoDTE children, and ActividadesEconomicas only
        // Acteco children.
        const QString hijo = nombre == kDocumentos ? kTipoDTE : kActeco;
        QStringList codigos;
        while (lector.readNextStartElement()) {
          if (lector.name() != hijo) {
            problemas << QStringLiteral("<%1> solo admite elementos <%2>, no <%3>")
                             .arg(nombre, hijo, lector.name());
            lector.skipCurrentElement();
            continue;
          }
          codigos << TextoHoja(lector, problemas);
        }
        // Joined with commas into the same form an option value takes, so Codigos parses both
        // alike: <TipoDTE>33</TipoDTE><TipoDTE>61</TipoDTE> gives "33,61".
        textos.insert(nombre, codigos.join(QLatin1Char(',')));
      } else {
        problemas << QStringLiteral("<%1> no es un campo de la empresa").arg(nombre);
        lector.skipCurrentElement();
      }
    }
  }
  // A syntax error takes precedence over the collected problems, because the texts read up to it
  // are incomplete.
  if (lector.hasError())
    throw EIdentidadInvalida({QStringLiteral("%1 no es un XML válido (línea %2): %3")
                                  .arg(Archivo)
                                  .arg(lector.lineNumber())
                                  .arg(lector.errorString())});
  if (!raiz) throw EIdentidadInvalida({QStringLiteral("%1 no tiene el elemento <Empresa>").arg(Archivo)});
  // Every problem is prefixed with the file's path and raised together, so one run lists them all.
  if (!problemas.isEmpty()) {
    for (QString& p : problemas) p = Archivo + QStringLiteral(": ") + p;
    throw EIdentidadInvalida(problemas);
  }
  return textos;
}

bool AsignarOpcion(TTextosIdentidad& Textos, const QString& Opcion, const QString& Valor) {
  for (const TCampoIdentidad& c : CamposIdentidad()) {
    if (Opcion == QLatin1String(c.Opcion)) {
      Textos.insert(QString::fromLatin1(c.Elemento), Valor);
      return true;
    }
  }
  return false;
}

std::unique_ptr<TVorelinSetup> ValidarIdentidad(const TTextosIdentidad& Textos, const QString& Carpeta) {
  TValidacion v(Textos);
  auto id = std::make_unique<TVorelinSetup>(Carpeta);

  // RUT is checked here rather than through TextoSimple, so that a wrong check digit can be told
  // apart from text that is no RUT at all.
  const QString rut = v.Texto("RUT");
  if (rut.isEmpty()) {
    v.Problema("RUT", QStringLiteral("falta; es obligatorio (por ejemplo 76.543.210-3)"));
  } else {
    const TRUT r(rut);
    if (r.Valid()) {
      id->SetRut(r);
    } else if (r.rut() > 0 && !r.DV().isEmpty() && TRUT::IsRUT(r.rut())) {
      v.Problema("RUT", QStringLiteral("«%1» no es válido: el dígito verificador de %2 es %3")
                            .arg(rut, TRUT::RutAsString(r.rut()).section(QLatin1Char('-'), 0, 0),
                                 r.DigitoValidador()));
    } else {
      v.Problema(
          "RUT",
          QStringLiteral("«%1» no es un RUT (número y dígito verificador, como 76.543.210-3)").arg(rut));
    }
  }
  id->RazonSocial = v.TextoSimple("RazonSocial", kLargoRazonSocial, true);
  id->NombreFantasia = v.TextoSimple("NombreFantasia", 0);
  // An empty trade name falls back to the legal name, as the header promises. When the legal name
  // is missing too, both stay empty and the problem is already recorded.
  if (id->NombreFantasia.isEmpty()) id->NombreFantasia = id->RazonSocial;
  id->Giro = v.TextoSimple("Giro", kLargoGiro);
  id->Direccion = v.TextoSimple("Direccion", kLargoDireccion);
  id->Comuna = v.TextoSimple("Comuna", kLargoComuna);
  id->Ciudad = v.TextoSimple("Ciudad", kLargoCiudad);
  id->Pais = v.TextoSimple("Pais", 0);
  id->Email = v.TextoSimple("Email", kLargoEmail);
  static const QRegularExpression correo(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
  if (!id->Email.isEmpty() && !correo.match(id->Email).hasMatch())
    v.Problema("Email",
               QStringLiteral("«%1» no es una dirección de correo (nombre@dominio.cl)").arg(id->Email));
  id->Fono = v.TextoSimple("Fono", kLargoFono);
  static const QRegularExpression fono(QStringLiteral("^[0-9+()\\-. ]+$"));
  if (!id->Fono.isEmpty() && !fono.match(id->Fono).hasMatch())
    v.Problema(
        "Fono",
        QStringLiteral("«%1» solo puede tener dígitos, espacios y los signos + - ( ) .").arg(id->Fono));
  id->Website = v.TextoSimple("Website", 0);
  // Only spaces are refused; the address is not otherwise checked.
  if (id->Website.contains(QLatin1Char(' ')))
    v.Problema("Website", QStringLiteral("«%1» no puede tener espacios").arg(id->Website));
  id->OficinaSII = v.TextoSimple("OficinaSII", 0);
  // Range 0..999999 with 0 allowed, so an empty field and an explicit 0 both leave no resolution
  // number.
  id->NumeroResolucion = v.Entero("NumeroResolucion", 0, kMaximoResolucion);
  id->FechaResolucion = v.Fecha("FechaResolucion");
  id->AutorizadoDesde = v.Fecha("AutorizadoDesde");
  id->EmiteFacturasElectronicas = v.Booleano("EmiteFacturasElectronicas");
  id->Certificacion = v.Booleano("Certificacion");
  // Every envelope sent to the SII carries the resolution's date.
  if (id->EmiteFacturasElectronicas && !id->FechaResolucion.isValid() && v.Texto("FechaResolucion").isEmpty())
    v.Problema("FechaResolucion",
               QStringLiteral("falta; es obligatoria cuando la empresa emite documentos electrónicos"));

  // The list of valid codes is built once for the rejection message instead of on each rejected
  // code.
  QStringList conocidos;
  for (int c : CodigosDocumentosElectronicos()) conocidos << QString::number(c);
  id->DocumentosAutorizados = v.Codigos("DocumentosAutorizados", [&](int codigo) {
    return CodigosDocumentosElectronicos().contains(codigo)
               ? QString()
               : QStringLiteral("%1 no es un documento tributario electrónico (los códigos son %2)")
                     .arg(codigo)
                     .arg(conocidos.join(QStringLiteral(", ")));
  });
  // The codes are only range-checked here; SetCodigoActividadEconomica receives them below.
  const QList<int> actividades = v.Codigos("ActividadesEconomicas", [](int codigo) {
    return codigo >= 1 && codigo <= kMaximoActeco
               ? QString()
               : QStringLiteral("%1 no es un código de actividad económica (de 1 a 6 dígitos)").arg(codigo);
  });
  // More than six codes is reported, yet the first six are still stored; the identity is discarded
  // anyway when the problems are raised below.
  if (actividades.size() > 6)
    v.Problema("ActividadesEconomicas",
               QStringLiteral("tiene %1 códigos; caben a lo más 6").arg(actividades.size()));
  for (int i = 0; i < std::min<qsizetype>(actividades.size(), 6); ++i)
    id->SetCodigoActividadEconomica(i, actividades[i]);

  // All problems are raised together, and the partly filled identity is released with its
  // unique_ptr.
  if (!v.Problemas().isEmpty()) throw EIdentidadInvalida(v.Problemas());
  return id;
}

// Every field is written even when empty, in the table's order, so the file shows all of its
// fields to whoever edits it.
QByteArray IdentidadXml(const TVorelinSetup& Id) {
  QByteArray xml;
  QXmlStreamWriter w(&xml);
  w.setAutoFormatting(true);
  w.setAutoFormattingIndent(2);
  w.writeStartDocument();
  w.writeStartElement(QStringLiteral("Empresa"));
  // An invalid date becomes an empty element, which Fecha reads back as no date; "true"/"false"
  // are among the words Booleano accepts.
  auto fecha = [](const QDate& d) { return d.isValid() ? d.toString(Qt::ISODate) : QString(); };
  auto booleano = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  w.writeTextElement(QStringLiteral("RUT"), Id.rut().AsStringDTE());
  w.writeTextElement(QStringLiteral("RazonSocial"), Id.RazonSocial);
  w.writeTextElement(QStringLiteral("NombreFantasia"), Id.NombreFantasia);
  w.writeTextElement(QStringLiteral("Giro"), Id.Giro);
  w.writeTextElement(QStringLiteral("Direccion"), Id.Direccion);
  w.writeTextElement(QStringLiteral("Comuna"), Id.Comuna);
  w.writeTextElement(QStringLiteral("Ciudad"), Id.Ciudad);
  w.writeTextElement(QStringLiteral("Pais"), Id.Pais);
  w.writeTextElement(QStringLiteral("Email"), Id.Email);
  w.writeTextElement(QStringLiteral("Fono"), Id.Fono);
  w.writeTextElement(QStringLiteral("Website"), Id.Website);
  w.writeTextElement(QStringLiteral("OficinaSII"), Id.OficinaSII);
  w.writeTextElement(QStringLiteral("NumeroResolucion"), QString::number(Id.NumeroResolucion));
  w.writeTextElement(QStringLiteral("FechaResolucion"), fecha(Id.FechaResolucion));
  w.writeTextElement(QStringLiteral("AutorizadoDesde"), fecha(Id.AutorizadoDesde));
  w.writeTextElement(QStringLiteral("EmiteFacturasElectronicas"), booleano(Id.EmiteFacturasElectronicas));
  w.writeTextElement(QStringLiteral("Certificacion"), booleano(Id.Certificacion));
  w.writeStartElement(kDocumentos);
  for (int32_t c : Id.DocumentosAutorizados) w.writeTextElement(kTipoDTE, QString::number(c));
  w.writeEndElement();
  w.writeStartElement(kActividades);
  // Activity slots holding 0 are left out, so an empty slot does not turn into an Acteco of 0,
  // which the validator would reject.
  for (int i = 0; i < 6; ++i)
    if (Id.CodigoActividadEconomica(i) != 0)
      w.writeTextElement(kActeco, QString::number(Id.CodigoActividadEconomica(i)));
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  return xml;
}

QString EscribirIdentidad(const TVorelinSetup& Id) {
  // The trailing slash lets the file name be appended directly.
  QString carpeta = Id.BasePath();
  if (!carpeta.endsWith(QLatin1Char('/'))) carpeta += QLatin1Char('/');
  if (!QDir(carpeta).exists()) {
    if (!QDir().mkpath(carpeta))
      throw Exception(QStringLiteral("No se puede crear la carpeta %1").arg(carpeta));
    // Owner-only permissions are set only on a folder created here; an existing folder keeps its
    // permissions.
    QFile::setPermissions(carpeta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // The identity file goes directly into the configuration's base folder.
  const QString archivo = carpeta + QString::fromLatin1(TVorelinSetup::kIdentityFileName);
  const QByteArray xml = IdentidadXml(Id);
  // QSaveFile writes to a temporary file and renames it over the target only on commit, so a
  // failure leaves the old file intact.
  QSaveFile f(archivo);
  if (!f.open(QIODevice::WriteOnly))
    throw Exception(QStringLiteral("No se puede crear %1: %2").arg(archivo, f.errorString()));
  // Owner only before anything is written; the new file replaces the old one whole.
  if (::fchmod(f.handle(), S_IRUSR | S_IWUSR) != 0 || f.write(xml) != xml.size() || !f.commit())
    throw Exception(QStringLiteral("No se puede escribir %1: %2").arg(archivo, f.errorString()));
  // Returns the full path written, for the caller to report.
  return archivo;
}

}  // namespace vorelin::herramientas
