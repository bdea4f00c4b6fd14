#include "app/Registro.h"

#include <QDir>
#include <QFile>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

namespace vorelin {

QString CarpetaRegistro(const QString& CarpetaBase) {
  return QDir::cleanPath(CarpetaBase + QStringLiteral("/logs"));
}

QString ConfigurarRegistro(const QString& CarpetaBase) {
  const QString carpeta = CarpetaRegistro(CarpetaBase);
  if (QDir().mkpath(carpeta))
    QFile::setPermissions(carpeta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  std::shared_ptr<spdlog::logger> logger;
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        QFile::encodeName(carpeta + QStringLiteral("/vorelin.log")).toStdString(), 5 * 1024 * 1024, 5);
    logger = std::make_shared<spdlog::logger>("vorelin", sink);
  } catch (const spdlog::spdlog_ex&) {
    // The folder could not be made or written: the program runs without a log.
    logger = std::make_shared<spdlog::logger>("vorelin", std::make_shared<spdlog::sinks::null_sink_mt>());
  }
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
  return carpeta;
}

void FinalizarRegistro() {
  if (auto logger = spdlog::default_logger()) logger->flush();
}

}  // namespace vorelin
