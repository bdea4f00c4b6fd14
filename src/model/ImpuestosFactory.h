#pragma once
// Registry of the tax kinds a document line can carry: registry id, SII tax code, name,
// creation function and default values, kept in registration order. Lookups take the first
// match, so a code registered twice (35) always gives its first kind. The registry ids are
// also the ids of the stored table of tax kinds and must not change.
//
// The program-wide registry is filled on first use and read-only afterwards; readers on
// other threads need no lock.

#include "model/Impuesto.h"

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorelin {

// Creates a tax from (Fecha, TasaFija, TasaVariable, ValorUTM); the caller owns it.
using TImpuestosFactoryMethod = std::function<std::unique_ptr<TImpuesto>(
    const QDate& Fecha, double TasaFija, double TasaVariable, Currency ValorUTM)>;

struct TImpuestosFactoryItem {
  int32_t Id = 0;
  int32_t Codigo = 0;
  QString Nombre;
  TImpuestosFactoryMethod Metodo;
  QDate FDate;         // default date
  double FFloat1 = 0;  // default fixed rate
  double FFloat2 = 0;  // default variable rate
  Currency FCurrency;  // default UTM value
};

struct TImpuestoDesc {
  int32_t Id = 0;
  int32_t Codigo = 0;
  QString Nombre;
};

class TImpuestosFactory {
 public:
  TImpuestosFactory() = default;
  TImpuestosFactory(const TImpuestosFactory&) = delete;
  TImpuestosFactory& operator=(const TImpuestosFactory&) = delete;

  // Appends one kind; duplicates are not checked.
  void RegistrarImpuesto(int32_t Id, int32_t Codigo, const QString& Nombre, TImpuestosFactoryMethod Method,
                         double TasaFija, double TasaVariable, Currency ValorUTM, const QDate& Fecha);

  // The first kind with that SII code (or id), with its default values or with the given
  // ones; nullptr when none matches.
  std::unique_ptr<TImpuesto> CrearImpuestoDesdeCodigoSII(int32_t Codigo) const;
  std::unique_ptr<TImpuesto> CrearImpuestoDesdeCodigoSII(int32_t Codigo, const QDate& FDate, double FFloat1,
                                                         double FFloat2, Currency FCurrency) const;
  std::unique_ptr<TImpuesto> CrearImpuestoDesdeId(int32_t Id) const;
  std::unique_ptr<TImpuesto> CrearImpuestoDesdeId(int32_t Id, const QDate& FDate, double FFloat1,
                                                  double FFloat2, Currency FCurrency) const;

  const std::vector<TImpuestosFactoryItem>& Items() const { return FImpuestos; }

 private:
  std::vector<TImpuestosFactoryItem> FImpuestos;
};

// Registers the system's tax kinds, in their fixed order.
void RegistrarImpuestos(TImpuestosFactory& Factory);

// The program-wide registry.
const TImpuestosFactory& ImpuestosFactory();

std::unique_ptr<TImpuesto> CrearImpuestoPorCodigoSII(int32_t Codigo);
std::unique_ptr<TImpuesto> CrearImpuestoPorId(int32_t Id);
std::unique_ptr<TImpuesto> CrearImpuestoPorCodigoSIIConValores(int32_t Codigo, const QDate& Fecha,
                                                               double TasaFija, double TasaVariable,
                                                               Currency ValorUTM);
std::unique_ptr<TImpuesto> CrearImpuestoPorIdConValores(int32_t Id, const QDate& Fecha, double TasaFija,
                                                        double TasaVariable, Currency ValorUTM);
// Id, code and name of every registered kind, in registration order.
QList<TImpuestoDesc> ListaImpuestosRegistrados();
// Whether the kind of that SII code is a retention; false when the code is not registered.
bool EsRetencionCodigoSII(int32_t Codigo);
// The printable rate of the kind of that SII code; empty when the code is not registered.
QString TasaImprimibleCodigoSII(int32_t Codigo);

}  // namespace vorelin
