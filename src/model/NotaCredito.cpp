/*
 * Implements the note classes. Each kind names itself through its own type value, and TNotaCredito
 * carries the reference logic. SetDocumentoReferido checks the kind with the virtual
 * AceptaReferencia and keeps its own copy. It then derives the reason texts through
 * ObtenerTextosMotivo and rewrites the reference fields, the single attachment and, for a text
 * correction, the lines. SetReferencia first looks the document up in a store and falls back to
 * the code and folio alone. The description getters derive the reason again from the held copy, or
 * otherwise from the attachments.
 */
#include "model/NotaCredito.h"

#include "core/Formato.h"
#include "model/FactoryDocumento.h"

namespace vorelin {

namespace {

// Double quote that wraps the old and the new value in the correction texts.
const QChar Q = QLatin1Char('"');

// The line of business and street of a document's receiver through the company getters, so
// "Sin información" when blank or when there is no receiver.
QString GiroDe(const TDocumento& d) {
  // Both helpers read the given document's Cliente. On the referred copy that is the receiver it
  // was issued to, and on the note it is the note's current receiver; ObtenerTextosMotivo compares
  // the two.
  return d.Cliente() ? d.Cliente()->Giro() : QString::fromUtf8("Sin información");
}
QString DireccionDe(const TDocumento& d) {
  return d.Cliente() ? d.Cliente()->Direccion() : QString::fromUtf8("Sin información");
}

}  // namespace

TNotaCredito::~TNotaCredito() = default;

QString TNotaCredito::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaCredito);
}
QString TNotaCreditoElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaCreditoElectronica);
}
QString TNotaDebito::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaDebito);
}
QString TNotaDebitoElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaDebitoElectronica);
}
QString TNotaCreditoExportacion::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaCreditoExportacion);
}
QString TNotaCreditoExportacionElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaCreditoExportacionElectronica);
}
QString TNotaDebitoExportacion::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaDebitoExportacion);
}
QString TNotaDebitoExportacionElectronica::getNombreDocumento() const {
  return NombreTipoDocumento(tdNotaDebitoExportacionElectronica);
}

// Used by plain and electronic credit and debit notes, since TNotaDebito does not override it.
// Guides and purchase orders are refused here, although TipoDocReferencia has codes for them.
bool TNotaCredito::AceptaReferencia(TTipoDocumento Tipo) const {
  switch (Tipo) {
    case tdFactura:
    case tdFacturaCompra:
    case tdNotaCredito:
    case tdFacturaElectronica:
    case tdNotaCreditoElectronica:
    case tdNotaDebito:
    case tdNotaDebitoElectronica:
    case tdFacturaCompraElectronica:
    case tdFacturaExentaElectronica:
    case tdFacturaExenta:
    case tdBoleta:
    case tdBoletaExenta:
    case tdValeComprobantePagoElectronico:
    case tdBoletaElectronica:
    case tdBoletaExentaElectronica:
      return true;
    default:
      return false;
  }
}

// Only electronic export kinds pass, so a non-electronic export invoice is refused.
bool TNotaCreditoExportacion::AceptaReferencia(TTipoDocumento Tipo) const {
  return Tipo == tdFacturaExportacionElectronica || Tipo == tdNotaDebitoExportacionElectronica ||
         Tipo == tdNotaCreditoExportacionElectronica;
}

bool TNotaDebitoExportacion::AceptaReferencia(TTipoDocumento Tipo) const {
  return Tipo == tdFacturaExportacionElectronica || Tipo == tdNotaCreditoExportacionElectronica;
}

// Static and independent of AceptaReferencia. For example, tdFactura gives 30 and
// tdFacturaElectronica gives 33, while an unlisted kind such as tdBoleta gives 0.
int32_t TNotaCredito::TipoDocReferencia(TTipoDocumento Tipo) {
  switch (Tipo) {
    case tdFactura:
      return 30;
    case tdFacturaCompra:
      return 45;
    case tdGuiaDespacho:
      return 50;
    case tdOrdenCompra:
      return 801;
    case tdNotaCredito:
      return 60;
    case tdFacturaElectronica:
      return 33;
    case tdNotaCreditoElectronica:
      return 61;
    case tdNotaDebito:
      return 55;
    case tdNotaDebitoElectronica:
      return 56;
    case tdFacturaCompraElectronica:
      return 46;
    default:
      return 0;
  }
}

