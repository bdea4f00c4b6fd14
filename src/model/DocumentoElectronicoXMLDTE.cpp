// The parts of the DTE XML holder that read the typed DTE binding. Kept apart from the DOM
// work, which uses the libxml2 helpers of core.

#include "bindings/DTE_v10.h"
#include "model/DocumentoElectronicoXML.h"
#include "model/FactoryDocumento.h"

namespace vorelin {

namespace {

// The branch child of the DTE element, tested by name without creating it.
IXMLNodePtr Rama(const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE, const char* Nombre) {
  // FindNode only looks up an existing child, so the typed accessors such as Documento() are
  // called only after the branch is known to be present.
  return DTE->ChildNodes().FindNode(QString::fromLatin1(Nombre));
}

// True only when IdDoc is not null and both the kind and the folio match. For example, an IdDoc
// with kind 5 and folio 120 matches (120, 5) but not (120, 6).
template <class TIdDoc>
bool Corresponde(const std::shared_ptr<TIdDoc>& IdDoc, int64_t Folio, int64_t TipoDTE) {
  return IdDoc && static_cast<int64_t>(IdDoc->TipoDTE()) == TipoDTE && IdDoc->Folio() == Folio;
}

}  // namespace

TEncabezadoDTE ObtenerEncabezadoDTE(const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE) {
  TEncabezadoDTE e;
  if (DTE) {
    // The branches are tried in a fixed order and the first present one wins, so at most one of
    // the three header fields is filled.
    if (Rama(DTE, "Documento"))
      e.Documento = DTE->Documento()->Encabezado();
    else if (Rama(DTE, "Liquidacion"))
      e.Liquidacion = DTE->Liquidacion()->Encabezado();
    else if (Rama(DTE, "Exportaciones"))
      e.Exportaciones = DTE->Exportaciones()->Encabezado();
  }
  // This raises for a null DTE, for a DTE with none of the three branches, and also when the
  // present branch's Encabezado() returned null.
  if (!e.Documento && !e.Liquidacion && !e.Exportaciones)
    throw EVorelinTipoDocumentoDesconocido(
        QString::fromUtf8("No se encuentra Documento o Liquidación en DTE"));
  return e;
}

bool DTECorrespondeAFolio(const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE, int64_t Folio,
                          int64_t TipoDTE) {
  // Unlike ObtenerEncabezadoDTE, a missing DTE or a DTE without branches answers false instead of
  // raising.
  if (!DTE || !DTE->HasChildNodes()) return false;
  if (Rama(DTE, "Documento")) return Corresponde(DTE->Documento()->Encabezado()->IdDoc(), Folio, TipoDTE);
  if (Rama(DTE, "Liquidacion")) return Corresponde(DTE->Liquidacion()->Encabezado()->IdDoc(), Folio, TipoDTE);
  if (Rama(DTE, "Exportaciones"))
    return Corresponde(DTE->Exportaciones()->Encabezado()->IdDoc(), Folio, TipoDTE);
  return false;
}

namespace dte_xml_detail {

std::shared_ptr<DTE_v10::IXMLDTEDefType> CargarBindingDTE(const QString& Archivo) {
  return DTE_v10::LoadDTE(Archivo);
}

// Returns the branch name and its ID. A branch with no ID attribute, or with an empty one, is
// passed over and the next name is tried. The result is empty when no branch qualifies.
TRamaDTE RamaConID(const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE) {
  if (!DTE) return {};
  for (const char* nombre : {"Documento", "Liquidacion", "Exportaciones"}) {
    const IXMLNodePtr rama = Rama(DTE, nombre);
    if (rama && rama->HasAttribute(QStringLiteral("ID"))) {
      const QString id = rama->Attribute(QStringLiteral("ID"));
      if (!id.isEmpty()) return {QString::fromLatin1(nombre), id};
    }
  }
  return {};
}

}  // namespace dte_xml_detail

}  // namespace vorelin
