#pragma once
// Taxes of a document line other than VAT: additional taxes with a percentage rate, VAT
// retentions withheld by the buyer, and specific fuel taxes computed from the quantity and
// the monthly tax unit (UTM). A tax object is created by the tax registry (ImpuestosFactory.h),
// owned by one line, and holds the amount that the line's last computation gave it.
//
// Creation is two-step: construct, then `InicializarValores()`, so that the applicable
// document list comes from the subclass (`TImpuesto::Crear` does both). The list is also
// built on first use by `AplicaADocumento`, so a tax that skipped the second step still
// answers correctly.

#include "base/Currency.h"
#include "base/Exception.h"

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <tuple>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinValorUTMNoEspecificado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinFactorUTMNoEspecificado, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinTasaNoEspecificada, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinAsignandoImpuestoIncorrecto, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinImpuestoGlobalNoDefinido, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinImpuestoDesconocido, Exception);

// What a tax computation reads of its line.
struct TDetalleDesc {
  double Cantidad = 0;  // the line's quantity
  Currency Neto;        // the line's net amount after discount and surcharge
};

class TImpuesto {
 public:
  virtual ~TImpuesto() = default;
  TImpuesto(const TImpuesto&) = delete;
  TImpuesto& operator=(const TImpuesto&) = delete;

  // Constructs a tax of class T and initialises it.
  template <class T, class... A>
  static std::unique_ptr<T> Crear(A&&... args) {
    std::unique_ptr<T> t(new T(std::forward<A>(args)...));
    t->InicializarValores();
    return t;
  }

  int32_t Id() const { return FId; }
  int32_t Codigo() const { return FCodigo; }
  const QString& Nombre() const { return FNombre; }
  // The name given by the global tax table, or the registry name when none was given.
  QString NombreAsignado() const { return FNombreAsignado.isEmpty() ? FNombre : FNombreAsignado; }
  void SetNombreAsignado(const QString& Valor) { FNombreAsignado = Valor; }
  Currency Monto() const { return FMonto; }
  void SetMonto(Currency Valor) { FMonto = Valor; }
  bool Retencion() const { return EsRetencion(); }
  double TasaFija() const { return FTasaFija; }
  double TasaVariable() const { return FTasaVariable; }
  const QDate& Fecha() const { return FDate; }
  Currency ValorUTM() const { return FValorUTM; }
  bool RequiereCPCS() const { return GetRequiereCPCS(); }
  QString TasaImprimible() const { return GetTasaImprimible(); }

  // SII document codes on which this kind may appear.
  virtual QList<int32_t> DocumentosAplicables() const = 0;
  virtual bool EsRetencion() const = 0;
  virtual bool GetRequiereCPCS() const { return false; }
  virtual QString GetTasaImprimible() const { return QString(); }

  // A new tax of the same class with every value copied through Assign.
  std::unique_ptr<TImpuesto> Clone() const;
  // Same code, fixed rate, variable rate and UTM value, compared exactly.
  virtual bool Equivalente(const TImpuesto& Other) const;
  virtual void Assign(const TImpuesto& Source);
  virtual void InicializarValores();
  virtual bool AplicaADocumento(int32_t TipoDTE) const;
  virtual bool AgrupableCon(const TImpuesto& Other) const { return Equivalente(Other); }
  // Amount in pesos for a line; does not store it.
  virtual int64_t CalculaMonto(const TDetalleDesc& Detalle) const = 0;
  virtual QString Descripcion() const = 0;

 protected:
  TImpuesto() = default;
  static QList<int32_t> CrearLista(std::initializer_list<int32_t> Valores) { return QList<int32_t>(Valores); }
  // A default-constructed object of the same concrete class, for Clone.
  virtual std::unique_ptr<TImpuesto> NuevaInstancia() const = 0;

  double FTasaFija = 0;
  double FTasaVariable = 0;
  Currency FValorUTM;
  QDate FDate;
  mutable std::optional<QList<int32_t>> FListaTipoDocumentos;

 private:
  friend class TAsignaCamposAImpuesto;
  friend class TModificaImpuesto;

  QString FNombreAsignado;
  Currency FMonto;
  int32_t FCodigo = 0;
  int32_t FId = 0;
  QString FNombre;
};

// A tax with a percentage rate (FTasaFija).
class TImpuestoTasa : public TImpuesto {
 public:
  double Tasa() const { return FTasaFija; }

  void Assign(const TImpuesto& Source) override;
  int64_t CalculaMonto(const TDetalleDesc& Detalle) const override;
  QString Descripcion() const override;
  QString GetTasaImprimible() const override;

 protected:
  explicit TImpuestoTasa(double Tasa = 0) { FTasaFija = Tasa; }
};

// Additional tax of sales documents (invoices, debit and credit notes).
class TImpuestoTasaFacturaVenta : public TImpuestoTasa {
 public:
  QList<int32_t> DocumentosAplicables() const override;
  bool EsRetencion() const override { return false; }

 protected:
  friend class TImpuesto;
  explicit TImpuestoTasaFacturaVenta(double Tasa = 0) : TImpuestoTasa(Tasa) {}
  std::unique_ptr<TImpuesto> NuevaInstancia() const override;
};

// VAT retention of purchase invoices whose line must carry a change-of-taxpayer product code.
class TImpuestoRetenidoFacturaCompraCambioSujeto : public TImpuestoTasa {
 public:
  QList<int32_t> DocumentosAplicables() const override;
  bool EsRetencion() const override { return true; }
  bool GetRequiereCPCS() const override { return true; }

