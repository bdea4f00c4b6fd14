// The credit-assignment file (AEC) and the registry queries, checked by what nobody here wrote:
// xmllint with the SII's AEC schema, xmlsec1 trusting only the fake SII's CA, and the fake
// SII's registry (which checks schema and signatures of what it receives).

#include "sii/SII_AEC.h"
#include "sii/SII_Estado_Cesion.h"

#include "core/Certificados.h"
#include "core/VorelinTypes.h"
#include "db/DAODTEXML.h"
#include "model/FactoryDocumento.h"
#include "platform/certstore/AlmacenCertificados.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/http/Soap.h"
#include "sii/CesionPrueba.h"
#include "sii/EnvioDTE.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace vorelin;
using namespace vorelin::test;

namespace {

// The one assignment moment every composition and generation uses, so the expected TmstCesion and
// TmstFirmaEnvio texts are fixed and no result depends on the clock; it is formatted without
// seconds' fractions or zone, as the assignment test shows.
const QDateTime kMomentoCesion(QDate(2024, 5, 20), QTime(11, 22, 33));

// What the composition tests share, with or without a database.
template <class Base>
class TAECBase : public Base {
 protected:
  // Composes the AEC in memory only, with no store and no file: the stored bytes are wrapped as
  // folio 60 of the given type, then signed with the fixture's user and in-memory certificate at
  // the fixed moment. Tipo defaults to an invoice, and the credit-note refusal passes its own
  // type.
  QByteArray Componer(const QByteArray& Almacenado, const TEmpresa& Cesionario,
                      TTipoDocumento Tipo = tdFacturaElectronica) {
    // Folio 60 must match the Folio inside the stored DTE. The bad-input test shows folio 61 being
    // refused with "no corresponde al documento" while the object is built, before any
    // composition.
    const TDTEAlmacenado dte(Almacenado, Tipo, 60);
    // E and Usuario belong to the dependent base Base, so they must be reached through this->.
    // Plain lookup in a template would not search Base and the code would not compile.
    return ComponerAEC(dte, *EmpresaCedente(), Cesionario, *this->E.Usuario, this->E.CertificadoEnMemoria,
                       kMomentoCesion);
  }
  // Paths inside the fixture's temporary directory, which is removed with the fixture, so no
  // generated AEC outlives a test.
  QString Archivo(const QString& Nombre) const { return QDir(Trabajo.path()).filePath(Nombre); }
  // Each call builds a new assignee. Tests that pass its address on and use it later, such as the
  // registry queries, keep the returned pointer alive in a local.
  static std::unique_ptr<TEmpresa> Cesionario() { return EmpresaCesionaria(); }

