#pragma once
// Shell operations: open a file or folder with the desktop's handler, show a file in the file
// manager, delete a file. Paths go to the desktop as file URLs, never through a command line.

#include <QString>

namespace vorelin {

// Opens a file or folder with the application the desktop associates with it.
// False when the desktop could not open it.
[[nodiscard]] bool AbrirArchivo(const QString& Ruta);

// Opens the file manager on the file's folder with the file selected
// (org.freedesktop.FileManager1.ShowItems on the session bus); when no file manager answers
// there, opens the folder itself. A failure is not reported.
void MostrarEnExplorador(const QString& FileName);

// Deletes the file; an empty name does nothing and no error ever reaches the caller.
void EliminarArchivo(const QString& FileName);

}  // namespace vorelin
