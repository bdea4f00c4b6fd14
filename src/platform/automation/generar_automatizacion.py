#!/usr/bin/python3
"""Turns an automation library's introspection XML into C++.

    generar_automatizacion.py <xml> <prefix> <library> <header-out> <source-out> <header-include>

<prefix> is the namespace of the library's interfaces and annotations
("cl.tarquelle.VorelinSrv"); <library> names the function that hands out the table
(Biblioteca<library>). The header holds one abstract class per interface, in the vorelin
namespace, deriving from its base interface or from IObjetoAutomatizacion; the source holds the
table of every interface and member, the file itself byte for byte, and the two functions that
test and call an interface on an object.

Annotations read (each under <prefix>.): IID, Base, DispId, Adicion, Tipo, Acceso.
Interfaces of org.freedesktop.DBus are skipped.
"""

import re
import sys
import xml.etree.ElementTree as ET

TIPOS_CPP = {"i": "int32_t", "x": "int64_t", "d": "double", "b": "bool", "s": "QString"}


class Argumento:
    def __init__(self, nombre, firma, tipo):
        self.nombre = nombre
        self.firma = firma
        self.tipo = tipo  # the library's type name, or None

    def interfaz(self, prefijo):
        if self.firma == "o" and self.tipo and self.tipo.startswith(prefijo + "."):
            return self.tipo[len(prefijo) + 1:]
        return None


def anotaciones(elemento, prefijo):
    r = {}
    for a in elemento.findall("annotation"):
        n = a.get("name", "")
        if n.startswith(prefijo + "."):
            r[n[len(prefijo) + 1:]] = a.get("value", "")
    return r


def fallar(mensaje):
    sys.stderr.write("generar_automatizacion: " + mensaje + "\n")
    sys.exit(1)


def leer(ruta, prefijo):
    with open(ruta, "rb") as f:
        crudo = f.read()
    texto = crudo.decode("utf-8")
    raiz = ET.fromstring(crudo)
    interfaces = []
    for e in raiz.findall("interface"):
        nombre = e.get("name")
        if nombre.startswith("org.freedesktop.DBus."):
            continue
        if not nombre.startswith(prefijo + "."):
            fallar("interface %s outside %s" % (nombre, prefijo))
        an = anotaciones(e, prefijo)
        miembros = []
        for m in e:
            if m.tag not in ("method", "property"):
                continue
            am = anotaciones(m, prefijo)
            dispid = int(am.get("DispId", "0"))
            if m.tag == "property":
                acceso = m.get("access")
                if acceso not in ("read", "readwrite"):
                    fallar("property %s.%s: access %s" % (nombre, m.get("name"), acceso))
                valor = Argumento("Value", m.get("type"), am.get("Tipo"))
                miembros.append({"nombre": m.get("name"), "clase": "Propiedad",
                                 "escribible": acceso == "readwrite", "dispid": dispid,
                                 "entradas": [], "salidas": [valor]})
            else:
                entradas, salidas = [], []
                for a in m.findall("arg"):
                    aa = anotaciones(a, prefijo)
                    arg = Argumento(a.get("name"), a.get("type"), aa.get("Tipo"))
                    (salidas if a.get("direction") == "out" else entradas).append(arg)
                miembros.append({"nombre": m.get("name"), "clase": "Metodo", "escribible": False,
                                 "dispid": dispid, "entradas": entradas, "salidas": salidas})
            for arg in miembros[-1]["entradas"] + miembros[-1]["salidas"]:
                if arg.firma not in "ixdbso" or len(arg.firma) != 1:
                    fallar("%s.%s: type %s" % (nombre, m.get("name"), arg.firma))
        patron = re.compile(r'  <interface name="%s">.*?</interface>\n' % re.escape(nombre), re.S)
        trozo = patron.search(texto)
        if not trozo:
            fallar("interface %s not found in the text" % nombre)
        interfaces.append({"nombre": nombre, "corto": nombre[len(prefijo) + 1:],
                           "base": an.get("Base"), "miembros": miembros, "xml": trozo.group(0)})
    indices = {i["nombre"]: n for n, i in enumerate(interfaces)}
    for i in interfaces:
        if i["base"] is not None and i["base"] not in indices:
            fallar("base %s of %s unknown" % (i["base"], i["nombre"]))
        i["indice_base"] = indices[i["base"]] if i["base"] else -1
        for m in i["miembros"]:
            for a in m["entradas"] + m["salidas"]:
                corto = a.interfaz(prefijo)
                if a.firma == "o" and a.tipo and (prefijo + "." + (corto or "")) not in indices:
                    fallar("%s.%s: interface %s unknown" % (i["nombre"], m["nombre"], a.tipo))
    return texto, interfaces, indices


