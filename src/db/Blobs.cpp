/*
 * Copies the binary column of the query's current row into a new temporary file, a new memory
 * buffer or a caller's stream, and binds the bytes of a file or stream as a binary query
 * parameter. Every write to a device goes through writeChunked, which raises EInOutError on any
 * short write. SaveBlobFieldToFile, BlobFieldToMemoryStream and WriteBlobFieldToStream check the
 * field with isBlobField first; ReadBlobToStream, and so ReadBlobToMemoryStream, read the field
 * without that check.
 */
#include "db/Blobs.h"

#include "core/Utils.h"
#include "core/VorelinTypes.h"

#include <QFile>

namespace vorelin {

namespace {
// Raises EInvalidCast with a fixed message when the column is not binary, before any bytes are
// read.
void requireBlob(const TSqlQuery& query, const QString& field) {
  if (!query.isBlobField(field)) throw EInvalidCast(QStringLiteral("Invalid class typecast"));
}

void writeChunked(const QByteArray& bytes, QIODevice& out) {
  // Writes at most kBlobChunk bytes per call. A 2.5 MiB value goes out as 1 MiB, 1 MiB and 0.5
  // MiB; an empty value writes nothing.
  for (qint64 pos = 0; pos < bytes.size(); pos += kBlobChunk) {
    const qint64 n = std::min<qint64>(kBlobChunk, bytes.size() - pos);
    if (out.write(bytes.constData() + pos, n) != n)
      throw EInOutError(QStringLiteral("Error escribiendo datos binarios: %1").arg(out.errorString()));
  }
}
}  // namespace

QString SaveBlobFieldToFile(const TSqlQuery& query, const QString& field) {
  if (!query.isBlobField(field))
    throw Exception(QStringLiteral("Error extrayendo archivo desde base de datos: campo \"%1\" no es un blob")
                        .arg(field));
  const QByteArray bytes = query.asBlob(field);
  const QString name = NewTempFileName();
  QFile f(name);
  // NewOnly makes the open fail when a file of that name already exists, so an existing file is
  // never overwritten.
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw EInOutError(
        QStringLiteral("No se puede crear el archivo temporal %1: %2").arg(name, f.errorString()));
  writeChunked(bytes, f);
  f.close();
  return name;
}

std::unique_ptr<QBuffer> ReadBlobToMemoryStream(const TSqlQuery& query, const QString& field) {
  auto buffer = std::make_unique<QBuffer>();
  buffer->open(QIODevice::ReadWrite);
  ReadBlobToStream(query, field, *buffer);
  return buffer;
}

void ReadBlobToStream(const TSqlQuery& query, const QString& field, QIODevice& stream) {
  const QByteArray bytes = query.asBlob(field);
  // On a seekable device the bytes go after what it already holds; a sequential device just takes
  // them in order and is never repositioned.
  if (!stream.isSequential()) stream.seek(stream.size());
  writeChunked(bytes, stream);
  if (!stream.isSequential()) stream.seek(0);
}

std::unique_ptr<QBuffer> BlobFieldToMemoryStream(const TSqlQuery& query, const QString& field) {
  requireBlob(query, field);
  auto buffer = std::make_unique<QBuffer>();
  // The data is set before the buffer is opened; ReadWrite without Truncate keeps it, and the
  // position starts at 0.
  buffer->setData(query.asBlob(field));
  buffer->open(QIODevice::ReadWrite);
  return buffer;
}

qint64 WriteBlobFieldToStream(const TSqlQuery& query, const QString& field, QIODevice& stream) {
  requireBlob(query, field);
  const QByteArray bytes = query.asBlob(field);
  writeChunked(bytes, stream);
  // The returned count is the field's full size, because writeChunked throws unless every chunk
  // was written.
  return bytes.size();
}

void LoadBlobParamFromFile(TSqlParameterSet& params, const QString& name, const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("No se puede abrir el archivo %1: %2").arg(fileName, f.errorString()));
  params.setBlob(name, f.readAll());
}

void LoadBlobParamFromStream(TSqlParameterSet& params, const QString& name, QIODevice& stream) {
  // A sequential stream cannot rewind, so only its still-unread bytes are bound.
  if (!stream.isSequential()) stream.seek(0);
  params.setBlob(name, stream.readAll());
}

}  // namespace vorelin
