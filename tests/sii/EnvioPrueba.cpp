/*
 * Builds signed test material for SII code: fake CAF authorizations, stamped and signed DTEs,
 * envelopes, and self-signed signers. TGeneradorEnvio writes a TDocumento through the EnvioDTE
 * bindings into the Liquidacion branch for kind 43, Exportaciones for 110 to 112 and Documento
 * otherwise. It then turns the DTE into standalone text, inserts a stamp built from a CAF made per
 * issuer RUT and kind, parses it again and signs the branch. Envio joins such DTEs under a
 * hand-written Caratula whose subtotals count DTEs per kind, and EnvioDeTexto wraps any content in
 * EnvioDTE and signs SetDTE.
 */
#include "sii/EnvioPrueba.h"

#include "bindings/EnvioDTE_v10.h"
#include "core/RUT.h"
#include "core/XMLUtils.h"
#include "model/CodigosAduanas.h"
#include "model/Documento.h"
#include "model/GuiaDespacho.h"
#include "model/NotaCredito.h"
#include "platform/xml/XMLDocument.h"
#include "sii/CustomXMLSigner.h"
#include "sii/SII_Folios.h"
#include "sii/SII_Timbre.h"
#include "sii/SerializacionXML.h"

#include <QBuffer>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace vorelin::test {

using namespace EnvioDTE_v10;

