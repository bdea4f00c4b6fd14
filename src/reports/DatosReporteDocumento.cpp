/*
 * Gives the report engine four named data sets over one document. The master set has a single
 * record whose fields are property paths rooted at Documento, Setup or System, plus the SII stamp
 * text. The lines, references and packages sets are indexed by record number. Each set keeps a
 * reference to the owning TDatosReporteDocumento and reads its current document on every call. So
 * SetDocumento changes what all four return without registering again, and it also drops the
 * cached stamp. Registrar passes raw pointers to members, so the owner must outlive the report's
 * use of them. Setup and parameters come from the context, or from the global ones when the
 * context has none.
 */
#include "reports/DatosReporteDocumento.h"

#include "core/Parametros.h"
#include "core/Utils.h"
#include "core/VorelinSetup.h"
#include "model/CalculaDetalle.h"
#include "model/DatosAduanas.h"
#include "model/Documento.h"
#include "model/TipoDocumento.h"
#include "platform/report/Report.h"
#include "reports/PropiedadesImprimibles.h"

namespace vorelin {

const TVorelinSetup* TContextoReporte::SetupEnUso() const {
  // A null Setup in the context means the global setup.
  return Setup ? Setup : GlobalSetup();
}

const TParametros* TContextoReporte::ParametrosEnUso() const {
  return Parametros ? Parametros : GlobalParametros();
}

QString TextoTimbreSII(const TDocumento* Documento, const TContextoReporte& Contexto) {
  const TVorelinSetup* setup = Contexto.SetupEnUso();
  const TParametros* parametros = Contexto.ParametrosEnUso();
  // A null document counts as not a boleta.
  const bool boleta = Documento && (Documento->TipoDocumentoID() == tdBoletaElectronica ||
                                    Documento->TipoDocumentoID() == tdBoletaExentaElectronica);
  // Electronic boletas take the parameters' boleta page; every other type takes the context's
  // verification address.
  const QString direccion =
      boleta ? (parametros ? parametros->PaginaBoletas : QString()) : Contexto.DireccionVerificacion;
  const QString numero = setup ? QString::number(setup->NumeroResolucion) : QString();
  const QString anio =
      setup && setup->FechaResolucion.isValid() ? QString::number(setup->FechaResolucion.year()) : QString();
  // The multi-argument arg fills the three places in one pass, so a "%1" inside the address is not
  // substituted again. For example, resolution 80 dated in 2014 gives "Res. 80 de 2014\nVerifique
  // documento: " plus the address. Without a setup, number and year are left empty.
  return QStringLiteral("Res. %1 de %2\nVerifique documento: %3").arg(numero, anio, direccion);
}

QString RazonReferenciaImpresa(const QString& Razon) {
  // Only the exact prefix "Giro:" is rewritten. "Giro: ventas" becomes "Donde ventas", cut to 90
  // characters; other reasons pass unchanged and uncut.
  if (Razon.left(5) == QLatin1String("Giro:")) return (QStringLiteral("Donde") + Razon.mid(5)).left(90);
  return Razon;
}

// ---- Master --------------------------------------------------------------------------------

namespace {

const QString kTextoTimbre = QStringLiteral("Texto Timbre SII");

// The root and the rest of a master field name: split at points outside quotes and
// brackets, leading blanks skipped.
QStringList PartesCampo(const QString& campo) {
  return SplitFieldPath(TrimLeft(campo));
}

bool RaizConocida(const QString& raiz) {
  return raiz == QLatin1String("Documento") || raiz == QLatin1String("Setup") ||
         raiz == QLatin1String("System");
}

}  // namespace

class TDatosReporteDocumento::TMaster : public IReportDataSet {
 public:
  explicit TMaster(TDatosReporteDocumento& d) : FD(d) {}
  QString Name() const override { return QStringLiteral("frxMasterDataSet"); }
  int RecordCount() const override { return 1; }
  // Requires a known root and at least one more part, so "Documento" alone is not a field.
  bool HasField(const QString& field) const override {
    if (field == kTextoTimbre) return true;
    const QStringList partes = PartesCampo(field);
    return partes.size() > 1 && RaizConocida(partes.first());
  }
  // The record number is ignored because the master has exactly one record.
  QVariant Value(const QString& field, int) const override {
    if (field == kTextoTimbre) return TextoTimbreSII(FD.FDocumento, FD.Contexto);
    QStringList partes = PartesCampo(field);
    const QString raiz = partes.takeFirst();
    if (raiz == QLatin1String("Documento")) {
      // The printed stamp is matched trimmed and without letter case. It yields the stamp bytes
      // when there is a document or a substitute stamp, and kValorObjetoNulo otherwise.
      if (partes.size() == 1 &&
          partes.first().trimmed().compare(QLatin1String("TimbreSII_Impresion"), Qt::CaseInsensitive) == 0)
        return FD.FDocumento || FD.TimbreSustituto ? QVariant(FD.Timbre()) : QVariant(kValorObjetoNulo);
      return ResolverRutaPropiedad(ClaseDocumento(), FD.FDocumento, partes);
    }
    if (raiz == QLatin1String("Setup"))
      return ResolverRutaPropiedad(ClaseSetup(), FD.Contexto.SetupEnUso(), partes);
    if (raiz == QLatin1String("System"))
      return ResolverRutaPropiedad(ClaseParametros(), FD.Contexto.ParametrosEnUso(), partes);
    // Reached for fields HasField rejects, such as an unknown root.
    return QStringLiteral("<Valor desconocido>");
  }
  // The names are built by CamposMaster, which also lists the custom fields of the context.
  QStringList FieldNames() const override { return FD.CamposMaster(); }

