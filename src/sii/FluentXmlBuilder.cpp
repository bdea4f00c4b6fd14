/*
 * Builds a libxml2 document through a fluent cursor and turns values into XML text.
 * TSBFluentXmlBuilder owns the document, an active-node cursor and a stack of marked nodes.
 * AddChild moves the cursor onto the new element, and AddSibling first goes Up. Comments,
 * processing instructions and attributes attach to the current node without moving the cursor.
 * Mark and Return save and restore positions. TXMLValue picks a text conversion by value type, and
 * SetRootAttributes writes the schema and namespace attributes onto the current node.
 */
#include "sii/FluentXmlBuilder.h"

#include "core/Formato.h"
#include "core/VorelinTypes.h"
#include "core/XMLUtils.h"
#include "platform/xml/XMLChar.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace vorelin {

namespace {

class TSBFluentXmlBuilder final : public IFluentXmlBuilder {
 public:
  // The cursor starts null, so the first AddChild goes under the document node and becomes the
  // root element.
  TSBFluentXmlBuilder() : fxbXmlDoc(NewXMLDocument()) {}

  xmlDoc* GetXmlDoc() override { return fxbXmlDoc.get(); }

  IFluentXmlBuilder& AddChild(const QString& name) override {
    xmlNode* current = Current();
    xmlNode* element = xmlNewDocNode(fxbXmlDoc.get(), nullptr, X(name.toUtf8()), nullptr);
    if (!element || !xmlAddChild(current, element)) {
      xmlFreeNode(element);
      throw EXMLError(QStringLiteral("No se pudo agregar el elemento ") + name);
    }
    fxbActiveNode = element;
    return *this;
  }

  IFluentXmlBuilder& AddChild(const QString& name, const TXMLValue& value) override {
    AddChild(name);
    // The cursor stays on the new element, so a later AddChild nests inside it.
    SetNodeTextEscaped(fxbActiveNode, value.text());
    return *this;
  }

  IFluentXmlBuilder& AddComment(const QString& comment) override {
    Append(xmlNewDocComment(fxbXmlDoc.get(), X(comment.toUtf8())));
    return *this;
  }

  IFluentXmlBuilder& AddProcessingInstruction(const QString& target, const QString& data) override {
    Append(xmlNewDocPI(fxbXmlDoc.get(), X(target.toUtf8()), X(data.toUtf8())));
    return *this;
  }

  IFluentXmlBuilder& AddSibling(const QString& name) override {
    Up();
    return AddChild(name);
  }

  IFluentXmlBuilder& AddSibling(const QString& name, const TXMLValue& value) override {
    Up();
    return AddChild(name, value);
  }

  // A node from another document is deep-copied in. One from this document is moved by unlinking,
  // after checking that the move would not put it inside itself.
  IFluentXmlBuilder& AddSibling(xmlNode* node) override {
    Up();
    if (!node) throw EXMLError(QStringLiteral("No XML element available."));
    xmlNode* current = Current();
    xmlNode* added = node;
    if (node->doc != fxbXmlDoc.get()) {
      added = xmlDocCopyNode(node, fxbXmlDoc.get(), 1);
      if (!added) throw EXMLError(QStringLiteral("No se pudo copiar el nodo"));
    } else {
      // A node cannot become a child of itself or of its own descendant.
      for (xmlNode* n = current; n; n = n->parent)
        if (n == node) throw EXMLError(QStringLiteral("No se puede mover un nodo dentro de sí mismo"));
      xmlUnlinkNode(node);
    }
    if (!xmlAddChild(current, added)) {
      if (added != node) xmlFreeNode(added);
      throw EXMLError(QStringLiteral("No se pudo agregar el nodo"));
    }
    fxbActiveNode = added;
    return *this;
  }

  // Hands out the active node, which is null until the first element is added.
  IFluentXmlBuilder& Anchor(xmlNode*& node) override {
    node = fxbActiveNode;
    return *this;
  }

  IFluentXmlBuilder& Mark() override {
    fxbMarkedNodes.push_back(Current());
    return *this;
  }

