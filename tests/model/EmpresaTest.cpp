/*
 * Tests for TEmpresa and TDireccion. They cover how addresses are added without duplicates and
 * which one becomes assigned, how addresses compare and print, and how blank texts read as "Sin
 * información". They also check what a company copy carries over, including its own address
 * objects, and the raw setters of TModificaEmpresa.
 */
#include "model/Empresa.h"

#include "ModelTestUtil.h"

using namespace vorelin;
using vorelin::test::Q;

// Addresses are compared after trimming, and a duplicate returns the listed object. A principal
// address takes over the assignment. Selection works only on a listed address, and the city
// comparison is case-sensitive.
TEST(EmpresaTest, AddDireccionKeepsOneCopyAndSelectsPrincipal) {
  TEmpresa e(76086428, QStringLiteral("Acme"), QStringLiteral("Acme SpA"), QString(), QString(), QString(),
             QString());
  EXPECT_EQ(e.DireccionAsignada(), nullptr);
  TDireccion* primera = e.AddDireccion(QStringLiteral(" Calle 1 "), QStringLiteral("Ñuñoa"),
                                       QStringLiteral("Santiago"), QStringLiteral("Chile"));
  // The first address, not principal, becomes the assigned one; texts are trimmed.
  EXPECT_EQ(e.DireccionAsignada(), primera);
  EXPECT_EQ(primera->Direccion(), QStringLiteral("Calle 1"));
  // The same address again: one listed, the first object returned.
  EXPECT_EQ(e.AddDireccion(QStringLiteral("Calle 1"), Q(u"Ñuñoa"), QStringLiteral("Santiago"),
                           QStringLiteral("Chile")),
            primera);
  TDireccion* segunda = e.AddDireccion(QStringLiteral("Calle 2"), QStringLiteral("Providencia"),
                                       QStringLiteral("Providencia"), QStringLiteral("Chile"));
  EXPECT_EQ(e.DireccionAsignada(), primera);
  // Equal to the second but principal: the listed one is assigned, its flag untouched.
  TDireccion principal(QStringLiteral("Calle 2"), QStringLiteral("Providencia"),
                       QStringLiteral("Providencia"), QStringLiteral("Chile"));
  principal.SetPrincipal(true);
  // Adding a principal address equal to a listed one returns and assigns the listed object, whose
  // principal flag stays false.
  EXPECT_EQ(e.AddDireccion(principal), segunda);
  EXPECT_EQ(e.DireccionAsignada(), segunda);
  EXPECT_FALSE(segunda->Principal());
  ASSERT_EQ(e.Direcciones().size(), 2u);
  // A new principal address replaces the assigned one.
  TDireccion tercera(QStringLiteral("Calle 3"), QStringLiteral("Maipú"), QStringLiteral("Santiago"),
                     QStringLiteral("Chile"));
  tercera.SetPrincipal(true);
  TDireccion* t = e.AddDireccion(tercera);
  EXPECT_EQ(e.DireccionAsignada(), t);
  EXPECT_EQ(e.Comuna(), QStringLiteral("Maipú"));
  // Selection, and an address not listed.
  e.SeleccionarDireccion(TDireccion(QStringLiteral("Calle 1"), Q(u"Ñuñoa"), QStringLiteral("Santiago"),
                                    QStringLiteral("Chile")));
  EXPECT_EQ(e.DireccionAsignada(), primera);
  // The city differs only in case, so no listed address matches. The exception leaves the assigned
  // address unchanged.
  EXPECT_RAISES_MSG(e.SeleccionarDireccion(TDireccion(QStringLiteral("Calle 1"), Q(u"Ñuñoa"),
                                                      QStringLiteral("santiago"), QStringLiteral("Chile"))),
                    EVorelinDireccionNoEncontrada, u"Dirección en listado no encontrada");
  EXPECT_EQ(e.DireccionAsignada(), primera);
}

