#pragma once
// Light look-ups over the document store: summaries of a period, the documents that refer to
// one, the stored DTE and envelope XML, counts per year, and the reusable reader handed to
// model code that must not depend on the store (IDocumentoFactory).

#include "model/Documento.h"
#include "model/IDocumentoFactory.h"
#include "platform/sql/SqlConnection.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>
#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

// The summary of one stored document.
class TResumenDocumento {
 public:
  TResumenDocumento(int32_t ID, QString Tipo, int64_t Folio, QDate Fecha, int32_t RutEmisor, Currency Total,
                    Currency IVA)
      : FFecha(Fecha),
        FID(ID),
        FFolio(Folio),
        FTipo(std::move(Tipo)),
        FRutEmisor(RutEmisor),
        FTotal(Total),
        FIVA(IVA) {}

  int32_t ID() const { return FID; }
  const QString& Tipo() const { return FTipo; }
  int64_t Folio() const { return FFolio; }
  const QDate& Fecha() const { return FFecha; }
  // Never set by the look-ups here (an invalid date).
  const QDate& FechaVencimiento() const { return FFechaVencimiento; }
  int32_t RutEmisor() const { return FRutEmisor; }
  Currency Total() const { return FTotal; }
  Currency IVA() const { return FIVA; }

 private:
  QDate FFecha;
  QDate FFechaVencimiento;
  int32_t FID;
  int64_t FFolio;
  QString FTipo;
  int32_t FRutEmisor;
  Currency FTotal;
  Currency FIVA;
};

using TListaResumenDocumentos = std::vector<std::unique_ptr<TResumenDocumento>>;

// Id of the stored import declaration with that folio, whatever its issuer; -1 when none.
int32_t BuscarIDDeclaracionIngreso(TSqlConnection& Conn, int64_t Folio);
// The payment forms used so far.
std::unique_ptr<TListaFormaDePago> LeerFormasDePago(TSqlConnection& Conn);

// Every document with a folio dated from Desde to Hasta (inclusive), by SII code and then
// newest first. Tipo is the SII code as text.
TListaResumenDocumentos LeerResumenDocumentos(TSqlConnection& Conn, const QDate& Desde, const QDate& Hasta);

// The stored documents whose references point to the document, by id or by its SII code and
// folio, oldest first; Tipo is the kind's name. nullptr for a document without folio.
std::unique_ptr<TListaResumenDocumentos> TrazarReferencias(TSqlConnection& Conn, int32_t FacturaID);

// Year -> number of stored documents (documents without date count under year 0).
QMap<int, int> ContarDocumentosPorAnio(TSqlConnection& Conn);

// Writes the document's stored DTE XML byte for byte to the file (created or overwritten);
// false, and no file, when the document has no stored DTE.
bool ExtraerXMLDTE(TSqlConnection& Conn, int32_t FacturaID, const QString& FileName);
// The same into memory: false, and Xml empty, when the document has no stored DTE (or an empty one).
bool ExtraerXMLDTE(TSqlConnection& Conn, int32_t FacturaID, QByteArray& Xml);
// Appends the stored envelope that holds the document's DTE to the stream (rewound after);
// false when there is none.
bool ExtraerXMLEnvio(TSqlConnection& Conn, int32_t FacturaID, QIODevice& Stream);

// Reads stored documents on one connection; every document returned belongs to the caller.
class TDocumentoFactory : public IDocumentoFactory {
 public:
  explicit TDocumentoFactory(TSqlConnection& Conn) : FConn(Conn) {}
  std::unique_ptr<TDocumento> GetDocumentFromStore(TTipoDocumento Tipo, int32_t RutEmisor,
                                                   int64_t Folio) override;
  std::unique_ptr<TDocumento> GetDocumentFromStore(int32_t ID, bool Shallow) override;
  std::unique_ptr<TDocumento> GetDocumentoSinEspaciosEnXml(int32_t ID) override;

 private:
  TSqlConnection& FConn;
};

IDocumentoFactoryPtr GetDocumentoFactory(TSqlConnection& Conn);

}  // namespace vorelin
