/*
 * Prepares every document-store test on a fresh schema. SetUp registers the document classes and
 * installs a global setup whose RUT is kRutTitular. It also installs a user provider that returns
 * the fixture's user, and stores rows for that user and for both companies. TearDown removes the
 * provider and the global setup before the base teardown runs. nuevo builds an unsaved document
 * from the titular to the customer, with fixed dates and the folio the caller gives; C and cuenta
 * are shorthands the tests share.
 */
#pragma once
// A fresh schema with the installation company, one receiver and the logged-in user, for the
// document store tests and benchmark.
#include "DbFixture.h"
#include "core/User.h"
#include "core/VorelinSetup.h"
#include "db/DAOFactura.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "model/ImpuestosFactory.h"

namespace vorelin::test {

// These RUTs appear both in the empresas rows that SetUp stores and in the objects that nuevo
// builds, so the stored companies and the documents' issuer and receiver stay in step.
inline constexpr int32_t kRutTitular = 76000001;
inline constexpr int32_t kRutCliente = 96000002;

class DAOFacturaFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    // Registration runs before any test calls CrearDocumento through nuevo, which builds documents
    // from a TTipoDocumento.
    RegistrarClasesDocumento();
    setup = std::make_unique<TVorelinSetup>();
    setup->SetRut(TRUT(kRutTitular));
    // The global setup gets a raw pointer while the setup member owns the object, so TearDown must
    // reset it to nullptr before the member is destroyed.
    SetGlobalSetup(setup.get());
    usuario = std::make_unique<TUser>(1, QStringLiteral("ana"), QStringLiteral("admin"),
                                      QString::fromUtf8("Ana Pérez"), 12345678, QString());
    usuario->Email = QStringLiteral("ana@titular.cl");
    // The lambda captures this. TearDown therefore clears the provider with an empty function
    // first, so nothing can call it after the fixture is gone.
    SetProveedorUsuarioDocumentos([this] { return usuario.get(); });
    sql(QStringLiteral(
        "INSERT INTO usuarios (usuario_id, usuario_nombre, usuario_nombre_completo, usuario_digest, "
        "usuario_rut) VALUES (1, 'ana', 'Ana Pérez', 'x', 12345678)"));
    // %1 and %2 become the two RUTs, giving one stored row for the issuer and one for the
    // receiver.
    sql(QStringLiteral(
            "INSERT INTO empresas (empresa_rut, empresa_nombre, empresa_razon_social, empresa_giro, "
            "empresa_email) VALUES (%1, 'Titular', 'Titular SpA', 'Comercio', 'yo@titular.cl'), "
            "(%2, 'Cliente', 'Cliente Ltda', 'Servicios', 'pagos@cliente.cl')")
            .arg(kRutTitular)
            .arg(kRutCliente));
  }
  void TearDown() override {
    SetProveedorUsuarioDocumentos({});
    SetGlobalSetup(nullptr);
    DbFixture::TearDown();
  }

  // A document of the kind issued by the installation company to the receiver.
  std::unique_ptr<TDocumento> nuevo(TTipoDocumento tipo, int64_t folio) {
    auto d = CrearDocumento(tipo);
    d->SetEmisor(std::make_unique<TEmpresa>(
        kRutTitular, QStringLiteral("Titular"), QStringLiteral("Titular SpA"), QStringLiteral("Comercio"),
        QStringLiteral("yo@titular.cl"), QStringLiteral("22"), QString()));
    auto c = std::make_unique<TEmpresa>(
        kRutCliente, QStringLiteral("Cliente"), QStringLiteral("Cliente Ltda"), QStringLiteral("Servicios"),
        QStringLiteral("pagos@cliente.cl"), QStringLiteral("+56 2 2345"), QString());
    c->AddDireccion(QStringLiteral("Av. Providencia 1234"), QStringLiteral("Providencia"),
                    QStringLiteral("Santiago"), QStringLiteral("Chile"));
    // The receiver's internal code and contact are among the fields that ExpectMismoDocumento
    // compares after a read.
    c->SetCdgIntRecep(QStringLiteral("C-77"));
    c->SetContacto(QStringLiteral("Juan"));
    d->SetCliente(std::move(c));
    d->SetNumeroDeFolio(folio);
    // Fixed dates keep stored and read values comparable. A draft with folio 0 still reads back
    // with today's date, as the draft test checks.
    d->SetFecha(QDate(2024, 3, 15));
    d->SetFechaIngreso(QDate(2024, 3, 16));
    d->SetFechaVencimiento(QDate(2024, 4, 15));
    return d;
  }
  // Parses decimal text into Currency. For example, C("1000.5") is the unit price of the first
  // line in factura33.
  static Currency C(const char* s) { return Currency::fromString(std::string_view(s)); }
  int64_t cuenta(const QString& tabla) {
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(tabla)).toLongLong();
  }

  std::unique_ptr<TVorelinSetup> setup;
  std::unique_ptr<TUser> usuario;
};

}  // namespace vorelin::test