namespace {

// Replaces & before <, so the ampersand that &lt; introduces is not escaped a second time. The
// result is Latin-1 bytes for splicing into ISO-8859-1 text.
QByteArray Escapar(const QString& text) {
  QString t = text;
  t.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  return t.toLatin1();
}

// Reads an RSA component by its OpenSSL parameter name as a minimal-length big-endian byte string,
// the form the CAF's RSAPK encodes in base64. The BIGNUM the getter allocates is freed here, and a
// key without the parameter throws.
QByteArray Parametro(const TRsaKey& key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key.native(), name, &bn) != 1) throw std::runtime_error("clave sin parámetro RSA");
  QByteArray bytes(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

QString Decimal(Currency c) {
  return c.toString();
}

// Kinds 110, 111 and 112 take the Exportaciones branch and the customs and other-currency fields.
bool EsExportacion(int tipo) {
  return tipo == 110 || tipo == 111 || tipo == 112;
}

// Writes one Detalle per item, with lines numbered from 1. Optional fields appear only when
// non-empty or non-zero, so a zero price or a blank extended description produces no element. The
// line amount is the item's neto after RedondearMonto.
template <class TRama>
void EscribirDetalles(const std::shared_ptr<TRama>& rama, const TDocumento& doc, int tipo) {
  int n = 0;
  for (const auto& d : doc.Items()) {
    auto det = rama->Detalle()->Add();
    det->Set_NroLinDet(++n);
    if (!d->Codigo().isEmpty()) {
      auto cdg = det->CdgItem()->Add();
      cdg->Set_TpoCodigo(QStringLiteral("INT1"));
      cdg->Set_VlrCodigo(d->Codigo());
    }
    // Kind 43 writes TpoDocLiq as raw text through the child node rather than through a typed
    // setter.
    if (tipo == 43) det->ChildNodes().Nodes(QStringLiteral("TpoDocLiq"))->SetText(QString::number(d->TipoDocLiq()));
    // IndExe is written only for items that are not plain taxable ones.
    if (d->IndicadorExento() != tifAfecto) det->Set_IndExe(d->IndicadorExento());
    det->Set_NmbItem(d->Descripcion());
    if (!d->DescripcionExtendida().isEmpty()) det->Set_DscItem(d->DescripcionExtendida());
    if (!d->Cantidad().isZero()) det->Set_QtyItem(Decimal(d->Cantidad()));
    if (!d->NetoUnitario().isZero()) det->Set_PrcItem(Decimal(d->NetoUnitario()));
    if (d->Descuento() != 0) det->Set_DescuentoMonto(d->Descuento());
    for (const auto& imp : d->impuestos()) det->CodImpAdic()->Add(QString::number(imp->Codigo()));
    det->Set_MontoItem(RedondearMonto(d->Neto()));
  }
}

template <class TRama>
void EscribirDescuentos(const std::shared_ptr<TRama>& rama, const TDocumento& doc) {
  int n = 0;
  auto escribir = [&](const TDescuento& d, const char* mov) {
    auto dr = rama->DscRcgGlobal()->Add();
    dr->Set_NroLinDR(++n);
    dr->Set_TpoMov(QString::fromLatin1(mov));
    if (!d.GlosaAlmacenada().isEmpty()) dr->Set_GlosaDR(d.GlosaAlmacenada());
    // Percentage values write %, and every other value type writes $.
    dr->Set_TpoValor(d.TipoValor() == tpdPorcentaje ? QStringLiteral("%") : QStringLiteral("$"));
    dr->Set_ValorDR(Decimal(d.Valor()));
    if (d.IndExe() != tixAfecto) dr->Set_IndExeDR(d.IndExe());
  };
  for (const auto& d : doc.Descuentos()) escribir(*d, "D");
  for (const auto& r : doc.Recargos()) escribir(*r, "R");
}

// Writes one Referencia per attachment, with lines numbered from 1 and the reference date as XML
// text.
template <class TRama>
void EscribirReferencias(const std::shared_ptr<TRama>& rama, const TDocumento& doc) {
  int n = 0;
  const auto* nota = dynamic_cast<const TNotaCredito*>(&doc);
  for (const auto& a : doc.Attachments()) {
    auto ref = rama->Referencia()->Add();
    ref->Set_NroLinRef(++n);
    ref->Set_TpoDocRef(a->TipoDocRef());
    ref->Set_FolioRef(a->DocRef());
    ref->Set_FchRef(DateToXMLText(a->FechaReferencia()));
    // n is incremented before this check, so only the first reference of a credit note carries
    // CodRef, set to the note's Motivo.
    if (nota && n == 1) ref->Set_CodRef(nota->Motivo());
    if (!a->RazonReferencia().isEmpty()) ref->Set_RazonRef(a->RazonReferencia());
  }
}

// Lines are numbered from 1. TipoMovim is O for other charges and C for every other movement.
template <class TRama>
void EscribirComisiones(const std::shared_ptr<TRama>& rama, const TDocumento& doc) {
  int n = 0;
  for (const auto& c : doc.ComisionesYOtrosCargos()) {
    auto com = rama->Comisiones()->Add();
    com->Set_NroLinCom(++n);
    com->Set_TipoMovim(c->TipoMovimiento == tcOtrosCargos ? QStringLiteral("O") : QStringLiteral("C"));
    com->Set_Glosa(c->Glosa);
    com->Set_ValComNeto(c->ValComNeto);
    com->Set_ValComExe(c->ValComExe);
    com->Set_ValComIVA(c->ValComIVA);
  }
}

// Fills IdDoc, Emisor, Receptor, the customs block for exports, Totales and, for exports,
// OtraMoneda.
void EscribirEncabezado(const std::shared_ptr<IXMLEncabezado>& enc, const TDocumento& doc, int tipo) {
  auto idDoc = enc->IdDoc();
  idDoc->Set_TipoDTE(tipo);
  idDoc->Set_Folio(doc.NumeroDeFolio());
  idDoc->Set_FchEmis(DateToXMLText(doc.Fecha()));
  // The dynamic_cast means only TGuiaDespacho documents get TipoDespacho and IndTraslado.
  if (const auto* guia = dynamic_cast<const TGuiaDespacho*>(&doc)) {
    idDoc->Set_TipoDespacho(guia->TipoDespacho());
    idDoc->Set_IndTraslado(guia->MotivoGuia());
  }
  if (doc.IndicadorServicio() != tisNoEspecificado) idDoc->Set_IndServicio(doc.IndicadorServicio());
  // MntBruto is written, as 1, only when the document's amounts are gross.
  if (doc.MontosBrutos()) idDoc->Set_MntBruto(1);
  if (EsExportacion(tipo) && doc.DatosAduanas().FmaPagExp != 0) idDoc->Set_FmaPagExp(doc.DatosAduanas().FmaPagExp);
  if (doc.FechaVencimiento().isValid()) idDoc->Set_FchVenc(DateToXMLText(doc.FechaVencimiento()));

  const TEmpresa& e = *doc.Emisor();
  auto emisor = enc->Emisor();
  emisor->Set_RUTEmisor(e.RutFormatoDTE());
  emisor->Set_RznSoc(e.RazonSocial());
  emisor->Set_GiroEmis(e.Giro());
  emisor->Acteco()->Add(726000);
  emisor->Set_DirOrigen(e.Direccion());
  emisor->Set_CmnaOrigen(e.Comuna());
  if (!e.Ciudad().isEmpty()) emisor->Set_CiudadOrigen(e.Ciudad());

  const TEmpresa& c = *doc.Cliente();
  auto receptor = enc->Receptor();
  receptor->Set_RUTRecep(c.RutFormatoDTE());
  receptor->Set_RznSocRecep(c.RazonSocial());
  receptor->Set_GiroRecep(c.Giro());
  receptor->Set_DirRecep(c.Direccion());
  // Unlike the issuer's comuna, the receiver's comuna and city are optional and skipped when
  // empty.
  if (!c.Comuna().isEmpty()) receptor->Set_CmnaRecep(c.Comuna());
  if (!c.Ciudad().isEmpty()) receptor->Set_CiudadRecep(c.Ciudad());

  const TDatosAduanas& d = doc.DatosAduanas();
  if (EsExportacion(tipo)) {
    auto a = enc->Transporte()->Aduana();
    a->Set_CodModVenta(d.CodModVenta);
    a->Set_CodClauVenta(d.CodClauVenta);
    a->Set_TotClauVenta(Decimal(d.TotClauVenta));
    a->Set_CodViaTransp(d.CodViaTransp);
    a->Set_NombreTransp(d.NombreTransp);
    a->Set_CodPtoEmbarque(d.CodPtoEmbarque);
    a->Set_CodPtoDesemb(d.CodPtoDesemb);
    a->Set_Tara(d.Tara);
    a->Set_CodUnidMedTara(d.CodUnidMedTara);
    a->Set_PesoBruto(Decimal(d.PesoBruto));
    a->Set_CodUnidPesoBruto(d.CodUnidPesoBruto);
    a->Set_PesoNeto(Decimal(d.PesoNeto));
    a->Set_CodUnidPesoNeto(d.CodUnidPesoNeto);
    a->Set_TotItems(d.TotItems);
    for (const auto& b : d.Bultos()) {
      auto tb = a->TipoBultos()->Add();
      tb->Set_CodTpoBultos(b->CodTpoBultos);
      tb->Set_CantBultos(b->CantBultos);
      tb->Set_Marcas(b->Marcas);
      if (!b->IdContainer.isEmpty()) tb->Set_IdContainer(b->IdContainer);
      if (!b->Sello.isEmpty()) tb->Set_Sello(b->Sello);
      if (!b->EmisorSello.isEmpty()) tb->Set_EmisorSello(b->EmisorSello);
    }
    a->Set_MntFlete(Decimal(d.MntFlete));
    a->Set_MntSeguro(Decimal(d.MntSeguro));
    a->Set_CodPaisRecep(d.CodPaisRecep);
    a->Set_CodPaisDestin(d.CodPaisDestin);
  }

  auto t = enc->Totales();
  // Exports write only the currency and the exempt amount. The other kinds write neto, exempt and
  // IVA each only when non-zero, with TasaIVA fixed at 19 whenever IVA is present, plus one
  // ImptoReten per entry of the tax table.
  if (EsExportacion(tipo)) {
    t->ChildNodes().Nodes(QStringLiteral("TpoMoneda"))->SetText(ObtenerSiglaMoneda(d.TpoMoneda));
    t->Set_MntExe(doc.Exento());
  } else {
    if (doc.Neto() != 0) t->Set_MntNeto(doc.Neto());
    if (doc.Exento() != 0) t->Set_MntExe(doc.Exento());
    if (doc.IVA() != 0) {
      t->Set_TasaIVA(QStringLiteral("19"));
      t->Set_IVA(doc.IVA());
    }
    for (const auto& [codigo, r] : doc.TablaImpuestos()) {
      auto imp = t->ImptoReten()->Add();
      imp->Set_TipoImp(QString::number(codigo));
      imp->Set_TasaImp(QString::number(r->Tasa));
      imp->Set_MontoImp(r->Monto);
    }
    // Kind 43 also writes the commission totals in Totales.
    if (tipo == 43) {
      auto c2 = t->Comisiones();
      c2->Set_ValComNeto(doc.NetoComisiones());
      c2->Set_ValComExe(doc.ExentoComisiones());
      c2->Set_ValComIVA(doc.IVAComisiones());
    }
  }
  t->Set_MntTotal(doc.Total());
  // OtraMoneda is written only for exports whose other-currency code is non-zero.
  if (EsExportacion(tipo) && d.OtraMoneda().TpoMoneda != 0) {
    auto om = enc->OtraMoneda();
    om->Set_TpoMoneda(ObtenerSiglaMoneda(d.OtraMoneda().TpoMoneda));
    om->Set_TpoCambio(Decimal(d.OtraMoneda().TpoCambio));
    om->Set_MntExeOtrMnda(Decimal(d.OtraMoneda().MntExeOtraMnda));
    om->Set_MntTotOtrMnda(Decimal(d.OtraMoneda().MntTotOtrMnda));
  }
}

}  // namespace

