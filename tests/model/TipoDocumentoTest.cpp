// Document kinds and SII codes: both conversions for every kind with their exact errors,
// names and short codes, the predicates, reference types, SII states and small lookups.
#include "model/TipoDocumento.h"

#include "ModelTestUtil.h"

#include <QSet>

using namespace vorelin;

namespace {

// One row per document kind: its TTipoDocumento value, name, short code and the SII code it
// converts to.
struct TKind {
  int tipo;
  const char16_t* nombre;
  const char16_t* abreviatura;
  int codigoSII;  // 0: none
};

// Kinds 1 to 29 in order; only Cotización lacks an SII code, so 28 codes remain, all distinct.
const TKind Kinds[] = {
    {1, u"Factura", u"F", 30},
    {2, u"Cotización", u"COT", 0},
    {3, u"Factura de compra", u"FC", 45},
    {4, u"Guía de despacho", u"GD", 50},
    {5, u"Orden de compra", u"OC", 801},
    {6, u"Nota de crédito", u"NC", 60},
    {7, u"Factura electrónica", u"FE", 33},
    {8, u"Nota de crédito electrónica", u"NCE", 61},
    {9, u"Nota de débito", u"ND", 55},
    {10, u"Nota de débito electrónica", u"NDE", 56},
    {11, u"Factura de compra electrónica", u"FCE", 46},
    {12, u"Factura No Afecta o Exenta Electrónica", u"FNE", 34},
    {13, u"Factura de venta bienes y servicios no afectos o exentos de IVA", u"FN", 32},
    {14, u"Declaración de Ingreso", u"DIN", 914},
    {15, u"Guía de Despacho Electrónica", u"GDE", 52},
    {16, u"Liquidación Factura", u"LF", 40},
    {17, u"Liquidación Factura Electrónica", u"LFE", 43},
    {18, u"Boleta", u"B", 35},
    {19, u"Boleta No Afecta o Exenta", u"BE", 38},
    {20, u"Vale Comprobante Pago Electrónico", u"VT", 48},
    {21, u"Factura de Exportación", u"FEX", 101},
    {22, u"Nota de Débito de Exportación", u"NDEX", 104},
    {23, u"Nota de Crédito de Exportación", u"NCEX", 106},
    {24, u"Factura de Exportación Electrónica", u"FEXE", 110},
    {25, u"Nota de Débito de Exportación Electrónica", u"NDEXE", 111},
    {26, u"Nota de Crédito de Exportación Electrónica", u"NCEXE", 112},
    {27, u"Boleta Electrónica", u"BEL", 39},
    {28, u"Boleta No Afecta o Exenta Electrónica", u"BELE", 41},
    {29, u"Factura de ventas a empresas del territorio preferencial", u"FEXTP", 901},
};

TTipoDocumento T(int v) {
  return static_cast<TTipoDocumento>(v);
}

// The exact message expected from TipoDocumentoACodigoSII for a kind without a code, with the
// kind's number in place of %1.
QString SinEquivalenciaSII(int t) {
  return QStringLiteral("Tipo de documento %1 no tiene equivalencia en el SII").arg(t);
}
QString SinEquivalenciaInterna(int c) {
  return QStringLiteral("Tipo de documento SII %1 no tiene equivalencia interna").arg(c);
}

}  // namespace

// Each kind's name and short code are checked, then its code is converted both ways; values 0, 30,
// 31 and 255, outside the table, raise just as Cotización does.
TEST(TipoDocumento, BothConversionsForAllKinds) {
  QSet<int> codigos;
  for (const TKind& k : Kinds) {
    SCOPED_TRACE(k.tipo);
    EXPECT_EQ(NombreTipoDocumento(T(k.tipo)), QString::fromUtf16(k.nombre));
    EXPECT_EQ(AbreviaturaTipoDocumento(T(k.tipo)), QString::fromUtf16(k.abreviatura));
    if (k.codigoSII == 0) {
      EXPECT_RAISES_MSG(TipoDocumentoACodigoSII(T(k.tipo)), EVorelinDocumentoSinEquivalenciaEnSII,
                        SinEquivalenciaSII(k.tipo));
      continue;
    }
    EXPECT_EQ(TipoDocumentoACodigoSII(T(k.tipo)), k.codigoSII);
    EXPECT_EQ(CodigoSIIATipoDocumento(k.codigoSII), T(k.tipo));
    codigos.insert(k.codigoSII);
  }
  EXPECT_EQ(codigos.size(), 28);
  for (int t : {0, 30, 31, 255})
    EXPECT_RAISES_MSG(TipoDocumentoACodigoSII(T(t)), EVorelinDocumentoSinEquivalenciaEnSII,
                      SinEquivalenciaSII(t));

  // Every other SII code, the reference codes included, has no kind.
  for (int c = -1; c <= 1000; ++c) {
    // Sweeping from -1 to 1000 shows that only the 28 table codes convert back; codes such as 802
    // or 815, listed by TiposDocumentoSII, raise like any other.
    if (codigos.contains(c)) continue;
    EXPECT_RAISES_MSG(CodigoSIIATipoDocumento(c), EDocumentoSIISinEquivalenciaInterna,
                      SinEquivalenciaInterna(c));
  }
  EXPECT_EQ(CodigoSIIATipoDocumento(801), tdOrdenCompra);
  EXPECT_EQ(TipoDocumentoACodigoSII(tdBoleta), 35);  // no document class, still a code
}

