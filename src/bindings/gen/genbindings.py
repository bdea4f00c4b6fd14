#!/usr/bin/env python3
"""Generates the C++ XML bindings of one unit from its schema table.

Usage: genbindings.py SCHEMA OUTDIR
Writes OUTDIR/bindings/<unit>.h and OUTDIR/bindings/<unit>.cpp (and <unit>_2.cpp ... when the
table asks for several parts). The table format is described in src/bindings/README.md.
Standard library only.
"""

import os
import re
import sys
import uuid

SIMPLE_CODES = {"T", "S", "U32", "I32", "I64", "D"}
CPP_TYPE = {
    "T": "QString",
    "S": "QString",
    "U32": "std::uint32_t",
    "I32": "std::int32_t",
    "I64": "std::int64_t",
    "D": "double",
}
PARAM_TYPE = {
    "T": "const QString&",
    "S": "const QString&",
    "U32": "std::uint32_t",
    "I32": "std::int32_t",
    "I64": "std::int64_t",
    "D": "double",
}
CHILD_READ = {"T": "ChildText", "S": "ChildString", "U32": "ChildUInt32", "I32": "ChildInt32",
              "I64": "ChildInt64", "D": "ChildDouble"}
ATTR_READ = {"T": "AttrText", "S": "AttrString", "U32": "AttrUInt32", "I32": "AttrInt32",
             "I64": "AttrInt64", "D": "AttrDouble"}
ITEM_READ = {"T": "ItemText", "S": "ItemString", "U32": "ItemUInt32", "I32": "ItemInt32",
             "I64": "ItemInt64", "D": "ItemDouble"}
TEXT_OF = {
    "T": "value",
    "S": "value",
    "U32": "vorelin::xmlvalue::FromUInt32(value)",
    "I32": "vorelin::xmlvalue::FromInt64(value)",
    "I64": "vorelin::xmlvalue::FromInt64(value)",
    "D": "vorelin::xmlvalue::FromDouble(value)",
}
# Names of the node operations every binding inherits; a member may not hide one.
RESERVED = {"NodeType", "NodeName", "LocalName", "Prefix", "NamespaceURI", "IsTextElement", "Text",
            "SetText", "NodeValue", "SetNodeValue", "HasChildNodes", "ChildNodes", "AttributeNodes",
            "HasAttribute", "Attribute", "SetAttribute", "ParentNode", "OwnerDocument",
            "RegisterChildNode", "XML", "Handle", "Node", "Count", "Nodes", "Clear", "Delete",
            "Remove", "Add", "Insert"}
FUNCTION_KINDS = {"file", "memory", "stream", "bind", "new"}


class SchemaError(Exception):
    pass


class Member:
    def __init__(self, owner, line_no, tag, kind, code, options):
        self.owner = owner
        self.line_no = line_no
        self.is_attr = tag.startswith("@")
        self.tag = tag[1:] if self.is_attr else tag
        self.name = self.tag.split(":")[-1]
        self.kind = kind  # attribute, element, child, list, values
        self.code = code  # simple code, or the item code of a value list
        self.wide = "wide" in options
        self.type_name = options.get("class")
        self.list_class = options.get("listclass")

    @property
    def simple(self):
        return self.kind in ("attribute", "element")

    def cpp_type(self):
        return "std::int64_t" if self.wide else CPP_TYPE[self.code]

    def param_type(self):
        return "std::int64_t" if self.wide else PARAM_TYPE[self.code]

    def read_code(self):
        return "I64" if self.wide else self.code


class Type:
    def __init__(self, name, line_no):
        self.name = name
        self.line_no = line_no
        self.members = []

    @property
    def cls(self):
        return "TXML" + self.name

    @property
    def intf(self):
        return "IXML" + self.name


class Unit:
    def __init__(self):
        self.name = None
        self.namespace = ""
        self.naming = "path"
        self.root_tag = None
        self.root_type = None
        self.functions = []
        self.item_accessor = "Get_Item"
        self.insert_appends = False
        self.capitalized = False
        self.parts = 1
        self.types = []
        self.by_name = {}