// Each call generates a new 512-bit range key. DA holds the folio range D to H and that key's
// modulus and exponent in base64, and it is signed with ClaveSII using RSA with SHA-1. Both halves
// of the range key are written into RSASK and RSAPUBK next to the CAF.
TCAFPrueba CrearCAFPrueba(const QString& RutEmisor, const QString& RazonSocial, int TD, int D, int H,
                          const TRsaKey& ClaveSII, int IDK) {
  const TRsaKey rango = TRsaKey::Generate(512);
  const QByteArray da = "<DA><RE>" + Escapar(RutEmisor) + "</RE><RS>" + Escapar(RazonSocial) + "</RS><TD>" +
                        QByteArray::number(TD) + "</TD><RNG><D>" + QByteArray::number(D) + "</D><H>" +
                        QByteArray::number(H) + "</H></RNG><FA>2024-01-15</FA><RSAPK><M>" +
                        Parametro(rango, OSSL_PKEY_PARAM_RSA_N).toBase64() + "</M><E>" +
                        Parametro(rango, OSSL_PKEY_PARAM_RSA_E).toBase64() + "</E></RSAPK><IDK>" +
                        QByteArray::number(IDK) + "</IDK></DA>";
  const QByteArray frma = SignRsaSha1(ClaveSII, da).toBase64();
  // One element per line, as the SII writes its files (the signed DA has no whitespace).
  QByteArray daTexto = da;
  // The line breaks are added after signing, so the FRMA signature matches DA only once the
  // inserted breaks are removed again.
  daTexto.replace("><", ">\n<");
  TCAFPrueba caf;
  caf.IDK = IDK;
  caf.Xml = "<?xml version=\"1.0\"?>\n<AUTORIZACION>\n<CAF version=\"1.0\">\n" + daTexto +
            "\n<FRMA algoritmo=\"SHA1withRSA\">" + frma + "</FRMA>\n</CAF>\n<RSASK>" + rango.privatePem() +
            "</RSASK>\n<RSAPUBK>" + rango.publicPem() + "</RSAPUBK>\n</AUTORIZACION>\n";
  return caf;
}