def tipo_cpp(a, prefijo):
    if a.firma == "o":
        corto = a.interfaz(prefijo)
        return "std::shared_ptr<%s>" % corto if corto else "TObjetoAutomatizacionPtr"
    if a.firma == "x" and a.tipo == "CURRENCY":
        return "Currency"
    if a.firma == "d" and a.tipo == "DATE":
        return "TFechaOLE"
    return TIPOS_CPP[a.firma]


def parametro(a, prefijo):
    t = tipo_cpp(a, prefijo)
    return ("const QString& " if t == "QString" else t + " ") + a.nombre


def desde_valor(a, prefijo, expr):
    t = tipo_cpp(a, prefijo)
    if a.firma == "o":
        crudo = "std::get<TObjetoAutomatizacionPtr>(%s)" % expr
        corto = a.interfaz(prefijo)
        return "std::dynamic_pointer_cast<%s>(%s)" % (corto, crudo) if corto else crudo
    if t == "Currency":
        return "Currency::fromScaled(std::get<int64_t>(%s))" % expr
    if t == "TFechaOLE":
        return "TFechaOLE{std::get<double>(%s)}" % expr
    return "std::get<%s>(%s)" % (t, expr)


def a_valor(a, prefijo, expr):
    t = tipo_cpp(a, prefijo)
    if a.firma == "o":
        return "TValorAutomatizacion(std::in_place_type<TObjetoAutomatizacionPtr>, %s)" % expr
    if t == "Currency":
        return "TValorAutomatizacion(std::in_place_type<int64_t>, (%s).scaled())" % expr
    if t == "TFechaOLE":
        return "TValorAutomatizacion(std::in_place_type<double>, (%s).Valor)" % expr
    return "TValorAutomatizacion(std::in_place_type<%s>, %s)" % (TIPOS_CPP[a.firma], expr)


def orden_definicion(interfaces):
    hechas, orden = set(), []

    def poner(n):
        if n in hechas:
            return
        b = interfaces[n]["indice_base"]
        if b >= 0:
            poner(b)
        hechas.add(n)
        orden.append(n)

    for n in range(len(interfaces)):
        poner(n)
    return orden


