#pragma once
// The chaining XML builder with which the engine writes every SII document (stamp, DTE,
// envelopes, SOAP bodies). It keeps a cursor, the active node; each call creates or moves
// relative to it and returns the builder, so a tree is written as one chain:
//
//   auto b = NewFluentXmlBuilder();
//   b->AddChild("TED").SetAttrib("version", "1.0")
//     .AddChild("DD").AddChild("RE", rut).AddSibling("TD", 33)
//     .Mark().AddSibling("RNG").AddChild("D", 1).AddSibling("H", 50).Return();
//
// The current node of every operation is the active node when one is set, else the document
// element, else the document node. A stack of marked nodes lets a caller descend into a
// sub-tree and come back. The builder owns its document (written in ISO-8859-1); callers that
// keep it copy it (CloneXMLDocument) before they release the builder.
//
// Values are written as text without the locale: integers in decimal; floating values in the
// shortest plain decimal form of their 15 significant digits with "." (19.0 gives "19", 12.5
// gives "12.5", never an exponent); money (Currency) in its plain decimal form ("1234.5");
// dates as yyyy-mm-dd, date-times as yyyy-mm-ddThh:mm:ss; booleans "1"/"0"; texts unchanged,
// with "<" and "&" as entity references.

#include "base/Currency.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <libxml/tree.h>

#include <memory>

namespace vorelin {

// The text form of one element value, converted when the value is given.
class TXMLValue {
 public:
  TXMLValue(const QString& v) : FText(v) {}
  TXMLValue(const char* utf8) : FText(QString::fromUtf8(utf8)) {}
  TXMLValue(int v) : FText(QString::number(v)) {}
  TXMLValue(unsigned int v) : FText(QString::number(v)) {}
  TXMLValue(long v) : FText(QString::number(v)) {}
  TXMLValue(unsigned long v) : FText(QString::number(v)) {}
  TXMLValue(long long v) : FText(QString::number(v)) {}
  TXMLValue(unsigned long long v) : FText(QString::number(v)) {}
  TXMLValue(double v);
  TXMLValue(float v) : TXMLValue(static_cast<double>(v)) {}
  TXMLValue(Currency v) : FText(v.toString()) {}
  TXMLValue(bool v) : FText(v ? QStringLiteral("1") : QStringLiteral("0")) {}
  TXMLValue(QDate v);
  TXMLValue(const QDateTime& v);
  // Doubles, floats and Currency as above; every other kind as VariantToXMLText writes it.
  TXMLValue(const QVariant& v);

  const QString& text() const { return FText; }

 private:
  QString FText;
};

// The shortest plain decimal text of Value rounded to 15 significant digits.
QString FloatToXMLTextShortest(double Value);

class IFluentXmlBuilder {
 public:
  virtual ~IFluentXmlBuilder() = default;
  // The builder's document; it stays owned by the builder.
  virtual xmlDoc* GetXmlDoc() = 0;
  // A new element appended to the current node; it becomes the active node.
  virtual IFluentXmlBuilder& AddChild(const QString& name) = 0;
  virtual IFluentXmlBuilder& AddChild(const QString& name, const TXMLValue& value) = 0;
  // A comment or processing instruction appended to the current node; the active node stays.
  virtual IFluentXmlBuilder& AddComment(const QString& comment) = 0;
  virtual IFluentXmlBuilder& AddProcessingInstruction(const QString& target, const QString& data) = 0;
  // Up, then AddChild.
  virtual IFluentXmlBuilder& AddSibling(const QString& name) = 0;
  virtual IFluentXmlBuilder& AddSibling(const QString& name, const TXMLValue& value) = 0;
  // Up, then appends the node (a deep copy when it belongs to another document; a node of the
  // same document is moved); it becomes the active node.
  virtual IFluentXmlBuilder& AddSibling(xmlNode* node) = 0;
  // The active node field (null when none was ever set).
  virtual IFluentXmlBuilder& Anchor(xmlNode*& node) = 0;
  // Pushes the current node; Return pops it as the active node (EArgumentOutOfRangeException
  // when the stack is empty).
  virtual IFluentXmlBuilder& Mark() = 0;
  virtual IFluentXmlBuilder& Return() = 0;
  // Sets an attribute of the current node, the name as written ("xmlns:xsi" included).
  virtual IFluentXmlBuilder& SetAttrib(const QString& name, const QString& value) = 0;
  // The parent of the current node becomes the active node. Raises Exception "Cannot access a
  // parent at the root level" without an active node and "Cannot create a parent at the
  // document element level" when the active node is the document element.
  virtual IFluentXmlBuilder& Up() = 0;
};

using IFluentXmlBuilderPtr = std::shared_ptr<IFluentXmlBuilder>;

// A new builder with an empty document, no active node and an empty stack.
IFluentXmlBuilderPtr NewFluentXmlBuilder();

// On the current node: version="1.0", xsi:schemaLocation, xmlns (the SII namespace), xmlns:xsi
// and xmlns:sig, in this order.
void SetRootAttributes(IFluentXmlBuilder& builder, const QString& schemaLocation);

}  // namespace vorelin
