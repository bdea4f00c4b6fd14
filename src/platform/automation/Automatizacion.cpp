/*
 * Converts between QDateTime and OLE day counts measured from 30 December 1899 in local time, and
 * finds an interface in a library table by its D-Bus name.
 */
#include "platform/automation/Automatizacion.h"

#include <QTimeZone>

#include <cmath>

namespace vorelin {

namespace {
const QDate kOrigenOLE(1899, 12, 30);
constexpr double kMilisegundosDia = 86400000.0;
}  // namespace

bool EsFechaOLEValida(double Valor) {
  return std::isfinite(Valor) && Valor >= kFechaOLEMinima && Valor < kFechaOLEMaxima;
}

TFechaOLE FechaOLEDesdeFechaHora(const QDateTime& FechaHora) {
  const QDateTime local = FechaHora.toLocalTime();
  const double dias = static_cast<double>(kOrigenOLE.daysTo(local.date()));
  const double fraccion = local.time().msecsSinceStartOfDay() / kMilisegundosDia;
  // Before the origin the fraction still counts forward from midnight: -1.25 is 29 December
  // 1899 at 06:00.
  return {dias >= 0 ? dias + fraccion : dias - fraccion};
}

QDateTime FechaHoraDesdeFechaOLE(TFechaOLE Fecha) {
  if (!EsFechaOLEValida(Fecha.Valor)) return {};
  // Truncation toward zero keeps -1.25 at day -1 with a 0.25 fraction, matching the sign rule used
  // when encoding.
  const double dias = std::trunc(Fecha.Valor);
  auto ms = static_cast<int>(std::llround(std::fabs(Fecha.Valor - dias) * kMilisegundosDia));
  // Rounding to milliseconds can reach a whole day (a fraction of 0.9999999999 gives 86400000 ms),
  // which QTime cannot hold, so it is clamped to 23:59:59.999.
  if (ms >= static_cast<int>(kMilisegundosDia)) ms = static_cast<int>(kMilisegundosDia) - 1;
  return QDateTime(kOrigenOLE.addDays(static_cast<qint64>(dias)), QTime::fromMSecsSinceStartOfDay(ms));
}

int TBibliotecaAutomatizacion::BuscarInterfaz(const QString& Nombre) const {
  for (size_t i = 0; i < Interfaces.size(); ++i)
    if (Nombre == QLatin1String(Interfaces[i].Nombre)) return static_cast<int>(i);
  return -1;
}

}  // namespace vorelin
