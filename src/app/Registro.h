#pragma once
// The program's log: one spdlog logger ("vorelin", the default logger of the process) at every
// level, writing to rotating files in the folder "logs" of the base folder. Passwords, tokens
// and keys are never passed to it.

#include <QString>

namespace vorelin {

// The log folder of a base folder: <Base>/logs.
QString CarpetaRegistro(const QString& CarpetaBase);

// Creates the folder (0700, with missing parents; a failure is ignored and the logger then
// writes nowhere) and installs the logger. Returns the log folder.
QString ConfigurarRegistro(const QString& CarpetaBase);

// Flushes and drops the logger (end of the program).
void FinalizarRegistro();

}  // namespace vorelin