 private:
  TDatosReporteDocumento& FD;
};

// ---- Lines -----------------------------------------------------------------------------------

class TDatosReporteDocumento::TLineas : public IReportDataSet {
 public:
  explicit TLineas(TDatosReporteDocumento& d) : FD(d) {}
  QString Name() const override { return QStringLiteral("frxDetailDataSet"); }
  int RecordCount() const override { return FD.FDocumento ? FD.FDocumento->NumeroLineas() : 0; }
  bool HasField(const QString& field) const override { return Campos().contains(field); }
  QStringList FieldNames() const override { return Campos(); }
  QVariant Value(const QString& f, int record) const override {
    // Out-of-range records and a missing document give an empty QVariant, unlike the other detail
    // sets, which give an empty string.
    if (!FD.FDocumento || record < 0 || record >= FD.FDocumento->NumeroLineas()) return {};
    TDetalle& d = *FD.FDocumento->Items()[static_cast<size_t>(record)];
    if (f == QLatin1String("Codigo")) return d.Codigo();
    if (f == QLatin1String("Descripcion")) {
      QString t = d.Descripcion();
      // The extended description is appended on a new CRLF line only when it is present and
      // differs from the description.
      if (!d.DescripcionExtendida().isEmpty() && d.DescripcionExtendida() != d.Descripcion())
        t += QStringLiteral("\r\n") + d.DescripcionExtendida();
      if (const TProductoCambioSujeto* c = d.CPCS())
        t += QStringLiteral("\r\nCPCS %1 - %2").arg(c->Codigo()).arg(c->Producto());
      return t;
    }
    if (f == QLatin1String("Nombre Item")) return d.Descripcion();
    if (f == QLatin1String("Descripcion Extendida")) return d.DescripcionExtendida();
    if (f == QLatin1String("Cantidad")) return QVariant::fromValue(d.Cantidad());
    if (f == QLatin1String("PrecioUnitario")) return QVariant::fromValue(d.NetoUnitario());
    if (f == QLatin1String("Precio") || f == QLatin1String("Neto")) return QVariant::fromValue(d.Neto());
    if (f == QLatin1String("Bruto Unitario")) return QVariant::fromValue(d.BrutoUnitario());
    // Descuento, Otros Impuestos, IVA and Bruto are returned as qlonglong; the other amounts keep
    // their own type.
    if (f == QLatin1String("Descuento")) return QVariant(static_cast<qlonglong>(d.Descuento()));
    if (f == QLatin1String("Porcentaje Descuento")) return QVariant::fromValue(d.PorcentajeDescuento());
    if (f == QLatin1String("Otros Impuestos"))
      return QVariant(static_cast<qlonglong>(TCalculaDetalle::CalcImpuestosAdicionales(d)));
    if (f == QLatin1String("IVA")) return QVariant(static_cast<qlonglong>(TCalculaDetalle::CalcIVA(d)));
    if (f == QLatin1String("Bruto")) return QVariant(static_cast<qlonglong>(d.MontoBruto()));
    if (f == QLatin1String("Unidad de Medida")) return d.UnidadMedida();
    if (f == QLatin1String("Codigo Reemplazo")) return d.CodigoReemplazo();
    if (f == QLatin1String("Tipo Codigo Reemplazo")) return d.TipoCodigoReemplazo();
    if (f == QLatin1String("No Facturable")) return d.IndicadorExento() == tifNoFacturable;
    if (f == QLatin1String("Detalle Impuestos")) {
      QStringList partes;
      for (const auto& imp : d.impuestos()) {
        // Taxes with a zero amount are left out. A negative one gets its name and formatted amount
        // added, and the parts are joined with ", ".
        if (imp->Monto() == Currency()) continue;
        QString t = imp->Descripcion();
        if (imp->Monto() < Currency())
          t += QStringLiteral(" - %1 negativo de 1.000 (%2)").arg(imp->Nombre(), FormatoMoneda(imp->Monto()));
        partes << t;
      }
      return partes.join(QStringLiteral(", "));
    }
    return {};
  }
  // This list is both FieldNames and the test of HasField, so a new field needs an entry here and
  // a branch in Value.
  static const QStringList& Campos() {
    static const QStringList k = {QStringLiteral("Codigo"),
                                  QStringLiteral("Descripcion"),
                                  QStringLiteral("Nombre Item"),
                                  QStringLiteral("Descripcion Extendida"),
                                  QStringLiteral("Cantidad"),
                                  QStringLiteral("PrecioUnitario"),
                                  QStringLiteral("Precio"),
                                  QStringLiteral("Neto"),
                                  QStringLiteral("Bruto Unitario"),
                                  QStringLiteral("Descuento"),
                                  QStringLiteral("Porcentaje Descuento"),
                                  QStringLiteral("Otros Impuestos"),
                                  QStringLiteral("IVA"),
                                  QStringLiteral("Bruto"),
                                  QStringLiteral("Unidad de Medida"),
                                  QStringLiteral("Codigo Reemplazo"),
                                  QStringLiteral("Tipo Codigo Reemplazo"),
                                  QStringLiteral("No Facturable"),
                                  QStringLiteral("Detalle Impuestos")};
    return k;
  }

