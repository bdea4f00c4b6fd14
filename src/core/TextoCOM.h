#pragma once
// Texts that automation clients pass packed: some clients put the UTF-8 bytes of a text into
// a UTF-16 string, two bytes per code unit (low byte first). The server unpacks them.

#include <QString>

namespace vorelin {

// The text's code units as bytes, low byte first. When those bytes are valid UTF-8 holding at
// least one multi-byte character, the result is that UTF-8 decoded (a final zero byte that only
// pads an odd byte count is dropped); otherwise, and when a zero byte stands inside, the text
// unchanged (plain ASCII, ordinary text).
QString DecodificarTextoCOM(const QString& Texto);

}  // namespace vorelin