  // Declaration order matters: Dialogos is declared before Uso, and Uso is built from it. Members
  // are initialised in declaration order, so swapping them would hand Uso an unconstructed object.
  QTemporaryDir Trabajo;
  // Records each dialog request instead of showing it; tests read Solicitudes() to check the
  // title, content and footer of every message the code tried to show.
  TDialogosGuionados Dialogos;
  // Puts the scripted dialogs in use for as long as the fixture lives. Every message shown by
  // GenerarAEC or the status query therefore lands in Dialogos.
  TDialogosEnUso Uso{Dialogos};
};

using AECTest = TAECBase<EntornoCesionFixture>;
using AECAlmacenTest = TAECBase<CesionFixture>;

// The AEC the program writes for a stored invoice: the SII's schema accepts it, the outer signature
// verifies in place, each inner one in place and in its own signing context, and the invoice
// inside is the stored DTE byte for byte, whose own signature still verifies.
TEST_F(AECAlmacenTest, GeneratedFileValidatesAndEverySignatureVerifies) {
  // The signed DTE in the form the store writes it. It is stored as the invoice's DTE here and
  // compared with the AEC byte for byte further down.
  const QByteArray almacenado = DTEFirmadoComoAlmacenado();
  // Stores the DTE under an invoice; a null result would make every later dereference invalid,
  // hence the ASSERT.
  auto factura = GuardarFactura(almacenado);
  ASSERT_TRUE(factura);
  const QString archivo = Archivo(QStringLiteral("cesion.xml"));
  // The path through the store, which writes a file. The file is read back so the checks apply to
  // what reached disk, not to an in-memory value.
  ASSERT_TRUE(
      GenerarAEC(conn(), *factura, Cesionario().get(), archivo, *E.Usuario, *E.Setup, kMomentoCesion));
  const QByteArray aec = readFile(archivo);

  // ValidarAEC returns an empty string when the schema accepts the file and the validator's text
  // otherwise, so a failure prints the reason.
  EXPECT_EQ(ValidarAEC(aec), QString());
  // The prologue and root start tag are compared as bytes: declared encoding, default namespace,
  // xsi declaration, version and schemaLocation, in this order. On failure the first 300 bytes are
  // printed.
  EXPECT_TRUE(aec.startsWith(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<AEC xmlns=\"http://www.sii.cl/SiiDte\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"1.0\" "
      "xsi:schemaLocation=\"http://www.sii.cl/SiiDte AEC_v10.xsd\">"))
      << aec.left(300).toStdString();
  // The outer signature is the Signature child of the root. It is matched by local-name so the
  // XPath needs no prefix for the default namespace.
  EXPECT_EQ(VerificarEnLugar(aec, QStringLiteral("/*/*[local-name()='Signature']")), QString());
  // Each inner signed part is checked twice. In place, its canonical form takes in namespaces
  // inherited from the AEC's root; cut out, it stands alone as when it was signed. Both must hold.
  for (const char* parte : {"DTECedido", "Cesion"}) {
    SCOPED_TRACE(parte);
    EXPECT_EQ(
        VerificarEnLugar(
            aec,
            QStringLiteral("//*[local-name()='%1']/*[local-name()='Signature']").arg(QLatin1String(parte))),
        QString());
    // Cuts the named element out of the AEC and verifies its Signature in that context; an empty
    // string means it verified.
    EXPECT_EQ(VerificarRecortado(aec, parte), QString());
  }
  // The invoice: the stored element as it is, verifying where it stands and cut out.
  const QByteArray dte = ElementoDTE(almacenado);
  // Stops if no DTE element was found in the stored bytes, since the count and comparisons below
  // would mean nothing with an empty needle.
  ASSERT_FALSE(dte.isEmpty());
  // Exactly one occurrence: the stored element is neither missing nor copied twice.
  EXPECT_EQ(aec.count(dte), 1);
  // The first DTE element cut from the AEC equals the stored element, so the program inserted it
  // without re-serialising it.
  EXPECT_EQ(CortarElemento(aec, "DTE"), dte);
  // The DTE's own signature verifies where it sits inside the AEC, with the namespaces the AEC
  // gives it.
  EXPECT_EQ(VerificarEnLugar(aec, QStringLiteral("//*[local-name()='DTE']/*[local-name()='Signature']")),
            QString());
  EXPECT_EQ(VerificarRecortado(aec, "DTE"), QString());
  // Inside DocumentoDTECedido the DTE comes first, then its own TmstFirma.
  const QByteArray cedido = CortarElemento(aec, "DocumentoDTECedido");
  // The TmstFirma after the DTE is the stored DTE's own signing time, not the assignment moment;
  // the leading '>' proves the DTE directly follows the start tag.
  EXPECT_TRUE(cedido.contains(">" + dte + "<TmstFirma>2003-10-13T09:33:20</TmstFirma></DocumentoDTECedido>"));
  // A successful generation shows no dialog at all.
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
}

// What the assignment says, for an invoice of 1,190,000 pesos.
TEST_F(AECTest, AssignmentCarriesTheInvoiceAndBothParties) {
  // The lambda edits the DTE's text so the total becomes ten times the usual 119000. A MontoCesion
  // of 1190000 then proves the ceded amount was taken from this DTE's total.
  const QByteArray almacenado = DTEFirmadoComoAlmacenado(
      [](QByteArray& t) { t.replace("<MntTotal>119000</MntTotal>", "<MntTotal>1190000</MntTotal>"); });
  // An assignee with no address added. The composed Cesionario then writes "Sin información" as
  // Direccion, as the "sin dirección" case checks.
  auto sinDireccion = std::make_unique<TEmpresa>(
      kRutCesionario, QStringLiteral("F"), QStringLiteral("Factoring SpA"), QString(),
      QStringLiteral("op@factoring.cl"), QStringLiteral("22"), QString());
  const QByteArray aec = Componer(almacenado, *sinDireccion);
  // ASSERT because every extract below assumes a well-formed, schema-valid AEC.
  ASSERT_EQ(ValidarAEC(aec), QString());
  // Cedente and Cesionario are cut out of DocumentoCesion before reading, because both hold a RUT
  // and RazonSocial. TextoElemento reads the first match, so scoping is what picks the party.
  const QByteArray cesion = CortarElemento(aec, "DocumentoCesion");
  const QByteArray cedente = CortarElemento(cesion, "Cedente");
  const QByteArray cesionario = CortarElemento(cesion, "Cesionario");
  // One expectation per row. TextoElemento returns the text of the first element with the given
  // name inside xml.
  struct TCaso {
    const char* nombre;
    QByteArray xml;
    const char* elemento;
    QString esperado;
  };
  // Rows reading from aec check the cover; the others check the assignment. MontoCesion equals
  // MntTotal, 1190000, because Componer gives no amount. SeqCesion is 1 for a first assignment.
  // The signer's RUT is read inside RUTAutorizado, apart from the cedent's own RUT.
  const TCaso casos[] = {
      {"secuencia", cesion, "SeqCesion", QStringLiteral("1")},
      {"tipo", CortarElemento(cesion, "IdDTE"), "TipoDTE", QStringLiteral("33")},
      {"emisor", CortarElemento(cesion, "IdDTE"), "RUTEmisor", QStringLiteral("97975000-5")},
      {"receptor", CortarElemento(cesion, "IdDTE"), "RUTReceptor", QStringLiteral("77777777-7")},
      {"folio", CortarElemento(cesion, "IdDTE"), "Folio", QStringLiteral("60")},
      {"total", CortarElemento(cesion, "IdDTE"), "MntTotal", QStringLiteral("1190000")},
      {"monto cedido", cesion, "MontoCesion", QStringLiteral("1190000")},
      {"último vencimiento", cesion, "UltimoVencimiento", QStringLiteral("2003-10-13")},
      {"momento", cesion, "TmstCesion", QStringLiteral("2024-05-20T11:22:33")},
      {"cedente", cedente, "RUT", QStringLiteral("97975000-5")},
      {"razón social cedente", cedente, "RazonSocial", QStringLiteral("RUT DE PRUEBA")},
      {"dirección cedente", cedente, "Direccion", QStringLiteral("Av. Apoquindo 3000, of. 12")},
      {"correo cedente", cedente, "eMail", QStringLiteral("cedente@prueba.cl")},
      {"firmante", CortarElemento(cedente, "RUTAutorizado"), "RUT", QStringLiteral("7880442-4")},
      {"nombre firmante", CortarElemento(cedente, "RUTAutorizado"), "Nombre",
       QString::fromUtf8("Juan Pérez <Ñuñoa>")},
      {"cesionario", cesionario, "RUT", QStringLiteral("96555555-2")},
      {"sin dirección", cesionario, "Direccion", QString::fromUtf8("Sin información")},
      {"carátula cedente", aec, "RutCedente", QStringLiteral("97975000-5")},
      {"carátula cesionario", aec, "RutCesionario", QStringLiteral("96555555-2")},
      {"carátula momento", aec, "TmstFirmaEnvio", QStringLiteral("2024-05-20T11:22:33")},
  };
  // SCOPED_TRACE adds the row's name to any failure inside the loop.
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(TextoElemento(c.xml, c.elemento), c.esperado);
  }
  // The sworn declaration joins four things: the signer's name and RUT, the assignee's name and
  // RUT, and the debtor's name and RUT. The first two RUTs get thousands dots, e.g. 96555555-2
  // becomes 96.555.555-2. The debtor's RUT stays as the DTE holds it, and the DTE's double space
  // in the debtor's name is kept. The name's angle brackets are plain text once read back.
  EXPECT_EQ(TextoElemento(cedente, "DeclaracionJurada"),
            QString::fromUtf8(
                "Se declara bajo juramento que Juan Pérez <Ñuñoa>, RUT 7.880.442-4 ha puesto a "
                "disposición del cesionario Factoring SpA, RUT 96.555.555-2, el o los documentos donde "
                "constan los recibos de las mercaderías entregadas o servicios prestados, entregados "
                "por parte del deudor de la factura EMPRESA  LTDA, RUT 77777777-7, de acuerdo a lo "
                "establecido en la Ley N°19.983"));
  // The optional contact elements of the cover are not written.
  EXPECT_FALSE(aec.contains("NmbContacto"));
  // Neither optional contact element appears anywhere in the file.
  EXPECT_FALSE(aec.contains("MailContacto"));
}