// Sweeps kinds 0 to 30, one past each end, against the exact set for each predicate; a kind can be
// in several, such as 12, which is DTE, exempt and cedible.
TEST(TipoDocumento, Predicates) {
  const QSet<int> dte = {7, 8, 10, 11, 12, 15, 17, 24, 25, 26};
  const QSet<int> exento = {12, 13, 21, 22, 23, 24, 25, 26, 29};
  const QSet<int> boleta = {27, 28};
  const QSet<int> cedible = {7, 11, 12, 15, 17};
  for (int t = 0; t <= 30; ++t) {
    EXPECT_EQ(EsTipoDTE(T(t)), dte.contains(t)) << t;
    EXPECT_EQ(EsTipoExento(T(t)), exento.contains(t)) << t;
    EXPECT_EQ(EsBoletaElectronica(T(t)), boleta.contains(t)) << t;
    EXPECT_EQ(EsCedible(T(t)), cedible.contains(t)) << t;
  }
}

// Only these ten paper kinds map to an electronic kind; every other value from 0 to 30, electronic
// kinds included, raises a plain Exception.
TEST(TipoDocumento, ElectronicEquivalent) {
  const std::pair<int, int> pares[] = {{1, 7},   {3, 11},  {4, 15},  {6, 8},   {9, 10},
                                       {13, 12}, {16, 17}, {21, 24}, {22, 25}, {23, 26}};
  QSet<int> conEquivalente;
  for (auto [papel, electronico] : pares) {
    EXPECT_EQ(EquivalenteElectronico(T(papel)), T(electronico));
    conEquivalente.insert(papel);
  }
  for (int t = 0; t <= 30; ++t) {
    if (conEquivalente.contains(t)) continue;
    EXPECT_RAISES_MSG(EquivalenteElectronico(T(t)), Exception, u"Documento no tiene equivalente electrónico");
  }
}