 private:
  TDatosReporteDocumento& FD;
};

// ---- References ------------------------------------------------------------------------------

class TDatosReporteDocumento::TReferencias : public IReportDataSet {
 public:
  explicit TReferencias(TDatosReporteDocumento& d) : FD(d) {}
  QString Name() const override { return QStringLiteral("frxReferencesDataSet"); }
  int RecordCount() const override {
    return FD.FDocumento ? static_cast<int>(FD.FDocumento->Attachments().size()) : 0;
  }
  bool HasField(const QString& field) const override { return Campos().contains(field); }
  QStringList FieldNames() const override { return Campos(); }
  QVariant Value(const QString& f, int record) const override {
    // RecordCount is 0 without a document, so this also covers the null document before it is
    // dereferenced.
    if (record < 0 || record >= RecordCount()) return QString();
    const TAttachment& r = *FD.FDocumento->Attachments()[static_cast<size_t>(record)];
    if (f == QLatin1String("Fecha")) return r.FechaReferencia();
    if (f == QLatin1String("Folio") || f == QLatin1String("DocRef")) return r.DocRef();
    if (f == QLatin1String("TipoDocRef")) {
      const std::optional<int32_t> codigo = r.CodigoTipoDocRef();
      // With an SII type code the document type's name is printed; otherwise the stored text is
      // printed.
      return codigo ? NombreTipoDocumentoSII(*codigo) : r.TipoDocRef();
    }
    if (f == QLatin1String("RazonReferencia")) return RazonReferenciaImpresa(r.RazonReferencia());
    return QString();
  }
  // These names give FieldNames and HasField for references, so a new field needs both an entry
  // here and a branch in Value.
  static const QStringList& Campos() {
    static const QStringList k = {QStringLiteral("TipoDocRef"), QStringLiteral("Folio"),
                                  QStringLiteral("DocRef"), QStringLiteral("Fecha"),
                                  QStringLiteral("RazonReferencia")};
    return k;
  }

