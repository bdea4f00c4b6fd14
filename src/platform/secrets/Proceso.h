#pragma once
// What each program does first, so that secrets in its memory stay there and its files are
// its user's only: no core dump (core limit 0), not dumpable (no core, and other processes of
// the same user cannot attach to it or read its memory through /proc), and umask 077 (every
// file and folder it creates is the owner's only).

#include "base/Exception.h"

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EProcesoError, Exception);

// Raises EProcesoError when the system refuses one of the three.
void ProtegerProceso();

}  // namespace vorelin