// A blank or null street reads "Sin información", and the two compare equal. AsText omits the
// comuna only when it matches the city exactly, case included.
TEST(EmpresaTest, DireccionEqualsAndTexts) {
  const TDireccion a(QStringLiteral("  "), QStringLiteral("Centro"), QStringLiteral("Talca"),
                     QStringLiteral("Chile"));
  const TDireccion b(QString(), QStringLiteral("Centro"), QStringLiteral("Talca"), QStringLiteral("Chile"));
  EXPECT_EQ(a.Direccion(), Q(u"Sin información"));
  EXPECT_TRUE(a.Equals(b));
  const TDireccion c(QString(), QStringLiteral("Centro"), QStringLiteral("TALCA"), QStringLiteral("Chile"));
  EXPECT_FALSE(a.Equals(c));
  // The copy takes the getter's text.
  const TDireccion copia(a);
  EXPECT_EQ(copia.Direccion(), Q(u"Sin información"));

  struct Caso {
    const char16_t* comuna;
    const char16_t* ciudad;
    const char16_t* texto;
  } casos[] = {
      {u"Providencia", u"Santiago", u"Av. Uno 10, Providencia, Santiago"},
      {u"Santiago", u"Santiago", u"Av. Uno 10, Santiago"},
      {u"Santiago", u"santiago", u"Av. Uno 10, Santiago, santiago"},
  };
  for (const auto& k : casos)
    EXPECT_EQ(
        TDireccion(QStringLiteral("Av. Uno 10"), Q(k.comuna), Q(k.ciudad), QStringLiteral("Chile")).AsText(),
        Q(k.texto));
}

// A whitespace-only Giro reads "Sin información". Comuna stays empty until Direccion is read,
// which assigns an empty address that is not added to the list.
TEST(EmpresaTest, SinInformacionGettersAndCopy) {
  TEmpresa e(7654321, QStringLiteral("N"), QStringLiteral("RS"), QStringLiteral(" \t"),
             QStringLiteral("a@b.cl"), QStringLiteral("22"), QStringLiteral("dte@b.cl"));
  EXPECT_EQ(e.Giro(), Q(u"Sin información"));
  // Without addresses: texts of the assigned address are empty until Direccion is read, which
  // gives an empty unlisted address.
  EXPECT_EQ(e.Comuna(), QString());
  EXPECT_EQ(e.Direccion(), Q(u"Sin información"));
  ASSERT_NE(e.DireccionAsignada(), nullptr);
  EXPECT_TRUE(e.Direcciones().empty());
  EXPECT_EQ(e.Ciudad(), QString());
  EXPECT_EQ(e.Pais(), QString());
  // RutFormato puts dots in the number and a dash before the check digit. The DTE form drops the
  // dots.
  EXPECT_EQ(e.RutFormato(), QStringLiteral("7.654.321-6"));
  EXPECT_EQ(e.RutFormatoDTE(), QStringLiteral("7654321-6"));

  e.SetNacionalidadReceptorExtranjero(QStringLiteral("AR"));
  e.SetContacto(QStringLiteral("Ana"));
  // A copy of a company whose assigned address is the empty unlisted one: no failure.
  const TEmpresa copia(e);
  EXPECT_EQ(copia.Giro(), Q(u"Sin información"));
  // The copy keeps Contacto but not NacionalidadReceptorExtranjero.
  EXPECT_EQ(copia.NacionalidadReceptorExtranjero(), QString());
  EXPECT_EQ(copia.Contacto(), QStringLiteral("Ana"));
  EXPECT_EQ(copia.Rut(), 7654321);

  e.AddDireccion(QStringLiteral("A"), QStringLiteral("C1"), QStringLiteral("C1"), QStringLiteral("Chile"));
  e.AddDireccion(QStringLiteral("B"), QStringLiteral("C2"), QStringLiteral("C2"), QStringLiteral("Chile"));
  e.SeleccionarDireccion(*e.Direcciones()[1]);
  const TEmpresa copia2(e);
  ASSERT_EQ(copia2.Direcciones().size(), 2u);
  EXPECT_EQ(copia2.Direccion(), QStringLiteral("B"));
  // The copy owns its own address objects, and its assigned address points into its own list, not
  // the source's.
  EXPECT_NE(copia2.DireccionAsignada(), e.DireccionAsignada());

  // The raw setters bypass the usual handling: RUT 0 formats as "-", and the name keeps its
  // spaces.
  TModificaEmpresa::AsignaRUT(e, 0);
  TModificaEmpresa::AsignaNombre(e, QStringLiteral(" x "));
  EXPECT_EQ(e.Rut(), 0);
  EXPECT_EQ(e.Nombre(), QStringLiteral(" x "));
  EXPECT_EQ(e.RutFormato(), QStringLiteral("-"));
}
