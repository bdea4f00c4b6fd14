/*
 * Builds a document's electronic stamp. Build and BuildConTextoMonto fix the timestamp and the
 * amount text. Construir checks the document, writes DD with a copy of the CAF element, moves the
 * tree into a new document, normalises it and drops blank text. Firmar then signs DD's serialised
 * bytes with the CAF's private key and appends FRMT. Load must bind a document before either
 * build.
 */
#include "sii/SII_Timbre.h"

#include "core/Utils.h"
#include "core/VorelinTypes.h"
#include "model/Detalle.h"
#include "model/Documento.h"
#include "model/Empresa.h"
#include "platform/crypto/RsaSigner.h"
#include "sii/FluentXmlBuilder.h"
#include "sii/SII_Folios.h"
#include "sii/SerializacionXML.h"

namespace vorelin {

namespace {

// Longest RSR and IT1 text, counted in UTF-16 units before replacement.
constexpr int kLargoTextoTimbre = 40;

}  // namespace

QString TextoTimbre(const QString& Text, int MaxLength, bool Trimmed) {
  QString text = Trimmed ? Trim(Text) : Text;
  text.truncate(MaxLength);
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // A surrogate pair is skipped as one unit and written as a single '?', while 'é' (U+00E9)
    // stays because it fits ISO-8859-1. A cut that falls between a pair leaves a lone high
    // surrogate, which also becomes '?'.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    out += c.unicode() <= 0xFF ? c : QLatin1Char('?');
  }
  return out;
}

TSII_Timbre::TSII_Timbre(const TSII_Folios* folios) : FFolios(folios) {}

TSII_Timbre::~TSII_Timbre() = default;

bool TSII_Timbre::Load(const TDocumento* doc) {
  FDoc = doc;
  return doc != nullptr;
}

int64_t TSII_Timbre::RangoMin() const {
  return FFolios->RangoMin();
}
int64_t TSII_Timbre::RangoMax() const {
  return FFolios->RangoMax();
}

TXmlDocPtr TSII_Timbre::Build(const QDateTime& TimeStamp, bool SinMonto) {
  // The timestamp is kept before any check, so LastTimestamp changes even when the build then
  // raises.
  FLastTimestamp = TimeStamp.isValid() ? TimeStamp : QDateTime::currentDateTime();
  if (!FDoc) throw EVorelinDocumentoInvalido(QStringLiteral("No hay documento cargado para timbrar"));
  // SinMonto gives MNT "0"; otherwise the document's Total is written as a plain integer, e.g.
  // 119000.
  const int64_t monto = SinMonto ? 0 : FDoc->Total();
  return Construir(QString::number(monto));
}

TXmlDocPtr TSII_Timbre::BuildConTextoMonto(const QDateTime& TimeStamp, const QString& TextoMonto) {
  FLastTimestamp = TimeStamp.isValid() ? TimeStamp : QDateTime::currentDateTime();
  if (!FDoc) throw EVorelinDocumentoInvalido(QStringLiteral("No hay documento cargado para timbrar"));
  return Construir(TextoMonto);
}