def parse_options(tokens, line_no):
    opts = {}
    for t in tokens:
        if "=" in t:
            k, v = t.split("=", 1)
            if k not in ("class", "listclass"):
                raise SchemaError(f"line {line_no}: unknown option {k}")
            opts[k] = v
        elif t == "wide":
            opts["wide"] = True
        else:
            raise SchemaError(f"line {line_no}: unknown option {t}")
    return opts


def parse(path):
    unit = Unit()
    current = None
    with open(path, encoding="utf-8") as f:
        for line_no, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            tok = line.split()
            head = tok[0]
            if head == "unit":
                unit.name = tok[1]
            elif head == "namespace":
                unit.namespace = tok[1] if len(tok) > 1 and tok[1] != "-" else ""
            elif head == "naming":
                if tok[1] not in ("path", "local"):
                    raise SchemaError(f"line {line_no}: naming is path or local")
                unit.naming = tok[1]
            elif head == "root":
                unit.root_tag, unit.root_type = tok[1], tok[2]
            elif head == "function":
                if len(tok) < 3 or tok[2] not in FUNCTION_KINDS:
                    raise SchemaError(f"line {line_no}: function kind must be one of {sorted(FUNCTION_KINDS)}")
                fn_root = None
                for t in tok[3:]:
                    if not t.startswith("root=") or ":" not in t:
                        raise SchemaError(f"line {line_no}: unknown function option {t}")
                    fn_root = tuple(t[len("root="):].split(":", 1))
                unit.functions.append((tok[1], tok[2], fn_root))
            elif head == "insert":
                if len(tok) != 2 or tok[1] not in ("append", "refuse"):
                    raise SchemaError(f"line {line_no}: insert is append or refuse")
                unit.insert_appends = tok[1] == "append"
            elif head == "accessors":
                if len(tok) != 2 or tok[1] not in ("local", "capitalized"):
                    raise SchemaError(f"line {line_no}: accessors is local or capitalized")
                unit.capitalized = tok[1] == "capitalized"
            elif head == "parts":
                if len(tok) != 2 or not tok[1].isdigit() or not 1 <= int(tok[1]) <= 16:
                    raise SchemaError(f"line {line_no}: parts is a number from 1 to 16")
                unit.parts = int(tok[1])
            elif head == "itemaccessor":
                unit.item_accessor = tok[1]
            elif head == "type":
                if tok[1] in unit.by_name:
                    raise SchemaError(f"line {line_no}: type {tok[1]} defined twice")
                current = Type(tok[1], line_no)
                unit.types.append(current)
                unit.by_name[current.name] = current
            else:
                if current is None:
                    raise SchemaError(f"line {line_no}: member outside a type")
                if len(tok) < 2:
                    raise SchemaError(f"line {line_no}: member needs a code")
                tag, code = tok[0], tok[1]
                rest = tok[2:]
                if code in SIMPLE_CODES:
                    kind = "attribute" if tag.startswith("@") else "element"
                    m = Member(current, line_no, tag, kind, code, parse_options(rest, line_no))
                elif code in ("child", "list"):
                    if tag.startswith("@"):
                        raise SchemaError(f"line {line_no}: an attribute cannot be {code}")
                    m = Member(current, line_no, tag, code, None, parse_options(rest, line_no))
                elif code == "values":
                    if not rest or rest[0] not in SIMPLE_CODES:
                        raise SchemaError(f"line {line_no}: values needs an item code")
                    m = Member(current, line_no, tag, "values", rest[0], parse_options(rest[1:], line_no))
                else:
                    raise SchemaError(f"line {line_no}: unknown code {code}")
                if m.wide and m.code not in ("U32", "I32"):
                    raise SchemaError(f"line {line_no}: only 32-bit codes can be wide")
                if m.name in RESERVED:
                    raise SchemaError(f"line {line_no}: member name {m.name} hides a node operation")
                if any(o.name == m.name for o in current.members):
                    raise SchemaError(f"line {line_no}: member {m.name} twice in {current.name}")
                current.members.append(m)
    resolve(unit)
    return unit


