// The three answers to a received envelope: the reception response, the commercial response and
// the goods receipt, built from envelopes another taxpayer's system sends (EnvioPrueba), signed
// with the user's certificate, validated with xmllint against the SII's schemas and verified
// with xmlsec1 trusting only the test CA; the own-RUT rules and the state texts as tables; the
// identifier counter, also under two threads; refused inputs that leave nothing behind.

#include "bindings/EnvioDTE_v10.h"
#include "bindings/EnvioRecibos_v10.h"
#include "bindings/RespuestaEnvioDTE_v10.h"
#include "core/User.h"
#include "core/VorelinTypes.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLErrors.h"
#include "sii/DTEPrueba.h"
#include "sii/EnvioDTEReader.h"
#include "sii/EnvioPrueba.h"
#include "sii/RespuestasDTE.h"
#include "sii/SII_Esquemas.h"
#include "sii/SerializacionXML.h"
#include "sii/TextoPrueba.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <thread>

using namespace vorelin;
using namespace vorelin::test;
using RespuestaEnvioDTE_v10::IXMLRespuestaDTE;

namespace {

const TRUT kPropio(60803000);
constexpr const char* kOtro = "11111111-1";

// Builds a company whose name is given twice and whose activity is "Servicios", with one address.
// Callers either move the pointer into the document (SetEmisor, SetCliente) or dereference it
// inside one call, where the temporary lives until the end of that full expression.
std::unique_ptr<TEmpresa> Empresa(int32_t Rut, const char* Nombre) {
  auto e = std::make_unique<TEmpresa>(Rut, Q(Nombre), Q(Nombre), Q("Servicios"), QString(), QString(), QString());
  e->AddDireccion(Q("Calle 1"), Q("Santiago"), Q("Santiago"), Q("Chile"));
  return e;
}

// The user who answers: the DTE tests' signer (60803000-K, the test CA).
const TUser& Usuario() {
  // This is a function-local static, so it is built once, on first use, with initialisation the
  // language makes thread-safe. The threads test relies on that. Its number matches kPropio, and
  // the tests expect it to sign as "60803000-K".
  static const TUser u(1, Q("jperez"), Q("admin"), Q("Juan Pérez"), 60803000, QString());
  return u;
}

class RespuestasDTETest : public ::testing::Test {
 protected:
  // The PKI and the envelope generator are built once and shared by every test in the suite.
  // TearDownTestSuite deletes the raw pointers in reverse order of construction.
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    // The PKI is issued to the provider 76543210-3, which is the issuer and sender of every
    // envelope the tests receive. Its keys are 1024 bits.
    Pki = new TTestPKI(MakeTestPKI(Dir->path(), 1024, QStringLiteral("76543210-3")));
    Generador = new TGeneradorEnvio(Pki->Signer, TRsaKey::Generate(1024));
    Generador->DeclararXsi = true;
  }
  static void TearDownTestSuite() {
    delete Generador;
    delete Pki;
    delete Dir;
  }
  // Document classes are registered before each test and forgotten after it, so nothing registered
  // by one test survives into the next. Factura's CrearDocumento runs inside these bounds.
  void SetUp() override { RegistrarClasesDocumento(); }
  void TearDown() override { OlvidarClasesDocumento(); }

  // An invoice of the provider 76543210-3 to the receiver, of 1,190 pesos.
  static TDTEFirmado Factura(int64_t Folio, int32_t Receptor) {
    // One line of quantity 1 at 1000 is recalculated with taxes. The tests then expect MntTotal
    // 1190, that is 1000 net plus 190 of tax.
    auto f = CrearDocumento(tdFacturaElectronica);
    f->SetEmisor(Empresa(76543210, "Proveedora Ñuñoa & Cía"));
    f->SetCliente(Empresa(Receptor, "Receptor"));
    f->SetNumeroDeFolio(Folio);
    f->SetFecha(QDate(2024, 2, 1));
    f->Add(std::make_unique<TDetalle>(0, 0, QString(), Q("Item"), Currency::fromInt(1), Currency::fromInt(1000),
                                      Currency::fromInt(1000), 0.0, 0, QString()));
    f->RefrescarRecalculandoImpuestos();
    // The document is signed at 2024-02-01 09:30. This is why every RecepcionDTE row expects
    // FchEmis "2024-02-01".
    return Generador->DTE(*f, QDateTime(QDate(2024, 2, 1), QTime(9, 30)));
  }