// NombreTipoDocumentoSII keeps each stored spelling, case and trailing dot included, and gives
// "Desconocido" for codes it lacks, even 101, 104, 106 and 914, which CodigoSIIATipoDocumento does
// convert.
TEST(TipoDocumento, SIINames) {
  struct {
    int codigo;
    const char16_t* nombre;
  } cases[] = {
      {30, u"factura"},
      {33, u"Factura Electrónica"},
      {43, u"Liquidación-Factura Electrónica"},
      {46, u"Factura de Compra Electrónica."},
      {60, u"nota de crédito"},
      {103, u"Liquidación"},
      {801, u"Orden de Compra"},
      {809, u"AWB (Air Will Bill)"},  // the first of its two names
      {810, u"MIC/DTA"},
      {812, u"Resolución del SNA donde califica Servicios de Exportación"},
      {815, u"Vale de Prenda Bolsa Prod. Chile"},
      {901, u"Factura de ventas a empresas del territorio preferencial ( Res. Ex. N° 1057, del 25.04.85)"},
      {101, u"Desconocido"},
      {104, u"Desconocido"},
      {106, u"Desconocido"},
      {914, u"Desconocido"},
      {0, u"Desconocido"},
      {816, u"Desconocido"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NombreTipoDocumentoSII(c.codigo), QString::fromUtf16(c.nombre)) << c.codigo;
}

// The 42 entries are in a fixed order that is not sorted by code; 809, 810 and 812 each appear
// twice with different names.
TEST(TipoDocumento, ReferenceTypes) {
  const auto& tipos = TiposDocumentoSII();
  ASSERT_EQ(tipos.size(), 42);
  const int orden[] = {30,  32,  35,  38,  45,  48,  55,  60,  103, 40,  43,  33,  34,  39,
                       41,  46,  56,  61,  50,  52,  110, 111, 112, 801, 802, 803, 804, 805,
                       806, 807, 808, 809, 809, 810, 810, 811, 812, 812, 813, 814, 815, 901};
  for (int i = 0; i < 42; ++i) EXPECT_EQ(tipos[i].Valor, orden[i]) << i;
  EXPECT_EQ(tipos[0].Nombre, QStringLiteral("Factura"));
  EXPECT_EQ(tipos[32].Nombre, QStringLiteral("AWB"));
  EXPECT_EQ(tipos[34].Nombre, QStringLiteral("MIC (MANIFIESTO INTERNACIONAL)"));
  EXPECT_EQ(tipos[37].Nombre, QStringLiteral("RESOLUCION SNA"));
  EXPECT_EQ(tipos[39].Nombre, QStringLiteral("Certificado de Depósito Bolsa Prod. Chile."));
}

// States 0 to 11 convert to and from three-letter codes; parsing trims spaces and line ends but is
// case sensitive, and the error message shows the trimmed text.
TEST(TipoDocumento, SIIStates) {
  const char* codigos[] = {"EMP", "TMD", "TMC", "MMD", "MMC", "AND",
                           "ANC", "DOK", "DNK", "FNA", "FAN", "FAU"};
  for (int i = 0; i < 12; ++i) {
    const auto e = static_cast<TEstadoDocumentoSII>(i);
    EXPECT_EQ(EstadoSIIDesdeCodigo(QString::fromLatin1(codigos[i])), e);
    EXPECT_EQ(CodigoEstadoDocumentoSII(e), QString::fromLatin1(codigos[i]));
    EXPECT_FALSE(DescripcionEstadoDocumentoSII(e).isEmpty());
  }
  EXPECT_EQ(EstadoSIIDesdeCodigo(QStringLiteral(" DOK \r\n")), idDocumentoRecibidoOK);
  EXPECT_EQ(DescripcionEstadoDocumentoSII(idDocumentoRecibidoOK),
            QStringLiteral("Documento recibido y verificado por el SII"));
  EXPECT_EQ(DescripcionEstadoDocumentoSII(idEmpresaNoAutorizada),
            QStringLiteral("La empresa no está autorizada a emitir documentos tributarios electrónicos"));
  EXPECT_EQ(DescripcionEstadoDocumentoSII(idNoConsultado),
            QStringLiteral("Documento aún no verificado en el SII"));
  // Value 13, past the states, gives an empty description, and idNoConsultado has a description
  // but no code.
  EXPECT_EQ(DescripcionEstadoDocumentoSII(static_cast<TEstadoDocumentoSII>(13)), QString());
  EXPECT_EQ(CodigoEstadoDocumentoSII(idNoConsultado), QString());

  EXPECT_RAISES_MSG(EstadoSIIDesdeCodigo(QStringLiteral("dok")), EVorelinEstadoSIINoReconocido,
                    u"Estado \"dok\" no es un estado válido");
  EXPECT_RAISES_MSG(EstadoSIIDesdeCodigo(QStringLiteral("  XYZ ")), EVorelinEstadoSIINoReconocido,
                    u"Estado \"XYZ\" no es un estado válido");
  EXPECT_RAISES_MSG(EstadoSIIDesdeCodigo(QString()), EVorelinEstadoSIINoReconocido,
                    u"Estado \"\" no es un estado válido");
}

// Codes it does not know, both 0 and 9, fall back to "Otros".
TEST(TipoDocumento, SmallLookups) {
  EXPECT_EQ(DescripcionIVANoRecuperable(2),
            QStringLiteral("Facturas de proveedores registradas fuera de plazo"));
  EXPECT_EQ(DescripcionIVANoRecuperable(4),
            QStringLiteral("Entregas gratuitas (premios, bonificaciones etc.) recibidas"));
  EXPECT_EQ(DescripcionIVANoRecuperable(0), QStringLiteral("Otros"));
  EXPECT_EQ(DescripcionIVANoRecuperable(9), QStringLiteral("Otros"));

  const TIndicadorFacturacionExencion ind[] = {
      tifAfecto,      tifExento,          tifNoFacturable,        tifGarantiaDepositoEnvases,
      tifItemNoVenta, tifItemRebajarGuia, tifNoFacturableNegativo};
  // Codes 0 to 6 map in order to the indicators in ind; anything outside, such as 7 or -1, falls
  // back to tifAfecto.
  for (int c = 0; c <= 6; ++c) EXPECT_EQ(IndicadorExencionDesdeCodigo(c), ind[c]);
  EXPECT_EQ(IndicadorExencionDesdeCodigo(7), tifAfecto);
  EXPECT_EQ(IndicadorExencionDesdeCodigo(-1), tifAfecto);

  // Ties to even, unlike the documents' amount rounding.
  struct {
    long double v;
    int64_t r;
  } cases[] = {{2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {2.4999L, 2}, {2.5001L, 3}, {-0.5L, 0}};
  for (const auto& c : cases) EXPECT_EQ(Redondear(c.v), c.r) << static_cast<double>(c.v);
}

TEST(TipoDocumento, SIIHost) {
  const TServidoresSII porOmision;
  EXPECT_EQ(ServidorSII(false, porOmision), QStringLiteral("palena.sii.cl"));
  EXPECT_EQ(ServidorSII(true, porOmision), QStringLiteral("maullin.sii.cl"));

  // Without arguments ServidorSII reads the process-wide setting stored by ConfigurarAmbienteSII,
  // so this throw holds only while nothing in the process has configured it; afterwards
  // Certificacion picks the second server.
  EXPECT_THROW(ServidorSII(), EVorelinAmbienteSIINoConfigurado);
  TAmbienteSII ambiente;
  ambiente.Servidores = {QStringLiteral("sii.example"), QStringLiteral("cert.sii.example")};
  ConfigurarAmbienteSII(ambiente);
  EXPECT_EQ(ServidorSII(), QStringLiteral("sii.example"));
  ambiente.Certificacion = true;
  ConfigurarAmbienteSII(ambiente);
  EXPECT_EQ(ServidorSII(), QStringLiteral("cert.sii.example"));
}