// Typed texts go through the binding: escaped, cut to the schema's lengths, and nothing of them
// can end an element or start another.
TEST_F(AECTest, TypedTextsAreEscapedAndCut) {
  // A name longer than the schema allows: a prefix of markup, quotes, an ampersand and a non-ASCII
  // letter, then 250 'x' characters.
  const QString largo =
      QString::fromUtf8("Inversiones <b>\"Ñuble\"</b> & Asociados ") + QString(250, QLatin1Char('x'));
  // The assignee carries the long name as its RazonSocial and its own eMail, which must survive
  // the address below.
  auto c = std::make_unique<TEmpresa>(kRutCesionario, QStringLiteral("x"), largo, QString(),
                                      QStringLiteral("op@factoring.cl"), QStringLiteral("22"), QString());
  // An address whose text closes Direccion and opens an eMail, padded with 60 'y' so it runs past
  // the 80-character limit.
  c->AddDireccion(QStringLiteral("Calle </Direccion><eMail>a@b.cl</eMail> 1") + QString(60, QLatin1Char('y')),
                  QStringLiteral("Ñuñoa"), QStringLiteral("Santiago"), QStringLiteral("Chile"));
  const QByteArray aec = Componer(DTEFirmadoComoAlmacenado(), *c);
  // The file still validates, so none of the typed text turned into elements.
  EXPECT_EQ(ValidarAEC(aec), QString());
  const QByteArray cesionario = CortarElemento(aec, "Cesionario");
  // The limit counts characters before escaping: the expected value is the first 100 characters of
  // the raw name, not 100 bytes of escaped output.
  EXPECT_EQ(TextoElemento(cesionario, "RazonSocial"), largo.left(100));
  // Direccion is cut to 80 characters, losing part of the 'y' padding.
  EXPECT_EQ(TextoElemento(cesionario, "Direccion").size(), 80);
  // The would-be markup is read back as text at the start of Direccion.
  EXPECT_TRUE(TextoElemento(cesionario, "Direccion").startsWith(QStringLiteral("Calle </Direccion><eMail>")));
  // The first eMail inside Cesionario is still the assignee's own, so the one in the address never
  // became an element.
  EXPECT_EQ(TextoElemento(cesionario, "eMail"), QStringLiteral("op@factoring.cl"));
  // In bytes, '<', '>' and '&' are escaped while double quotes stay literal in element text. The Ñ
  // is the single byte \xD1 of the ISO-8859-1 file.
  EXPECT_TRUE(aec.contains("Inversiones &lt;b&gt;\"\xD1uble\"&lt;/b&gt; &amp; Asociados"));
  // The declaration quotes the long name, so it reaches its own limit and is cut to exactly
  // kLargoDeclaracionJurada characters.
  const QString declaracion = TextoElemento(CortarElemento(aec, "Cedente"), "DeclaracionJurada");
  EXPECT_EQ(declaracion.size(), kLargoDeclaracionJurada);
  // Cutting keeps the start of the sentence and drops its end.
  EXPECT_TRUE(declaracion.startsWith(QStringLiteral("Se declara bajo juramento que ")));
  // The outer signature covers the cut and escaped texts as written.
  EXPECT_EQ(VerificarEnLugar(aec, QStringLiteral("/*/*[local-name()='Signature']")), QString());
}