def cabecera(interfaces, prefijo, biblioteca):
    o = []
    o.append("// Generated by generar_automatizacion.py from the %s introspection file; do not edit.\n" % biblioteca)
    o.append("#pragma once\n\n")
    o.append('#include "base/Currency.h"\n#include "platform/automation/Automatizacion.h"\n\n')
    o.append("#include <QString>\n\n#include <cstdint>\n#include <memory>\n\n")
    o.append("namespace vorelin {\n\n")
    for i in interfaces:
        o.append("class %s;\n" % i["corto"])
    o.append("\n")
    for n, i in enumerate(interfaces):
        o.append("inline constexpr int kInterfaz%s = %d;\n" % (i["corto"], n))
    o.append("\n")
    for n in orden_definicion(interfaces):
        i = interfaces[n]
        base = interfaces[i["indice_base"]]["corto"] if i["indice_base"] >= 0 else "IObjetoAutomatizacion"
        o.append("// %s\n" % i["nombre"])
        o.append("class %s : public virtual %s {\n public:\n" % (i["corto"], base))
        o.append("  ~%s() override = default;\n" % i["corto"])
        for m in i["miembros"]:
            if m["clase"] == "Propiedad":
                v = m["salidas"][0]
                o.append("  virtual %s Get%s() = 0;\n" % (tipo_cpp(v, prefijo), m["nombre"]))
                if m["escribible"]:
                    o.append("  virtual void Set%s(%s) = 0;\n" % (m["nombre"], parametro(v, prefijo)))
            else:
                params = [parametro(a, prefijo) for a in m["entradas"]]
                if len(m["salidas"]) == 1:
                    ret = tipo_cpp(m["salidas"][0], prefijo)
                else:
                    ret = "void"
                    params += ["%s& %s" % (tipo_cpp(a, prefijo), a.nombre) for a in m["salidas"]]
                o.append("  virtual %s %s(%s) = 0;\n" % (ret, m["nombre"], ", ".join(params)))
        o.append("};\n\n")
    o.append("// The table of the library, for the dispatcher.\n")
    o.append("const TBibliotecaAutomatizacion& Biblioteca%s();\n\n" % biblioteca)
    o.append("}  // namespace vorelin\n")
    return "".join(o)


def literal(texto):
    delim = "VORELIN_XML"
    if (")" + delim + '"') in texto:
        fallar("the text holds the literal's delimiter")
    return 'R"%s(%s)%s"' % (delim, texto, delim)


