#pragma once
// The session bus's activation file of a service: "<name>.service" in the user's data folder
// ($XDG_DATA_HOME/dbus-1/services, by default ~/.local/share/dbus-1/services). With it in place
// the bus starts the program on the first call to the name.

#include "base/Exception.h"

#include <QString>
#include <QStringList>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinServicioDBus, Exception);

// The folder the session bus reads the user's activation files from.
QString CarpetaServiciosDBus();
QString ArchivoServicioDBus(const QString& Servicio);

// The Exec line's command: each word quoted the way the bus splits it.
QString LineaEjecucionDBus(const QString& Programa, const QStringList& Argumentos);

// Writes the file (replacing one there, mode 0644) to run Programa, an absolute path, with the
// arguments. Returns its path; raises EVorelinServicioDBus when it cannot be written.
QString RegistrarServicioDBus(const QString& Servicio, const QString& Programa,
                              const QStringList& Argumentos);
// Removes the file; false when there was none. Raises EVorelinServicioDBus when it stays.
bool DesregistrarServicioDBus(const QString& Servicio);

}  // namespace vorelin
