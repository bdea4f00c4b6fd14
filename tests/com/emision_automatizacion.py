#!/usr/bin/python3
"""Issuing clients of the tests (python3-dbus), one scenario per run:

    emision_automatizacion.py <scenario>

Run against a server the harness serves in its own process, on the bus given by
DBUS_SESSION_BUS_ADDRESS, logged in as VORELIN_USUARIO / VORELIN_CLAVE to the configuration
VORELIN_CONFIGURACION. Prints one line "RESULTADO <json>" with what the harness checks on the
database and the fake SII, every failed check as "FAIL: ...", and exits 1 when there is one. Every
scenario ends the server with FinalizarSesion.
"""

import json
import os
import sys

import dbus

SERVICIO = "cl.tarquelle.VorelinSrv"
RUTA = "/cl/tarquelle/VorelinSrv"
P = "cl.tarquelle.VorelinSrv."
PROPS = "org.freedesktop.DBus.Properties"
PLAZO = 300  # seconds: issuing talks to the SII

fallos = []


def verificar(condicion, texto):
    if not condicion:
        fallos.append(texto)


def igual(obtenido, esperado, texto):
    if obtenido != esperado:
        fallos.append("%s: %r, se esperaba %r" % (texto, obtenido, esperado))


class Cliente:
    def __init__(self):
        self.bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.srv = dbus.Interface(self.bus.get_object(SERVICIO, RUTA), P + "IVorelinCOMObj")

    def llamar(self, ruta, interfaz, metodo, firma="", args=()):
        return self.bus.call_blocking(SERVICIO, ruta, P + interfaz, metodo, firma, args, timeout=60)

    def get(self, ruta, interfaz, propiedad):
        return self.bus.call_blocking(SERVICIO, ruta, PROPS, "Get", "ss", (P + interfaz, propiedad))

    def set(self, ruta, interfaz, propiedad, valor):
        self.bus.call_blocking(SERVICIO, ruta, PROPS, "Set", "ssv", (P + interfaz, propiedad, valor))

    def iniciar(self):
        msg, ok = self.srv.IniciarSesionEx(os.environ["VORELIN_USUARIO"], os.environ["VORELIN_CLAVE"],
                                           os.environ["VORELIN_CONFIGURACION"])
        verificar(ok, "login: %r" % msg)

    def receptor(self, documento, rut, razon):
        r = self.get(documento, "IVorelinDTE", "Receptor")
        for nombre, valor in (("Rut", dbus.Int32(rut)), ("RazonSocial", razon), ("Giro", "Comercio"),
                              ("Direccion", "Av. Apoquindo 4500"), ("Comuna", "Las Condes"), ("Ciudad", "Santiago")):
            self.set(r, "IVorelinEmpresa", nombre, valor)

    def linea(self, documento, nombre, cantidad, precio, exento=False, descuento=0.0, impuesto=None):
        li = self.llamar(documento, "IVorelinDTE", "NuevaLineaDetalle")
        self.set(li, "IVorelinLineaDetalle", "NombreItem", nombre)
        self.set(li, "IVorelinLineaDetalle", "Cantidad", dbus.Double(cantidad))
        self.set(li, "IVorelinLineaDetalle", "Precio", dbus.Int64(precio * 10000))
        self.set(li, "IVorelinLineaDetalle", "Exento", dbus.Boolean(exento))
        self.set(li, "IVorelinLineaDetalle", "PorcentajeDescuento", dbus.Double(descuento))
        if impuesto:
            imp = self.llamar(li, "IVorelinLineaDetalle", "NuevoImpuesto")
            self.set(imp, "IVorelinImpuesto", "Codigo", dbus.Int32(impuesto[0]))
            self.set(imp, "IVorelinImpuesto", "Tasa", dbus.Double(impuesto[1]))
        return li

    def emitir(self, documento):
        return str(self.srv.EmitirDTE(documento, timeout=PLAZO))

    def folios(self, documento):
        return {p: int(self.get(documento, "IVorelinDTE", p)) for p in ("Folio", "Folio32", "NumeroEnvio",
                                                                         "NumeroEnvio64")}


def factura():
    """A 3-line invoice: an exempt line, a line with an additional tax, a line with a discount."""
    c = Cliente()
    c.iniciar()
    f = c.srv.NuevaFacturaElectronica()
    c.receptor(f, 96543210, "Comercial Los Aromos Ltda.")
    c.linea(f, "Flete", 1, 5000, exento=True)
    c.linea(f, "Vino tinto", 3, 4990, impuesto=(25, 20.5))
    c.linea(f, "Servicio de mantención", 2, 15000, descuento=10.0)
    mensaje = c.emitir(f)
    igual(mensaje, "", "EmitirDTE of the invoice")
    r = c.folios(f)
    r["mensaje"] = mensaje
    print("RESULTADO " + json.dumps(r))
    c.srv.FinalizarSesion()