// ObtenerTextosMotivo rewrites the mutable FGiroAnterior and FDireccionAnterior for a text
// correction, so this const getter refreshes them from the held copy.
QString TNotaCredito::GetShortDescription() const {
  QString texto = TDocumento::GetShortDescription();
  if (FDocumentoReferido) {
    QString descripcion, razon;
    ObtenerTextosMotivo(FDocumentoReferido.get(), descripcion, razon);
    texto += QLatin1Char(' ') + razon;
  }
  return texto;
}

QString TNotaCredito::GetDescripcionExtra() const {
  if (FDocumentoReferido) {
    QString descripcion, razon;
    ObtenerTextosMotivo(FDocumentoReferido.get(), descripcion, razon);
    return descripcion;
  }
  QString texto;
  // texto is cleared at each attachment, so only the last one decides. If the last one has no
  // numeric type or an unaccepted kind, the result is empty even when an earlier one matched.
  for (const auto& a : FAttachments) {
    texto.clear();
    const auto codigo = a->CodigoTipoDocRef();
    if (!codigo) continue;
    TTipoDocumento tipo = tdNinguno;
    try {
      tipo = CodigoSIIATipoDocumento(*codigo);
    } catch (const EDocumentoSIISinEquivalenciaInterna&) {
      continue;  // a code without kind cannot be named: no text, like an unreadable type
    }
    if (!AceptaReferencia(tipo)) continue;
    texto = NombreTipoDocumento(tipo) + QString::fromUtf8(" Nº ") + a->DocRef();
    // A motive outside the three cases leaves the name and folio without a prefix.
    switch (FMotivo) {
      case mnAnulaDocumento:
        texto.prepend(QStringLiteral("Anula "));
        break;
      case mnCorrigeTexto:
        texto.prepend(QStringLiteral("Corrige textos de "));
        break;
      case mnCorrigeMontos:
        texto.prepend(QStringLiteral("Corrige montos "));
        break;
    }
  }
  return texto;
}

int64_t TNotaCredito::Refrescar(bool Recalcular) {
  // A text correction skips the base computation entirely, so its single descriptive line never
  // yields amounts and Refrescar returns 0.
  if (FMotivo != mnCorrigeTexto) return TDocumento::Refrescar(Recalcular);
  FAfecto = 0;
  FExento = 0;
  FNeto = 0;
  FIVA = 0;
  FIVARetenido = 0;
  FIVAUsoComun = 0;
  FCreditoIVAUsoComun = 0;
  FIVANoRecuperable = 0;
  FImpuestosAdicionales = 0;
  FTotal = 0;
  return 0;
}

void TNotaCredito::CopyHeader(const TDocumento& Source, bool NewDoc) {
  TDocumento::CopyHeader(Source, NewDoc);
  // Only a note source, of any note class, passes its note fields. From any other document only
  // the base header is copied, and the held referred copy stays as it was.
  if (const auto* n = dynamic_cast<const TNotaCredito*>(&Source)) {
    if (!NewDoc) {
      FGiroAnterior = n->FGiroAnterior;
      FDireccionAnterior = n->FDireccionAnterior;
      FMotivo = n->FMotivo;
      FIvaFueraPlazo = n->FIvaFueraPlazo;
    }
    // This runs even for a new document, and it uses this note's motive when rebuilding. It throws
    // if this class does not accept the source's referred kind, and a source without a referred
    // document drops the copy held here.
    SetDocumentoReferido(n->FDocumentoReferido.get());
  }
}