def resolve(unit):
    if not unit.name or not unit.root_tag:
        raise SchemaError("the table needs unit and root lines")
    if unit.capitalized:
        # Accessors bear the local name with its first letter upper-cased (version -> Version);
        # list fields and type names follow the accessor name.
        for t in unit.types:
            for m in t.members:
                m.name = m.name[:1].upper() + m.name[1:]
                if m.name in RESERVED:
                    raise SchemaError(f"line {m.line_no}: member name {m.name} hides a node operation")
            names = [m.name for m in t.members]
            if len(names) != len(set(names)):
                raise SchemaError(f"line {t.line_no}: two members of {t.name} have the same accessor name")
    if unit.root_type not in unit.by_name:
        raise SchemaError(f"root type {unit.root_type} is not defined")
    for name, _, fn_root in unit.functions:
        if fn_root and fn_root[1] not in unit.by_name:
            raise SchemaError(f"function {name}: root type {fn_root[1]} is not defined")
    used = {unit.root_type}
    for t in unit.types:
        for m in t.members:
            if m.kind in ("child", "list"):
                if not m.type_name:
                    m.type_name = m.name if unit.naming == "local" else f"{t.name}_{m.name}"
                if m.type_name not in unit.by_name:
                    raise SchemaError(f"line {m.line_no}: type {m.type_name} is not defined")
                used.add(m.type_name)
                if m.kind == "list" and not m.list_class:
                    m.list_class = m.type_name + "List"
            elif m.kind == "values" and not m.list_class:
                m.list_class = (m.name if unit.naming == "local" else f"{t.name}_{m.name}") + "List"
    unused = [t.name for t in unit.types if t.name not in used]
    if unused:
        raise SchemaError(f"types reached by no member: {', '.join(unused)}")
    # A list class shared by several members must mean the same list everywhere.
    seen = {}
    for t in unit.types:
        for m in t.members:
            if m.kind in ("list", "values"):
                key = (m.kind, m.type_name, m.code, m.wide)
                if m.list_class in seen and seen[m.list_class] != key:
                    raise SchemaError(f"line {m.line_no}: list class {m.list_class} used for different items")
                seen[m.list_class] = key


def iid(unit, name):
    return "{" + str(uuid.uuid5(uuid.NAMESPACE_URL, f"vorelin-bindings:{unit.name}.{name}")).upper() + "}"


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def list_classes(unit):
    """Distinct list classes in order of first use: (list_class, member)."""
    out, seen = [], set()
    for t in unit.types:
        for m in t.members:
            if m.kind in ("list", "values") and m.list_class not in seen:
                seen.add(m.list_class)
                out.append((m.list_class, m))
    return out


def item_type(unit, m):
    return unit.by_name[m.type_name]


