#pragma once
// Helpers of the binding tests: documents from text, reflection lookups, error capture.

#include "bindings/BindingReflection.h"
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLErrors.h"

#include "support/TestEnv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace vorelin::test {

// The conversion errors that the bindings raise, as their texts read.
inline const QString kNullOleStr =
    QStringLiteral("Could not convert variant of type (Null) into type (OleStr)");
inline const QString kNullInt64 =
    QStringLiteral("Could not convert variant of type (Null) into type (Int64)");
inline const QString kStrInt64 =
    QStringLiteral("Could not convert variant of type (OleStr) into type (Int64)");
inline const QString kNullInteger =
    QStringLiteral("Could not convert variant of type (Null) into type (Integer)");
inline const QString kStrInteger =
    QStringLiteral("Could not convert variant of type (OleStr) into type (Integer)");
inline const QString kOverInteger =
    QStringLiteral("Overflow while converting variant of type (OleStr) into type (Integer)");
inline const QString kOverInt64 =
    QStringLiteral("Overflow while converting variant of type (OleStr) into type (Int64)");

// The SII's document namespace.
inline const QString kSiiNs = QStringLiteral("http://www.sii.cl/SiiDte");

// Writes `xml` to a file of a private temporary folder and returns its name.
class TTempXml {
 public:
  QString write(const QByteArray& xml, const QString& name = QStringLiteral("doc.xml")) {
    const QString path = FDir.filePath(name);
    writeFile(path, xml);
    return path;
  }

 private:
  QTemporaryDir FDir;
};

// Runs `f` and returns the message of the platform exception it raised ("" when none).
inline QString errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const vorelin::Exception& e) {
    return e.message();
  }
  return QString();
}

inline const bindings::TClassInfo* classOf(const bindings::TUnitInfo& unit, const IXMLNode* node) {
  for (int i = 0; i < unit.classCount; ++i)
    if (unit.classes[i].supports(node)) return &unit.classes[i];
  return nullptr;
}

inline const bindings::TMemberInfo* memberOf(const bindings::TClassInfo& cls, const QString& name) {
  for (int i = 0; i < cls.memberCount; ++i)
    if (QLatin1String(cls.members[i].name) == name) return &cls.members[i];
  return nullptr;
}

// Walks child members by name from `node` ("Documento/Encabezado/IdDoc"); a list member
// steps to its first item.
inline IXMLNodePtr walk(const bindings::TUnitInfo& unit, IXMLNodePtr node, const QString& path) {
  for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    const bindings::TClassInfo* cls = classOf(unit, node.get());
    if (!cls) return nullptr;
    const bindings::TMemberInfo* m = memberOf(*cls, step);
    if (m && m->child) {
      node = m->child(*node);
    } else if (m && m->listItem) {
      auto list = m->list(*node);
      node = m->listItem(*list, 0);
    } else {
      return nullptr;
    }
  }
  return node;
}

// Sets the process locale to es_CL.UTF-8 (comma decimals, point thousands) for a test.
class TChileanLocale {
 public:
  TChileanLocale() : FSaved(std::setlocale(LC_ALL, nullptr)) {
    FOk = std::setlocale(LC_ALL, "es_CL.UTF-8") != nullptr &&
          std::string(std::localeconv()->decimal_point) == ",";
  }
  ~TChileanLocale() { std::setlocale(LC_ALL, FSaved.c_str()); }
  bool ok() const { return FOk; }

 private:
  std::string FSaved;
  bool FOk = false;
};

}  // namespace vorelin::test