TXmlDocPtr TSII_Timbre::Construir(const QString& TextoMonto) {
  if (!FFolios) throw EVorelinDocumentoInvalido(QStringLiteral("No hay folios cargados para timbrar"));
  // The first line's description becomes IT1, so a document without lines cannot be stamped.
  if (FDoc->Items().empty())
    throw EVorelinDocumentoInvalido(
        QStringLiteral("No se puede crear DTE sin detalle (%1)").arg(FDoc->ShortDescription()));
  if (!FDoc->Emisor() || !FDoc->Cliente())
    throw EVorelinDocumentoInvalido(
        QStringLiteral("No se puede crear DTE sin emisor o receptor (%1)").arg(FDoc->ShortDescription()));

  QString rsr = TextoTimbre(FDoc->Cliente()->RazonSocial(), kLargoTextoTimbre, true);
  // A receiver name that is empty after trimming is written as "Cliente", so RSR is never empty.
  if (rsr.isEmpty()) rsr = QStringLiteral("Cliente");
  // Unlike RSR, IT1 is not trimmed, so leading spaces of the description count toward the 40
  // units.
  const QString it1 = TextoTimbre(FDoc->Items().front()->Descripcion(), kLargoTextoTimbre, false);

  TXmlDocPtr timbre;
  {
    IFluentXmlBuilderPtr builder = NewFluentXmlBuilder();
    builder->AddChild(QStringLiteral("TED"))
        .SetAttrib(QStringLiteral("version"), QStringLiteral("1.0"))
        .AddChild(QStringLiteral("DD"))
        .AddChild(QStringLiteral("RE"), FDoc->Emisor()->RutFormatoDTE())
        .AddSibling(QStringLiteral("TD"), FFolios->TipoDTE())
        .AddSibling(QStringLiteral("F"), FDoc->NumeroDeFolio())
        .AddSibling(QStringLiteral("FE"), DateToXMLText(FDoc->Fecha()))
        .AddSibling(QStringLiteral("RR"), FDoc->Cliente()->RutFormatoDTE())
        .AddSibling(QStringLiteral("RSR"), rsr)
        .AddSibling(QStringLiteral("MNT"), TextoMonto)
        .AddSibling(QStringLiteral("IT1"), it1)
        .AddSibling(FFolios->CAF())
        .AddSibling(QStringLiteral("TSTED"), DateTimeToXMLText(FLastTimestamp));
    // The tree taken over from the builder's document (which has no dictionary, so its nodes
    // can change documents), as written out and read back: a character XML cannot hold would be
    // signed as a reference no reader accepts. Then without the CAF file's indentation.
    xmlNode* ted = xmlDocGetRootElement(builder->GetXmlDoc());
    // Unlinking moves TED out of the builder's document, so releasing that document does not free
    // the stamp.
    xmlUnlinkNode(ted);
    timbre = NewXMLDocument();
    xmlDocSetRootElement(timbre.get(), ted);
  }
  if (!NormalizarComoSeLee(xmlDocGetRootElement(timbre.get())))
    throw EVorelinDocumentoInvalido(QStringLiteral("El timbre del documento no es XML válido"));
  // Must run before Firmar, or whitespace between elements would become part of the signed bytes.
  RemoveBlankTextNodes(xmlDocGetRootElement(timbre.get()));
  Firmar(timbre.get());
  return timbre;
}

void TSII_Timbre::Firmar(xmlDoc* Timbre) {
  xmlNode* root = xmlDocGetRootElement(Timbre);
  xmlNode* dd = root ? xmlFirstElementChild(root) : nullptr;
  // DD must be TED's first element child, as Construir builds it.
  if (!dd || !xmlStrEqual(dd->name, reinterpret_cast<const xmlChar*>("DD")))
    throw Exception(QStringLiteral("No se puede obtener nodo datos desde timbre"));
  // The signature covers these exact bytes, so DD must not change after this point.
  const QByteArray datos = SerializarNodoSII(dd);
  xmlNode* frmt = AddChildElement(root, QStringLiteral("FRMT"));
  SetXMLAttribute(frmt, QStringLiteral("algoritmo"), QStringLiteral("SHA1withRSA"));
  // SignWithPrivateKey, with the key read and prepared once per CAF key.
  const QString pem = FFolios->PrivateKey();
  if (!FFirmante || pem != FClavePem) {
    // A new signer is made only when the PEM text differs from the cached one, so stamping 100
    // documents from one CAF reads the key once.
    FFirmante = std::make_unique<TRsaSha1Signer>(TRsaKey::FromPrivatePem(pem.toLatin1()));
    FClavePem = pem;
  }
  SetNodeTextEscaped(frmt, QString::fromLatin1(FFirmante->Sign(datos).toBase64()));
}

}  // namespace vorelin
