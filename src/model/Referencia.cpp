/*
 * Implements the reference record's code parsing and display texts, and the payment-form list. The
 * type is kept as text; CodigoTipoDocRef turns it into a SII code that Caption and Hint name, with
 * the raw text as fallback.
 */
#include "model/Referencia.h"

#include "core/Formato.h"
#include "model/TipoDocumento.h"

namespace vorelin {

TAttachment::TAttachment(const QString& TipoDocRef, const QString& DocRef, const QString& RazonRef,
                         const QDate& FechaRef, int32_t DocumentoReferido, bool ReferenciaGlobal)
    : FTipoDocRef(TipoDocRef),
      FDocRef(DocRef),
      FRazonReferencia(RazonRef),
      FFechaReferencia(FechaRef),
      FDocumentoReferidoID(DocumentoReferido),
      FReferenciaGlobal(ReferenciaGlobal) {}

std::optional<int32_t> TAttachment::CodigoTipoDocRef() const {
  int64_t n = 0;
  // A number outside the 32-bit range, such as 3000000000, gives nullopt just like non-numeric
  // text.
  if (!ParseInt64(FTipoDocRef, n) || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(n);
}

QString TAttachment::Caption() const {
  QString nombre = FTipoDocRef;
  if (const auto codigo = CodigoTipoDocRef()) {
    const QString n = NombreTipoDocumentoSII(*codigo);
    // Caption keeps the raw text when the name is "Desconocido", while Hint uses the looked-up
    // name as it is.
    if (n != QStringLiteral("Desconocido")) nombre = n;
  }
  return nombre + QString::fromUtf8(" Nº ") + FDocRef;
}

QString TAttachment::Hint() const {
  if (const auto codigo = CodigoTipoDocRef())
    return NombreTipoDocumentoSII(*codigo) + QString::fromUtf8(" Nº ") + FDocRef + QStringLiteral(": ") +
           FRazonReferencia;
  return FTipoDocRef + QLatin1Char(' ') + FDocRef + QLatin1Char(':') + FRazonReferencia;
}

bool TAttachment::Igual(const TAttachment& Other) const {
  return FTipoDocRef == Other.FTipoDocRef && FDocRef == Other.FDocRef &&
         FFechaReferencia == Other.FFechaReferencia && FRazonReferencia == Other.FRazonReferencia;
}

TListaFormaDePago::TListaFormaDePago(const TListaFormaDePago& Source) {
  // The copy creates new entries from each id and name, so it owns separate objects.
  for (const auto& [id, forma] : Source.FItems) Add(id, forma->Nombre());
}

void TListaFormaDePago::Add(int32_t ID, const QString& Nombre) {
  // Assigning to an existing id frees the previous entry.
  FItems[ID] = std::make_unique<TFormaDePago>(ID, Nombre);
}

const TFormaDePago* TListaFormaDePago::TryGetValue(int32_t ID) const {
  const auto it = FItems.find(ID);
  return it == FItems.end() ? nullptr : it->second.get();
}

}  // namespace vorelin
