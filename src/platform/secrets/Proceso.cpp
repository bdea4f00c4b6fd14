/*
 * Keeps the running process's memory from leaking. It sets the core-file limit to zero, then marks
 * the process non-dumpable, throwing EProcesoError with the system's error text if either step
 * fails, and finally sets the umask to 077.
 */
#include "platform/secrets/Proceso.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vorelin {

void ProtegerProceso() {
  const rlimit sinCore{0, 0};
  if (::setrlimit(RLIMIT_CORE, &sinCore) != 0)
    throw EProcesoError(QStringLiteral("No se pudo desactivar el volcado de memoria: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    throw EProcesoError(QStringLiteral("No se pudo proteger la memoria del proceso: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
  ::umask(077);
}

}  // namespace vorelin
