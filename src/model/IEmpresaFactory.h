#pragma once
// Gives companies by tax identifier to model code that must not depend on the company store
// (the grouping of dispatch guides into invoices). The company store implements it; tests
// use an in-memory fake.

#include "model/Empresa.h"

#include <cstdint>
#include <memory>

namespace vorelin {

class IEmpresaFactory {
 public:
  virtual ~IEmpresaFactory() = default;

  // The company with that tax identifier number (without check digit) and its addresses.
  // Never nullptr: a number that is not stored gives an empty company with Rut 0. The caller
  // owns the result.
  virtual std::unique_ptr<TEmpresa> GetEmpresa(int32_t RUT) = 0;
};

using IEmpresaFactoryPtr = std::shared_ptr<IEmpresaFactory>;

}  // namespace vorelin
