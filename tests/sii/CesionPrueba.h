#pragma once
// What the credit-assignment tests share: the SII's example invoice (97975000-5, type 33, folio
// 60, to 77777777-7) signed by the fake SII's user certificate and kept as the store keeps a
// DTE, a fresh schema holding it as a stored invoice of the installation company with the
// assignee and the debtor, and the outside checks of an AEC (xmllint, xmlsec1 against the fake's
// CA, parts cut out of the file).

#include "db/DbFixture.h"
#include "model/Documento.h"
#include "model/Empresa.h"
#include "sii/DTEPrueba.h"
#include "sii/EntornoFakeSII.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace vorelin::test {

// The root start tag of a stored DTE: the SII namespace, xsi and the schema location.
inline const QByteArray kRaizDTEAlmacenado =
    "<DTE xmlns=\"http://www.sii.cl/SiiDte\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.sii.cl/SiiDte DTE_v10.xsd\" version=\"1.0\">";

// The example invoice as a stored DTE (with its XML declaration), signed on Raiz by the fake's
// user. Editar changes the DTE's text before it is signed.
QByteArray DTEFirmadoComoAlmacenado(const std::function<void(QByteArray&)>& Editar = {},
                                    const QByteArray& Raiz = kRaizDTEAlmacenado);
// The stored DTE's element: from its start tag to its end tag.
QByteArray ElementoDTE(const QByteArray& Almacenado);

// The first element of that name with its content; empty when none ("<Name>" or "<Name ").
QByteArray CortarElemento(const QByteArray& Xml, const QByteArray& Nombre);
// The text of the first element of that name.
QString TextoElemento(const QByteArray& Xml, const QByteArray& Nombre);

// xmllint's complaints about an AEC against AEC_v10.xsd (empty when valid).
QString ValidarAEC(const QByteArray& Aec);
// xmlsec1's verdict, trusting only the fake's CA, on the signature the XPath selects (every
// signed element's ID registered); empty when it verifies.
QString VerificarEnLugar(const QByteArray& Xml, const QString& XPathFirma);
// The same on the first element of that name cut out of the file (its own signing context): the
// element's own Signature child.
QString VerificarRecortado(const QByteArray& Xml, const QByteArray& Nombre);

inline constexpr int32_t kRutEmpresa = 97975000;     // the installation company, the DTE's issuer
inline constexpr int32_t kRutCesionario = 96555555;  // the factoring company
inline constexpr int32_t kRutDeudor = 77777777;      // the DTE's receiver

// The companies as CesionFixture stores them.
std::unique_ptr<TEmpresa> EmpresaCedente();
std::unique_ptr<TEmpresa> EmpresaCesionaria();
std::unique_ptr<TEmpresa> EmpresaDeudora();

// The fake SII's environment (base folder, setup 97975000-5, certificate store) for a test.
class EntornoCesionFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The fake's entries of this test, optionally of one endpoint.
  QList<QJsonObject> Registro(const QString& Endpoint = {}) const { return E.Registro(Desde, Endpoint); }

  TEntornoFakeSII& E = TEntornoFakeSII::Instancia();
  qint64 Desde = 0;
};

// With a fresh schema holding the companies, the user and the CAF range of the invoice.
class CesionFixture : public DbFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stores the invoice with the stored DTE (folio 60 unless the DTE says otherwise) and returns
  // it as the store reads it back (with its electronic part).
  std::unique_ptr<TDocumento> GuardarFactura(const QByteArray& DTEAlmacenado, int64_t Folio = 60);
  // The fake's entries of this test, optionally of one endpoint.
  QList<QJsonObject> Registro(const QString& Endpoint = {}) const { return E.Registro(Desde, Endpoint); }

  TEntornoFakeSII& E = TEntornoFakeSII::Instancia();
  qint64 Desde = 0;
};

}  // namespace vorelin::test
