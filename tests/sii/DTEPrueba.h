#pragma once
// What the DTE tests share: the key material (made per run by openssl, or the fixed keys of
// tests/fixtures/sii/dte for the golden files), the documents of each kind built through the
// model, building a DTE and its single-document envelope, and the independent checks (xmllint
// with the SII's schemas, openssl for the stamp, xmlsec1 for the XML signature).

#include "core/XMLUtils.h"
#include "model/Documento.h"
#include "platform/crypto/X509.h"
#include "sii/SII_Data.h"
#include "sii/SII_Folios.h"
#include "sii/SiiTestSetup.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <ostream>

namespace vorelin {
class TCustomXMLSigner;
}

namespace vorelin::test {

// The fixed clock of the DTE tests.
inline const QDate kFechaDTE(2024, 3, 15);
inline const QDateTime kAhoraDTE(QDate(2024, 3, 15), QTime(10, 0));
inline const QDateTime kTimbreDTE(QDate(2024, 3, 15), QTime(10, 11, 12));

class TClavesDTE {
 public:
  // Made once per test run: a test CA and a 2048-bit signer for 60803000-K, CAFs made on demand.
  static TClavesDTE& PorEjecucion();
  // The fixed keys and CAFs (33, 61, 52, 110) of the golden files.
  static TClavesDTE& Fijas();

  // The CAF of an SII document type.
  const TSII_Folios& Folios(int TD);
  // The PEM file of that CAF's public range key (what verifies FRMT).
  QString ClavePublicaRango(int TD);
  const TCertificateAndKey& Firmante() const { return FFirmante; }
  const QString& ArchivoCA() const { return FArchivoCA; }
  // A private folder for the files the checks write.
  const QString& Carpeta() const { return FCarpeta; }
  // A signer of the user 60803000-K with this certificate.
  std::unique_ptr<TCustomXMLSigner> NuevoFirmante() const;

 private:
  TClavesDTE();
  // A folder of its own inside one temporary folder that is removed when the tests end (the key
  // objects themselves live until the process ends).
  QString FCarpeta;
  bool FFijo = false;
  TCertificateAndKey FFirmante;
  QString FArchivoCA;
  std::map<int, std::unique_ptr<TSII_Folios>> FFolios;
  std::map<int, QString> FClavesRango;
};

std::unique_ptr<TEmpresa> EmisorPrueba();
std::unique_ptr<TEmpresa> ReceptorPrueba();
// The installation's resolution data (of EmisorPrueba's company).
const TSII_Data& DatosSIIPrueba();

// The documents of the fixtures, built through the model (folio 12 unless said, dated
// kFechaDTE, totals refreshed). The factory's classes are registered on first use.
std::unique_ptr<TDocumento> Factura33();  // an additional tax, a line discount, a global discount
std::unique_ptr<TDocumento> Exenta34();   // exempt lines, credit
std::unique_ptr<TDocumento> NotaCredito61(const TDocumento& Referida);  // corrects texts: amounts 0
std::unique_ptr<TDocumento> NotaDebito56(const TDocumento& Referida);   // interest on an invoice
std::unique_ptr<TDocumento> Guia52();                                   // transfer motive 5, transport block
std::unique_ptr<TDocumento> Liquidacion43();                            // commissions and other charges
std::unique_ptr<TDocumento> Compra46();                                 // VAT retention
std::unique_ptr<TDocumento> Exportacion110();  // other currency, customs data, two packages

// The DTE of Doc as the engine writes it, stamped with the CAF of its type and signed by
// the keys' signer, with the fixed clock. Failures propagate.
QByteArray ConstruirDTE(const TDocumento& Doc, TClavesDTE& Claves, const TDocumento* Referida = nullptr,
                        const QDateTime& TimeStamp = kTimbreDTE);
// That DTE inside a signed single-document envelope addressed to the SII, as written to a file.
QByteArray EnvolverDTE(const QByteArray& Dte, const TDocumento& Doc, TClavesDTE& Claves);

// The first element of that name ("<Tag>…</Tag>" or "<Tag attr…>…</Tag>") as bytes; empty when
// missing.
QByteArray Cortar(const QByteArray& Bytes, const QByteArray& Tag);
// Its content without the tags.
QByteArray Interior(const QByteArray& Bytes, const QByteArray& Tag);

// xmllint's complaints against a schema of tests/xsd (empty when valid).
QString ValidarConXmllint(const QByteArray& Xml, const QString& Xsd);
// openssl dgst -sha1 -verify of FRMT over the DD bytes cut from Bytes (empty when it verifies).
QString VerificarTimbre(const QByteArray& Bytes, const QString& ClavePublica);
// xmlsec1 --verify of the first DTE cut out of Bytes, trusting only the CA (empty when valid).
QString VerificarFirmaDTE(const QByteArray& Bytes, const QString& ArchivoCA);
// xmlsec1 --verify, in place in the whole document, of the Signature the XPath selects; the
// elements named (namespace URI ":" local name) have their ID attribute registered; trusting only
// the CA (empty when valid).
QString VerificarFirmaEnLugar(const QByteArray& Bytes, const QString& ArchivoCA, const QString& XPathFirma,
                              const QStringList& ElementosConID);
// The signature of an envelope (EnvioDTE, EnvioBOLETA) over SetDTE, in place.
QString VerificarFirmaSobre(const QByteArray& Bytes, const QString& ArchivoCA);
// The signature of the N-th DTE of an envelope (from 1), in place.
QString VerificarFirmaDTEEnLugar(const QByteArray& Bytes, int N, const QString& ArchivoCA);
// Every "<DTE …>…</DTE>" of Bytes, in order.
QList<QByteArray> CortarTodos(const QByteArray& Bytes, const QByteArray& Tag);

}  // namespace vorelin::test

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
