#pragma once
// The JSON of a template laid out for people editing it in the designer: the keys that say
// what an element is come first (type, name, kind, position and size, text), and an element
// that fits on one line stays on one line, so that every object of a band reads as one line.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace vorelin {

// The value as indented JSON text (UTF-8); lines longer than `AnchoLinea` are broken at their
// members.
QByteArray JsonLegible(const QJsonValue& Valor, int AnchoLinea = 110);
// The same for a JSON text; the text unchanged when it does not parse.
QByteArray JsonLegible(const QByteArray& Json, int AnchoLinea = 110);

}  // namespace vorelin
