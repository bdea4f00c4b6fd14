// The company store on a real schema 37: reads (not stored, main address first, equal
// addresses merged), insert or update with address reconciliation, duplicates, and the
// caller's transaction.

#include "DbFixture.h"

#include "core/RUT.h"
#include "db/DAOEmpresa.h"

#include <gtest/gtest.h>

namespace vorelin::test {
namespace {

// Tests use conn(), sql() and scalar() from DbFixture to seed and inspect rows. Rows left by one
// case stay visible to the later cases of the same test.
class DAOEmpresa : public DbFixture {
 protected:
  // "street|principal|assigned" for each listed address.
  static QStringList listadas(const TEmpresa& e) {
    // Each entry holds the street, then 1 or 0 for principal, then 1 or 0 for assigned, in list
    // order, so one comparison checks the order, the merging and the flags together.
    QStringList r;
    for (const auto& d : e.Direcciones())
      r << QStringLiteral("%1|%2|%3")
               .arg(d->Direccion())
               .arg(d->Principal() ? 1 : 0)
               .arg(e.DireccionAsignada() == d.get() ? 1 : 0);
    return r;
  }
  // Takes the first value of the query as an int, which fits COUNT(*) queries.
  int count(const QString& sqlText) { return scalar(sqlText).toInt(); }
};

// One read case: the SQL to run, the RUT to read, which reader to use, the expected RUT on the
// result and the expected listing.
struct TCasoLectura {
  const char* nombre;
  const char* filas;  // rows stored before the read
  int32_t rut;
  // When true, the case reads through LeerEmpresaSII, which the registry case fills from the
  // empresas_sii and direcciones_sii tables.
  bool sii;
  // 0 for a RUT that has no stored company: the reader still returns an object, and it is empty.
  int32_t rutLeido;
  QStringList direcciones;
};

TEST_F(DAOEmpresa, ReadsAsTheStoredRowsSay) {
  // Cases use distinct RUTs (5, 11 to 14) because the loop never clears rows. In the
  // equal-addresses case both rows are non-principal and one has extra spaces, yet they list once
  // as "Calle 1|1|1". When no stored address is principal, the one listed first reads as principal
  // and assigned; the blank-street case stores no principal flag and shows the same.
  const TCasoLectura casos[] = {
      {"not stored: empty company, no addresses (orphan rows ignored)",
       "INSERT INTO direcciones (empresas_empresa_rut, direccion_desc, direccion_comuna) VALUES (5, "
       "'Huerfana', 'X')",
       5,
       false,
       0,
       {}},
      {"the stored main address is read first, as principal and assigned",
       "INSERT INTO empresas (empresa_rut, empresa_nombre, empresa_razon_social) VALUES (11, 'Uno', 'Uno "
       "SA');"
       "INSERT INTO direcciones (direccion_id, empresas_empresa_rut, direccion_principal, direccion_desc, "
       "direccion_comuna, direccion_ciudad, direccion_pais) VALUES (101, 11, 0, 'Bodega 1', 'Maipú', "
       "'Santiago', "
       "'Chile'), (102, 11, 1, 'Casa Matriz 2', 'Providencia', 'Santiago', 'Chile')",
       11,
       false,
       11,
       {QStringLiteral("Casa Matriz 2|1|1"), QStringLiteral("Bodega 1|0|0")}},
      {"two equal stored addresses are listed once",
       "INSERT INTO empresas (empresa_rut, empresa_nombre, empresa_razon_social) VALUES (12, 'Dos', 'Dos "
       "SA');"
       "INSERT INTO direcciones (empresas_empresa_rut, direccion_principal, direccion_desc, "
       "direccion_comuna, "
       "direccion_ciudad, direccion_pais) VALUES (12, 0, 'Calle 1', 'Ñuñoa', 'Santiago', 'Chile'), "
       "(12, 0, '  Calle 1 ', 'Ñuñoa', 'Santiago', 'Chile')",
       12,
       false,
       12,
       {QStringLiteral("Calle 1|1|1")}},
      {"a blank street reads as \"Sin información\"",
       "INSERT INTO empresas (empresa_rut, empresa_nombre, empresa_razon_social) VALUES (13, 'Tres', 'Tres');"
       "INSERT INTO direcciones (empresas_empresa_rut, direccion_desc, direccion_comuna) VALUES (13, '  ', "
       "'Lo')",
       13,
       false,
       13,
       {QString::fromUtf8("Sin información|1|1")}},
      {"the issuer registry tables",
       "INSERT INTO empresas_sii (empresa_rut, empresa_nombre, empresa_razon_social, empresa_giro) VALUES "
       "(14, 'Cuatro', 'Cuatro SII', 'Giro');"
       "INSERT INTO direcciones_sii (empresas_empresa_rut, direccion_principal, direccion_desc, "
       "direccion_comuna, "
       "direccion_pais, direccion_ciudad) VALUES (14, 1, 'Registro 4', 'Arica', 'Chile', 'Arica')",
       14,
       true,
       14,
       {QStringLiteral("Registro 4|1|1")}},
  };
  for (const TCasoLectura& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Statements are split on ';', so no case may put a semicolon inside a quoted value.
    for (const QString& s : QString::fromUtf8(c.filas).split(QLatin1Char(';'))) sql(s);
    const auto e = c.sii ? LeerEmpresaSII(conn(), c.rut) : LeerEmpresa(conn(), c.rut);
    // Holds even for the unstored RUT 5, where the reader gives an empty company rather than
    // nullptr.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Rut(), c.rutLeido);
    EXPECT_EQ(listadas(*e), c.direcciones);
  }
  // RUT 5 is still not stored and only its orphan address exists, so every text reads empty and
  // the formatted RUT matches that of 0.
  const auto vacia = LeerEmpresa(conn(), 5);
  EXPECT_TRUE(vacia->Nombre().isEmpty());
  EXPECT_TRUE(vacia->RazonSocial().isEmpty());
  // Compared with TRUT::RutAsString(0) instead of a literal, so the check follows whatever format
  // that function gives to 0.
  EXPECT_EQ(vacia->RutFormato(), TRUT::RutAsString(0));
}

TEST_F(DAOEmpresa, ReadsEveryTextAndTheExchangeMailbox) {
  // The INSERT lists no columns, so it depends on the empresas column order: RUT, nombre, razón
  // social, giro, email, fono. The giro is stored as ''.
  sql(QString::fromUtf8(
      "INSERT INTO empresas VALUES (76543210, 'Fantasía', 'Razón Ltda.', '', 'a@b.cl', '+56 2 123')"));
  sql(QStringLiteral(
      "INSERT INTO emisores_dte (emisor_rut, emisor_mail_intercambio) VALUES (76543210, 'dte@b.cl')"));
  const auto e = LeerEmpresa(conn(), 76543210);
  EXPECT_EQ(e->Nombre(), QString::fromUtf8("Fantasía"));
  EXPECT_EQ(e->RazonSocial(), QString::fromUtf8("Razón Ltda."));
  // A blank stored giro reads as "Sin información", as a blank street does.
  EXPECT_EQ(e->Giro(), QString::fromUtf8("Sin información"));
  EXPECT_EQ(e->Email(), QStringLiteral("a@b.cl"));
  EXPECT_EQ(e->Fono(), QStringLiteral("+56 2 123"));
  // The exchange mailbox comes from the emisores_dte row whose emisor_rut matches the company.
  EXPECT_EQ(e->EmailIntercambioDTE(), QStringLiteral("dte@b.cl"));

  // Wrong check digit: the number still reads; no number at all gives nothing.
  EXPECT_EQ(LeerEmpresaPorRut(conn(), QStringLiteral("76.543.210-0"))->Rut(), 76543210);
  // Text with no digits gives nullptr, and so does "0-0", whose number is 0. LeerEmpresa, by
  // contrast, returns an empty object for an unstored RUT.
  EXPECT_EQ(LeerEmpresaPorRut(conn(), QStringLiteral("no es un rut")), nullptr);
  EXPECT_EQ(LeerEmpresaPorRut(conn(), QStringLiteral("0-0")), nullptr);

  EXPECT_EQ(TEmpresaFactory(conn()).GetEmpresa(76543210)->Rut(), 76543210);
  // Rewrites the mailbox of the existing registry row.
  ActualizarCasillaIntercambio(conn(), 76543210, QStringLiteral("nuevo@b.cl"));
  ActualizarCasillaIntercambio(conn(), 1, QStringLiteral("nadie@b.cl"));  // not in the registry
  // The single remaining row holds the new mailbox, so the call for RUT 1 changed nothing and
  // added nothing.
  EXPECT_EQ(scalar(QStringLiteral("SELECT emisor_mail_intercambio FROM emisores_dte")).toString(),
            QStringLiteral("nuevo@b.cl"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM emisores_dte")), 1);
}

TEST_F(DAOEmpresa, SaveInsertsThenUpdatesReconcilingAddresses) {
  // Returns "street/principal" pairs joined by commas in id order. For example,
  // "Matriz/1,Sucursal/0" shows the insertion order as well as the flags.
  const QString direcciones = QStringLiteral(
      "SELECT GROUP_CONCAT(CONCAT(direccion_desc, '/', direccion_principal) ORDER BY direccion_id) FROM "
      "direcciones "
      "WHERE empresas_empresa_rut = 11");

  // A new company with one address: both stored, the address gets its id.
  TEmpresa e(11, QStringLiteral("Uno"), QStringLiteral("Uno SA"), QString(), QString(), QStringLiteral("111"),
             QString());
  TDireccion principal(QStringLiteral("Matriz"), QStringLiteral("Providencia"), QStringLiteral("Santiago"),
                       QStringLiteral("Chile"));
  // Marks the address as principal, which is stored as 1 and shows in the check below as
  // "Matriz/1".
  principal.SetPrincipal(true);
  e.AddDireccion(principal);
  EXPECT_TRUE(GuardarEmpresa(conn(), e, true));
  // After the insert the in-memory address holds its stored id, which the later update uses to
  // find the row to rewrite.
  ASSERT_GT(e.Direcciones()[0]->Id(), 0);
  EXPECT_EQ(scalar(direcciones).toString(), QStringLiteral("Matriz/1"));
  // The company was built with an empty giro, which is stored as "Sin información".
  EXPECT_EQ(scalar(QStringLiteral("SELECT empresa_giro FROM empresas")).toString(),
            QString::fromUtf8("Sin información"));

  // Saved again with a changed phone: an update; the listed address is updated and the
  // company's other stored addresses are deleted, other companies' are kept.
  sql(QStringLiteral(
      "INSERT INTO direcciones (empresas_empresa_rut, direccion_desc) VALUES (11, 'Otra'), (12, 'Ajena')"));
  // Changes the phone through the static TModificaEmpresa helper, so the next save must write the
  // header again.
  TModificaEmpresa::AsignaFono(e, QStringLiteral("222"));
  // Only the comuna of the address with an id changes. The save updates that row in place instead
  // of inserting a new one.
  e.Direcciones()[0]->SetComuna(QStringLiteral("Las Condes"));
  EXPECT_TRUE(GuardarEmpresa(conn(), e, true));
  EXPECT_EQ(scalar(QStringLiteral("SELECT empresa_fono FROM empresas WHERE empresa_rut = 11")).toString(),
            QStringLiteral("222"));
  // "Otra" belonged to company 11 but was not listed on the object, so the update deleted it.
  // Company 12's "Ajena" is still counted below.
  EXPECT_EQ(scalar(direcciones).toString(), QStringLiteral("Matriz/1"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT direccion_comuna FROM direcciones WHERE empresas_empresa_rut = 11"))
                .toString(),
            QStringLiteral("Las Condes"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM direcciones WHERE empresas_empresa_rut = 12")), 1);

  // A company object whose every address is new keeps the stored addresses and adds its own.
  TEmpresa otra(11, QStringLiteral("Uno"), QStringLiteral("Uno SA"), QStringLiteral("Giro"), QString(),
                QStringLiteral("333"), QString());
  // otra lists only an address without an id. In that case the stored "Matriz" stays and
  // "Sucursal" is added with principal 0.
  otra.AddDireccion(QStringLiteral("Sucursal"), QStringLiteral("Maipú"), QStringLiteral("Santiago"),
                    QStringLiteral("Chile"));
  EXPECT_TRUE(GuardarEmpresa(conn(), otra, true));
  EXPECT_EQ(scalar(direcciones).toString(), QStringLiteral("Matriz/1,Sucursal/0"));
  // The new address gets a larger id than the first one, which keeps the GROUP_CONCAT order as
  // shown.
  EXPECT_GT(otra.Direcciones()[0]->Id(), e.Direcciones()[0]->Id());

  // Insert of a stored company: EVorelinEmpresaDuplicada, nothing changes.
  TEmpresa dup(11, QStringLiteral("Cambiado"), QString(), QString(), QString(), QString(), QString());
  dup.AddDireccion(QStringLiteral("Nueva"), QString(), QString(), QString());
  try {
    // Calling the DAO's Insertar directly for a stored RUT must throw EVorelinEmpresaDuplicada.
    TDAOEmpresa(conn(), &dup).Insertar(true);
    FAIL() << "duplicate not reported";
  } catch (const EVorelinEmpresaDuplicada& ex) {
    EXPECT_EQ(ex.message(), QStringLiteral("Empresa duplicada (%1)").arg(TRUT::RutAsString(11)));
  }
  // The wrappers treat a duplicate as success: both return true, and the checks below show they
  // wrote nothing.
  EXPECT_TRUE(IntentarInsertarEmpresa(conn(), dup, true));
  EXPECT_TRUE(InsertarEmpresaSiNoExiste(conn(), dup, false));
  EXPECT_EQ(scalar(QStringLiteral("SELECT empresa_nombre FROM empresas WHERE empresa_rut = 11")).toString(),
            QStringLiteral("Uno"));
  EXPECT_EQ(scalar(direcciones).toString(), QStringLiteral("Matriz/1,Sucursal/0"));

  // Any other failure: IntentarInsertarEmpresa says false, nothing of that company is stored.
  TEmpresa larga(15, QString(200, QLatin1Char('x')), QString(), QString(), QString(), QString(), QString());
  // A 200-character name makes the insert fail for a reason other than a duplicate. The wrapper
  // returns false, and the count shows no row for RUT 15 was kept.
  EXPECT_FALSE(IntentarInsertarEmpresa(conn(), larga, true));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM empresas WHERE empresa_rut = 15")), 0);
}

TEST_F(DAOEmpresa, WithoutAutoCommitTheCallersTransactionIsTheCallers) {
  sql(QStringLiteral(
      "INSERT INTO empresas (empresa_rut, empresa_nombre, empresa_razon_social) VALUES (11, 'Uno', 'Uno')"));
  {
    // The test's own transaction. Every save below passes false for autocommit and so runs inside
    // it.
    TSqlTransaction tx(conn());
    // A duplicate turns into an update inside the caller's transaction.
    TEmpresa uno(11, QStringLiteral("Uno bis"), QStringLiteral("Uno"), QString(), QString(), QString(),
                 QString());
    // RUT 11 is already stored, so this save becomes an update that renames it to "Uno bis".
    GuardarEmpresa(conn(), uno, false);
    TEmpresa dos(12, QStringLiteral("Dos"), QStringLiteral("Dos"), QString(), QString(), QString(),
                 QString());
    GuardarEmpresa(conn(), dos, false);
    // A failing update (a comuna too long for its column) propagates and rolls nothing back.
    TEmpresa mala(12, QStringLiteral("Dos"), QStringLiteral("Dos"), QString(), QString(), QString(),
                  QString());
    mala.AddDireccion(QStringLiteral("Calle"), QString(300, QLatin1Char('c')), QString(), QString());
    // A 300-character comuna fails on the address write and throws ESqlError to the caller.
    EXPECT_THROW(TDAOEmpresa(conn(), &mala).Actualizar(false), ESqlError);
    // The depth is still 1: the failed call left the caller's transaction open and added no nested
    // level.
    EXPECT_EQ(conn().transactionDepth(), 1);
    // The commit keeps the update of 11 and the insert of 12, even though the failed call ran
    // between them. The address never reached the table, as the count below shows.
    tx.commit();
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT empresa_nombre FROM empresas WHERE empresa_rut = 11")).toString(),
            QStringLiteral("Uno bis"));
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM empresas WHERE empresa_rut = 12")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM direcciones")), 0);

  // With no transaction open, a failing insert still leaves nothing behind.
  TEmpresa tres(13, QStringLiteral("Tres"), QStringLiteral("Tres"), QString(), QString(), QString(),
                QString());
  // "Bien" is valid and "Mal" fails, so the failure comes after the header and the first address
  // are written. Both are gone afterwards, because without a caller's transaction the insert runs
  // in one of its own.
  tres.AddDireccion(QStringLiteral("Bien"), QString(), QString(), QString());
  tres.AddDireccion(QStringLiteral("Mal"), QString(300, QLatin1Char('c')), QString(), QString());
  EXPECT_THROW(TDAOEmpresa(conn(), &tres).Insertar(false), ESqlError);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM empresas WHERE empresa_rut = 13")), 0);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM direcciones")), 0);
}

}  // namespace
}  // namespace vorelin::test