def gen_header(unit):
    o = []
    w = o.append
    w(f"// Generated by genbindings.py from the schema table of unit {unit.name}. Do not edit.")
    w("#pragma once")
    w("")
    w('#include "bindings/BindingReflection.h"')
    w('#include "platform/xml/XMLDocument.h"')
    w('#include "platform/xml/XMLNode.h"')
    w("")
    w("#include <QByteArray>")
    w("#include <QString>")
    w("")
    w("#include <cstdint>")
    w("#include <memory>")
    w("")
    w("class QIODevice;")
    w("")
    w(f"namespace {unit.name} {{")
    w("")
    for t in unit.types:
        w(f"class {t.intf};")
    for lc, _ in list_classes(unit):
        w(f"class IXML{lc};")
    w("")
    # Interfaces.
    for t in unit.types:
        w(f"class {t.intf} : public virtual vorelin::IXMLNode {{")
        w(" public:")
        w(f"  static constexpr const char* IID = {cstr(iid(unit, t.intf))};")
        for m in t.members:
            w(f"  virtual {getter_type(unit, m)} {m.name}() = 0;")
        for m in t.members:
            if m.simple:
                w(f"  virtual void Set_{m.name}({m.param_type()} value) = 0;")
        w("};")
        w("")
    for lc, m in list_classes(unit):
        w(f"class IXML{lc} : public virtual vorelin::IXMLNodeCollection {{")
        w(" public:")
        w(f"  static constexpr const char* IID = {cstr(iid(unit, 'IXML' + lc))};")
        acc = unit.item_accessor
        if m.kind == "list":
            it = item_type(unit, m).intf
            w(f"  virtual std::shared_ptr<{it}> Add() = 0;")
            w(f"  virtual std::shared_ptr<{it}> Insert(std::int32_t index) = 0;")
            w(f"  virtual std::shared_ptr<{it}> {acc}(std::int32_t index) = 0;")
        else:
            pt = "std::int64_t" if m.wide else PARAM_TYPE[m.code]
            rt = "std::int64_t" if m.wide else CPP_TYPE[m.code]
            w(f"  virtual vorelin::IXMLNodePtr Add({pt} value) = 0;")
            w(f"  virtual vorelin::IXMLNodePtr Insert(std::int32_t index, {pt} value) = 0;")
            w(f"  virtual {rt} {acc}(std::int32_t index) = 0;")
        w("};")
        w("")
    # List classes.
    for lc, m in list_classes(unit):
        acc = unit.item_accessor
        w(f"class TXML{lc} final : public vorelin::TXMLNodeCollection, public IXML{lc} {{")
        w(" public:")
        w(f"  TXML{lc}(vorelin::TXMLNode* host, QByteArray itemTag);")
        if m.kind == "list":
            it = item_type(unit, m).intf
            w(f"  std::shared_ptr<{it}> Add() override;")
            w(f"  std::shared_ptr<{it}> Insert(std::int32_t index) override;")
            w(f"  std::shared_ptr<{it}> {acc}(std::int32_t index) override;")
        else:
            pt = "std::int64_t" if m.wide else PARAM_TYPE[m.code]
            rt = "std::int64_t" if m.wide else CPP_TYPE[m.code]
            w(f"  vorelin::IXMLNodePtr Add({pt} value) override;")
            w(f"  vorelin::IXMLNodePtr Insert(std::int32_t index, {pt} value) override;")
            w(f"  {rt} {acc}(std::int32_t index) override;")
        w("};")
        w("")
    # Element classes.
    for t in unit.types:
        w(f"class {t.cls} final : public vorelin::TXMLNode, public {t.intf} {{")
        w(" public:")
        for m in t.members:
            w(f"  {getter_type(unit, m)} {m.name}() override;")
        for m in t.members:
            if m.simple:
                w(f"  void Set_{m.name}({m.param_type()} value) override;")
        lists = [m for m in t.members if m.kind in ("list", "values")]
        regs = [m for m in t.members if m.kind in ("child", "list")]
        if regs or lists:
            w("")
            w(" protected:")
            w("  void AfterConstruction() override;")
        if lists:
            w("")
            w(" private:")
            for m in lists:
                w(f"  std::unique_ptr<TXML{m.list_class}> F{m.name};")
        w("};")
        w("")
    # Document functions.
    for name, kind, fn_root in unit.functions:
        _, root = function_root(unit, fn_root)
        w(f"std::shared_ptr<{root.intf}> {name}({function_params(kind)});")
    w("")
    w("// The unit's classes and members, for sweeps over every generated class.")
    w("const vorelin::bindings::TUnitInfo& Reflection();")
    w("")
    w(f"}}  // namespace {unit.name}")
    w("")
    return "\n".join(o)


def function_root(unit, fn_root):
    """Root tag and root type of a document function."""
    if fn_root:
        return fn_root[0], unit.by_name[fn_root[1]]
    return unit.root_tag, unit.by_name[unit.root_type]


def function_params(kind):
    return {
        "file": "const QString& fileName",
        "memory": "const QByteArray& data",
        "stream": "QIODevice& stream",
        "bind": "const std::shared_ptr<vorelin::TXMLDocument>& document",
        "new": "",
    }[kind]


def getter_type(unit, m):
    if m.simple:
        return m.cpp_type()
    if m.kind == "child":
        return f"std::shared_ptr<{item_type(unit, m).intf}>"
    return f"std::shared_ptr<IXML{m.list_class}>"


def source_prologue(unit, w):
    w(f"// Generated by genbindings.py from the schema table of unit {unit.name}. Do not edit.")
    w(f'#include "bindings/{unit.name}.h"')
    w("")
    w('#include "platform/xml/XMLValue.h"')
    w("")
    w(f"namespace {unit.name} {{")
    w("")
    w("using vorelin::bindings::TMemberKind;")
    w("using vorelin::bindings::TValueCode;")
    w("")