 protected:
  friend class TImpuesto;
  explicit TImpuestoRetenidoFacturaCompraCambioSujeto(double Tasa = 0) : TImpuestoTasa(Tasa) {}
  std::unique_ptr<TImpuesto> NuevaInstancia() const override;
};

// VAT retention of purchase invoices without a product code.
class TImpuestoRetenidoFacturaCompraSinCPCS : public TImpuestoTasa {
 public:
  QList<int32_t> DocumentosAplicables() const override;
  bool EsRetencion() const override { return true; }

 protected:
  friend class TImpuesto;
  explicit TImpuestoRetenidoFacturaCompraSinCPCS(double Tasa = 0) : TImpuestoTasa(Tasa) {}
  std::unique_ptr<TImpuesto> NuevaInstancia() const override;
};

// Specific fuel tax: (fixed + variable rate, in UTM per cubic metre) × UTM × litres / 1000,
// times a factor (1000 for compressed natural gas, measured per thousand cubic metres).
class TImpuestoEspecificoCombustibles : public TImpuesto {
 public:
  int32_t FactorMetrosCubicos() const { return FFactorMetrosCubicos; }

  QList<int32_t> DocumentosAplicables() const override;
  bool EsRetencion() const override { return false; }
  void Assign(const TImpuesto& Source) override;
  int64_t CalculaMonto(const TDetalleDesc& Detalle) const override;
  QString Descripcion() const override;

 protected:
  friend class TImpuesto;
  TImpuestoEspecificoCombustibles() = default;
  TImpuestoEspecificoCombustibles(double TasaFija, double TasaVariable, Currency ValorUTM,
                                  const QDate& FechaUTM);
  std::unique_ptr<TImpuesto> NuevaInstancia() const override;

 private:
  friend class TAsignaCamposAImpuesto;
  int32_t FFactorMetrosCubicos = 1;
};

// Tax values of stored rows and books.
struct TValoresImpuesto {
  int32_t CodImp = 0;  // SII tax code
  double TasaImp = 0;  // rate
  int64_t MntImp = 0;  // amount in pesos
  double Credito = 0;  // share usable as credit, 0 to 1
};

// Sets the registry fields of a tax (the registry calls it on every tax it creates).
class TAsignaCamposAImpuesto {
 public:
  static void AsignaId(TImpuesto& Imp, int32_t Id, int32_t Codigo, const QString& Nombre);
  static void AsignaFactorM3(TImpuestoEspecificoCombustibles& Imp, int32_t Factor);
};

// Overwrites amounts and rates of a tax (received documents, grouped lines).
class TModificaImpuesto {
 public:
  static void SetMontoImpuesto(TImpuesto& Imp, int64_t Monto);
  static void SetTasaFija(TImpuesto& Imp, double NuevaTasa);
  static void SetTasaVariable(TImpuesto& Imp, double NuevaTasa);
};

// Identity of a group of equal taxes: the values that `AgrupableCon` compares, compared
// exactly (rates are never reduced to a formatted text, so 10.0001 and 10.0004 stay apart).
// Usable as a key of ordered and hashed containers.
struct TClaveAgrupacionImpuesto {
  int32_t Codigo = 0;
  double TasaFija = 0;
  double TasaVariable = 0;
  Currency ValorUTM;

  static TClaveAgrupacionImpuesto De(const TImpuesto& Imp) {
    return {Imp.Codigo(), Imp.TasaFija(), Imp.TasaVariable(), Imp.ValorUTM()};
  }
  bool operator==(const TClaveAgrupacionImpuesto& o) const {
    return Codigo == o.Codigo && TasaFija == o.TasaFija && TasaVariable == o.TasaVariable &&
           ValorUTM == o.ValorUTM;
  }
  bool operator<(const TClaveAgrupacionImpuesto& o) const {
    return std::tuple(Codigo, TasaFija, TasaVariable, ValorUTM.scaled()) <
           std::tuple(o.Codigo, o.TasaFija, o.TasaVariable, o.ValorUTM.scaled());
  }
};
size_t qHash(const TClaveAgrupacionImpuesto& k, size_t seed = 0) noexcept;

// One entry of the table of tax credit shares: the installation's company (tax identifier
// number without check digit), the SII tax code and the share (0 to 1).
struct TFactorCreditoEntrada {
  int32_t Rut = 0;
  int32_t CodigoImpuesto = 0;
  double Factor = 0;
};

// The companies of the credit-share table. Their tax identifiers are installation data; 0
// means the company is not configured and its entries never match.
struct TEmpresasFactorCredito {
  int32_t EmpresaA = 0;  // full credit of codes 15, 28 and 41
  int32_t EmpresaB = 0;  // full credit of code 15
  int32_t EmpresaC = 0;  // full credit of code 19
  int32_t EmpresaD = 0;  // 31 % of code 28
};

// Sets the companies of the credit-share table (at start-up, from the installation settings).
void EstablecerEmpresasFactorCredito(const TEmpresasFactorCredito& Empresas);
// The table as it stands: six entries, those of unconfigured companies included.
QList<TFactorCreditoEntrada> TablaFactorCredito();

// Share of another tax that the company Rut may take as credit in its purchase book; 0 for
// every pair not in the table. TipoDocumento is not used.
double FactorCreditoImpuesto(int32_t Rut, int32_t TipoDocumento, int32_t CodigoImpuesto);

}  // namespace vorelin
