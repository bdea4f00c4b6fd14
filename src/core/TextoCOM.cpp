#include "core/TextoCOM.h"

#include <QByteArray>
#include <QStringDecoder>

namespace vorelin {

QString DecodificarTextoCOM(const QString& Texto) {
  QByteArray bytes;
  bytes.reserve(Texto.size() * 2);
  bool multibyte = false;
  for (QChar c : Texto) {
    const char16_t u = c.unicode();
    const auto bajo = static_cast<char>(u & 0xFF);
    const auto alto = static_cast<char>(u >> 8);
    bytes.append(bajo);
    bytes.append(alto);
    multibyte = multibyte || (u & 0x8080) != 0;
  }
  if (!multibyte) return Texto;
  // An odd number of UTF-8 bytes fills its last code unit with a zero byte.
  if (bytes.endsWith('\0')) bytes.chop(1);
  // A zero byte inside is no text (it would cut names and paths short).
  if (bytes.contains('\0')) return Texto;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString r = utf8.decode(bytes);
  if (utf8.hasError()) return Texto;
  return r;
}

}  // namespace vorelin
