#pragma once
// Registers the real document classes for each test and forgets them afterwards, so tests
// that check unregistered kinds are not affected.

#include "model/FactoryDocumento.h"

#include <gtest/gtest.h>

namespace vorelin::test {

class ClasesDocumentoTest : public ::testing::Test {
 protected:
  void SetUp() override { RegistrarClasesDocumento(); }
  void TearDown() override { OlvidarClasesDocumento(); }
};

inline std::unique_ptr<TEmpresa> EmpresaDe(int32_t rut, const QString& giro = QString(),
                                           const QString& direccion = QString()) {
  auto e = std::make_unique<TEmpresa>(rut, QStringLiteral("Empresa %1").arg(rut), QString(), giro, QString(),
                                      QString(), QString());
  if (!direccion.isEmpty())
    e->AddDireccion(direccion, QStringLiteral("Providencia"), QStringLiteral("Santiago"),
                    QStringLiteral("Chile"));
  return e;
}

}  // namespace vorelin::test