def plazo():
    """A client that gives up waiting before the answer: the server completes the issuing."""
    c = Cliente()
    c.iniciar()
    f = c.srv.NuevaFacturaElectronica()
    c.receptor(f, 96543210, "Comercial Los Aromos Ltda.")
    c.linea(f, "Servicio sin espera", 1, 1000)
    try:
        c.srv.EmitirDTE(f, timeout=1)
        fallos.append("EmitirDTE answered within a second")
    except dbus.DBusException as e:
        igual(e.get_dbus_name(), "org.freedesktop.DBus.Error.NoReply", "the client's own time-out")
    # Served once the issuing has ended.
    folio = int(c.get(f, "IVorelinDTE", "Folio"))
    print("RESULTADO " + json.dumps({"Folio": folio}))
    c.srv.FinalizarSesion()


def guias():
    """Two dispatch guides, taking the only two folios of the kind (2^31 and 2^32)."""
    c = Cliente()
    c.iniciar()
    resultados = []
    for _ in range(2):
        g = c.srv.NuevaGuiaDespachoElectronica()
        c.set(g, "IVorelinGuiaDespachoElectronica", "MotivoGuia", dbus.Int32(1))
        c.set(g, "IVorelinGuiaDespachoElectronica", "TipoDespacho", dbus.Int32(1))
        c.receptor(g, 96543210, "Comercial Los Aromos Ltda.")
        c.linea(g, "Cajas", 10, 1000)
        mensaje = c.emitir(g)
        r = c.folios(g)
        r["mensaje"] = mensaje
        resultados.append(r)
        c.srv.Liberar(g)
    print("RESULTADO " + json.dumps(resultados))
    c.srv.FinalizarSesion()


def boleta():
    """A receipt without receiver gets the final consumer; issuing it answers its message."""
    c = Cliente()
    c.iniciar()
    b = c.srv.NuevaBoletaElectronica()
    c.linea(b, "Pan", 2, 1500)
    mensaje = c.emitir(b)
    r = c.get(b, "IVorelinDTE", "Receptor")
    receptor = {p: c.get(r, "IVorelinEmpresa", p) for p in ("Rut", "RazonSocial", "Giro", "Comuna", "Ciudad")}
    resultado = {"mensaje": mensaje, "folio": int(c.get(b, "IVorelinDTE", "Folio")),
                 "receptor": {k: (int(v) if k == "Rut" else str(v)) for k, v in receptor.items()}}
    print("RESULTADO " + json.dumps(resultado))
    c.srv.FinalizarSesion()


def lote():
    """VORELIN_LOTE invoices one after the other on a server the bus starts (VORELIN_LOTE_ID names
    the run); then the server is ended and waited for."""
    import select
    c = Cliente()
    c.iniciar()
    resultados = []
    for k in range(int(os.environ["VORELIN_LOTE"])):
        f = c.srv.NuevaFacturaElectronica()
        c.receptor(f, 96543210, "Comercial Los Aromos Ltda.")
        c.linea(f, "Servicio %s-%d" % (os.environ["VORELIN_LOTE_ID"], k), 1, 1000)
        mensaje = c.emitir(f)
        r = c.folios(f)
        r["mensaje"] = mensaje
        resultados.append(r)
        c.srv.Liberar(f)
    print("RESULTADO " + json.dumps(resultados))
    pid = int(c.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", "s", (SERVICIO,)))
    fd = os.pidfd_open(pid)
    c.srv.FinalizarSesion()
    listo, _, _ = select.select([fd], [], [], 120)
    os.close(fd)
    verificar(listo, "the server (pid %d) did not end after FinalizarSesion" % pid)


def ejemplo():
    """The README's example as a new user runs it, then the server ended."""
    import subprocess
    r = subprocess.run([sys.executable, os.environ["VORELIN_EJEMPLO"]], capture_output=True, text=True, check=False)
    sys.stdout.write(r.stdout)
    sys.stdout.write(r.stderr)
    igual(r.returncode, 0, "the README example")
    Cliente().srv.FinalizarSesion()


ESCENARIOS = {"factura": factura, "guias": guias, "boleta": boleta, "ejemplo": ejemplo, "lote": lote, "plazo": plazo}


def main():
    try:
        ESCENARIOS[sys.argv[1]]()
    except dbus.DBusException as e:
        fallos.append("%s: %s" % (e.get_dbus_name(), e.get_dbus_message()))
        try:
            Cliente().srv.FinalizarSesion()
        except dbus.DBusException:
            pass
    for f in fallos:
        print("FAIL:", f)
    sys.exit(1 if fallos else 0)


if __name__ == "__main__":
    main()
