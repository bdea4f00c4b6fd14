#include "app/Registro.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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
  // Every log file, the rotated ones included, is the owner's only: made 0600 before spdlog
  // opens it, and set 0600 once open (a file of before may have other modes).
  spdlog::file_event_handlers privados;
  privados.before_open = [](const spdlog::filename_t& nombre) {
    const int fd = ::open(nombre.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd >= 0) ::close(fd);
  };
  privados.after_open = [](const spdlog::filename_t&, std::FILE* archivo) {
    ::fchmod(::fileno(archivo), S_IRUSR | S_IWUSR);
  };
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        QFile::encodeName(carpeta + QStringLiteral("/vorelin.log")).toStdString(), 5 * 1024 * 1024, 5, false,
        privados);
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

std::string TextoRegistro(const QString& Texto) {
  constexpr qsizetype kLargo = 64;
  QString limpio = Texto.left(kLargo);
  for (QChar& c : limpio)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Format)
      c = QLatin1Char('?');
  if (Texto.size() > kLargo) limpio += QStringLiteral("…");
  return limpio.toStdString();
}

}  // namespace vorelin
