#pragma once
// Reflection tables of the generated binding units: every class with its members in order,
// their codes and type-erased accessors, so that tests and tools can sweep every member.

#include "platform/xml/XMLNode.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <memory>

namespace vorelin::bindings {

enum class TMemberKind { Attribute, Element, Child, List, ValueList };
// Member codes of the schema tables; None for child and element-list members.
enum class TValueCode { None, T, S, U32, I32, I64, D };

struct TMemberInfo {
  const char* name;  // accessor name: the local name of the tag
  const char* tag;   // element tag (possibly prefixed) or attribute name
  TMemberKind kind;
  TValueCode code;        // simple members and value-list items
  bool wide;              // a 32-bit code that reads and writes 64-bit values (amounts and folios)
  const char* typeName;   // class of a child or of list items; "" otherwise
  const char* listClass;  // list class of a list member; "" otherwise
  // Simple members: the value in its text form (numbers in decimal), and the write from it.
  QString (*read)(IXMLNode&);
  void (*write)(IXMLNode&, const QString&);
  // Child members.
  IXMLNodePtr (*child)(IXMLNode&);
  // List members: the list, Add, Insert (value ignored for element lists) and the item.
  std::shared_ptr<IXMLNodeCollection> (*list)(IXMLNode&);
  IXMLNodePtr (*listAdd)(IXMLNodeCollection&, const QString&);
  IXMLNodePtr (*listInsert)(IXMLNodeCollection&, int, const QString&);
  QString (*listItemValue)(IXMLNodeCollection&, int);  // value lists
  IXMLNodePtr (*listItem)(IXMLNodeCollection&, int);   // element lists
};

struct TClassInfo {
  const char* className;
  const char* interfaceName;
  const char* iid;
  const TMemberInfo* members;
  int memberCount;
  bool (*supports)(const IXMLNode*);  // whether a node has this class's interface
};

struct TUnitInfo {
  const char* unit;
  const char* ns;
  const char* rootTag;
  const char* rootClass;
  TXMLNodeFactory rootFactory;
  const TClassInfo* classes;
  int classCount;
  // Whether a list's Insert past the parent's last child appends (else EListError).
  bool insertAppends;

  const TClassInfo* findClass(const char* className) const {
    for (int i = 0; i < classCount; ++i)
      if (std::strcmp(classes[i].className, className) == 0) return &classes[i];
    return nullptr;
  }
};

const char* CodeName(TValueCode code);

QString ValueText(const QString& v);
QString ValueText(std::uint32_t v);
QString ValueText(std::int32_t v);
QString ValueText(std::int64_t v);
QString ValueText(double v);

// Parses the text form of a value with the member rules; a U32 outside its range raises
// EVariantOverflowError.
template <class T>
T ValueFromText(const QString& text);
template <>
QString ValueFromText<QString>(const QString& text);
template <>
std::uint32_t ValueFromText<std::uint32_t>(const QString& text);
template <>
std::int32_t ValueFromText<std::int32_t>(const QString& text);
template <>
std::int64_t ValueFromText<std::int64_t>(const QString& text);
template <>
double ValueFromText<double>(const QString& text);

}  // namespace vorelin::bindings
