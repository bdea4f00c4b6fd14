/*
 * Pretty-prints JSON with a fixed key order and a width limit. ClavesOrdenadas orders the keys of
 * each object, and EnLinea renders any value on one line. Escribir then checks, value by value,
 * whether that one-line form fits at its indentation. When it does not, arrays put one element per
 * line and objects pack short non-array members onto shared lines. Both public overloads end the
 * text with a newline.
 */
#include "reports/JsonLegible.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace vorelin {

namespace {

// Keys missing from this list rank after every listed key.
const QStringList& OrdenClaves() {
  static const QStringList k = {
      QStringLiteral("format"),   QStringLiteral("type"),        QStringLiteral("kind"),
      QStringLiteral("name"),     QStringLiteral("description"), QStringLiteral("author"),
      QStringLiteral("fileName"), QStringLiteral("dataSet"),     QStringLiteral("for"),
      QStringLiteral("field"),    QStringLiteral("left"),        QStringLiteral("top"),
      QStringLiteral("width"),    QStringLiteral("height"),      QStringLiteral("text"),
      QStringLiteral("family"),   QStringLiteral("size"),        QStringLiteral("bold"),
      QStringLiteral("lines"),    QStringLiteral("op"),          QStringLiteral("value")};
  return k;
}

// Keys sort first by rank in the priority list, then, among unlisted keys, non-arrays before
// arrays, then alphabetically. For example, {"zeta", "bands" (array), "name", "alpha"} orders as
// name, alpha, zeta, bands.
QStringList ClavesOrdenadas(const QJsonObject& o) {
  QStringList claves = o.keys();
  const QStringList& orden = OrdenClaves();
  std::stable_sort(claves.begin(), claves.end(), [&](const QString& a, const QString& b) {
    const qsizetype ia = orden.indexOf(a), ib = orden.indexOf(b);
    const qsizetype pa = ia < 0 ? orden.size() : ia, pb = ib < 0 ? orden.size() : ib;
    if (pa != pb) return pa < pb;
    // Containers of many members go last.
    const bool ca = o.value(a).isArray(), cb = o.value(b).isArray();
    if (ca != cb) return cb;
    return a < b;
  });
  return claves;
}

QByteArray Escalar(const QJsonValue& v) {
  // QJsonDocument writes strings and numbers as JSON; wrap the scalar in an array to reuse it.
  QByteArray t = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  // Strips the surrounding "[" and "]", leaving for example "\"abc\"" or 12.
  return t.mid(1, t.size() - 2);
}

// Unlike compact output, the separators are ", " and ": ", and keys follow ClavesOrdenadas. Both
// the fit test and the member packing measure this form.
QByteArray EnLinea(const QJsonValue& v) {
  if (v.isObject()) {
    const QJsonObject o = v.toObject();
    QByteArray t = "{";
    bool primero = true;
    for (const QString& k : ClavesOrdenadas(o)) {
      if (!primero) t += ", ";
      primero = false;
      t += Escalar(k) + ": " + EnLinea(o.value(k));
    }
    return t + "}";
  }
  if (v.isArray()) {
    const QJsonArray a = v.toArray();
    QByteArray t = "[";
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (i) t += ", ";
      t += EnLinea(a[i]);
    }
    return t + "]";
  }
  return Escalar(v);
}

void Escribir(const QJsonValue& v, int nivel, int ancho, QByteArray& out) {
  const QByteArray completo = EnLinea(v);
  const QByteArray sangria(nivel * 2, ' ');
  // Scalars are always written whole, even past the width. A container stays on one line when
  // indent plus length is at most the width; at level 2 with width 110, a 106-byte form fits.
  if ((!v.isObject() && !v.isArray()) || sangria.size() + completo.size() <= ancho) {
    out += completo;
    return;
  }
  const QByteArray interior((nivel + 1) * 2, ' ');
  if (v.isArray()) {
    const QJsonArray a = v.toArray();
    out += "[\n";
    for (qsizetype i = 0; i < a.size(); ++i) {
      out += interior;
      Escribir(a[i], nivel + 1, ancho, out);
      out += i + 1 < a.size() ? ",\n" : "\n";
    }
    out += sangria + "]";
    return;
  }
  // Short members share lines; members that do not fit get lines of their own.
  const QJsonObject o = v.toObject();
  out += "{\n";
  QByteArray linea;
  for (const QString& clave : ClavesOrdenadas(o)) {
    const QJsonValue m = o.value(clave);
    const QByteArray miembro = Escalar(clave) + ": " + EnLinea(m);
    // The "+1" reserves room for the trailing comma. Arrays never share a line, even when short.
    const bool corto = !m.isArray() && interior.size() + miembro.size() + 1 <= ancho;
    if (corto) {
      const QByteArray candidata = linea.isEmpty() ? miembro : linea + ", " + miembro;
      // When the member would overflow the current line, the line is flushed with a comma and a
      // new one starts with that member.
      if (interior.size() + candidata.size() + 1 <= ancho) {
        linea = candidata;
      } else {
        out += interior + linea + ",\n";
        linea = miembro;
      }
      continue;
    }
    if (!linea.isEmpty()) {
      out += interior + linea + ",\n";
      linea.clear();
    }
    out += interior + Escalar(clave) + ": ";
    Escribir(m, nivel + 1, ancho, out);
    out += ",\n";
  }
  // A pending packed line closes without a comma. Otherwise the ",\n" left by the last long member
  // becomes "\n".
  if (!linea.isEmpty()) {
    out += interior + linea + "\n";
  } else if (out.endsWith(",\n")) {
    out.chop(2);
    out += "\n";
  }
  out += sangria + "}";
}

}  // namespace

QByteArray JsonLegible(const QJsonValue& Valor, int AnchoLinea) {
  QByteArray out;
  Escribir(Valor, 0, AnchoLinea, out);
  return out + "\n";
}

// Text that fails to parse is returned unchanged, without the added newline.
QByteArray JsonLegible(const QByteArray& Json, int AnchoLinea) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(Json, &err);
  if (err.error != QJsonParseError::NoError) return Json;
  return JsonLegible(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), AnchoLinea);
}

}  // namespace vorelin