  IFluentXmlBuilder& Return() override {
    // A Return without a matching Mark raises.
    if (fxbMarkedNodes.empty()) throw EArgumentOutOfRangeException(QStringLiteral("Argument out of range"));
    fxbActiveNode = fxbMarkedNodes.back();
    fxbMarkedNodes.pop_back();
    return *this;
  }

  IFluentXmlBuilder& SetAttrib(const QString& name, const QString& value) override {
    SetXMLAttribute(Current(), name, value);
    return *this;
  }

  // Refuses to climb from the root element, since a sibling there would be a second root.
  IFluentXmlBuilder& Up() override {
    if (!fxbActiveNode || fxbActiveNode->type == XML_DOCUMENT_NODE || !fxbActiveNode->parent)
      throw Exception(QStringLiteral("Cannot access a parent at the root level"));
    if (fxbActiveNode == xmlDocGetRootElement(fxbXmlDoc.get()))
      throw Exception(QStringLiteral("Cannot create a parent at the document element level"));
    fxbActiveNode = fxbActiveNode->parent;
    return *this;
  }

 private:
  // The cursor, else the root element, else the document node itself.
  xmlNode* Current() const {
    if (fxbActiveNode) return fxbActiveNode;
    if (xmlNode* root = xmlDocGetRootElement(fxbXmlDoc.get())) return root;
    return reinterpret_cast<xmlNode*>(fxbXmlDoc.get());
  }

  void Append(xmlNode* node) {
    if (!node || !xmlAddChild(Current(), node)) {
      xmlFreeNode(node);
      throw EXMLError(QStringLiteral("No se pudo agregar el nodo"));
    }
  }

  xmlNode* fxbActiveNode = nullptr;
  std::vector<xmlNode*> fxbMarkedNodes;
  TXmlDocPtr fxbXmlDoc;
};

}  // namespace

// Rounds through 15 significant digits to drop binary noise: 0.1+0.2, which is
// 0.30000000000000004, becomes "0.3" and parses back to 0.3. Non-finite values and a failed
// to_chars pass the value through unchanged.
QString FloatToXMLTextShortest(double Value) {
  if (!std::isfinite(Value)) return FormatDouble(Value);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
  double rounded = Value;
  if (ec == std::errc()) std::from_chars(buf, end, rounded);
  return FormatDouble(rounded);
}

TXMLValue::TXMLValue(double v) : FText(FloatToXMLTextShortest(v)) {}

// Invalid dates and date-times give empty text.
TXMLValue::TXMLValue(QDate v) : FText(v.isValid() ? DateToXMLText(v) : QString()) {}

TXMLValue::TXMLValue(const QDateTime& v) : FText(v.isValid() ? DateTimeToXMLText(v) : QString()) {}

// A float is widened and rounded the same way, so 0.1f, stored as 0.100000001490116, gives 0.1.
// Currency has its own text, and all other types go through VariantToXMLText.
TXMLValue::TXMLValue(const QVariant& v) {
  const QMetaType type = v.metaType();
  if (type == QMetaType::fromType<double>())
    FText = FloatToXMLTextShortest(v.toDouble());
  else if (type == QMetaType::fromType<float>())
    FText = FloatToXMLTextShortest(static_cast<double>(v.toFloat()));
  else if (type == QMetaType::fromType<Currency>())
    FText = v.value<Currency>().toString();
  else
    FText = VariantToXMLText(v);
}

IFluentXmlBuilderPtr NewFluentXmlBuilder() {
  return std::make_shared<TSBFluentXmlBuilder>();
}

// All attributes go on the builder's current node, so this is called while that node is the root.
void SetRootAttributes(IFluentXmlBuilder& builder, const QString& schemaLocation) {
  builder.SetAttrib(QStringLiteral("version"), QStringLiteral("1.0"))
      .SetAttrib(QStringLiteral("xsi:schemaLocation"), schemaLocation)
      .SetAttrib(QStringLiteral("xmlns"), QString::fromLatin1(kSIINamespace))
      .SetAttrib(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"))
      .SetAttrib(QStringLiteral("xmlns:sig"), QString::fromLatin1(kXMLDSigNamespace));
}

}  // namespace vorelin
