#pragma once
// Moving binary column values (XML files, envelopes, templates, archives) between the
// database and files or streams. The bytes always travel unchanged.

#include "base/Exception.h"
#include "platform/sql/SqlQuery.h"

#include <QBuffer>
#include <QIODevice>
#include <QString>

#include <memory>

namespace vorelin {

// A field that is not binary was used as a blob.
VORELIN_DECLARE_EXCEPTION(EInvalidCast, Exception);

inline constexpr qint64 kBlobChunk = 1048576;

// Writes the field of the current row to a new private temporary file and returns its name.
// A field that is not binary raises "Error extrayendo archivo desde base de datos: campo "%s"
// no es un blob" and creates no file.
QString SaveBlobFieldToFile(const TSqlQuery& query, const QString& field);

// A new buffer (owned by the caller) with the field's bytes, positioned at 0.
std::unique_ptr<QBuffer> ReadBlobToMemoryStream(const TSqlQuery& query, const QString& field);
// Appends the field's bytes after what the stream holds, in 1 MiB chunks, then rewinds it.
void ReadBlobToStream(const TSqlQuery& query, const QString& field, QIODevice& stream);
// As ReadBlobToMemoryStream; a field that is not binary raises EInvalidCast.
std::unique_ptr<QBuffer> BlobFieldToMemoryStream(const TSqlQuery& query, const QString& field);
// Writes the field's bytes at the stream's current position; returns how many were written.
// A field that is not binary raises EInvalidCast.
qint64 WriteBlobFieldToStream(const TSqlQuery& query, const QString& field, QIODevice& stream);

// Binds the file's bytes as a binary parameter.
void LoadBlobParamFromFile(TSqlParameterSet& params, const QString& name, const QString& fileName);
// Rewinds the stream and binds its whole content as a binary parameter.
void LoadBlobParamFromStream(TSqlParameterSet& params, const QString& name, QIODevice& stream);

}  // namespace vorelin