def fuente(texto, interfaces, indices, prefijo, biblioteca, include):
    o = []
    o.append("// Generated by generar_automatizacion.py from the %s introspection file; do not edit.\n" % biblioteca)
    o.append('#include "%s"\n\n#include <stdexcept>\n\nnamespace vorelin {\n\nnamespace {\n\n' % include)
    o.append("const char kIntrospeccion[] = %s;\n\n" % literal(texto))
    for n, i in enumerate(interfaces):
        o.append("const char kXml%d[] = %s;\n" % (n, literal(i["xml"])))
        for k, m in enumerate(i["miembros"]):
            for lado in ("entradas", "salidas"):
                args = m[lado]
                if not args:
                    continue
                filas = []
                for a in args:
                    corto = a.interfaz(prefijo)
                    idx = indices[prefijo + "." + corto] if corto else -1
                    filas.append('{"%s", \'%s\', %s, %s, %d}' % (
                        a.nombre, a.firma, '"%s"' % a.tipo if a.tipo else "nullptr",
                        "true" if a.tipo == "DATE" else "false", idx))
                o.append("const TArgumentoAutomatizacion kArg%d_%d_%s[] = {%s};\n" % (n, k, lado, ", ".join(filas)))
        filas = []
        for k, m in enumerate(i["miembros"]):
            ent = "kArg%d_%d_entradas" % (n, k) if m["entradas"] else "{}"
            sal = "kArg%d_%d_salidas" % (n, k) if m["salidas"] else "{}"
            firma = "".join(a.firma for a in m["entradas"])
            filas.append('    {"%s", TClaseMiembro::%s, %s, %d, %s, %s, "%s"}' % (
                m["nombre"], m["clase"], "true" if m["escribible"] else "false", m["dispid"], ent, sal, firma))
        if filas:
            o.append("const TMiembroAutomatizacion kMiembros%d[] = {\n%s,\n};\n\n" % (n, ",\n".join(filas)))
        else:
            o.append("\n")
    o.append("const TInterfazAutomatizacion kInterfaces[] = {\n")
    for n, i in enumerate(interfaces):
        miembros = "kMiembros%d" % n if i["miembros"] else "{}"
        o.append('    {"%s", "%s", %d, %s, kXml%d},\n' % (i["nombre"], i["corto"], i["indice_base"], miembros, n))
    o.append("};\n\n")

    o.append("bool Implementa(const IObjetoAutomatizacion& Objeto, int Interfaz) {\n  switch (Interfaz) {\n")
    for n, i in enumerate(interfaces):
        o.append("    case %d:\n      return dynamic_cast<const %s*>(&Objeto) != nullptr;\n" % (n, i["corto"]))
    o.append("    default:\n      return false;\n  }\n}\n\n")

    o.append("void Invocar(IObjetoAutomatizacion& Objeto, int Interfaz, int Miembro, TOperacionAutomatizacion Operacion,\n"
             "             std::span<const TValorAutomatizacion> E, std::vector<TValorAutomatizacion>& S) {\n")
    o.append("  switch (Interfaz) {\n")
    for n, i in enumerate(interfaces):
        if not i["miembros"]:
            continue
        o.append("    case %d: {\n      auto& o = dynamic_cast<%s&>(Objeto);\n      switch (Miembro) {\n" % (n, i["corto"]))
        for k, m in enumerate(i["miembros"]):
            o.append("        case %d:\n" % k)
            if m["clase"] == "Propiedad":
                v = m["salidas"][0]
                if m["escribible"]:
                    o.append("          if (Operacion == TOperacionAutomatizacion::Escribir) {\n")
                    o.append("            o.Set%s(%s);\n            return;\n          }\n" % (m["nombre"], desde_valor(v, prefijo, "E[0]")))
                o.append("          S.push_back(%s);\n          return;\n" % a_valor(v, prefijo, "o.Get%s()" % m["nombre"]))
            else:
                args = [desde_valor(a, prefijo, "E[%d]" % j) for j, a in enumerate(m["entradas"])]
                sal = m["salidas"]
                if len(sal) == 1:
                    o.append("          S.push_back(%s);\n          return;\n" % a_valor(
                        sal[0], prefijo, "o.%s(%s)" % (m["nombre"], ", ".join(args))))
                elif not sal:
                    o.append("          o.%s(%s);\n          return;\n" % (m["nombre"], ", ".join(args)))
                else:
                    o.append("        {\n")
                    for j, a in enumerate(sal):
                        o.append("          %s s%d{};\n" % (tipo_cpp(a, prefijo), j))
                    args += ["s%d" % j for j in range(len(sal))]
                    o.append("          o.%s(%s);\n" % (m["nombre"], ", ".join(args)))
                    for j, a in enumerate(sal):
                        o.append("          S.push_back(%s);\n" % a_valor(a, prefijo, "s%d" % j))
                    o.append("          return;\n        }\n")
        o.append("        default:\n          break;\n      }\n      break;\n    }\n")
    o.append("    default:\n      break;\n  }\n")
    o.append('  throw std::logic_error("automation member outside the table");\n}\n\n')
    o.append("}  // namespace\n\n")
    o.append("const TBibliotecaAutomatizacion& Biblioteca%s() {\n" % biblioteca)
    o.append('  static const TBibliotecaAutomatizacion b{"%s", kInterfaces, kIntrospeccion, &Implementa, &Invocar};\n' % prefijo)
    o.append("  return b;\n}\n\n}  // namespace vorelin\n")
    return "".join(o)


def escribir_si_cambia(ruta, contenido):
    try:
        with open(ruta, "r", encoding="utf-8") as f:
            if f.read() == contenido:
                return
    except OSError:
        pass
    with open(ruta, "w", encoding="utf-8") as f:
        f.write(contenido)


def main():
    if len(sys.argv) != 7:
        fallar("usage: generar_automatizacion.py <xml> <prefix> <library> <header> <source> <include>")
    ruta, prefijo, biblioteca, h, cpp, include = sys.argv[1:]
    texto, interfaces, indices = leer(ruta, prefijo)
    escribir_si_cambia(h, cabecera(interfaces, prefijo, biblioteca))
    escribir_si_cambia(cpp, fuente(texto, interfaces, indices, prefijo, biblioteca, include))


if __name__ == "__main__":
    main()