// FSigner signs with a fixed RUT and FFirmante; FClaveSII signs every CAF this generator makes.
TGeneradorEnvio::TGeneradorEnvio(TCertificateAndKey Firmante, TRsaKey ClaveSII)
    : FFirmante(std::move(Firmante)), FClaveSII(std::move(ClaveSII)) {
  FSigner = std::make_unique<TCustomXMLSigner>(11111111, FFirmante);
}

TGeneradorEnvio::~TGeneradorEnvio() = default;

// One CAF per issuer RUT and DTE kind, covering folios 1 to 100000. It is created on first request
// and kept in FFolios, so later documents of the same pair share its range key. The returned
// object lives on the heap behind the stored pointer and stays valid while the generator lives.
const TSII_Folios& TGeneradorEnvio::Folios(const TDocumento& Documento) {
  const int32_t rut = Documento.Emisor()->Rut();
  const int tipo = Documento.TipoDTE();
  auto& folios = FFolios[{rut, tipo}];
  if (!folios) {
    const TCAFPrueba caf = CrearCAFPrueba(Documento.Emisor()->RutFormatoDTE(), Documento.Emisor()->RazonSocial(), tipo,
                                          1, 100000, FClaveSII);
    QBuffer buffer;
    buffer.setData(caf.Xml);
    buffer.open(QIODevice::ReadOnly);
    folios = std::make_unique<TSII_Folios>(&buffer, rut);
  }
  return *folios;
}

