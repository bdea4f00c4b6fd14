#!/usr/bin/python3
"""Automation clients of the tests (python3-dbus), one scenario per run:

    clientes_automatizacion.py <scenario>

Run under a private session bus (dbus-run-session) on which vorelin is registered for
activation, with the environment the test harness sets (VORELIN_CONTRATO, the base folder's
configurations and the users below). Prints every failed check and exits 1 when there is one.
Each scenario that starts the server ends it with FinalizarSesion and waits for the process.
"""

import datetime
import json
import math
import os
import select
import subprocess
import sys
import xml.etree.ElementTree as ET

import dbus

SERVICIO = "cl.tarquelle.VorelinSrv"
RUTA = "/cl/tarquelle/VorelinSrv"
P = "cl.tarquelle.VorelinSrv."
ANOT = "cl.tarquelle.VorelinSrv."
PROPS = "org.freedesktop.DBus.Properties"
E = "org.freedesktop.DBus.Error."

ANA = ("ana", "secreto-ana-123")
BRUNO = ("bruno", "clave-bruno-456")
NUNOA = ("Ñuñoa", "contraseña-ñuñoa")
NO_DISPONIBLE = "Operación no disponible en esta versión"
SIN_SESION = "No se ha iniciado sesión"
NO_EMITE = "Usuario actual (%s) no puede emitir documentos electrónicos"
TIPOS_NOTA = ("Factura, Factura electrónica, Nota de crédito electrónica, Nota de débito electrónica, "
              "Factura No Afecta o Exenta Electrónica, Factura de venta bienes y servicios no afectos o exentos "
              "de IVA, Boleta, Vale Comprobante Pago Electrónico, Boleta Electrónica")

fallos = []


def verificar(condicion, texto):
    if not condicion:
        fallos.append(texto)


def igual(obtenido, esperado, texto):
    if obtenido != esperado:
        fallos.append("%s: %r, se esperaba %r" % (texto, obtenido, esperado))


def conexion():
    return dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])


def bus_de(c):
    return c.bus if isinstance(c, Cliente) else c