  static QByteArray Envio(const QList<TDTEFirmado>& Dtes, const QString& RutReceptor = kPropio.AsStringDTE(),
                          const QString& Id = Q("SetDoc")) {
    TCaratulaPrueba c;
    c.RutEmisor = Q("76543210-3");
    c.RutEnvia = Q("76543210-3");
    c.RutReceptor = RutReceptor;
    c.ID = Id;
    return Generador->Envio(Dtes, c);
  }

  // Holds the three results of CrearRespuestaRecepcion: the checks, the parsed envelope and the
  // reception response, the last two as out parameters.
  struct TRecepcion {
    TVerificacionEnvio Verificacion;
    std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE> Envio;
    std::shared_ptr<IXMLRespuestaDTE> Respuesta;
  };
  // The QBuffer is local, so the whole envelope is read within this single call. kAhora fixes the
  // reception time, so FchRecep and TmstFirmaResp read "2024-02-03T16:20:05". Verificar is passed
  // through unchanged.
  static TRecepcion Recibir(const QByteArray& Bytes, bool Verificar = true) {
    QBuffer stream;
    stream.setData(Bytes);
    stream.open(QIODevice::ReadOnly);
    TOpcionesVerificacion opciones;
    opciones.Verificar = Verificar;
    TRecepcion r;
    r.Verificacion = CrearRespuestaRecepcion(nullptr, stream, r.Envio, kPropio, r.Respuesta, opciones, kAhora);
    return r;
  }

  static QString Archivo(const char* Nombre, const QByteArray& Datos) {
    const QString ruta = QDir(Dir->path()).filePath(QString::fromLatin1(Nombre));
    writeFile(ruta, Datos);
    return ruta;
  }

  static inline QTemporaryDir* Dir = nullptr;
  static inline TTestPKI* Pki = nullptr;
  static inline TGeneradorEnvio* Generador = nullptr;
  static inline const QDateTime kAhora{QDate(2024, 2, 3), QTime(16, 20, 5)};
};

// The CA file used by every signature check. Signatures are verified trusting only this CA.
QString CA() {
  return TClavesDTE::PorEjecucion().ArchivoCA();
}
const TCertificateAndKey& Certificado() {
  return TClavesDTE::PorEjecucion().Firmante();
}

// Serialises with SerializarXMLSII. The resulting bytes are what xmllint and the signature checks
// examine.
QByteArray Texto(const TXmlDocPtr& Doc) {
  return SerializarXMLSII(Doc.get());
}

// Each signature of a signed response, in place.
QString VerificarRespuesta(const QByteArray& Xml) {
  // Checks the Signature that is a direct child of the root. Resultado in the SII namespace is
  // given as the element its reference resolves to. An empty result means the check passed.
  return VerificarFirmaEnLugar(Xml, CA(), Q("/*/*[local-name()='Signature']"),
                               {Q("http://www.sii.cl/SiiDte:Resultado")});
}
// First checks the outer signature over SetRecibos, then one signature inside each Recibo. XPath
// positions are 1-based. The loop stops at the first non-empty message. For example, with Recibos
// = 2 it checks three signatures when all pass.
QString VerificarRecibos(const QByteArray& Xml, int Recibos) {
  QString r = VerificarFirmaEnLugar(Xml, CA(), Q("/*/*[local-name()='Signature']"),
                                    {Q("http://www.sii.cl/SiiDte:SetRecibos")});
  for (int i = 1; i <= Recibos && r.isEmpty(); ++i)
    r = VerificarFirmaEnLugar(Xml, CA(), Q("(//*[local-name()='Recibo'])[%1]/*[local-name()='Signature']").arg(i),
                              {Q("http://www.sii.cl/SiiDte:DocumentoRecibo")});
  return r;
}

uint32_t ContadorActual() {
  return IdRespuestaActual().mid(1).toUInt();
}

}  // namespace