namespace {

// The current local time truncated to whole seconds by subtracting its milliseconds.
QDateTime Ahora() {
  const QDateTime t = QDateTime::currentDateTime();
  return t.addMSecs(-t.time().msec());
}

}  // namespace

TDTEFirmado TGeneradorEnvio::DTE(const TDocumento& doc, const QDateTime& MomentoPedido) {
  // An invalid MomentoPedido means now. The same Momento feeds both TmstFirma and the stamp.
  const QDateTime Momento = MomentoPedido.isValid() ? MomentoPedido : Ahora();
  const int tipo = doc.TipoDTE();
  auto xml = TXMLDocument::Create();
  auto dte = GetEnvioDTE(xml)->SetDTE()->DTE()->Add();
  dte->Set_Version(QStringLiteral("1.0"));
  // For example, folio 11 of kind 34 gives the ID F11T34.
  const QString id = QStringLiteral("F%1T%2").arg(doc.NumeroDeFolio()).arg(tipo);
  const QString tmst = DateTimeToXMLText(Momento);
  if (tipo == 43) {
    auto rama = dte->Liquidacion();
    rama->Set_ID(id);
    EscribirEncabezado(rama->Encabezado(), doc, tipo);
    EscribirDetalles(rama, doc, tipo);
    EscribirReferencias(rama, doc);
    EscribirComisiones(rama, doc);
    rama->Set_TmstFirma(tmst);
  } else if (EsExportacion(tipo)) {
    auto rama = dte->Exportaciones();
    rama->Set_ID(id);
    EscribirEncabezado(rama->Encabezado(), doc, tipo);
    EscribirDetalles(rama, doc, tipo);
    EscribirDescuentos(rama, doc);
    EscribirReferencias(rama, doc);
    rama->Set_TmstFirma(tmst);
  } else {
    auto rama = dte->Documento();
    rama->Set_ID(id);
    EscribirEncabezado(rama->Encabezado(), doc, tipo);
    EscribirDetalles(rama, doc, tipo);
    EscribirDescuentos(rama, doc);
    EscribirReferencias(rama, doc);
    EscribirComisiones(rama, doc);
    rama->Set_TmstFirma(tmst);
  }
  // The DTE element on its own, in the SII namespace as a standalone DTE declares it.
  QByteArray texto = dte->XML();
  // The check ensures that the five bytes replaced are exactly "<DTE ". They become an opening tag
  // declaring the SII default namespace and, when DeclararXsi is set, also xsi.
  if (!texto.startsWith("<DTE ")) throw std::runtime_error("DTE sin forma esperada");
  texto.replace(0, 5,
                DeclararXsi ? "<DTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            : "<DTE xmlns=\"http://www.sii.cl/SiiDte\" ");
  QString error;
  TXmlDocPtr dom = LoadXMLFromBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + texto, &error);
  if (!dom) throw std::runtime_error("DTE escrito no se lee: " + error.toStdString());

  // The stamp goes before TmstFirma; the layout, one element per line but inside the stamp.
  TSII_Timbre timbre(&Folios(doc));
  timbre.Load(&doc);
  TXmlDocPtr ted = timbre.Build(Momento, false);
  xmlNode* raiz = xmlDocGetRootElement(dom.get());
  xmlNode* rama = xmlFirstElementChild(raiz);
  // TmstFirma is written last in every branch, so the branch's last element child is TmstFirma and
  // the stamp goes just before it.
  xmlNode* tmstFirma = xmlLastElementChild(rama);
  // A deep copy into dom, so the inserted stamp does not depend on ted, which is freed at the end
  // of the scope.
  xmlAddPrevSibling(tmstFirma, xmlDocCopyNode(xmlDocGetRootElement(ted.get()), dom.get(), 1));
  AddLineBreaksExceptTED(raiz);
  // Read back so that every element stands in the namespace a reader sees, then signed.
  TXmlDocPtr firmado = LoadXMLFromBytes(SerializarXMLSII(dom.get()), &error);
  if (!firmado) throw std::runtime_error("DTE timbrado no se lee: " + error.toStdString());
  // Signs the branch, the first element child of the DTE root, referenced by its ID attribute.
  FSigner->SignNode(xmlFirstElementChild(xmlDocGetRootElement(firmado.get())), QStringLiteral("ID"));
  // Kind, folio and the signed DTE as text, which Envio concatenates into an envelope.
  return {tipo, doc.NumeroDeFolio(), SerializarXMLSII(firmado.get())};
}