// The stored DTE enters the AEC as the store keeps it, in any of the forms the store holds, and
// each of them still verifies there; a rewriting of the element would change these bytes.
TEST_F(AECTest, StoredDTEIsCopiedByteForByte) {
  // Each row yields stored bytes in one form the store may hold, and says whether the DTE's
  // signature should verify in place.
  struct TCaso {
    const char* nombre;
    std::function<QByteArray()> almacenado;
    bool verificaEnLugar;  // the DTE was signed with the namespaces the AEC gives it
  };
  // Every row is composed, validated and searched for the element bytes as they are, so a
  // re-serialising copy would fail the count.
  const TCaso casos[] = {
      {"como lo escribe el almacén", [] { return DTEFirmadoComoAlmacenado(); }, true},
      {"líneas CRLF, comillas simples y referencias de carácter",
       [] {
         // The following edits change bytes only; the parsed tree stays the same, so the signature
         // over its canonical form is unaffected.
         QByteArray d = DTEFirmadoComoAlmacenado();
         // The same tree in other bytes: the signature does not see the difference.
         d.replace("\n", "\r\n");
         d.replace("<TipoDTE>", "<TipoDTE >");
         // a and f bound the root start tag, from "<DTE " to its first '>', so only the root's
         // version attribute switches to single quotes.
         const qsizetype a = d.indexOf("<DTE ");
         const qsizetype f = d.indexOf('>', a);
         QByteArray raiz = d.mid(a, f - a);
         raiz.replace("version=\"1.0\"", "version='1.0'");
         d.replace(a, f - a, raiz);
         // A character reference for the same letter it replaces: the text node is unchanged, only
         // its bytes differ.
         d.replace("<RznSocRecep>EMPRESA  LTDA", "<RznSocRecep>&#69;MPRESA  LTDA");
         return d;
       },
       true},
      {"firmado solo con el namespace del SII",
       [] {
         // The root declares only the SII namespace, without the xsi declaration the AEC's root
         // brings. Its signature verifies cut out but not in place, where the inherited
         // declaration enters the canonical form; hence false.
         return DTEFirmadoComoAlmacenado({}, "<DTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\">");
       },
       false},
      {"comentario y espacios fuera de la raíz",
       [] {
         // Comments and whitespace are put before and after the root. ElementoDTE takes only the
         // element, so the AEC's copy must leave these out.
         const QByteArray d = DTEFirmadoComoAlmacenado();
         const qsizetype raiz = d.indexOf("<DTE");
         return d.left(raiz) + "<!-- copia de respaldo -->\n  " + d.mid(raiz) + "\n<!-- fin -->\n";
       },
       true},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const QByteArray almacenado = c.almacenado();
    // The element bytes the AEC must contain, taken from this row's stored form.
    const QByteArray dte = ElementoDTE(almacenado);
    const QByteArray aec = Componer(almacenado, *Cesionario());
    EXPECT_EQ(ValidarAEC(aec), QString());
    EXPECT_EQ(aec.count(dte), 1) << "the stored DTE is not in the AEC as stored";
    // Cut out, the DTE verifies in every row.
    EXPECT_EQ(VerificarRecortado(aec, "DTE"), QString());
    // In place, it verifies exactly when the row says so.
    EXPECT_EQ(VerificarEnLugar(aec, QStringLiteral("//*[local-name()='DTE']/*[local-name()='Signature']"))
                  .isEmpty(),
              c.verificaEnLugar);
    // The AEC's own signatures verify whatever the DTE's namespaces.
    EXPECT_EQ(VerificarEnLugar(aec, QStringLiteral("/*/*[local-name()='Signature']")), QString());
    EXPECT_EQ(VerificarRecortado(aec, "DTECedido"), QString());
  }
}