// Each row names the function under test through a pointer. Codes outside each function's known
// set, such as 4, -1, 99 for a DTE, or 3, must give an empty text.
TEST(RespuestasEstadosTest, StateTexts) {
  struct TCaso {
    QString (*Funcion)(int);
    int Codigo;
    const char* Texto;
  } casos[] = {
      {EstadoRecepEnvAsString, 0, "Envío recibido conforme"},
      {EstadoRecepEnvAsString, 1, "Envío rechazado - error de Schema"},
      {EstadoRecepEnvAsString, 2, "Envío rechazado - Error de Firma"},
      {EstadoRecepEnvAsString, 3, "Envío rechazado - RUT receptor no corresponde"},
      {EstadoRecepEnvAsString, 90, "Envío rechazado - envío repetido"},
      {EstadoRecepEnvAsString, 91, "Envío rechazado - envío ilegible"},
      {EstadoRecepEnvAsString, 99, "Envío rechazado - Otros"},
      {EstadoRecepEnvAsString, 4, ""},
      {EstadoRecepEnvAsString, -1, ""},
      {EstadoRecepDTEAsString, 0, "DTE Recibido OK"},
      {EstadoRecepDTEAsString, 1, "Error en Firma digital"},
      {EstadoRecepDTEAsString, 2, "Error en RUT Emisor"},
      {EstadoRecepDTEAsString, 3, "Error en RUT Receptor"},
      {EstadoRecepDTEAsString, 4, "DTE Repetido"},
      {EstadoRecepDTEAsString, 99, ""},
      {EstadoDTEAsString, 0, "DTE Aceptado OK"},
      {EstadoDTEAsString, 1, "DTE Aceptado con Discrepancia"},
      {EstadoDTEAsString, 2, "DTE Rechazado"},
      {EstadoDTEAsString, 3, ""},
  };
  // Streaming the code into the failure message identifies which row failed.
  for (const TCaso& c : casos) EXPECT_EQ(c.Funcion(c.Codigo), Q(c.Texto)) << c.Codigo;
}