void TNotaCredito::ObtenerTextosMotivo(const TDocumento* Referido, QString& Descripcion,
                                       QString& Razon) const {
  if (!Referido) return;
  switch (FMotivo) {
    case mnAnulaDocumento:
      Descripcion = QStringLiteral("Anula ") + Referido->NombreDocumento();
      Razon = Descripcion;
      break;
    case mnCorrigeTexto: {
      // The referred copy's receiver becomes the previous value and the note's receiver the new
      // one. If only the address differs, the result is "Corrige texto - Dirección: dice …". If
      // both differ, the result is "Giro: dice …; Dirección: dice …". Razon stays "Corrige texto"
      // in every case.
      FGiroAnterior = GiroDe(*Referido);
      FDireccionAnterior = DireccionDe(*Referido);
      Razon = QStringLiteral("Corrige texto");
      Descripcion = QStringLiteral("Corrige texto");
      QString separador = QStringLiteral(" - ");
      const QString giro = GiroDe(*this);
      const QString direccion = DireccionDe(*this);
      if (giro != FGiroAnterior) {
        Descripcion = QStringLiteral("Giro: dice ") + Q + FGiroAnterior + Q +
                      QStringLiteral(", debe decir ") + Q + giro + Q;
        separador = QStringLiteral("; ");
      }
      if (direccion != FDireccionAnterior)
        Descripcion += separador + QString::fromUtf8("Dirección: dice ") + Q + FDireccionAnterior + Q +
                       QStringLiteral(", debe decir ") + Q + direccion + Q;
      break;
    }
    case mnCorrigeMontos:
      Descripcion = QStringLiteral("Corrige montos");
      Razon = Descripcion;
      break;
  }
}

void TNotaCredito::SetDocumentoReferido(const TDocumento* Value) {
  if (!Value) {
    FDocumentoReferido.reset();
    return;
  }
  // Checked before anything is touched, so a refused kind leaves the copy, the lines and the
  // attachments unchanged.
  if (!AceptaReferencia(Value->TipoDocumentoID()))
    throw EVorelinDocumentoNoValidoParaNota(
        QString::fromUtf8("Tipo de documento no es válido para crear nota: ") +
        NombreTipoDocumento(Value->TipoDocumentoID()));
  // The copy is made before the held one is released: Value may be the held copy itself.
  std::unique_ptr<TDocumento> copia = CrearDocumento(Value->TipoDocumentoID());
  copia->CopyFrom(*Value, false);
  // Read before the move, because Value may be the held copy that the assignment destroys.
  const int32_t idReferido = Value->ID();
  FDocumentoReferido = std::move(copia);
  const TDocumento& referido = *FDocumentoReferido;

  QString descripcion, razon;
  ObtenerTextosMotivo(&referido, descripcion, razon);

  if (FMotivo == mnCorrigeTexto) {
    // The note ends with one line of quantity 1 and default amounts. Its text is the short reason
    // and its extended text the full description, and it is refreshed without recalculating taxes.
    Clear();
    auto linea = std::make_unique<TDetalle>(0, 0, QString(), razon, Currency::fromInt(1), Currency(),
                                            Currency(), 0.0, 0, QString());
    linea->SetDescripcionExtendida(descripcion);
    FItems.push_back(std::move(linea));
    RefrescarSinRecalcularImpuestos();
  }

  // The code comes from TipoDocumentoACodigoSII, not from TipoDocReferencia.
  FNotaRefTipoDocSII = TipoDocumentoACodigoSII(referido.TipoDocumentoID());
  FNotaRefFolio = referido.NumeroDeFolio();

  // Cleared first so the note holds exactly one reference, with the code and folio as text, the
  // reason, the referred date and id, and not global.
  ClearAttachments();
  Attach(QString::number(FNotaRefTipoDocSII), QString::number(FNotaRefFolio), razon, referido.Fecha(),
         idReferido, false);
}

void TNotaCredito::SetReferencia(TTipoDocumento TipoDocumento, int64_t Folio, IDocumentoFactory& Factory) {
  // The issuer RUT must be positive because the store lookup is keyed by kind, issuer RUT and
  // folio.
  if (!FEmisor || FEmisor->Rut() <= 0)
    throw EVorelinReferenciaEnDocumentoIncompleto(
        QStringLiteral("No se puede asignar referencia a documento sin RUT del emisor"));
  const std::unique_ptr<TDocumento> guardado =
      Factory.GetDocumentFromStore(TipoDocumento, FEmisor->Rut(), Folio);
  // guardado dies on return, which is fine because SetDocumentoReferido keeps its own copy.
  if (guardado) {
    SetDocumentoReferido(guardado.get());
    return;
  }
  // When nothing is stored only the code and folio change, and the held copy, lines and
  // attachments stay as they were.
  FNotaRefTipoDocSII = TipoDocumentoACodigoSII(TipoDocumento);
  FNotaRefFolio = Folio;
}

}  // namespace vorelin