 private:
  TDatosReporteDocumento& FD;
};

// ---- Packages --------------------------------------------------------------------------------

class TDatosReporteDocumento::TBultos : public IReportDataSet {
 public:
  explicit TBultos(TDatosReporteDocumento& d) : FD(d) {}
  QString Name() const override { return QStringLiteral("frxBultosDataSet"); }
  int RecordCount() const override {
    return FD.FDocumento ? static_cast<int>(FD.FDocumento->DatosAduanas().Bultos().size()) : 0;
  }
  bool HasField(const QString& field) const override { return Campos().contains(field); }
  QStringList FieldNames() const override { return Campos(); }
  QVariant Value(const QString& f, int record) const override {
    // Unknown fields and out-of-range records give an empty string.
    if (record < 0 || record >= RecordCount()) return QString();
    const TTipoBultos& b = *FD.FDocumento->DatosAduanas().Bultos()[static_cast<size_t>(record)];
    if (f == QLatin1String("CodTpoBultos")) return b.CodTpoBultos;
    if (f == QLatin1String("CantBultos")) return b.CantBultos;
    if (f == QLatin1String("Marcas")) return b.Marcas;
    if (f == QLatin1String("IdContainer")) return b.IdContainer;
    if (f == QLatin1String("Sello")) return b.Sello;
    if (f == QLatin1String("EmisorSello")) return b.EmisorSello;
    if (f == QLatin1String("TipoBultos")) return b.TipoBultos();
    return QString();
  }
  // These names give FieldNames and HasField for packages, so a new field needs an entry here and
  // a branch in Value.
  static const QStringList& Campos() {
    static const QStringList k = {QStringLiteral("CodTpoBultos"), QStringLiteral("CantBultos"),
                                  QStringLiteral("TipoBultos"),   QStringLiteral("Marcas"),
                                  QStringLiteral("IdContainer"),  QStringLiteral("Sello"),
                                  QStringLiteral("EmisorSello")};
    return k;
  }

 private:
  TDatosReporteDocumento& FD;
};

// ---- The set ---------------------------------------------------------------------------------

TDatosReporteDocumento::TDatosReporteDocumento()
    : FMaster(std::make_unique<TMaster>(*this)),
      FLineas(std::make_unique<TLineas>(*this)),
      FReferencias(std::make_unique<TReferencias>(*this)),
      FBultos(std::make_unique<TBultos>(*this)) {}

TDatosReporteDocumento::~TDatosReporteDocumento() = default;

// The cached stamp belongs to the previous document, so it is cleared here.
void TDatosReporteDocumento::SetDocumento(TDocumento* Documento) {
  FDocumento = Documento;
  FTimbre.reset();
}

// All four sets are registered together, under the names their Name() methods give.
void TDatosReporteDocumento::Registrar(TReport& Report) {
  Report.RegisterDataSet(FMaster.get());
  Report.RegisterDataSet(FLineas.get());
  Report.RegisterDataSet(FReferencias.get());
  Report.RegisterDataSet(FBultos.get());
}

IReportDataSet& TDatosReporteDocumento::Master() {
  return *FMaster;
}
IReportDataSet& TDatosReporteDocumento::Lineas() {
  return *FLineas;
}
IReportDataSet& TDatosReporteDocumento::Referencias() {
  return *FReferencias;
}
IReportDataSet& TDatosReporteDocumento::Bultos() {
  return *FBultos;
}

QByteArray TDatosReporteDocumento::Timbre() const {
  // A substitute stamp wins even when there is no document.
  if (TimbreSustituto) return *TimbreSustituto;
  if (!FDocumento) return {};
  // Computed at most once per document and reused until SetDocumento clears it.
  if (!FTimbre) FTimbre = TimbreParaImprimir(*FDocumento);
  return *FTimbre;
}

QStringList TDatosReporteDocumento::CamposMaster() const {
  // Field names come in this order: document paths, custom fields, stamp text, setup paths, then
  // parameter paths. A custom field "Obra" is listed as "Documento.CamposExtra['Obra']".
  QStringList campos = RutasPropiedades(ClaseDocumento(), QStringLiteral("Documento"));
  for (const QString& nombre : Contexto.CamposPersonalizados)
    campos << QStringLiteral("Documento.CamposExtra['%1']").arg(nombre);
  campos << kTextoTimbre;
  campos << RutasPropiedades(ClaseSetup(), QStringLiteral("Setup"));
  campos << RutasPropiedades(ClaseParametros(), QStringLiteral("System"));
  return campos;
}

}  // namespace vorelin