// Who the envelope and each DTE are for decides the states, and the states what the commercial
// response accepts and what the goods receipt acknowledges. Only the number of a RUT counts.
TEST_F(RespuestasDTETest, OwnRutRulesAcrossTheThreeDocuments) {
  struct TCaso {
    const char* Nombre;
    QString RutReceptor;           // of the envelope's cover
    QList<int32_t> Receptores;     // of its DTEs
    QByteArray DigitoCambiado;     // a DTE receiver written with another check digit
    uint32_t EstadoEnvio;
    QList<uint32_t> EstadosDTE;    // empty: no RecepcionDTE
  } casos[] = {
      {"para nosotros", Q("60803000-K"), {60803000, 60803000, 60803000}, {}, 0, {0, 0, 0}},
      {"para otro contribuyente", Q(kOtro), {60803000, 60803000, 60803000}, {}, 3, {}},
      {"uno de tres para otro", Q("60803000-K"), {60803000, 11111111, 60803000}, {}, 0, {0, 3, 0}},
      {"nuestro número con otro dígito", Q("60803000-1"), {60803000}, "60803000-1", 0, {0}},
      {"un RUT que no se lee", Q("sin-rut"), {60803000}, {}, 3, {}},
  };
  // The folio is pre-incremented, so the first invoice gets 101. Every DTE across all cases gets
  // its own folio.
  int64_t folio = 100;
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    QList<TDTEFirmado> dtes;
    for (int32_t r : c.Receptores) {
      TDTEFirmado d = Factura(++folio, r);
      if (!c.DigitoCambiado.isEmpty()) d.Xml.replace("<RUTRecep>60803000-K</RUTRecep>", "<RUTRecep>" + c.DigitoCambiado + "</RUTRecep>");
      dtes.append(d);
    }
    const QByteArray bytes = Envio(dtes, c.RutReceptor);
    // The counter is read before reception, so every identifier checked below is counted from this
    // n.
    const uint32_t n = ContadorActual();
    const TRecepcion r = Recibir(bytes);
    ASSERT_TRUE(r.Respuesta);
    ASSERT_TRUE(r.Envio);
    // The checks came back with it; an edited DTE fails its own, and is answered anyway.
    ASSERT_EQ(r.Verificacion.DTEs.size(), static_cast<size_t>(c.Receptores.size()));
    EXPECT_TRUE(r.Verificacion.FirmaEnvio.Integridad.EsCorrecta());
    EXPECT_EQ(r.Verificacion.DTEs[0].Firma.Integridad.EsCorrecta(), c.DigitoCambiado.isEmpty());

    const auto res = r.Respuesta->Resultado();
    EXPECT_EQ(res->ID(), QStringLiteral("R%1").arg(n));
    const auto car = res->Caratula();
    EXPECT_EQ(car->RutResponde(), Q("60803000-K"));
    EXPECT_EQ(car->RutRecibe(), Q("76543210-3"));
    EXPECT_EQ(car->IdRespuesta(), n);
    // The count is 1 because each reception answers exactly one RecepcionEnvio.
    EXPECT_EQ(car->NroDetalles(), 1u);
    EXPECT_EQ(car->TmstFirmaResp(), Q("2024-02-03T16:20:05"));
    ASSERT_EQ(res->RecepcionEnvio()->Count(), 1);
    const auto re = res->RecepcionEnvio()->Items(0);
    EXPECT_EQ(re->NmbEnvio(), QStringLiteral("RESP-R%1").arg(n + 1));
    EXPECT_EQ(re->FchRecep(), Q("2024-02-03T16:20:05"));
    EXPECT_EQ(re->CodEnvio(), 1u);
    EXPECT_EQ(re->EnvioDTEID(), Q("SetDoc"));
    // The digest must equal the one computed from a fresh load of the exact bytes that were
    // received.
    EXPECT_EQ(re->Digest(), ObtenerDigestEnvio(LoadXMLFromBytes(bytes).get()));
    EXPECT_EQ(re->RutEmisor(), Q("76543210-3"));
    // The cover's receiver is echoed exactly as written, including "60803000-1" and "sin-rut".
    EXPECT_EQ(re->RutReceptor(), c.RutReceptor);
    EXPECT_EQ(re->EstadoRecepEnv(), c.EstadoEnvio);
    EXPECT_EQ(re->RecepEnvGlosa(), EstadoRecepEnvAsString(static_cast<int>(c.EstadoEnvio)));
    const auto nodos = re->ChildNodes();
    // NroDTE appears only when per-DTE rows exist. A cover in state 3 gets no RecepcionDTE rows at
    // all.
    EXPECT_EQ(nodos.FindNode(Q("NroDTE")) != nullptr, !c.EstadosDTE.isEmpty());
    ASSERT_EQ(re->RecepcionDTE()->Count(), c.EstadosDTE.size());
    int aceptados = 0;
    for (int i = 0; i < c.EstadosDTE.size(); ++i) {
      const auto d = re->RecepcionDTE()->Items(i);
      // NroDTE counts every DTE in the envelope, including those in state 3. In the "uno de tres"
      // case it is 3 while the accepted count ends at 2.
      EXPECT_EQ(re->NroDTE(), static_cast<uint32_t>(c.Receptores.size()));
      EXPECT_EQ(d->TipoDTE(), 33u);
      EXPECT_EQ(d->Folio(), dtes[i].Folio);
      EXPECT_EQ(d->FchEmis(), Q("2024-02-01"));
      EXPECT_EQ(d->RUTEmisor(), Q("76543210-3"));
      EXPECT_EQ(d->MntTotal(), 1190);
      EXPECT_EQ(d->EstadoRecepDTE(), c.EstadosDTE[i]);
      EXPECT_EQ(d->RecepDTEGlosa(), EstadoRecepDTEAsString(static_cast<int>(c.EstadosDTE[i])));
      if (c.EstadosDTE[i] == 0) ++aceptados;
    }

    // Signed: schema and signature. A cover whose receiver is no RUT cannot go out as it is.
    if (c.RutReceptor == Q("sin-rut")) {
      try {
        FirmarResultadoRespuestaDTE(r.Respuesta, Usuario(), Certificado());
        ADD_FAILURE() << "signed";
      } catch (const EVorelinEsquemaSII& e) {
        EXPECT_TRUE(e.message().contains(Q("RecepcionEnvio/RutReceptor"))) << e.message().toStdString();
      }
    } else {
      const QByteArray firmada = Texto(FirmarResultadoRespuestaDTE(r.Respuesta, Usuario(), Certificado()));
      EXPECT_EQ(ValidarConXmllint(firmada, Q("RespuestaEnvioDTE_v10.xsd")), QString());
      EXPECT_EQ(VerificarRespuesta(firmada), QString());
      EXPECT_TRUE(firmada.contains("xsi:schemaLocation=\"http://www.sii.cl/SiiDte RespuestaEnvioDTE_v10.xsd\""));
    }

    // The commercial response accepts exactly the DTEs received OK.
    std::shared_ptr<IXMLRespuestaDTE> comercial;
    CrearResultadoDTE(r.Respuesta, comercial, kPropio, kAhora);
    ASSERT_TRUE(comercial);
    EXPECT_EQ(comercial->Resultado()->ID(), QStringLiteral("R%1").arg(n + 1));
    EXPECT_EQ(comercial->Resultado()->Caratula()->IdRespuesta(), n + 1);
    EXPECT_EQ(comercial->Resultado()->Caratula()->RutRecibe(), Q("76543210-3"));
    EXPECT_EQ(comercial->Resultado()->Caratula()->NroDetalles(), static_cast<uint32_t>(aceptados));
    ASSERT_EQ(comercial->Resultado()->ResultadoDTE()->Count(), aceptados);
    for (int i = 0; i < aceptados; ++i) {
      const auto d = comercial->Resultado()->ResultadoDTE()->Items(i);
      EXPECT_EQ(d->EstadoDTE(), 0u);
      EXPECT_EQ(d->EstadoDTEGlosa(), Q("DTE Aceptado OK"));
      EXPECT_EQ(d->CodEnvio(), 1u);
      EXPECT_EQ(d->MntTotal(), 1190);
    }
    // When no DTE was accepted, which happens here only when the cover was refused, signing the
    // empty commercial response throws EVorelinDocumentoInvalido.
    if (aceptados > 0) {
      const QByteArray firmada = Texto(FirmarResultadoRespuestaDTE(comercial, Usuario(), Certificado()));
      EXPECT_EQ(ValidarConXmllint(firmada, Q("RespuestaEnvioDTE_v10.xsd")), QString());
      EXPECT_EQ(VerificarRespuesta(firmada), QString());
    } else {
      EXPECT_THROW(FirmarResultadoRespuestaDTE(comercial, Usuario(), Certificado()), EVorelinDocumentoInvalido);
    }

    // The goods receipt, one receipt per accepted DTE, numbered on.
    std::shared_ptr<EnvioRecibos_v10::IXMLEnvioRecibos> recibos;
    // The out value recibos is set even when nothing is accepted. Only the returned signed
    // document is then null.
    const TXmlDocPtr firmado =
        CrearEnvioRecibos(comercial, recibos, Certificado(), *Empresa(60803000, "Nosotros"), Usuario(), kAhora);
    ASSERT_TRUE(recibos);
    EXPECT_EQ(recibos->SetRecibos()->Recibo()->Count(), aceptados);
    // With no receipts, the cover's RutRecibe is "1-0". continue skips the counter check for this
    // case.
    if (aceptados == 0) {
      EXPECT_FALSE(firmado);
      EXPECT_EQ(recibos->SetRecibos()->Caratula()->RutRecibe(), Q("1-0"));
      continue;
    }
    ASSERT_TRUE(firmado);
    EXPECT_EQ(recibos->SetRecibos()->Caratula()->RutRecibe(), Q("76543210-3"));
    const QByteArray xml = Texto(firmado);
    EXPECT_EQ(ValidarConXmllint(xml, Q("EnvioRecibos_v10.xsd")), QString());
    EXPECT_EQ(VerificarRecibos(xml, aceptados), QString());
    for (int i = 0; i < aceptados; ++i) {
      const auto d = recibos->SetRecibos()->Recibo()->Items(i)->DocumentoRecibo();
      // Receipt identifiers are consecutive from n+2, one per accepted DTE, in order.
      EXPECT_EQ(d->ID(), QStringLiteral("R%1").arg(n + 2 + static_cast<uint32_t>(i)));
      EXPECT_EQ(d->RutFirma(), Q("60803000-K"));
      EXPECT_EQ(d->Recinto(), Q("CASA MATRIZ"));
      EXPECT_EQ(d->TmstFirmaRecibo(), Q("2024-02-03T16:20:05"));
    }
    // After the receipts the counter stands at n+2+aceptados, so nothing else in the case took a
    // number.
    EXPECT_EQ(ContadorActual(), n + 2 + static_cast<uint32_t>(aceptados));
  }
}

