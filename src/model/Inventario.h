#pragma once
// Stock movements (TInventario), each of one product in ("I") or out ("E"), grouped into
// inventory vouchers (TValeInventario). A voucher belongs to a document that moves stock or
// is a manual adjustment of the product window. The voucher of a document is built here,
// with the direction its kind, parties and (for credit notes) motive give; the inventory
// store saves and reads vouchers and movements.

#include "base/Currency.h"
#include "model/Documento.h"
#include "model/IAlmacenLotes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

class TInventario {
 public:
  // An invalid FechaIngreso means no moment was given (the store then uses now).
  TInventario(int32_t LoteID, int32_t ProductoID, Currency Cantidad, Currency Precio, double PorcentajeIVA,
              const QString& Comentarios, const QString& Operacion, const QDateTime& FechaIngreso,
              int32_t ValeInventarioID);

  int32_t ID() const { return FID; }
  int32_t LoteID() const { return FLoteID; }
  int32_t ProductoID() const { return FProductoID; }
  const QDateTime& FechaIngreso() const { return FFechaIngreso; }
  // The store fills in the moment of storing.
  void SetFechaIngreso(const QDateTime& v) { FFechaIngreso = v; }
  // "I" stock in, "E" stock out, or empty.
  const QString& Operacion() const { return FOperacion; }
  void SetOperacion(const QString& v) { FOperacion = v; }
  Currency Cantidad() const { return FCantidad; }
  Currency Precio() const { return FPrecio; }
  double PorcentajeIVA() const { return FPorcentajeIVA; }
  const QString& Comentarios() const { return FComentarios; }
  void SetComentarios(const QString& v) { FComentarios = v; }
  // Not filled here: the store records the current user.
  int32_t UsuarioID() const { return FUsuarioID; }
  int32_t ValeInventarioID() const { return FValeInventarioID; }
  void SetValeInventarioID(int32_t v) { FValeInventarioID = v; }

 private:
  int32_t FID = 0;
  int32_t FLoteID;
  int32_t FProductoID;
  QDateTime FFechaIngreso;
  QString FOperacion;
  Currency FCantidad;
  Currency FPrecio;
  double FPorcentajeIVA;
  QString FComentarios;
  int32_t FUsuarioID = 0;
  int32_t FValeInventarioID;
};

class TValeInventario {
 public:
  using TListaInventario = std::vector<std::unique_ptr<TInventario>>;

  // An empty voucher.
  TValeInventario(int32_t ID, int32_t OrigenID, int32_t DestinoID);
  // The voucher of a document: one movement per line with a product, in the document's
  // direction (OperacionDocumento). A product without a batch gets a new one, stored at
  // once in a transaction of its own. RutEmpresa is the installation company's tax
  // identifier number.
  TValeInventario(int32_t ID, int32_t OrigenID, int32_t DestinoID, const TDocumento& documento,
                  IAlmacenLotes& Lotes, int32_t RutEmpresa);
  // As above with the company of the installation setup; raises EVorelinErrorInicializacion
  // when there is none.
  TValeInventario(int32_t ID, int32_t OrigenID, int32_t DestinoID, const TDocumento& documento,
                  IAlmacenLotes& Lotes);
  virtual ~TValeInventario();
  TValeInventario(const TValeInventario&) = delete;
  TValeInventario& operator=(const TValeInventario&) = delete;

  // The voucher that undoes V: origin and destination swapped, each movement with the
  // opposite operation, dated now and commented "Reverso " + its comment; ID 0. V is not
  // changed.
  static std::unique_ptr<TValeInventario> CreateInverso(const TValeInventario& V);
  // "E", "I" or empty: the direction in which the document moves stock.
  static QString OperacionDocumento(const TDocumento& documento, int32_t RutEmpresa);

  int32_t ID() const { return FID; }
  // Also the voucher id of every movement.
  void SetID(int32_t newID);
  int32_t OrigenID() const { return FOrigenID; }
  int32_t DestinoID() const { return FDestinoID; }
  // The document's database id; 0 or less for a manual voucher.
  int32_t DocumentoID() const { return FDocumentoID; }
  void SetDocumentoID(int32_t v) { FDocumentoID = v; }
  const TListaInventario& Items() const { return FItems; }
  void SetItems(TListaInventario Items) { FItems = std::move(Items); }
  // The voucher takes the movement.
  void Add(std::unique_ptr<TInventario> Inventario);

 private:
  int32_t FID;
  int32_t FOrigenID;
  int32_t FDestinoID;
  int32_t FDocumentoID = 0;
  TListaInventario FItems;
};

}  // namespace vorelin
