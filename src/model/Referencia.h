#pragma once
// Small records that travel with a document: a reference to another document (the DTE's
// Referencia), id and name pairs and the payment forms built on them, the book a document is
// assigned to, and a stock batch.

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace vorelin {

class TAttachment {
 public:
  TAttachment(const QString& TipoDocRef, const QString& DocRef, const QString& RazonRef,
              const QDate& FechaRef, int32_t DocumentoReferido, bool ReferenciaGlobal);
  TAttachment(const TAttachment& Source) = default;
  TAttachment& operator=(const TAttachment& Source) = default;

  const QString& TipoDocRef() const { return FTipoDocRef; }
  void SetTipoDocRef(const QString& v) { FTipoDocRef = v; }
  const QString& DocRef() const { return FDocRef; }
  void SetDocRef(const QString& v) { FDocRef = v; }
  const QString& RazonReferencia() const { return FRazonReferencia; }
  void SetRazonReferencia(const QString& v) { FRazonReferencia = v; }
  const QDate& FechaReferencia() const { return FFechaReferencia; }
  void SetFechaReferencia(const QDate& v) { FFechaReferencia = v; }
  int32_t DocumentoReferidoID() const { return FDocumentoReferidoID; }
  void SetDocumentoReferidoID(int32_t v) { FDocumentoReferidoID = v; }
  bool ReferenciaGlobal() const { return FReferenciaGlobal; }
  void SetReferenciaGlobal(bool v) { FReferenciaGlobal = v; }

  // The SII code of TipoDocRef when it is a whole number in the 32-bit range.
  std::optional<int32_t> CodigoTipoDocRef() const;

  // "<type name> Nº <DocRef>"; the raw type text when it is not a number or has no name.
  QString Caption() const;
  // "<type name> Nº <DocRef>: <reason>" for a numeric type, else "<type> <DocRef>:<reason>".
  QString Hint() const;

  // Equal for the document's reference list: type and folio texts, the calendar day and the
  // reason; the referred id and the global flag do not count.
  bool Igual(const TAttachment& Other) const;

 private:
  QString FTipoDocRef;
  QString FDocRef;
  QString FRazonReferencia;
  QDate FFechaReferencia;
  int32_t FDocumentoReferidoID = 0;
  bool FReferenciaGlobal = false;
};

class TSimpleLookup {
 public:
  TSimpleLookup(int32_t ID, const QString& Nombre) : FID(ID), FNombre(Nombre) {}
  virtual ~TSimpleLookup() = default;

  int32_t ID() const { return FID; }
  void SetID(int32_t v) { FID = v; }
  const QString& Nombre() const { return FNombre; }

 private:
  int32_t FID;
  QString FNombre;
};

class TFormaDePago : public TSimpleLookup {
 public:
  using TSimpleLookup::TSimpleLookup;
};

// Payment forms by id; owns its values.
class TListaFormaDePago {
 public:
  TListaFormaDePago() = default;
  TListaFormaDePago(const TListaFormaDePago& Source);
  TListaFormaDePago& operator=(const TListaFormaDePago&) = delete;

  // Replaces an entry of the same id.
  void Add(int32_t ID, const QString& Nombre);
  const TFormaDePago* TryGetValue(int32_t ID) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  auto begin() const { return FItems.cbegin(); }
  auto end() const { return FItems.cend(); }

 private:
  std::map<int32_t, std::unique_ptr<TFormaDePago>> FItems;
};

struct TDescripcionLibro {
  QDate Fecha;  // the book's period
  int32_t ID = 0;
};

class TLote {
 public:
  TLote(int32_t ID, double Maximo, double Minimo) : FID(ID), FMaximo(Maximo), FMinimo(Minimo) {}

  int32_t ID() const { return FID; }
  void SetID(int32_t v) { FID = v; }
  double Maximo() const { return FMaximo; }
  double Minimo() const { return FMinimo; }

 private:
  int32_t FID;
  double FMaximo;
  double FMinimo;
};

}  // namespace vorelin