// A commercial response that rejects every DTE gives no receipt document; texts of the envelope
// reach the response escaped by the binding.
TEST_F(RespuestasDTETest, RejectedDTEsGiveNoReceiptAndReceivedTextsAreEscaped) {
  // The ID carries &, <, > and ', and the envelope is received with Verificar off.
  const TRecepcion r = Recibir(Envio({Factura(300, 60803000), Factura(301, 60803000)}, kPropio.AsStringDTE(),
                                     Q("E-1&<2>'")),
                               false);
  ASSERT_TRUE(r.Respuesta);
  EXPECT_EQ(r.Respuesta->Resultado()->RecepcionEnvio()->Items(0)->EnvioDTEID(), Q("E-1&<2>'"));
  const QByteArray firmada = Texto(FirmarResultadoRespuestaDTE(r.Respuesta, Usuario(), Certificado()));
  // In element text the &, < and > are escaped, while the apostrophe stays literal.
  EXPECT_TRUE(firmada.contains("<EnvioDTEID>E-1&amp;&lt;2&gt;'</EnvioDTEID>")) << firmada.toStdString();
  EXPECT_EQ(ValidarConXmllint(firmada, Q("RespuestaEnvioDTE_v10.xsd")), QString());
  EXPECT_EQ(VerificarRespuesta(firmada), QString());

  std::shared_ptr<IXMLRespuestaDTE> comercial;
  CrearResultadoDTE(r.Respuesta, comercial, kPropio, kAhora);
  for (int i = 0; i < comercial->Resultado()->ResultadoDTE()->Count(); ++i)
    comercial->Resultado()->ResultadoDTE()->Items(i)->Set_EstadoDTE(2);
  std::shared_ptr<EnvioRecibos_v10::IXMLEnvioRecibos> recibos;
  const uint32_t n = ContadorActual();
  EXPECT_FALSE(CrearEnvioRecibos(comercial, recibos, Certificado(), *Empresa(60803000, "Nosotros"), Usuario(), kAhora));
  EXPECT_EQ(recibos->SetRecibos()->Caratula()->RutRecibe(), Q("1-0"));
  EXPECT_EQ(ContadorActual(), n);

  // Nothing to answer: the out value stays as it was.
  std::shared_ptr<IXMLRespuestaDTE> sinCambio = comercial;
  // sinCambio starts equal to comercial, so any write to the out parameter would show. Both a null
  // input and an empty NewRespuestaDTE must leave it untouched.
  CrearResultadoDTE(nullptr, sinCambio, kPropio, kAhora);
  EXPECT_EQ(sinCambio, comercial);
  CrearResultadoDTE(RespuestaEnvioDTE_v10::NewRespuestaDTE(), sinCambio, kPropio, kAhora);
  EXPECT_EQ(sinCambio, comercial);
  // Signing needs the element named.
  try {
    // Signing by node name throws an Exception whose text quotes the missing name.
    FirmarNodoRespuestaDTE(comercial, Usuario(), Certificado(), Q("Otro"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), Q("¡Nodo \"Otro\" no encontrado!"));
  }
  // An envelope of receipts with no Recibo cannot be signed, and the call throws.
  const auto vacio = EnvioRecibos_v10::NewEnvioRecibos();
  try {
    FirmarEnvioRecibos(vacio, Usuario(), Certificado());
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), Q("No se encontraron recibos de mercaderías para firmar"));
  }
}