def gen_list_class(unit, lc, m, w):
    acc = unit.item_accessor
    cls = f"TXML{lc}"
    past_end = ("vorelin::TXMLNodeCollection::TInsertPastEnd::Append" if unit.insert_appends
                else "vorelin::TXMLNodeCollection::TInsertPastEnd::Refuse")
    if m.kind == "list":
        it = item_type(unit, m).intf
        w(f"{cls}::{cls}(vorelin::TXMLNode* host, QByteArray itemTag)")
        w(f"    : vorelin::TXMLNodeCollection(")
        w(f"          host, std::move(itemTag),")
        w(f"          [](const vorelin::IXMLNode* n) {{ return dynamic_cast<const {it}*>(n) != nullptr; }},")
        w(f"          {past_end}) {{}}")
        w(f"std::shared_ptr<{it}> {cls}::Add() {{ return ItemAs<{it}>(NewItem(-1)); }}")
        w(f"std::shared_ptr<{it}> {cls}::Insert(std::int32_t index) {{ return ItemAs<{it}>(NewItem(index)); }}")
        w(f"std::shared_ptr<{it}> {cls}::{acc}(std::int32_t index) {{ return ItemAs<{it}>(Item(index)); }}")
    else:
        code = m.read_code()
        pt = "std::int64_t" if m.wide else PARAM_TYPE[m.code]
        rt = "std::int64_t" if m.wide else CPP_TYPE[m.code]
        text = TEXT_OF[code]
        w(f"{cls}::{cls}(vorelin::TXMLNode* host, QByteArray itemTag)")
        w(f"    : vorelin::TXMLNodeCollection(host, std::move(itemTag), nullptr, {past_end}) {{}}")
        w(f"vorelin::IXMLNodePtr {cls}::Add({pt} value) {{ return NewValueItem(-1, {text}); }}")
        w(f"vorelin::IXMLNodePtr {cls}::Insert(std::int32_t index, {pt} value) {{")
        w(f"  return NewValueItem(index, {text});")
        w("}")
        w(f"{rt} {cls}::{acc}(std::int32_t index) {{ return {ITEM_READ[code]}(index); }}")
    w("")


def gen_element_class(unit, t, w):
    for m in t.members:
        gt = getter_type(unit, m)
        if m.simple:
            fn = (ATTR_READ if m.is_attr else CHILD_READ)[m.read_code()]
            w(f"{gt} {t.cls}::{m.name}() {{ return {fn}({cstr(m.tag)}); }}")
        elif m.kind == "child":
            w(f"{gt} {t.cls}::{m.name}() {{ return ChildAs<{item_type(unit, m).intf}>({cstr(m.tag)}); }}")
        else:
            w(f"{gt} {t.cls}::{m.name}() {{ return Handle<IXML{m.list_class}>(F{m.name}.get()); }}")
    for m in t.members:
        if not m.simple:
            continue
        text = TEXT_OF[m.read_code()]
        if m.is_attr:
            body = f"SetAttrText({cstr(m.tag)}, {text});"
        elif m.read_code() in ("I32", "I64"):
            body = f"SetChildInt64({cstr(m.tag)}, value);"
        else:
            body = f"SetChildText({cstr(m.tag)}, {text});"
        w(f"void {t.cls}::Set_{m.name}({m.param_type()} value) {{ {body} }}")
    regs = [m for m in t.members if m.kind in ("child", "list")]
    lists = [m for m in t.members if m.kind in ("list", "values")]
    if regs or lists:
        w(f"void {t.cls}::AfterConstruction() {{")
        for m in regs:
            w(f"  RegisterChild(QByteArrayLiteral({cstr(m.tag)}), "
              f"&vorelin::CreateXMLNode<{item_type(unit, m).cls}>);")
        for m in lists:
            w(f"  F{m.name} = std::make_unique<TXML{m.list_class}>(this, QByteArrayLiteral({cstr(m.tag)}));")
        w("  vorelin::TXMLNode::AfterConstruction();")
        w("}")
    w("")


