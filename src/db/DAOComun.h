// Small helpers that several data access units share.
#pragma once

#include "base/Currency.h"
#include "core/VorelinSetup.h"
#include "db/MainDataModule.h"

#include <QVariant>

#include <cstdint>

namespace vorelin {

// RUT of the company this installation belongs to; 0 while no setup is loaded.
inline int32_t RutTitular() {
  const TVorelinSetup* s = GlobalSetup();
  return s ? s->rut().AsInteger() : 0;
}

// Rates and percentages travel as exact decimal text (four decimals, as the model reads them).
inline QVariant Tasa(double v) {
  return QVariant(Currency::fromDouble(v).toString());
}

// The program's main connection.
inline TSqlConnection& mainConnection() {
  return MainDataModule().MainConnection();
}

}  // namespace vorelin
