#pragma once
// Files the program writes for its user (exports, copies of what it sent, copies of upgrade
// scripts): written whole under another name and then renamed into place, so that a reader
// never finds half a file and a failure leaves the earlier file as it was; readable by the
// owner only (0600), whatever the umask or the mode of the file replaced; and never through a
// symbolic link put where the file goes.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace vorelin {

// Opens File for writing as above. False with the reason in Error when the name is a symbolic
// link or something else than a regular file, or when the file cannot be made.
bool AbrirArchivoPrivado(QSaveFile& File, QString& Error);

// Writes Data into FileName as above; false with the reason in Error.
bool EscribirArchivoPrivado(const QString& FileName, const QByteArray& Data, QString& Error);

}  // namespace vorelin
