#pragma once
// The program's log: one spdlog logger ("vorelin", the default logger of the process) at every
// level, writing to rotating files in the folder "logs" of the base folder. Passwords, tokens
// and keys are never passed to it.

#include <QString>

#include <string>

namespace vorelin {

// The log folder of a base folder: <Base>/logs.
QString CarpetaRegistro(const QString& CarpetaBase);

// Creates the folder (0700, with missing parents; a failure is ignored and the logger then
// writes nowhere) and installs the logger. Returns the log folder.
QString ConfigurarRegistro(const QString& CarpetaBase);

// Flushes and drops the logger (end of the program).
void FinalizarRegistro();

// A text from outside (a typed login name) as it may go into the log: control characters
// become "?", so that it cannot forge log lines, and it is cut at 64 characters.
std::string TextoRegistro(const QString& Texto);

}  // namespace vorelin
