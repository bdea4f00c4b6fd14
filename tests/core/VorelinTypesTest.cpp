// Shared failure classes and the null progress sink.
#include "core/VorelinTypes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vorelin;

TEST(VorelinTypes, StatusFailuresAreCaughtAsStatusWithTheirStatus) {
  try {
    throw EVorelinErrorEnviandoDTE(QStringLiteral("Respuesta no es XML"), 0);
  } catch (const EVorelinErrorStatus& e) {
    EXPECT_EQ(e.Status(), 0);
    EXPECT_EQ(e.message(), QStringLiteral("Respuesta no es XML"));
  }
  try {
    throw EVorelinErrorConectandoConServidorSII(QStringLiteral("HTTP"), 503);
  } catch (const Exception& e) {
    // Handlers test the status class first; the base still catches it.
    const auto* status = dynamic_cast<const EVorelinErrorStatus*>(&e);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Status(), 503);
  }
  EXPECT_THROW(throw EVorelinErrorObteniendoIdentificadorEnvio(QStringLiteral("x"), -7), EVorelinErrorStatus);
}

TEST(VorelinTypes, PlainFailuresCarryTheirMessage) {
  try {
    throw EVorelinTokenInactivo(QStringLiteral("Token no está activo (ñ)"));
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Token no está activo (ñ)"));
    EXPECT_STREQ(e.what(), "Token no está activo (ñ)");
  }
  EXPECT_THROW(throw EVorelinDocumentoInvalido(QStringLiteral("x")), Exception);
  EXPECT_THROW(throw EFOpenError(QStringLiteral("x")), EInOutError);
  // A non-status failure is not a status failure.
  const EVorelinErrorAuth auth(QStringLiteral("x"));
  EXPECT_EQ(dynamic_cast<const EVorelinErrorStatus*>(static_cast<const Exception*>(&auth)), nullptr);
}

TEST(VorelinTypes, NullProgressSinkDoesNothingFromAnyThread) {
  IReporteProgresoPtr sink = TReporteProgresoNulo::Create();
  sink->Log(QStringLiteral("antes"));
  sink->SetPasoActual(5);
  sink->SetNumeroPasos(-1);
  sink->SetPasoActual(INT32_MIN);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([sink] {
      for (int i = 0; i < 1000; ++i) {
        sink->SetNumeroPasos(i);
        sink->SetPasoActual(i);
        sink->Log(QString::number(i));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(sink.use_count(), 1);
}