QByteArray TGeneradorEnvio::Envio(const QList<TDTEFirmado>& DTEs, const TCaratulaPrueba& c) {
  QByteArray cuerpo;
  QList<QPair<int, int>> subtotales;
  for (const TDTEFirmado& d : DTEs) {
    QByteArray xml = d.Xml;
    // Drops each DTE's XML declaration and leading newlines so only elements are joined, and each
    // one ends with a newline.
    if (xml.startsWith("<?xml")) xml = xml.mid(xml.indexOf("?>") + 2);
    while (xml.startsWith('\n')) xml.remove(0, 1);
    cuerpo += xml;
    if (!cuerpo.endsWith('\n')) cuerpo += '\n';
    // Subtotals keep the order in which kinds first appear. For example, DTEs of kinds 33, 34 and
    // 33 give a SubTotDTE for 33 with 2, then one for 34 with 1.
    auto it = std::find_if(subtotales.begin(), subtotales.end(), [&](const auto& p) { return p.first == d.TipoDTE; });
    if (it == subtotales.end())
      subtotales.append({d.TipoDTE, 1});
    else
      ++it->second;
  }
  // The Caratula is written by hand, one element per line, with escaped RUTs and resolution date.
  // TmstFirmaEnv is the given time, or now when that time is invalid.
  QByteArray caratula = "<Caratula version=\"1.0\">\n<RutEmisor>" + Escapar(c.RutEmisor) + "</RutEmisor>\n<RutEnvia>" +
                        Escapar(c.RutEnvia) + "</RutEnvia>\n<RutReceptor>" + Escapar(c.RutReceptor) +
                        "</RutReceptor>\n<FchResol>" + Escapar(c.FchResol) + "</FchResol>\n<NroResol>" +
                        QByteArray::number(c.NroResol) + "</NroResol>\n<TmstFirmaEnv>" +
                        DateTimeToXMLText(c.TmstFirmaEnv.isValid() ? c.TmstFirmaEnv : Ahora()).toLatin1() +
                        "</TmstFirmaEnv>\n";
  for (const auto& [tipo, n] : subtotales)
    caratula += "<SubTotDTE>\n<TpoDTE>" + QByteArray::number(tipo) + "</TpoDTE>\n<NroDTE>" + QByteArray::number(n) +
                "</NroDTE>\n</SubTotDTE>\n";
  caratula += "</Caratula>\n";
  return EnvioDeTexto(caratula + cuerpo, c);
}

// Content is inserted unescaped and must already be XML; only the SetDTE ID is escaped. The text
// is parsed, SetDTE is signed by its ID and the result is serialized again. Text that does not
// parse throws.
QByteArray TGeneradorEnvio::EnvioDeTexto(const QByteArray& Contenido, const TCaratulaPrueba& c) {
  const QByteArray texto =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<EnvioDTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.sii.cl/SiiDte EnvioDTE_v10.xsd\" version=\"1.0\">\n<SetDTE ID=\"" +
      Escapar(c.ID) + "\">\n" + Contenido + "</SetDTE>\n</EnvioDTE>\n";
  QString error;
  TXmlDocPtr dom = LoadXMLFromBytes(texto, &error);
  if (!dom) throw std::runtime_error("envío escrito no se lee: " + error.toStdString());
  FSigner->SignNode(xmlFirstElementChild(xmlDocGetRootElement(dom.get())), QStringLiteral("ID"));
  return SerializarXMLSII(dom.get());
}

// A self-signed certificate valid from one day in the past until one year ahead. Its subject holds
// a fixed common name and the RUT, and it is returned together with its generated key.
TCertificateAndKey FirmanteAutofirmado(const QString& Rut, int Bits) {
  TSelfSignedRequest request;
  request.Key = TRsaKey::Generate(Bits);
  request.Subject = {{QStringLiteral("2.5.4.3"), QStringLiteral("Firmante de prueba")},
                     {QStringLiteral("2.5.4.5"), Rut, 19}};
  request.NotBefore = QDateTime::currentDateTimeUtc().addDays(-1);
  request.NotAfter = QDateTime::currentDateTimeUtc().addYears(1);
  request.DigestName = "SHA256";
  return {CreateSelfSignedCertificate(request), request.Key};
}

}  // namespace vorelin::test