// Nothing is written for what cannot be assigned; each refusal says why.
TEST_F(AECTest, BadInputsWriteNothing) {
  // The two stored texts are built once and shared by the rows below through the [&] captures.
  const QByteArray almacenado = DTEFirmadoComoAlmacenado();
  // A DTE of type 61 so that, composed as tdNotaCreditoElectronica, type and content agree. The
  // refusal then comes from the rule that only invoices can be assigned.
  const QByteArray nota = DTEFirmadoComoAlmacenado(
      [](QByteArray& t) { t.replace("<TipoDTE>33</TipoDTE>", "<TipoDTE>61</TipoDTE>"); });
  struct TCaso {
    const char* nombre;
    std::function<void()> generar;
    const char* mensaje;
  };
  // Builds an assignee that differs only in its RUT. Zero and 100000000, one digit past eight, are
  // both refused with the same message.
  auto cesionarioRut = [](int32_t rut) {
    return std::make_unique<TEmpresa>(rut, QStringLiteral("x"), QStringLiteral("X"), QString(),
                                      QStringLiteral("a@b.cl"), QStringLiteral("1"), QString());
  };
  // The first three rows fail while TDTEAlmacenado is being built, before any composition; (void)
  // discards the temporary. The amount rows call CrearCesion with an explicit amount. 119001
  // exceeds the total 119000 by one, and the message quotes the total.
  const TCaso casos[] = {
      {"no es un DTE",
       [&] { (void)TDTEAlmacenado("<?xml version=\"1.0\"?><RespuestaDTE/>", tdFacturaElectronica, 60); },
       "no es un DTE"},
      {"XML cortado",
       [&] { (void)TDTEAlmacenado(almacenado.left(almacenado.size() / 2), tdFacturaElectronica, 60); },
       "no se puede leer"},
      {"otro folio", [&] { (void)TDTEAlmacenado(almacenado, tdFacturaElectronica, 61); },
       "no corresponde al documento"},
      {"nota de crédito", [&] { (void)Componer(nota, *Cesionario(), tdNotaCreditoElectronica); },
       "Solo se puede ceder"},
      {"cesionario sin RUT", [&] { (void)Componer(almacenado, *cesionarioRut(0)); }, "RUT del cesionario"},
      {"cesionario con RUT fuera de rango", [&] { (void)Componer(almacenado, *cesionarioRut(100000000)); },
       "RUT del cesionario"},
      {"monto cero",
       [&] {
         (void)CrearCesion(TDTEAlmacenado(almacenado, tdFacturaElectronica, 60), *EmpresaCedente(),
                           *Cesionario(), *E.Usuario, kMomentoCesion, 0);
       },
       "mayor que cero"},
      {"monto sobre el total",
       [&] {
         (void)CrearCesion(TDTEAlmacenado(almacenado, tdFacturaElectronica, 60), *EmpresaCedente(),
                           *Cesionario(), *E.Usuario, kMomentoCesion, 119001);
       },
       "supera el total de la factura (119000)"},
      {"total cero",
       [&] {
         (void)Componer(DTEFirmadoComoAlmacenado([](QByteArray& t) {
                          // With a zero total the default amount is zero too, and the message is
                          // the same as for an explicit zero amount.
                          t.replace("<MntTotal>119000</MntTotal>", "<MntTotal>0</MntTotal>");
                        }),
                        *Cesionario());
       },
       "mayor que cero"},
  };
  // Each row must throw EVorelinCesionInvalida with the expected text. Any other exception type
  // leaves the loop and fails the test as uncaught.
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    try {
      c.generar();
      // Reached only when generar returned without throwing.
      ADD_FAILURE() << "accepted";
    } catch (const EVorelinCesionInvalida& e) {
      // The row's message is a substring, so the surrounding wording may change.
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.mensaje))) << e.message().toStdString();
    }
  }
}

// Through the store: what GenerarAEC refuses leaves no file behind.
TEST_F(AECAlmacenTest, GenerationFromTheStoreRefusesAndWritesNothing) {
  // A stored invoice whose DTE is valid, so each refusal below comes from the one thing changed.
  auto factura = GuardarFactura(DTEFirmadoComoAlmacenado());
  // This path is never expected to exist; the last line checks that none of the refusals created
  // it.
  const QString archivo = Archivo(QStringLiteral("no.xml"));

  // Without assignee, or without the installation company stored: the message, false.
  EXPECT_FALSE(GenerarAEC(conn(), *factura, nullptr, archivo, *E.Usuario, *E.Setup, kMomentoCesion));
  // The missing assignee is reported through one dialog, with a title and a footer telling how to
  // enter it.
  ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
  EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal,
            QString::fromUtf8("Información de Cesionario o Cedente incompleta"));
  EXPECT_EQ(Dialogos.Solicitudes()[0].Pie,
            QStringLiteral("Ingrese los datos del cesionario como una Empresa nueva"));
  // A setup on the same base path but with another company's RUT, so the installation company is
  // not found in the store and GenerarAEC returns false.
  TVorelinSetup otra(E.Setup->BasePath());
  otra.SetRut(TRUT(11111111));
  EXPECT_FALSE(GenerarAEC(conn(), *factura, Cesionario().get(), archivo, *E.Usuario, otra, kMomentoCesion));

  // A user whose only certificate has expired.
  const QString dir = Trabajo.path();
  // The fake's folder, which holds the CA's key used to sign the expired certificate.
  const QString fakeDir = E.Fake.Dir;
  // ASSERT inside a lambda only returns from the lambda; a failing openssl call is recorded but
  // the test goes on.
  auto openssl = [](const QStringList& a) {
    ASSERT_EQ(runCommand(QStringLiteral("openssl"), a).exitCode, 0);
  };
  // Extensions for a leaf certificate. The subjectAltName carries the RUT 12345678-5, under which
  // the store finds it below.
  writeFile(
      dir + QStringLiteral("/v.ext"),
      "[v3]\nbasicConstraints=CA:FALSE\nsubjectAltName=otherName:1.3.6.1.4.1.8321.1;IA5STRING:12345678-5\n");
  // A new 2048-bit RSA key and signing request, with no passphrase on the key.
  openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
           dir + QStringLiteral("/v.key"), QStringLiteral("-out"), dir + QStringLiteral("/v.csr"),
           QStringLiteral("-subj"), QStringLiteral("/CN=Vencido")});
  // Signed by the fake's CA with -days -1, so the certificate is expired from the moment it
  // exists.
  openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
           dir + QStringLiteral("/v.csr"), QStringLiteral("-CA"), E.Fake.CaFile(), QStringLiteral("-CAkey"),
           fakeDir + QStringLiteral("/ca.key"), QStringLiteral("-CAcreateserial"),
           QStringLiteral("-CAserial"), dir + QStringLiteral("/v.srl"), QStringLiteral("-out"),
           dir + QStringLiteral("/v.crt"), QStringLiteral("-days"), QStringLiteral("-1"),
           QStringLiteral("-extfile"), dir + QStringLiteral("/v.ext"), QStringLiteral("-extensions"),
           QStringLiteral("v3")});
  // Packs key and certificate as PKCS#12 with the password given to Importar below.
  openssl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"),
           dir + QStringLiteral("/v.crt"), QStringLiteral("-inkey"), dir + QStringLiteral("/v.key"),
           QStringLiteral("-out"), dir + QStringLiteral("/v.p12"), QStringLiteral("-passout"),
           QStringLiteral("pass:v")});
  // Imports into the store under the environment's base folder, where the program looks for users'
  // certificates.
  TAlmacenCertificados(E.CarpetaBase).Importar(readFile(dir + QStringLiteral("/v.p12")), QStringLiteral("v"));
  // The certificate is found by RUT, so the refusal below comes from its expiry and not from its
  // absence.
  ASSERT_TRUE(FindUserCertificateByRut(TRUT(12345678), false).has_value());
  // A user whose RUT is the expired certificate's.
  const TUser vencido(2, QStringLiteral("ana"), QStringLiteral("admin"), QStringLiteral("Ana"), 12345678, {});
  try {
    (void)GenerarAEC(conn(), *factura, Cesionario().get(), archivo, vencido, *E.Setup, kMomentoCesion);
    ADD_FAILURE() << "signed with an expired certificate";
  } catch (const EVorelinCertificadoNoEncontrado& e) {
    // The refusal is an exception, not a dialog, and formats the RUT with dots and verifier digit.
    EXPECT_EQ(e.message(), QStringLiteral("No hay certificado digital para el rut 12.345.678-5"));
  }

  // An electronic invoice whose DTE is not stored.
  sql(QStringLiteral("UPDATE facturas SET sii_dte_dte_id = NULL"));
  // With the invoice's DTE link cleared, there is nothing to assign; this too throws.
  try {
    (void)GenerarAEC(conn(), *factura, Cesionario().get(), archivo, *E.Usuario, *E.Setup, kMomentoCesion);
    ADD_FAILURE() << "generated without a stored DTE";
  } catch (const EVorelinCesionInvalida& e) {
    EXPECT_EQ(e.message(), QStringLiteral("El documento no tiene un DTE almacenado"));
  }
  // None of the refusals above left a file at the target path.
  EXPECT_FALSE(QFile::exists(archivo));
}