// Inputs the reception response refuses: a clear message, no response, no envelope binding and
// no identifier taken.
TEST_F(RespuestasDTETest, BadEnvelopesLeaveNothingBehind) {
  // A hand-written cover that EnvioDeTexto wraps around hand-made bodies to build envelopes
  // missing one piece.
  const QByteArray caratula =
      "<Caratula version=\"1.0\">\n<RutEmisor>76543210-3</RutEmisor>\n<RutEnvia>76543210-3</RutEnvia>\n"
      "<RutReceptor>60803000-K</RutReceptor>\n<FchResol>2014-08-22</FchResol>\n<NroResol>80</NroResol>\n"
      "<TmstFirmaEnv>2024-02-01T10:00:00</TmstFirmaEnv>\n</Caratula>\n";
  // The total is corrupted after signing. Placed second in the envelope, it makes the message name
  // "DTE 2", a 1-based position.
  QByteArray montoMalo = Factura(400, 60803000).Xml;
  montoMalo.replace("<MntTotal>1190</MntTotal>", "<MntTotal>11a9</MntTotal>");
  QByteArray sinFirma = Envio({Factura(401, 60803000)});
  // The text is cut at the first "<Signature" after "</SetDTE>", which removes the envelope's own
  // signature and keeps the DTE signatures inside SetDTE. The root element is then closed.
  sinFirma = sinFirma.left(sinFirma.indexOf("<Signature", sinFirma.indexOf("</SetDTE>"))) + "</EnvioDTE>\n";
  // An envelope root holding only a Signature, with no SetDTE.
  const QByteArray firmaSola =
      "<?xml version=\"1.0\"?>\n<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" version=\"1.0\"><Signature "
      "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><Reference URI=\"#S\"><DigestValue>AAAA</DigestValue>"
      "</Reference></SignedInfo></Signature></EnvioDTE>";
  struct TCaso {
    const char* Nombre;
    QByteArray Envio;
    const char* Mensaje;  // null: the binding's own load error
  } casos[] = {
      {"no es un envío", "<?xml version=\"1.0\"?><Otro/>", nullptr},
      {"sin firma", sinFirma, "Documento no contiene firma digital"},
      {"sin SetDTE", firmaSola, "El envío no contiene SetDTE"},
      {"sin DTE", Generador->EnvioDeTexto(caratula), "El envío no contiene DTE"},
      {"DTE sin rama", Generador->EnvioDeTexto(caratula + "<DTE version=\"1.0\"><Otro/></DTE>\n"),
       "No se encuentra Documento o Liquidación en DTE"},
      {"DTE sin Encabezado",
       Generador->EnvioDeTexto(caratula + "<DTE version=\"1.0\"><Documento ID=\"X\"></Documento></DTE>\n"),
       "El DTE 1 del envío no tiene Encabezado"},
      {"monto que no se lee", Envio({Factura(402, 60803000), TDTEFirmado{33, 400, montoMalo}}),
       "El DTE 2 del envío tiene en MntTotal un valor que no es un número: '11a9'"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    // The counter is read before each attempt and compared after it, so a refused input must take
    // no identifier.
    const uint32_t n = ContadorActual();
    QBuffer stream;
    stream.setData(c.Envio);
    stream.open(QIODevice::ReadOnly);
    std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE> envio;
    std::shared_ptr<IXMLRespuestaDTE> respuesta;
    try {
      CrearRespuestaRecepcion(nullptr, stream, envio, kPropio, respuesta, TOpcionesVerificacion{}, kAhora);
      ADD_FAILURE() << "answered";
    } catch (const Exception& e) {
      // Where no message is listed, only the exception type is checked, because its text belongs
      // to the binding.
      if (c.Mensaje)
        EXPECT_EQ(e.message(), Q(c.Mensaje));
      else
        EXPECT_NE(dynamic_cast<const EIntfCastError*>(&e), nullptr) << e.message().toStdString();
    }
    // When the call throws, both out parameters must still be null.
    EXPECT_FALSE(envio);
    EXPECT_FALSE(respuesta);
    EXPECT_EQ(ContadorActual(), n);
  }
}

// With the counter at n: R(n), RESP-R(n+1), R(n+1), then the receipts R(n+2)...; and built on two
// threads at once, no identifier is given twice and each set's receipts stay consecutive.
TEST_F(RespuestasDTETest, IdentifiersFollowTheCounterAlsoOnTwoThreads) {
  // The envelope is built once and then reused by every iteration on both threads.
  const QByteArray bytes = Envio({Factura(500, 60803000), Factura(501, 60803000), Factura(502, 60803000)});
  const uint32_t n = ContadorActual();
  EXPECT_EQ(SiguienteIdRespuesta(), n);
  EXPECT_EQ(IdRespuestaActual(), QStringLiteral("R%1").arg(n + 1));

  constexpr int kVueltas = 8;
  struct TIds {
    QList<uint32_t> Propios;           // every identifier a thread's documents carry
    QList<QString> Fallas;
  };
  TIds hilos[2];
  // Each thread writes only to its own TIds, so the lists need no lock. The shared counter is what
  // is under test.
  const auto trabajar = [&](TIds& ids) {
    for (int i = 0; i < kVueltas; ++i) {
      try {
        const TRecepcion r = Recibir(bytes, false);
        const auto res = r.Respuesta->Resultado();
        const uint32_t id = res->ID().mid(1).toUInt();
        if (res->Caratula()->IdRespuesta() != id ||
            res->RecepcionEnvio()->Items(0)->NmbEnvio() != QStringLiteral("RESP-R%1").arg(id + 1))
          ids.Fallas.append(QStringLiteral("reception %1").arg(id));
        ids.Propios.append(id);
        std::shared_ptr<IXMLRespuestaDTE> comercial;
        CrearResultadoDTE(r.Respuesta, comercial, kPropio, kAhora);
        const uint32_t idc = comercial->Resultado()->ID().mid(1).toUInt();
        if (comercial->Resultado()->Caratula()->IdRespuesta() != idc)
          ids.Fallas.append(QStringLiteral("commercial %1").arg(idc));
        ids.Propios.append(idc);
        std::shared_ptr<EnvioRecibos_v10::IXMLEnvioRecibos> recibos;
        const TXmlDocPtr firmado =
            CrearEnvioRecibos(comercial, recibos, Certificado(), *Empresa(60803000, "Nosotros"), Usuario(), kAhora);
        const auto lista = recibos->SetRecibos()->Recibo();
        // Within one set, each receipt must be the first receipt's number plus its position, even
        // while the other thread is drawing numbers.
        const uint32_t primero = lista->Items(0)->DocumentoRecibo()->ID().mid(1).toUInt();
        for (int j = 0; j < lista->Count(); ++j) {
          const uint32_t idr = lista->Items(j)->DocumentoRecibo()->ID().mid(1).toUInt();
          if (idr != primero + static_cast<uint32_t>(j)) ids.Fallas.append(QStringLiteral("receipt %1").arg(idr));
          ids.Propios.append(idr);
        }
        if (!firmado) ids.Fallas.append(QStringLiteral("receipts not signed"));
      } catch (const std::exception& e) {
        ids.Fallas.append(QString::fromUtf8(e.what()));
      }
    }
  };
  std::thread a(trabajar, std::ref(hilos[0]));
  std::thread b(trabajar, std::ref(hilos[1]));
  a.join();
  b.join();
  QSet<uint32_t> todos;
  for (const TIds& h : hilos) {
    EXPECT_TRUE(h.Fallas.isEmpty()) << h.Fallas.join(Q("; ")).toStdString();
    // Each iteration yields five identifiers: the reception, the commercial response and three
    // receipts for the three accepted invoices. Eight iterations give 40.
    EXPECT_EQ(h.Propios.size(), kVueltas * 5);
    for (uint32_t id : h.Propios) {
      EXPECT_FALSE(todos.contains(id)) << "R" << id << " given twice";
      todos.insert(id);
    }
  }
  // Nothing else took numbers meanwhile: every one of them was used, once.
  EXPECT_EQ(ContadorActual(), n + 1 + 2 * kVueltas * 5);
}
