#pragma once
// Customs data of an export document: sale modality and clause, transport, ports, weights,
// packages, freight and insurance, countries, payment form, the document's currency and an
// optional second currency. Setters store values unchanged; 0 or empty means absent. The
// name properties read the customs code tables on every call.

#include "base/Currency.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace vorelin {

struct TOtraMoneda {
  int32_t TpoMoneda = 0;  // 0: no second currency
  Currency TpoCambio;
  Currency MntExeOtraMnda;
  Currency MntTotOtrMnda;
};

struct TTipoBultos {
  int32_t CodTpoBultos = 0;
  int32_t CantBultos = 0;
  QString Marcas;
  QString IdContainer;
  QString Sello;
  QString EmisorSello;

  // "[code] - short name - description", or "[code] - short name" when the description is
  // empty or equal to the short name; empty for a code not in the package table.
  QString TipoBultos() const;
};

using TListaBultos = std::vector<std::unique_ptr<TTipoBultos>>;

class TDatosAduanas {
 public:
  TDatosAduanas() = default;
  TDatosAduanas(const TDatosAduanas&) = delete;
  TDatosAduanas& operator=(const TDatosAduanas&) = delete;

  int32_t FmaPagExp = 0;
  QDateTime FchCancel;
  int32_t CodModVenta = 0;
  Currency TotClauVenta;
  int32_t CodViaTransp = 0;
  QString NombreTransp;
  QString RUTCiaTransp;
  QString NomCiaTransp;
  QString IdAdicTransp;
  int32_t Tara = 0;
  int32_t CodUnidMedTara = 0;
  QString Booking;
  QString Operador;
  int32_t CodPtoEmbarque = 0;
  QString IdAdicPtoEmb;
  int32_t CodPtoDesemb = 0;
  QString IdAdicPtoDesemb;
  Currency PesoBruto;
  int32_t CodUnidPesoBruto = 0;
  Currency PesoNeto;
  int32_t CodUnidPesoNeto = 0;
  int64_t TotItems = 0;
  Currency MntFlete;
  Currency MntSeguro;
  int32_t CodPaisRecep = 0;
  int32_t CodPaisDestin = 0;
  int32_t TpoMoneda = 0;
  int32_t CodClauVenta = 0;

  TListaBultos& Bultos() { return FBultos; }
  const TListaBultos& Bultos() const { return FBultos; }
  TOtraMoneda& OtraMoneda() { return FOtraMoneda; }
  const TOtraMoneda& OtraMoneda() const { return FOtraMoneda; }

  QString NombreClausulaVenta() const;
  QString NombreModalidadVenta() const;
  QString NombreViaTransporte() const;
  QString NombreFormaPago() const;
  QString NombreUnidadMedidaTara() const;
  QString NombrePuertoEmbarque() const;
  QString NombrePuertoDesembarque() const;
  QString NombreUnidadPesoBruto() const;
  QString NombreUnidadPesoNeto() const;
  QString NombrePaisReceptor() const;
  QString NombrePaisDestino() const;
  QString NombreTipoMoneda() const;
  // The second currency's name, with its rate and amounts when the rate is not 0.
  QString NombreOtraMoneda() const;
  // Sum of the package counts (64-bit, so many lines cannot overflow it).
  int64_t TotalBultos() const;

 private:
  TListaBultos FBultos;
  TOtraMoneda FOtraMoneda;
};

}  // namespace vorelin