// FirmarNodoAEC needs the node named by its XPath. On an AEC with no DocumentoCesion it throws,
// and the message quotes the XPath as given, def: prefix included.
TEST_F(AECTest, SignNodeNeedsANode) {
  TXmlDocPtr doc = LoadXMLFromBytes("<?xml version=\"1.0\"?><AEC xmlns=\"http://www.sii.cl/SiiDte\"/>");
  try {
    FirmarNodoAEC(doc.get(), *E.Usuario, E.CertificadoEnMemoria, QStringLiteral("//def:DocumentoCesion"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QString::fromUtf8("¡Nodo \"//def:DocumentoCesion\" no encontrado!"));
  }
}

// --- Registry ---------------------------------------------------------------------------------------

class RegistroCesionesTest : public AECTest {
 protected:
  // The document classes are registered before CrearDocumento can build an electronic invoice.
  void SetUp() override {
    AECTest::SetUp();
    RegistrarClasesDocumento();
    // Factura mirrors the stored DTE: cedent as issuer, debtor as client, folio 60. The queries
    // below send these values.
    Factura = CrearDocumento(tdFacturaElectronica);
    Factura->SetEmisor(EmpresaCedente());
    Factura->SetCliente(EmpresaDeudora());
    Factura->SetNumeroDeFolio(60);
    // A token from a fresh SII session. The pause object records waits instead of making them.
    Token = CrearSesionSII(*E.Usuario, std::make_shared<TPausaRegistrada>())->Token();
  }
  // Uploads the invoice's AEC to the fake's registry, which checks it; the track id.
  int64_t Ceder() {
    // Uploads through the assignment sender with the notification address set, so the registry
    // receives the emailNotif field.
    TEnvioCesion envio(*E.Usuario, E.Setup.get(), std::make_shared<TPausaRegistrada>());
    envio.EmailNotificacion = QStringLiteral("cesiones@prueba.cl");
    envio.Enviar(Componer(DTEFirmadoComoAlmacenado(), *Cesionario()), QStringLiteral("cesion.xml"));
    // EXPECT rather than ASSERT, since this helper returns a value; a non-zero state prints the
    // server's answer.
    EXPECT_EQ(envio.Estado(), 0) << envio.RespuestaServidor().toStdString();
    return envio.IdentificadorEnvio();
  }
  // Scripts the fake's next answers to the assignment state query with the given JSON answer.
  void Guion(const QJsonObject& Respuesta) {
    E.Escenario(QJsonObject{{QStringLiteral("wsRPETCConsulta"), QJsonArray{Respuesta}}});
  }
  // The parameters of the last query the fake recorded since the fixture started. With none
  // recorded it returns an empty object, so the lookups return empty strings.
  QJsonObject Parametros() const {
    const QList<QJsonObject> r = Registro(QStringLiteral("wsRPETCConsulta"));
    return r.isEmpty() ? QJsonObject() : r.last().value(QStringLiteral("parametros")).toObject();
  }

  std::unique_ptr<TDocumento> Factura;
  QString Token;
};

// The fake accepts the AEC only after its own checks of schema and signatures.
TEST_F(RegistroCesionesTest, RegistryAcceptsTheAECAndAnswersItsStates) {
  // The track id of an AEC the fake accepted.
  const int64_t trackId = Ceder();
  ASSERT_GT(trackId, 0);
  // Exactly one assignment upload since the fixture started, carrying the fake's own review.
  const QList<QJsonObject> subida = Registro(QStringLiteral("RTCAnotEnvio"));
  ASSERT_EQ(subida.size(), 1);
  const QJsonObject revision = subida[0][QStringLiteral("revision")].toObject();
  EXPECT_EQ(revision[QStringLiteral("motivo")].toString(), QStringLiteral("recibido"));
  // The fake verified all four signatures: the AEC's outer one, both inner ones and the DTE's.
  for (const char* firma : {"DocumentoAEC", "DTECedido", "Cesion", "DTE"})
    EXPECT_TRUE(revision[QStringLiteral("firmas")][QLatin1String(firma)][QStringLiteral("ok")].toBool())
        << firma;
  // The form fields arrive in this order, with emailNotif before the file.
  EXPECT_EQ(
      subida[0][QStringLiteral("campos")].toArray(),
      QJsonArray({QStringLiteral("rutSender"), QStringLiteral("dvSender"), QStringLiteral("rutCompany"),
                  QStringLiteral("dvCompany"), QStringLiteral("emailNotif"), QStringLiteral("archivo")}));

  // Kept alive across the queries, which receive a raw pointer.
  const auto cesionario = Cesionario();
  struct TCaso {
    const char* nombre;
    std::function<bool(TSII_Estado_Cesion&)> consultar;
    int64_t trackId;
    const char* estado;
  };
  // The upload query by track id answers EOK for the real id and -3 for an unknown one. The
  // assignment and related-assignment queries answer 0 for the ceded invoice.
  const TCaso casos[] = {
      {"envío", [](TSII_Estado_Cesion& c) { return c.InitEnvio(); }, trackId, "EOK"},
      {"envío desconocido", [](TSII_Estado_Cesion& c) { return c.InitEnvio(); }, 123, "-3"},
      {"cesión", [](TSII_Estado_Cesion& c) { return c.Init(); }, trackId, "0"},
      {"cesión relacionada", [](TSII_Estado_Cesion& c) { return c.InitRelacionada(); }, trackId, "0"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each query names the track id, session token, invoice, assignee and user.
    TSII_Estado_Cesion consulta(c.trackId, Token, *Factura, cesionario.get(), *E.Usuario);
    // RawResponse is printed when a query fails to run.
    ASSERT_TRUE(c.consultar(consulta)) << consulta.RawResponse().toStdString();
    EXPECT_EQ(consulta.Estado(), QLatin1String(c.estado));
    EXPECT_FALSE(consulta.Glosa().isEmpty());
  }
  // The parameters of the last query, the related one. Each RUT is split into number and verifier
  // digit, e.g. 97975000-5 into 97975000 and 5, and RutEmpresa is the assignee.
  const QJsonObject p = Parametros();
  EXPECT_EQ(p[QStringLiteral("RutEmisor")].toString(), QStringLiteral("97975000"));
  EXPECT_EQ(p[QStringLiteral("DVEmisor")].toString(), QStringLiteral("5"));
  EXPECT_EQ(p[QStringLiteral("TipoDoc")].toString(), QStringLiteral("33"));
  EXPECT_EQ(p[QStringLiteral("FolioDoc")].toString(), QStringLiteral("60"));
  EXPECT_EQ(p[QStringLiteral("RutEmpresa")].toString(), QStringLiteral("96555555"));
  EXPECT_EQ(p[QStringLiteral("DVEmpresa")].toString(), QStringLiteral("2"));

  // Another company takes no part in the assignment; another folio was never assigned.
  auto otra = std::make_unique<TEmpresa>(11111111, QStringLiteral("o"), QStringLiteral("O"), QString(),
                                         QString(), QString(), QString());
  // The same query for a company that is neither party answers 1.
  TSII_Estado_Cesion relacion(trackId, Token, *Factura, otra.get(), *E.Usuario);
  ASSERT_TRUE(relacion.InitRelacionada());
  EXPECT_EQ(relacion.Estado(), QStringLiteral("1"));
  // None of the queries showed a dialog.
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
}

// A tampered AEC is refused by the registry's signature check.
TEST_F(RegistroCesionesTest, RegistryRefusesATamperedAEC) {
  // The AEC is signed, then its amount is changed by one peso, so the signed content no longer
  // matches.
  QByteArray aec = Componer(DTEFirmadoComoAlmacenado(), *Cesionario());
  aec.replace("<MontoCesion>119000</MontoCesion>", "<MontoCesion>119001</MontoCesion>");
  TEnvioCesion envio(*E.Usuario, E.Setup.get(), std::make_shared<TPausaRegistrada>());
  envio.EmailNotificacion = QStringLiteral("cesiones@prueba.cl");
  envio.Enviar(aec, QStringLiteral("cesion.xml"));
  // The fake rejects with upload state 8, which the sender reports as an invalid signature.
  EXPECT_EQ(envio.Estado(), 8);
  EXPECT_EQ(envio.Error(), QString::fromUtf8("Firma inválida"));
}

// What the query shows, and how its bad answers end: the call's own failures pass to the caller,
// an answer that holds no state is shown as such and is no state.
TEST_F(RegistroCesionesTest, QueryAnswersAndTheirFailures) {
  // Wraps an inner answer, escaped as text, in a well-formed getEstCesion SOAP envelope. These
  // rows test a bad inner answer inside a good envelope.
  const auto soap = [](const QString& retorno) {
    return QStringLiteral(
               "<?xml version=\"1.0\"?><soapenv:Envelope "
               "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<soapenv:Body><ns1:getEstCesionResponse "
               "xmlns:ns1=\"http://DefaultNamespace\"><ns1:getEstCesionReturn>") +
           retorno.toHtmlEscaped() +
           QStringLiteral(
               "</ns1:getEstCesionReturn></ns1:getEstCesionResponse></soapenv:Body></soapenv:Envelope>");
  };
  struct TCaso {
    const char* nombre;
    QJsonObject respuesta;
    const char* excepcion;  // a failure of the call, passed on
    const char* titulo;     // the message shown
    const char* contenido;
  };
  // Rows with an exception expect no dialog; rows with a title expect one dialog. An empty
  // exception text matches any message. In the first row the glosa's runs of whitespace collapse
  // to one space and its markup is escaped for display. The row without ESTADO shows the start of
  // the escaped answer.
  const TCaso casos[] = {
      {"estado y glosa",
       QJsonObject{{QStringLiteral("estado"), QStringLiteral("0")},
                   {QStringLiteral("glosa"), QStringLiteral("Cedido a <Factoring>\n   en   registro")}},
       nullptr, "Resultado de Consulta al Registro Electrónico de Cesiones",
       "El documento de cesión presenta la siguiente información en el SII:\n\nCedido a &lt;Factoring&gt; en "
       "registro"},
      {"falla SOAP", QJsonObject{{QStringLiteral("fault"), QStringLiteral("Servicio no disponible")}},
       "Servicio no disponible", nullptr, nullptr},
      {"página HTML", QJsonObject{{QStringLiteral("html"), true}}, "", nullptr, nullptr},
      {"conexión cortada", QJsonObject{{QStringLiteral("cortar"), true}}, "", nullptr, nullptr},
      {"respuesta interior HTML",
       QJsonObject{{QStringLiteral("cuerpo"),
                    soap(QStringLiteral("<!DOCTYPE html><html><body>Mantención</body></html>"))}},
       nullptr, "Error obteniendo información",
       "No se pudo obtener información de estado desde el SII. Por favor intente más tarde"},
      {"respuesta interior cortada",
       QJsonObject{{QStringLiteral("cuerpo"),
                    soap(QStringLiteral(
                        "<SII:RESPUESTA xmlns:SII=\"http://www.sii.cl/XMLSchema\"><SII:RESP_HDR><SII:EST"))}},
       nullptr, "Error obteniendo información",
       "No se pudo obtener información de estado desde el SII. Por favor intente más tarde"},
      {"respuesta sin ESTADO",
       QJsonObject{
           {QStringLiteral("cuerpo"),
            soap(QStringLiteral("<SII:RESPUESTA "
                                "xmlns:SII=\"http://www.sii.cl/XMLSchema\"><SII:RESP_HDR><SII:GLOSA>x</"
                                "SII:GLOSA></SII:RESP_HDR></SII:RESPUESTA>"))}},
       nullptr, "Error en XML Respuesta",
       "No se pudo obtener información desde respuesta del SII: &lt;SII:RESPUESTA"},
  };
  // Kept alive through all rows, since the query takes a raw pointer.
  const auto cesionario = Cesionario();
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Cleared before each row so the dialog count is the row's own.
    Dialogos.Limpiar();
    // Scripts the fake's next state answer for this row.
    Guion(c.respuesta);
    try {
      // Track id 0 and a false last argument; the "002" case below passes true.
      ConsultarEstadoCesion(*E.Usuario, Token, *Factura, cesionario.get(), 0, false);
      // Reached only without an exception, which only rows with no expected exception allow.
      EXPECT_EQ(c.excepcion, nullptr) << "the failure of the call was not passed on";
    } catch (const Exception& e) {
      // An exception in a row that expects none stops the test with its message.
      ASSERT_NE(c.excepcion, nullptr) << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.excepcion))) << e.message().toStdString();
    }
    // Rows without a title show no dialog.
    if (!c.titulo) {
      EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
      continue;
    }
    ASSERT_EQ(Dialogos.Solicitudes().size(), 1);
    EXPECT_EQ(Dialogos.Solicitudes()[0].InstruccionPrincipal, QString::fromUtf8(c.titulo));
    // startsWith, because the content may go on after the checked part.
    EXPECT_TRUE(Dialogos.Solicitudes()[0].Contenido.startsWith(QString::fromUtf8(c.contenido)))
        << Dialogos.Solicitudes()[0].Contenido.toStdString();
  }

  // "002": the token is no longer active, raised for the caller to renew its session.
  Dialogos.Limpiar();
  // State "002" with the last argument true raises EVorelinTokenInactivo and shows nothing.
  Guion(QJsonObject{{QStringLiteral("estado"), QStringLiteral("002")},
                    {QStringLiteral("glosa"), QStringLiteral("Token invalido")}});
  EXPECT_THROW(ConsultarEstadoCesion(*E.Usuario, Token, *Factura, cesionario.get(), 0, true),
               EVorelinTokenInactivo);
  EXPECT_TRUE(Dialogos.Solicitudes().isEmpty());
  // The query sent track id "0" and the session's token as parameters.
  const QJsonObject p = Parametros();
  EXPECT_EQ(p[QStringLiteral("TrackId")].toString(), QStringLiteral("0"));
  EXPECT_EQ(p[QStringLiteral("Token")].toString(), Token);
}

}  // namespace