def nombre_tiene_dueno(bus, nombre):
    return bool(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", "s", (nombre,)))


class Cliente:
    """One connection of its own (its own unique name, its own objects)."""

    def __init__(self):
        self.bus = conexion()
        self.nombre = self.bus.get_unique_name()
        self.srv = dbus.Interface(self.bus.get_object(SERVICIO, RUTA), P + "IVorelinCOMObj")

    def llamar(self, ruta, interfaz, metodo, firma="", args=(), timeout=60):
        return self.bus.call_blocking(SERVICIO, ruta, (P + interfaz) if interfaz else None, metodo, firma, args,
                                      timeout=timeout)

    def get(self, ruta, interfaz, propiedad):
        return self.bus.call_blocking(SERVICIO, ruta, PROPS, "Get", "ss", (P + interfaz, propiedad))

    def set(self, ruta, interfaz, propiedad, valor):
        self.bus.call_blocking(SERVICIO, ruta, PROPS, "Set", "ssv", (P + interfaz, propiedad, valor))

    def sesion(self, usuario, clave, configuracion):
        return self.srv.IniciarSesionEx(usuario, clave, configuracion)  # (Msg, RetVal)

    def cerrar(self):
        self.bus.close()


def error_de(funcion):
    """(D-Bus error name, message) of a call that must fail; None when it succeeds."""
    try:
        funcion()
    except dbus.DBusException as e:
        return e.get_dbus_name(), e.get_dbus_message()
    return None


def esperar_error(funcion, nombre, texto, caso):
    r = error_de(funcion)
    if r is None:
        fallos.append("%s: the call succeeded" % caso)
        return
    igual(r[0], nombre, caso + " (error)")
    verificar(texto in r[1], "%s: message %r lacks %r" % (caso, r[1], texto))


def numero(ruta):
    return int(str(ruta).rsplit("/", 1)[1])


def ole_ahora():
    d = datetime.datetime.now() - datetime.datetime(1899, 12, 30)
    return d.days + (d.seconds + d.microseconds / 1e6) / 86400.0


def pid_servidor(bus):
    return int(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", "s", (SERVICIO,)))


def finalizar(cliente):
    """FinalizarSesion answers, then the server process ends."""
    pid = pid_servidor(cliente.bus)
    fd = os.pidfd_open(pid)
    cliente.srv.FinalizarSesion()
    listo, _, _ = select.select([fd], [], [], 60)
    os.close(fd)
    verificar(listo, "the server (pid %d) did not end after FinalizarSesion" % pid)
    print("server %d ended" % pid)


def esperar_salida(testigo, nombre):
    """Until the bus has seen the connection leave: a later call reaches the server after its
    departure."""
    for _ in range(20000):
        if not nombre_tiene_dueno(bus_de(testigo), nombre):
            return
    fallos.append("the connection %s did not leave" % nombre)


# --- Scenarios -------------------------------------------------------------------------------


def arranque():
    testigo = conexion()
    verificar(not nombre_tiene_dueno(testigo, SERVICIO), "the server runs before the first call")
    c = Cliente()  # the first call starts it
    verificar(nombre_tiene_dueno(testigo, SERVICIO), "the first call did not start the server")

    salida = subprocess.run(["gdbus", "introspect", "--session", "--dest", SERVICIO, "--object-path", RUTA, "--xml"],
                            capture_output=True, check=False)
    with open(os.environ["VORELIN_CONTRATO"], "rb") as f:
        contrato = f.read()
    igual(salida.returncode, 0, "gdbus introspect")
    verificar(salida.stdout == contrato, "the introspection of the main path is not the contract file byte for byte")

    raiz = ET.fromstring(salida.stdout)
    interfaces = {i.get("name")[len(P):]: i for i in raiz.findall("interface") if i.get("name").startswith(P)}
    igual(len(interfaces), 21, "interfaces of the library")

    def miembros(interfaz):
        return [m.get("name") for m in interfaces[interfaz] if m.tag in ("method", "property")]

    def dispid(interfaz, miembro):
        for m in interfaces[interfaz]:
            if m.get("name") == miembro:
                for a in m.findall("annotation"):
                    if a.get("name") == ANOT + "DispId":
                        return int(a.get("value"))
        return None

    principal = miembros("IVorelinCOMObj")
    igual(principal[13], "ObtenerDocumentos", "the fourteenth member of IVorelinCOMObj")
    igual(principal[12:15], ["NuevaFacturaCompraElectronica", "ObtenerDocumentos", "ExportarXML"], "its neighbours")
    igual(dispid("IVorelinCOMObj", "ObtenerDocumentos"), 1610612749, "dispatch id of ObtenerDocumentos")
    igual(dispid("IVorelinCOMObj", "ReenviarDTE"), 222, "dispatch id of ReenviarDTE")
    # The orders early-bound clients rely on.
    igual(miembros("IVorelinEmpresa")[:2], ["Rut", "RazonSocial"], "IVorelinEmpresa order")
    linea = miembros("IVorelinLineaDetalle")
    igual(linea.index("Cantidad"), linea.index("PorcentajeDescuento") + 1, "Cantidad after PorcentajeDescuento")
    igual(miembros("IVorelinEstadoDTE")[0], "ErrCode", "IVorelinEstadoDTE order")
    igual(miembros("IVorelinNotaCreditoElectronica")[2], "MotivoNota", "MotivoNota third")
    for coleccion in ("IVorelinDetalle", "IVorelinImpuestos", "IVorelinDocumentosReferencia",
                      "IVorelinListaDocumentos", "IVorelinCodigosDetalle"):
        igual(miembros(coleccion), ["Count", "Item"], coleccion + " has no default member and no enumerator")
    finalizar(c)


def sesiones():
    base = os.environ["VORELIN_BASE"]
    fuera = os.environ["VORELIN_FUERA"]
    empaquetado = "".join(chr(a | (b << 8)) for a, b in zip(*[iter(NUNOA[0].encode("utf-8") + b"\0")] * 2))
    filas = [
        # user, password, configuration, opens, message (exact, or the start when it ends with "...")
        (ANA[0], "mala", "empresa1", False, "Información de usuario incorrecta"),
        (ANA[0], ANA[1], "no-existe", False, 'Error inicializando Vorelin: "La configuración "no-existe" no existe"'),
        (ANA[0], ANA[1], "../fuera", False, "Error inicializando Vorelin: \"La configuración \"../fuera\" no es una "
                                            "carpeta de " + base + "\""),
        (ANA[0], ANA[1], "enlace-fuera", False, "Error inicializando Vorelin: ..."),
        (ANA[0], ANA[1], fuera, False, "Error inicializando Vorelin: ..."),
        (ANA[0], ANA[1], "", False, "Error inicializando Vorelin: \"Selección de configuración cancelada por el "
                                    "usuario\""),
        (NUNOA[0], NUNOA[1], "empresa1", True, ""),
        (empaquetado, NUNOA[1], "empresa1", True, ""),  # UTF-8 packed into UTF-16 units
        (ANA[0], ANA[1], base + "/empresa1/", True, ""),
        (ANA[0], ANA[1], "alias", True, ""),  # a link inside the base folder
        (ANA[0], ANA[1], "empresa1", True, ""),
    ]
    testigo = conexion()
    for usuario, clave, carpeta, abre, texto in filas:
        caso = "login %r in %r" % (usuario, carpeta)
        c = Cliente()
        msg, ok = c.sesion(usuario, clave, carpeta)
        igual(bool(ok), abre, caso)
        if texto.endswith("..."):
            verificar(msg.startswith(texto[:-3]), "%s: %r" % (caso, msg))
        else:
            igual(msg, texto, caso + " message")
        # Whether it acts as somebody now.
        m, salida = c.srv.ExportarPDF(33, dbus.Int64(5), "/tmp/x.pdf", False)
        igual((m, int(salida)), (NO_DISPONIBLE if abre else SIN_SESION, 1), caso + ": ExportarPDF afterwards")
        if not abre:
            igual(bool(c.srv.IniciarSesion(usuario, clave, carpeta)), False, caso + " with IniciarSesion")
        c.cerrar()
        esperar_salida(testigo, c.nombre)

    # What a session-holder gets from the operations this version does not offer.
    c = Cliente()
    igual(bool(c.sesion(*ANA, "empresa1")[1]), True, "login of ana")
    factura = c.srv.NuevaFacturaElectronica()
    igual(c.srv.EmitirDTE(factura), NO_EMITE % "ana", "EmitirDTE in a configuration that does not issue")
    for metodo, args in (("ExportarPDF32", (33, 5, "/tmp/x.pdf", True)), ("ExportarXML", (33, dbus.Int64(5), "/tmp/x")),
                         ("ExportarXML32", (33, 5, "/tmp/x"))):
        igual(tuple(getattr(c.srv, metodo)(*args)), (NO_DISPONIBLE, 1), metodo)
    for metodo, args in (("ObtenerDTE", (dbus.Int64(5), 0, 33)), ("ObtenerDTE32", (5, 0, 33)),
                         ("VerificarDTE", (33, dbus.Int64(5))), ("VerificarDTE32", (33, 5)), ("ObtenerEmisor", (1,))):
        igual(tuple(getattr(c.srv, metodo)(*args)), (NO_DISPONIBLE, dbus.ObjectPath("/")), metodo)
    for metodo, args in (("ReenviarDTE", (33, 5)), ("ReenviarDTE64", (33, dbus.Int64(5)))):
        igual(tuple(getattr(c.srv, metodo)(*args)), (NO_DISPONIBLE, False), metodo)
    esperar_error(lambda: c.srv.ObtenerDocumentos(45000.0, 45100.0), P[:-1] + ".Error.NoDisponible", NO_DISPONIBLE,
                  "ObtenerDocumentos")
    esperar_error(lambda: c.srv.ProcesarCasilla(), P[:-1] + ".Error.NoDisponible", NO_DISPONIBLE, "ProcesarCasilla")
    finalizar(c)


def objetos():
    c = Cliente()
    s = c.srv
    antes = ole_ahora()
    f = s.NuevaFacturaElectronica()
    despues = ole_ahora()
    # A new document.
    for propiedad, esperado in (("Folio", -1), ("Folio32", -1), ("NumeroEnvio", -1), ("NumeroEnvio64", -1),
                                ("FechaVencimiento", 0.0), ("MontosBrutos", False), ("Comentarios", "")):
        igual(c.get(f, "IVorelinDTE", propiedad), esperado, "new document " + propiedad)
    fecha = c.get(f, "IVorelinDTE", "Fecha")
    verificar(antes - 1e-6 <= fecha <= despues + 1e-6, "Fecha %r is not the moment of creation" % fecha)
    detalle = c.get(f, "IVorelinDTE", "Detalle")
    igual(c.get(detalle, "IVorelinDetalle", "Count"), 0, "lines of a new document")
    igual(c.get(detalle, "IVorelinDetalle", "Count"), 0, "lines of a new document")
    igual(c.get(f, "IVorelinDTE", "Detalle"), detalle, "Detalle is the same object on every read")
    igual(c.get(c.get(f, "IVorelinDTE", "DocumentosReferencia"), "IVorelinDocumentosReferencia", "Count"), 0,
          "references of a new document")
    receptor = c.get(f, "IVorelinDTE", "Receptor")
    todo = c.bus.call_blocking(SERVICIO, receptor, PROPS, "GetAll", "s", (P + "IVorelinEmpresa",))
    igual(dict(todo), {"Rut": 0, "RazonSocial": "", "Giro": "", "Direccion": "", "Comuna": "", "Ciudad": "",
                       "Telefono": "", "EmailIntercambio": ""}, "receiver of a new document")

    # The receiver is shared: a change through it is the document's.
    c.set(receptor, "IVorelinEmpresa", "Rut", dbus.Int32(12345678))
    c.set(receptor, "IVorelinEmpresa", "RazonSocial", "Ñandú \"Sur\" <Ltda>")
    otra_vez = c.get(f, "IVorelinDTE", "Receptor")
    igual(c.get(otra_vez, "IVorelinEmpresa", "Rut"), 12345678, "Rut keeps the number, no check digit")
    igual(c.get(otra_vez, "IVorelinEmpresa", "RazonSocial"), "Ñandú \"Sur\" <Ltda>", "RazonSocial")
    c.set(f, "IVorelinDTE", "Receptor", dbus.ObjectPath("/"))
    igual(c.get(f, "IVorelinDTE", "Receptor"), dbus.ObjectPath("/"), "Receptor put with /")
    esperar_error(lambda: c.set(f, "IVorelinDTE", "Emisor", detalle), E + "InvalidArgs",
                  "El valor de Emisor debe ser un objeto IVorelinEmpresa", "a collection as issuer")

    # Folios: the 32-bit view sign-extends into the 64-bit one.
    c.set(f, "IVorelinDTE", "Folio32", dbus.Int32(-5))
    igual((c.get(f, "IVorelinDTE", "Folio"), c.get(f, "IVorelinDTE", "Folio32")), (-5, -5), "Folio32 put with -5")

    # Lines, taxes and item codes.
    linea = c.llamar(f, "IVorelinDTE", "NuevaLineaDetalle")
    todo = dict(c.bus.call_blocking(SERVICIO, linea, PROPS, "GetAll", "s", (P + "IVorelinLineaDetalle",)))
    for propiedad, esperado in (("Cantidad", 0.0), ("Precio", 0), ("Monto", 0), ("Exento", False), ("NombreItem", ""),
                                ("PorcentajeDescuento", 0.0)):
        igual(todo[propiedad], esperado, "new line " + propiedad)
    impuestos = c.get(linea, "IVorelinLineaDetalle", "Impuestos")
    igual(c.get(impuestos, "IVorelinImpuestos", "Count"), 0, "taxes of a new line")
    igual(c.get(c.get(linea, "IVorelinLineaDetalle", "Codigos"), "IVorelinCodigosDetalle", "Count"), 0,
          "codes of a new line")
    c.set(linea, "IVorelinLineaDetalle", "Precio", dbus.Int64(12345678))
    igual(c.get(linea, "IVorelinLineaDetalle", "Precio"), 12345678, "Precio 1234.5678 exact")
    c.set(linea, "IVorelinLineaDetalle", "Cantidad", dbus.Double(1.23456))
    igual(c.get(linea, "IVorelinLineaDetalle", "Cantidad"), 1.23456, "Cantidad kept as given")
    c.set(linea, "IVorelinLineaDetalle", "Exento", dbus.Boolean(True))
    igual(c.get(linea, "IVorelinLineaDetalle", "Exento"), True, "Exento")
    primero = c.llamar(linea, "IVorelinLineaDetalle", "NuevoImpuesto")
    segundo = c.llamar(linea, "IVorelinLineaDetalle", "NuevoImpuesto")
    c.set(segundo, "IVorelinImpuesto", "Codigo", dbus.Int32(27))
    c.set(segundo, "IVorelinImpuesto", "Tasa", dbus.Double(10.5))
    igual(c.get(impuestos, "IVorelinImpuestos", "Count"), 2, "after NuevoImpuesto twice")
    item = c.llamar(impuestos, "IVorelinImpuestos", "Item", "i", (1,))
    igual(item, segundo, "Item(1) is the second tax")
    igual((c.get(item, "IVorelinImpuesto", "Codigo"), c.get(item, "IVorelinImpuesto", "Tasa")), (27, 10.5),
          "the second tax's values")
    verificar(primero != segundo, "two taxes, one path")
    # The collection survives the client's release of it.
    c.srv.Liberar(impuestos)
    esperar_error(lambda: c.get(impuestos, "IVorelinImpuestos", "Count"), E + "UnknownObject", "No existe el objeto",
                  "a released collection's path")
    c.llamar(linea, "IVorelinLineaDetalle", "NuevoImpuesto")
    de_nuevo = c.get(linea, "IVorelinLineaDetalle", "Impuestos")
    igual(c.get(de_nuevo, "IVorelinImpuestos", "Count"), 3, "taxes after releasing the collection")
    verificar(numero(de_nuevo) > numero(impuestos), "a released path number came back")
    for indice in (-1, 3):
        esperar_error(lambda: c.llamar(de_nuevo, "IVorelinImpuestos", "Item", "i", (indice,)), P + "Error.Fallo",
                      "List index out of bounds (%d)" % indice, "Item(%d)" % indice)
    igual(c.get(detalle, "IVorelinDetalle", "Count"), 1, "lines after NuevaLineaDetalle")
    igual(c.llamar(detalle, "IVorelinDetalle", "Item", "i", (0,)), linea, "Item(0) is the line")

    # Notes: the referenced kind and the reason are checked, nothing else.
    for crear in ("NuevaNotaCreditoElectronica", "NuevaNotaDebitoElectronica"):
        nota = getattr(s, crear)()
        como = "IVorelinNotaCreditoElectronica"
        c.set(nota, como, "TipoDocRef", dbus.Int32(33))
        igual(c.get(nota, como, "TipoDocRef"), 33, crear + ": TipoDocRef keeps the SII code")
        esperar_error(lambda: c.set(nota, como, "TipoDocRef", dbus.Int32(52)), P + "Error.Fallo",
                      'Tipo de documento "Guía de Despacho Electrónica" no soportado (Valores soportados: %s)'
                      % TIPOS_NOTA, crear + ": TipoDocRef 52")
        for codigo in (0, 99):
            esperar_error(lambda: c.set(nota, como, "TipoDocRef", dbus.Int32(codigo)), P + "Error.Fallo",
                          "Tipo de documento SII %d no tiene equivalencia interna" % codigo,
                          "%s: TipoDocRef %d" % (crear, codigo))
        igual(c.get(nota, como, "TipoDocRef"), 33, crear + ": the refused puts kept the value")
        for motivo in (0, 4):
            esperar_error(lambda: c.set(nota, como, "MotivoNota", dbus.Int32(motivo)), P + "Error.Fallo",
                          "Motivo fuera de rango - valores: 1 - Anulación, 2 - corrige texto, 3 - corrige montos",
                          "%s: MotivoNota %d" % (crear, motivo))
        c.set(nota, como, "MotivoNota", dbus.Int32(3))
        igual(c.get(nota, como, "MotivoNota"), 3, crear + ": MotivoNota 3")
        c.set(nota, como, "FolioRef32", dbus.Int32(-7))
        igual(c.get(nota, como, "FolioRef"), -7, crear + ": FolioRef32 sign-extends")
        # The note answers its own interface, the note's and the document's.
        xml = c.bus.call_blocking(SERVICIO, nota, "org.freedesktop.DBus.Introspectable", "Introspect", "", ())
        nombres = [i.get("name") for i in ET.fromstring(xml).findall("interface") if i.get("name").startswith(P)]
        esperado = [P + "IVorelinDTE", P + "IVorelinNotaCreditoElectronica"]
        if crear == "NuevaNotaDebitoElectronica":
            esperado.append(P + "IVorelinNotaDebitoElectronica")
            igual(c.get(nota, "IVorelinNotaDebitoElectronica", "MotivoNota"), 3, "debit note as its own interface")
            igual(c.get(nota, "IVorelinNotaDebitoElectronica", "Folio"), -1, "a base member through the kind")
        igual(nombres, esperado, crear + " interfaces")

    guia = s.NuevaGuiaDespachoElectronica()
    c.set(guia, "IVorelinGuiaDespachoElectronica", "TipoDespacho", dbus.Int32(7))
    igual(c.get(guia, "IVorelinGuiaDespachoElectronica", "TipoDespacho"), 7, "TipoDespacho is not checked")
    esperar_error(lambda: c.get(guia, "IVorelinNotaCreditoElectronica", "TipoDocRef"), E + "UnknownInterface",
                  "no tiene la interfaz", "a guide is no note")
    for crear in ("NuevaFacturaExentaElectronica", "NuevaFacturaCompraElectronica", "NuevaBoletaElectronica"):
        igual(c.get(getattr(s, crear)(), "IVorelinDTE", "Folio"), -1, crear)
    finalizar(c)


def entradas():
    c = Cliente()
    otro = Cliente()
    factura = c.srv.NuevaFacturaElectronica()
    c.set(factura, "IVorelinDTE", "Comentarios", "antes")
    ajena = otro.srv.NuevaFacturaElectronica()
    filas = [
        ("IniciarSesionEx with two texts", lambda: c.llamar(RUTA, "IVorelinCOMObj", "IniciarSesionEx", "ss", ("a", "b")),
         E + "InvalidArgs", "IniciarSesionEx espera 3 argumentos (Username s, Password s, ConfigDir s) y recibió 2"),
        ("a text for a folio", lambda: c.llamar(RUTA, "IVorelinCOMObj", "ExportarPDF", "issb",
                                               (33, "5", "/tmp/x", False)),
         E + "InvalidArgs", "El argumento FolioDTE de ExportarPDF debe ser x (int64); se recibió s"),
        ("an unknown method", lambda: c.llamar(RUTA, "IVorelinCOMObj", "Borrar"), E + "UnknownMethod", "Borrar"),
        ("an unknown interface", lambda: c.bus.call_blocking(SERVICIO, RUTA, "cl.tarquelle.Otro", "Nada", "", ()),
         E + "UnknownInterface", "cl.tarquelle.Otro"),
        ("an unknown path", lambda: c.get(RUTA + "/o/123456789", "IVorelinDTE", "Folio"), E + "UnknownObject",
         "No existe el objeto"),
        ("another client's object", lambda: c.get(ajena, "IVorelinDTE", "Folio"), E + "UnknownObject",
         "No existe el objeto " + ajena),
        ("another client's object as an argument", lambda: c.srv.EmitirDTE(ajena), E + "InvalidArgs",
         "El argumento Factura no es un objeto de esta conexión"),
        ("a read-only property", lambda: c.set(factura, "IVorelinDTE", "Folio", dbus.Int64(5)),
         E + "PropertyReadOnly", "La propiedad Folio es de sólo lectura"),
        ("a NaN date", lambda: c.set(factura, "IVorelinDTE", "Fecha", dbus.Double(math.nan)), E + "InvalidArgs",
         "El valor de Fecha no es una fecha válida"),
        ("a date out of range", lambda: c.srv.ObtenerDocumentos(45000.0, 1e9), E + "InvalidArgs",
         "El argumento Hasta no es una fecha válida (1000000000)"),
        ("a text above 64 KiB", lambda: c.set(factura, "IVorelinDTE", "Comentarios", "ñ" * 32769), E + "InvalidArgs",
         "El valor de Comentarios supera el largo máximo de un texto (65536 bytes)"),
        ("ObtenerDocumentos before a session", lambda: c.srv.ObtenerDocumentos(45000.0, 45100.0), P + "Error.Fallo",
         SIN_SESION),
        ("ProcesarCasilla before a session", lambda: c.srv.ProcesarCasilla(), P + "Error.Fallo", SIN_SESION),
    ]
    ultimo = numero(ajena)
    for caso, funcion, nombre, texto in filas:
        esperar_error(funcion, nombre, texto, caso)
        # Nothing kept, and the next call is served.
        igual(c.get(factura, "IVorelinDTE", "Comentarios"), "antes", caso + ": the document changed")
        nueva = c.srv.NuevaBoletaElectronica()
        igual(numero(nueva), ultimo + 1, caso + ": the next object's number (none taken by the refused call)")
        ultimo = numero(nueva)
        c.srv.Liberar(nueva)
    # Calls before a session that carry their message.
    igual(c.srv.EmitirDTE(factura), "No hay usuario actual", "EmitirDTE before a session")
    igual(tuple(c.srv.ObtenerDTE(dbus.Int64(1), 0, 33)), (SIN_SESION, dbus.ObjectPath("/")), "ObtenerDTE before a session")
    igual(tuple(c.srv.ReenviarDTE(33, 1)), (SIN_SESION, False), "ReenviarDTE before a session")
    otro.cerrar()
    finalizar(c)


def concurrente(etiqueta, base):
    """One of two clients running at once (started by dos_clientes): its own document, many
    changes read back, then the other's objects out of reach."""
    c = Cliente()
    f = c.srv.NuevaFacturaElectronica()
    for i in range(150):
        c.set(f, "IVorelinDTE", "Comentarios", "%s-%d" % (etiqueta, i))
        c.set(f, "IVorelinDTE", "Folio32", dbus.Int32(base + i))
        igual(c.get(f, "IVorelinDTE", "Comentarios"), "%s-%d" % (etiqueta, i), etiqueta + " Comentarios")
        igual(c.get(f, "IVorelinDTE", "Folio"), base + i, etiqueta + " Folio")
    print(json.dumps({"ruta": str(f)}), flush=True)
    ajena = json.loads(sys.stdin.readline())["ruta"]
    esperar_error(lambda: c.get(ajena, "IVorelinDTE", "Folio"), E + "UnknownObject", "No existe el objeto",
                  etiqueta + ": the other client's document")
    esperar_error(lambda: c.srv.EmitirDTE(dbus.ObjectPath(ajena)), E + "InvalidArgs", "no es un objeto de esta conexión",
                  etiqueta + ": the other client's document as an argument")


def dos_clientes():
    testigo = conexion()
    a = Cliente()
    igual(tuple(a.sesion(*ANA, "empresa1")), ("", True), "ana opens")
    b = Cliente()
    msg, ok = b.sesion(*BRUNO, "empresa1")
    igual(bool(ok), False, "bruno while ana's session is open")
    verificar('"ana"' in msg and '"empresa1"' in msg, "the refusal does not name the open session: %r" % msg)
    msg, ok = b.sesion(*ANA, "empresa2")
    verificar(not ok and '"empresa1"' in msg, "ana in another configuration: %r" % msg)
    igual(tuple(b.sesion(ANA[0], "mala", "empresa1")), ("Información de usuario incorrecta", False), "ana, wrong password")
    igual(tuple(b.srv.ExportarPDF(33, dbus.Int64(1), "/tmp/x", False)), (SIN_SESION, 1), "a refused client has no session")
    igual(tuple(a.srv.ExportarPDF(33, dbus.Int64(1), "/tmp/x", False)), (NO_DISPONIBLE, 1), "ana keeps her session")

    # Two clients at once, each served right.
    hijos = [subprocess.Popen([sys.executable, __file__, "concurrente", etiqueta, str(base)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True) for etiqueta, base in (("uno", 1000), ("dos", 5000))]
    rutas = [h.stdout.readline() for h in hijos]
    for h, ruta in zip(hijos, reversed(rutas)):
        h.stdin.write(ruta)
        h.stdin.flush()
    for h in hijos:
        salida, _ = h.communicate(timeout=120)
        sys.stdout.write(salida)
        igual(h.returncode, 0, "a concurrent client")

    # Once ana has left, bruno opens a session of his own.
    a.cerrar()
    esperar_salida(testigo, a.nombre)
    igual(tuple(b.sesion(*BRUNO, "empresa1")), ("", True), "bruno after ana left")
    igual(tuple(b.srv.ExportarPDF(33, dbus.Int64(1), "/tmp/x", False)), (NO_DISPONIBLE, 1), "bruno's session")
    c = Cliente()
    verificar(not c.sesion(*ANA, "empresa1")[1], "ana while bruno's session is open")
    finalizar(b)


def otro_uid_hijo():
    """Run as another uid: every call is refused, none starts anything."""
    bus = conexion()
    for interfaz, metodo, firma, args in (
            ("org.freedesktop.DBus.Introspectable", "Introspect", "", ()),
            (P + "IVorelinCOMObj", "IniciarSesionEx", "sss", ANA + ("empresa1",)),
            (P + "IVorelinCOMObj", "NuevaFacturaElectronica", "", ()),
            (PROPS, "Get", "ss", (P + "IVorelinDTE", "Folio")),
            (PROPS, "GetAll", "s", (P + "IVorelinCOMObj",))):
        r = error_de(lambda: bus.call_blocking(SERVICIO, RUTA, interfaz, metodo, firma, args))
        igual(r and r[0], E + "AccessDenied", metodo + " from another uid")


def otro_uid():
    with open(__file__, "rb") as f:
        guion = f.read()
    hijo = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-",
                           "otro_uid_hijo"], input=guion, capture_output=True, check=False)
    sys.stdout.write(hijo.stdout.decode())
    sys.stdout.write(hijo.stderr.decode())
    igual(hijo.returncode, 0, "the client of another uid")
    # The server's own user is still served.
    c = Cliente()
    verificar(str(c.srv.NuevaFacturaElectronica()).startswith(RUTA + "/o/"), "the server's own user after the refusals")
    finalizar(c)


def interactivo():
    """Against a program a user started (ana logged in to empresa1)."""
    c = Cliente()
    igual(c.srv.EmitirDTE(c.srv.NuevaFacturaElectronica()), NO_EMITE % "ana", "a client acts as the logged-in user")
    msg, ok = c.sesion(*BRUNO, "empresa1")
    verificar(not ok and '"ana"' in msg, "another user's login: %r" % msg)
    igual(tuple(c.sesion(*ANA, "empresa1")), ("", True), "the user's own login joins")
    c.srv.FinalizarSesion()
    verificar(nombre_tiene_dueno(c.bus, SERVICIO), "FinalizarSesion ended the program")
    igual(tuple(c.srv.ExportarPDF(33, dbus.Int64(1), "/tmp/x", False)), (NO_DISPONIBLE, 1), "served after FinalizarSesion")


def ejemplo():
    """The README's example as a new user runs it, then the server ended."""
    r = subprocess.run([sys.executable, os.environ["VORELIN_EJEMPLO"]], capture_output=True, text=True, check=False)
    sys.stdout.write(r.stdout)
    sys.stdout.write(r.stderr)
    igual(r.returncode, 0, "the README example")
    finalizar(Cliente())


def finalizar_sin_sesion():
    """Against an automation run in the harness's own process: FinalizarSesion answers."""
    c = Cliente()
    c.srv.NuevaFacturaElectronica()
    c.srv.FinalizarSesion()
    print("FinalizarSesion answered")


ESCENARIOS = {
    "arranque": arranque,
    "sesiones": sesiones,
    "objetos": objetos,
    "entradas": entradas,
    "dos_clientes": dos_clientes,
    "ejemplo": ejemplo,
    "otro_uid": otro_uid,
    "otro_uid_hijo": otro_uid_hijo,
    "interactivo": interactivo,
    "finalizar_sin_sesion": finalizar_sin_sesion,
}


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "concurrente":
        concurrente(sys.argv[2], int(sys.argv[3]))
    else:
        ESCENARIOS[sys.argv[1]]()
    for f in fallos:
        print("FAIL:", f)
    sys.exit(1 if fallos else 0)


if __name__ == "__main__":
    main()