def split_types(unit):
    """The unit's types in `parts` runs of about equal member counts, in table order."""
    total = sum(len(t.members) + 1 for t in unit.types)
    runs = [[] for _ in range(unit.parts)]
    done = 0
    for t in unit.types:
        index = min(unit.parts - 1, done * unit.parts // max(total, 1))
        runs[index].append(t)
        done += len(t.members) + 1
    return runs


def gen_sources(unit):
    """The unit's source files: [(file suffix, text)]. The first holds the document functions
    and the reflection table; the element classes, their lists and their member tables are
    spread over all parts so that they compile in parallel."""
    runs = split_types(unit)
    list_owner = {}
    for index, run in enumerate(runs):
        for t in run:
            for m in t.members:
                if m.kind in ("list", "values"):
                    list_owner.setdefault(m.list_class, index)
    files = []
    for index, run in enumerate(runs):
        o = []
        w = o.append
        source_prologue(unit, w)
        for lc, m in list_classes(unit):
            if list_owner[lc] == index:
                gen_list_class(unit, lc, m, w)
        for t in run:
            gen_element_class(unit, t, w)
        gen_member_tables(unit, run, w)
        if index == 0:
            gen_functions(unit, w)
            gen_reflection(unit, w)
        w(f"}}  // namespace {unit.name}")
        w("")
        files.append(("" if index == 0 else f"_{index + 1}", "\n".join(o)))
    return files


def gen_functions(unit, w):
    ns = cstr(unit.namespace)
    for name, kind, fn_root in unit.functions:
        tag, root = function_root(unit, fn_root)
        w(f"std::shared_ptr<{root.intf}> {name}({function_params(kind)}) {{")
        if kind == "file":
            w("  auto document = vorelin::TXMLDocument::LoadFromFile(fileName);")
        elif kind == "memory":
            w("  auto document = vorelin::TXMLDocument::LoadFromXML(data);")
        elif kind == "stream":
            w("  auto document = vorelin::TXMLDocument::LoadFromStream(stream);")
        elif kind == "new":
            w("  auto document = vorelin::TXMLDocument::Create();")
        w(f"  return vorelin::IntfCast<{root.intf}>(document->GetDocBinding(QStringLiteral({cstr(tag)}), "
          f"&vorelin::CreateXMLNode<{root.cls}>, QStringLiteral({ns})));")
        w("}")
        w("")


CODE_ENUM = {None: "TValueCode::None", "T": "TValueCode::T", "S": "TValueCode::S", "U32": "TValueCode::U32",
             "I32": "TValueCode::I32", "I64": "TValueCode::I64", "D": "TValueCode::D"}
KIND_ENUM = {"attribute": "TMemberKind::Attribute", "element": "TMemberKind::Element",
             "child": "TMemberKind::Child", "list": "TMemberKind::List", "values": "TMemberKind::ValueList"}


def gen_member_tables(unit, run, w):
    """Member tables of the types of one part; external so that the first part can list them."""
    for t in run:
        if not t.members:
            continue
        w(f"extern const vorelin::bindings::TMemberInfo kMembers_{t.name}[{len(t.members)}];")
        w(f"const vorelin::bindings::TMemberInfo kMembers_{t.name}[{len(t.members)}] = {{")
        for m in t.members:
            cast = f"dynamic_cast<{t.intf}&>(n)"
            read = write = child = lst = add = ins = itemv = item = "nullptr"
            type_name = '""'
            list_class = '""'
            if m.simple:
                vt = m.cpp_type()
                read = f"+[](vorelin::IXMLNode& n) {{ return vorelin::bindings::ValueText({cast}.{m.name}()); }}"
                write = (f"+[](vorelin::IXMLNode& n, const QString& v) {{ "
                         f"{cast}.Set_{m.name}(vorelin::bindings::ValueFromText<{vt}>(v)); }}")
            elif m.kind == "child":
                type_name = cstr(item_type(unit, m).cls)
                child = f"+[](vorelin::IXMLNode& n) -> vorelin::IXMLNodePtr {{ return {cast}.{m.name}(); }}"
            else:
                list_class = cstr("TXML" + m.list_class)
                lc = f"dynamic_cast<IXML{m.list_class}&>(l)"
                lst = (f"+[](vorelin::IXMLNode& n) -> std::shared_ptr<vorelin::IXMLNodeCollection> "
                       f"{{ return {cast}.{m.name}(); }}")
                acc = unit.item_accessor
                if m.kind == "list":
                    type_name = cstr(item_type(unit, m).cls)
                    add = (f"+[](vorelin::IXMLNodeCollection& l, const QString&) -> vorelin::IXMLNodePtr "
                           f"{{ return {lc}.Add(); }}")
                    ins = (f"+[](vorelin::IXMLNodeCollection& l, int i, const QString&) -> vorelin::IXMLNodePtr "
                           f"{{ return {lc}.Insert(i); }}")
                    item = (f"+[](vorelin::IXMLNodeCollection& l, int i) -> vorelin::IXMLNodePtr "
                            f"{{ return {lc}.{acc}(i); }}")
                else:
                    vt = "std::int64_t" if m.wide else CPP_TYPE[m.code]
                    add = (f"+[](vorelin::IXMLNodeCollection& l, const QString& v) "
                           f"{{ return {lc}.Add(vorelin::bindings::ValueFromText<{vt}>(v)); }}")
                    ins = (f"+[](vorelin::IXMLNodeCollection& l, int i, const QString& v) "
                           f"{{ return {lc}.Insert(i, vorelin::bindings::ValueFromText<{vt}>(v)); }}")
                    itemv = (f"+[](vorelin::IXMLNodeCollection& l, int i) "
                             f"{{ return vorelin::bindings::ValueText({lc}.{acc}(i)); }}")
            w(f"    {{{cstr(m.name)}, {cstr(m.tag)}, {KIND_ENUM[m.kind]}, {CODE_ENUM[m.code]}, "
              f"{'true' if m.wide else 'false'}, {type_name}, {list_class},")
            w(f"     {read},")
            w(f"     {write},")
            w(f"     {child},")
            w(f"     {lst},")
            w(f"     {add},")
            w(f"     {ins},")
            w(f"     {itemv},")
            w(f"     {item}}},")
        w("};")
        w("")


def gen_reflection(unit, w):
    for t in unit.types:
        if t.members:
            w(f"extern const vorelin::bindings::TMemberInfo kMembers_{t.name}[{len(t.members)}];")
    w("")
    w("namespace {")
    w("")
    w("const vorelin::bindings::TClassInfo kClasses[] = {")
    for t in unit.types:
        members = f"kMembers_{t.name}" if t.members else "nullptr"
        w(f"    {{{cstr(t.cls)}, {cstr(t.intf)}, {t.intf}::IID, {members}, {len(t.members)},")
        w(f"     +[](const vorelin::IXMLNode* n) {{ return dynamic_cast<const {t.intf}*>(n) != nullptr; }}}},")
    w("};")
    w("")
    w("}  // namespace")
    w("")
    root = unit.by_name[unit.root_type]
    w("const vorelin::bindings::TUnitInfo& Reflection() {")
    w(f"  static const vorelin::bindings::TUnitInfo info{{{cstr(unit.name)}, {cstr(unit.namespace)}, "
      f"{cstr(unit.root_tag)}, {cstr(root.cls)},")
    w(f"                                               &vorelin::CreateXMLNode<{root.cls}>, kClasses, "
      f"{len(unit.types)}, {'true' if unit.insert_appends else 'false'}}};")
    w("  return info;")
    w("}")
    w("")


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        unit = parse(argv[1])
    except SchemaError as e:
        print(f"{argv[1]}: {e}", file=sys.stderr)
        return 1
    expected = os.path.splitext(os.path.basename(argv[1]))[0]
    if unit.name != expected:
        print(f"{argv[1]}: the unit must be named like its file ({expected})", file=sys.stderr)
        return 1
    outdir = os.path.join(argv[2], "bindings")
    os.makedirs(outdir, exist_ok=True)
    write_if_changed(os.path.join(outdir, unit.name + ".h"), gen_header(unit))
    for suffix, text in gen_sources(unit):
        write_if_changed(os.path.join(outdir, unit.name + suffix + ".cpp"), text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
