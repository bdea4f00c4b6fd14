#!/usr/bin/python3
"""Fake SII for the tests: the SII's authentication, upload, status and credit-assignment
services over HTTPS on 127.0.0.1, with scripted answers and a log of every request.

Standard library only (run by Debian's /usr/bin/python3); the certificates are made with the
openssl command line and envelopes are checked with xmllint and xmlsec1. See README.md.
"""

import argparse
import base64
import datetime
import email.parser
import email.policy
import html
import json
import os
import random
import re
import secrets
import signal
import socket
import ssl
import string
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import warnings
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

SOAP_ENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAP_ENC = "http://schemas.xmlsoap.org/soap/encoding/"
NS_RESPUESTA = "http://www.sii.cl/XMLSchema"
NS_SII_DTE = "http://www.sii.cl/SiiDte"
OID_RUT_DER = bytes([0x06, 0x08, 0x2B, 0x06, 0x01, 0x04, 0x01, 0xC1, 0x01, 0x01])  # 1.3.6.1.4.1.8321.1
TAMANO_MAXIMO_ENVIO = 10 * 1024 * 1024
PRIMER_TRACKID = 3000000000  # above 2^31, so every client must read it as a 64-bit value

ENDPOINTS = {
    "/DTEWS/CrSeed.jws": "CrSeed",
    "/DTEWS/GetTokenFromSeed.jws": "GetTokenFromSeed",
    "/cgi_dte/UPL/DTEUpload": "DTEUpload",
    "/cgi_rtc/RTC/RTCAnotEnvio.cgi": "RTCAnotEnvio",
    "/DTEWS/QueryEstDte.jws": "QueryEstDte",
    "/DTEWS/QueryEstUp.jws": "QueryEstUp",
    "/DTEWS/services/wsRPETCConsulta": "wsRPETCConsulta",
    "/prueba/eco": "eco",
}
REQUIERE_CERTIFICADO = {"CrSeed", "GetTokenFromSeed", "DTEUpload", "RTCAnotEnvio"}
CAMPOS_DTEUPLOAD = ["rutSender", "dvSender", "rutCompany", "dvCompany", "archivo"]
CAMPOS_RTC = ["rutSender", "dvSender", "rutCompany", "dvCompany", "emailNotif", "archivo"]


# Scripted answers that replace the whole reply: what was received need not be checked for them.
REEMPLAZAN_RESPUESTA = ("http", "html", "cuerpo", "fault", "cortar")


def revisa(guion):
    return guion.get("revisar", True) and not any(k in guion for k in REEMPLAZAN_RESPUESTA)


def ahora():
    return datetime.datetime.now().isoformat(timespec="milliseconds")


def openssl(*args):
    r = subprocess.run(["openssl", *args], capture_output=True)
    if r.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout


class Pki:
    """The test CA, the server certificates of every listener and a client certificate."""

    def __init__(self, carpeta, hosts):
        self.carpeta = carpeta
        p = self.ruta
        self.ca_crt, self.ca_key = p("ca.crt"), p("ca.key")
        self.ca(self.ca_key, self.ca_crt, "Fake SII Test CA")
        self.servidor = self.hoja("servidor", "Fake SII", hosts, self.ca_crt, self.ca_key)
        self.otro_nombre = self.hoja("otro-nombre", "Otro servidor", ["otro.sii.test"], self.ca_crt,
                                     self.ca_key)
        ajena_crt, ajena_key = p("ca-ajena.crt"), p("ca-ajena.key")
        self.ca(ajena_key, ajena_crt, "CA ajena")
        self.ca_ajena = self.hoja("ca-ajena-servidor", "Fake SII", hosts, ajena_crt, ajena_key)
        self.cliente = self.hoja("cliente", "Cliente de prueba", [], self.ca_crt, self.ca_key,
                                 rut="11111111-1")

    def ruta(self, nombre):
        return os.path.join(self.carpeta, nombre)

    def ca(self, key, crt, cn):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-subj",
                "/CN=" + cn, "-days", "30", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def hoja(self, base, cn, dns, ca_crt, ca_key, rut=None):
        key, csr, ext, crt = (self.ruta(base + s) for s in (".key", ".csr", ".ext", ".crt"))
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj",
                "/CN=" + cn)
        alt = ["DNS:" + d for d in dns]
        if dns:
            alt.append("IP:127.0.0.1")
        if rut:
            alt.append("otherName:1.3.6.1.4.1.8321.1;IA5STRING:" + rut)
        with open(ext, "w") as f:
            f.write("[v3]\nbasicConstraints=CA:FALSE\n")
            if alt:
                f.write("subjectAltName=" + ",".join(alt) + "\n")
        openssl("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial", "-out", crt,
                "-days", "30", "-extfile", ext, "-extensions", "v3")
        return crt, key


def contexto(crt, key, ca, tls11=False):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if tls11:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            ctx.minimum_version = ssl.TLSVersion.TLSv1_1
            ctx.maximum_version = ssl.TLSVersion.TLSv1_1
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    else:
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(crt, key)
    # A certificate is asked of every client and checked against the test CA when presented; the
    # services that need one refuse the request without it.
    ctx.verify_mode = ssl.CERT_OPTIONAL
    ctx.load_verify_locations(ca)
    return ctx


def rut_del_certificado(der):
    """The tax identifier of the SII other-name entry of a DER certificate, or None."""
    i = der.find(OID_RUT_DER)
    if i < 0:
        return None
    j = der.find(b"\x16", i + len(OID_RUT_DER))
    if j < 0 or j + 2 > len(der):
        return None
    largo = der[j + 1]
    return der[j + 2:j + 2 + largo].decode("ascii", errors="replace")


def sujeto(cert):
    if not cert:
        return None
    partes = []
    nombres = {"commonName": "CN", "organizationName": "O", "countryName": "C", "serialNumber": "serialNumber"}
    for rdn in cert.get("subject", ()):
        for k, v in rdn:
            partes.append("%s=%s" % (nombres.get(k, k), v))
    return ", ".join(partes)


def cn_de(cert):
    for rdn in (cert or {}).get("subject", ()):
        for k, v in rdn:
            if k == "commonName":
                return v
    return None


def clave_escenario(cn):
    return re.sub(r"[^A-Za-z0-9._-]", "_", cn or "")


def sin_doctype(cuerpo):
    if b"<!DOCTYPE" in cuerpo or b"<!ENTITY" in cuerpo:
        raise ValueError("documento con DTD")
    return cuerpo


def local(tag):
    return tag.rsplit("}", 1)[-1]


def leer_soap(cuerpo):
    """(operation, namespace, {parameter: text}) of an RPC request."""
    raiz = ET.fromstring(sin_doctype(cuerpo))
    body = raiz.find("{%s}Body" % SOAP_ENV)
    if body is None or len(body) == 0:
        raise ValueError("sin SOAP-ENV:Body")
    op = body[0]
    ns = op.tag[1:].split("}")[0] if op.tag.startswith("{") else ""
    return local(op.tag), ns, {local(h.tag): (h.text or "") for h in op}


def soap_respuesta(operacion, ns, retorno, sin_prefijo=False):
    elemento = ("%sReturn" % operacion) if sin_prefijo else ("ns1:%sReturn" % operacion)
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<soapenv:Envelope xmlns:soapenv="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
        'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soapenv:Body>'
        '<ns1:%sResponse soapenv:encodingStyle="%s" xmlns:ns1="%s">'
        '<%s xsi:type="xsd:string">%s</%s></ns1:%sResponse></soapenv:Body></soapenv:Envelope>'
        % (SOAP_ENV, operacion, SOAP_ENC, escape(ns, {'"': "&quot;"}), elemento, escape(retorno), elemento,
           operacion)).encode("utf-8")


def soap_fault(texto):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<soapenv:Envelope xmlns:soapenv="%s"><soapenv:Body><soapenv:Fault>'
        '<faultcode>soapenv:Server.userException</faultcode><faultstring>%s</faultstring>'
        '</soapenv:Fault></soapenv:Body></soapenv:Envelope>' % (SOAP_ENV, escape(texto))).encode("utf-8")


def elemento_opcional(nombre, valor, prefijo="SII:"):
    if valor is None:
        return ""
    return "<%s%s>%s</%s%s>" % (prefijo, nombre, escape(str(valor)), prefijo, nombre)


def respuesta_sii(encabezado, cuerpo=""):
    return ('<?xml version="1.0" encoding="UTF-8"?><SII:RESPUESTA xmlns:SII="%s">%s<SII:RESP_HDR>%s'
            '</SII:RESP_HDR></SII:RESPUESTA>' % (NS_RESPUESTA, cuerpo, encabezado))


def num_atencion():
    return "%d ( %s)" % (random.randint(100000, 999999), time.strftime("%Y/%m/%d %H:%M:%S"))


class Estado:
    """Everything the fake remembers: issued seeds and tokens, uploads, scenarios and the log."""

    def __init__(self, carpeta, xsd, pki):
        self.carpeta = carpeta
        self.xsd = xsd
        self.pki = pki
        self.lock = threading.Lock()
        self.semillas = {}  # seed -> client CN
        self.tokens = {}  # token -> client CN
        self.trackid = PRIMER_TRACKID
        self.envios = {}  # track id -> upload record
        self.dtes = []  # every DTE accepted
        self.aecs = []  # every assignment accepted
        self.escenarios = {}  # scenario key -> (id, {endpoint: [answers]})
        self.registro = open(os.path.join(carpeta, "solicitudes.jsonl"), "a", encoding="utf-8")
        os.makedirs(os.path.join(carpeta, "escenarios"), mode=0o700, exist_ok=True)

    def registrar(self, entrada):
        linea = json.dumps(entrada, ensure_ascii=False, sort_keys=True)
        with self.lock:
            self.registro.write(linea + "\n")
            self.registro.flush()

    def siguiente_respuesta(self, cn, endpoint):
        """The next scripted answer of the client's scenario for the endpoint, or None."""
        if not cn:
            return None
        clave = clave_escenario(cn)
        ruta = os.path.join(self.carpeta, "escenarios", clave + ".json")
        with self.lock:
            try:
                with open(ruta, encoding="utf-8") as f:
                    datos = json.load(f)
            except FileNotFoundError:
                self.escenarios.pop(clave, None)
                return None
            cargado = self.escenarios.get(clave)
            if cargado is None or cargado[0] != datos.get("id"):
                cargado = (datos.get("id"), {k: list(v) for k, v in datos.items() if isinstance(v, list)})
                self.escenarios[clave] = cargado
            cola = cargado[1].get(endpoint)
            return cola.pop(0) if cola else None

    def nuevo_trackid(self):
        with self.lock:
            self.trackid += 1
            return self.trackid


def ejecutar(args, entrada=None):
    r = subprocess.run(args, input=entrada, capture_output=True)
    return r.returncode, (r.stdout + r.stderr).decode("utf-8", errors="replace")


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeSII/1.0"

    def log_message(self, format, *args):  # the JSON-lines log replaces the default stderr lines
        pass

    # --- plumbing -------------------------------------------------------------------------------

    def do_GET(self):
        self.atender()

    def do_POST(self):
        self.atender()

    def atender(self):
        estado = self.server.estado
        largo = int(self.headers.get("Content-Length") or 0)
        self.cuerpo = self.rfile.read(largo) if largo else b""
        conn = self.connection
        cert = conn.getpeercert() or None
        der = conn.getpeercert(binary_form=True) if cert else None
        url = urllib.parse.urlsplit(self.path)
        self.entrada = {
            "t": ahora(),
            "puerto": self.server.nombre,
            "metodo": self.command,
            "ruta": url.path,
            "host": self.headers.get("Host"),
            "tls": conn.version(),
            "cifrado": (conn.cipher() or [None])[0],
            "cliente": sujeto(cert),
            "cliente_cn": cn_de(cert),
            "cliente_rut": rut_del_certificado(der) if der else None,
            "encabezados": [[k, v] for k, v in self.headers.items()],
            "cookies": self.cookies(),
            "bytes": len(self.cuerpo),
        }
        self.cliente_der = der
        self.ya_respondido = False
        self.registrado = False
        endpoint = ENDPOINTS.get(url.path)
        self.entrada["endpoint"] = endpoint
        try:
            if endpoint is None:
                self.responder(404, b"no existe", "text/plain")
            elif endpoint in REQUIERE_CERTIFICADO and not cert:
                self.entrada["rechazo"] = "sin certificado de cliente"
                self.responder(403, b"Se requiere certificado de cliente", "text/plain")
            elif endpoint == "eco":
                self.eco(urllib.parse.parse_qs(url.query))
            else:
                getattr(self, "ep_" + endpoint)(estado)
        except Exception as e:  # a fault of the fake itself: answered and logged, never hidden
            self.entrada["error_interno"] = "".join(traceback.format_exception(e))
            if not self.ya_respondido:
                self.responder(500, b"error interno del fake", "text/plain")
        finally:
            self.registrar()

    def registrar(self):
        """Writes the request's log entry once, before its answer leaves: a client that has the
        answer finds the entry in the log."""
        if not self.registrado:
            self.registrado = True
            self.server.estado.registrar(self.entrada)

    def cookies(self):
        resultado = {}
        for parte in (self.headers.get("Cookie") or "").split(";"):
            if "=" in parte:
                k, v = parte.strip().split("=", 1)
                resultado[k] = v
        return resultado

    def responder(self, codigo, cuerpo, tipo="text/xml; charset=utf-8", guion=None):
        guion = guion or {}
        # A delayed answer is logged before the wait, not when the delay ends: a client that gave
        # up meanwhile has its request in the log, never among the entries of what it does next.
        demora = float(guion.get("demora") or 0)
        if demora:
            self.entrada.setdefault("respuesta", {})["demora"] = demora
        if guion.get("cortar"):
            self.entrada.setdefault("respuesta", {})["cortada"] = True
            self.ya_respondido = True
            self.registrar()
            if demora:
                time.sleep(demora)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if guion.get("html"):
            codigo, tipo = 200, "text/html; charset=utf-8"
            cuerpo = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Servicio no disponible</title></head>'
                      '<body><h1>Mantención</h1><p>Intente más tarde<br></p></body></html>').encode("utf-8")
        if "cuerpo" in guion:
            cuerpo = guion["cuerpo"].encode("utf-8")
        if "http" in guion:
            codigo = int(guion["http"])
        self.entrada.setdefault("respuesta", {})["http"] = codigo
        self.ya_respondido = True
        self.registrar()
        if demora:
            time.sleep(demora)
        try:
            self.send_response(codigo)
            self.send_header("Content-Type", tipo)
            self.send_header("Content-Length", str(len(cuerpo)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(cuerpo)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError) as e:
            # Its own event, after the request's entry (the client gave up waiting, or left).
            self.server.estado.registrar({"t": ahora(), "puerto": self.server.nombre, "evento": "respuesta_no_entregada",
                                          "de": self.entrada["ruta"], "error": str(e)})
        self.close_connection = True

    def guion(self, endpoint, cn=None):
        g = self.server.estado.siguiente_respuesta(cn or self.entrada["cliente_cn"], endpoint)
        if g is not None:
            self.entrada["guion"] = g
        return g or {}

    def cn_del_token(self, token):
        return self.server.estado.tokens.get(token)

    # --- transport tests --------------------------------------------------------------------------

    def eco(self, q):
        campos = self.multipart() if self.es_multipart() else None
        datos = {
            "metodo": self.command,
            "encabezados": self.entrada["encabezados"],
            "cookies": self.entrada["cookies"],
            "tls": self.entrada["tls"],
            "cliente": self.entrada["cliente"],
            "cuerpo": self.cuerpo.decode("utf-8", errors="replace") if campos is None else None,
            "campos": campos and [{k: v for k, v in c.items() if k != "datos"} for c in campos],
        }
        guion = {}
        if "demora" in q:
            guion["demora"] = q["demora"][0]
        if "cortar" in q:
            guion["cortar"] = True
        cuerpo = json.dumps(datos, ensure_ascii=False).encode("utf-8")
        if "tamano" in q:
            cuerpo = b"x" * int(q["tamano"][0])
        self.responder(int(q.get("estado", ["200"])[0]), cuerpo, "application/json", guion)

    # --- authentication ---------------------------------------------------------------------------

    def ep_CrSeed(self, estado):
        g = self.guion("CrSeed")
        op, ns, _ = leer_soap(self.cuerpo)
        semilla = g.get("semilla", "%012d" % random.randint(1, 10**12 - 1))
        if semilla:
            with estado.lock:
                estado.semillas[semilla] = self.entrada["cliente_cn"]
        interior = respuesta_sii(elemento_opcional("ESTADO", g.get("estado", "00"), ""),
                                 "<SII:RESP_BODY>%s</SII:RESP_BODY>" % elemento_opcional("SEMILLA", semilla, ""))
        self.entrada.update({"soap_operacion": op, "soap_ns": ns, "semilla": semilla})
        self.soap(op, ns, interior, g)

    def ep_GetTokenFromSeed(self, estado):
        g = self.guion("GetTokenFromSeed")
        op, ns, params = leer_soap(self.cuerpo)
        firmado = params.get("pszXml", "")
        self.entrada.update({"soap_operacion": op, "soap_ns": ns})
        verificacion = (self.verificar_semilla(estado, firmado) if revisa(g)
                        else {"ok": False, "estado": "-07", "motivo": "sin revisar"})
        self.entrada["verificacion"] = verificacion
        if verificacion["ok"]:
            codigo, glosa = "00", "Token Creado"
        else:
            codigo, glosa = verificacion["estado"], verificacion["motivo"]
        if "estado" in g:
            codigo, glosa = g["estado"], g.get("glosa")
        token = None
        if codigo == "00":
            token = g.get("token", "".join(random.choice(string.ascii_uppercase + string.digits)
                                           for _ in range(13)))
        if token:
            # A seed serves the tries of one login until it yields a token (a scripted token
            # leaves it usable).
            with estado.lock:
                estado.tokens[token] = self.entrada["cliente_cn"]
                if "token" not in g:
                    estado.semillas.pop(verificacion.get("semilla"), None)
        self.entrada["token_entregado"] = token
        interior = respuesta_sii(elemento_opcional("ESTADO", codigo, "") + elemento_opcional("GLOSA", glosa, ""),
                                 "<SII:RESP_BODY>%s</SII:RESP_BODY>" % elemento_opcional("TOKEN", token, ""))
        self.soap(op, ns, interior, g)

    def verificar_semilla(self, estado, firmado):
        try:
            doc = ET.fromstring(sin_doctype(firmado.encode("utf-8")))
        except (ET.ParseError, ValueError) as e:
            return {"ok": False, "estado": "-07", "motivo": "Documento firmado ilegible: %s" % e}
        semilla = (doc.findtext("item/Semilla") or "").strip()
        with estado.lock:
            dueno = estado.semillas.get(semilla)
        if dueno is None:
            return {"ok": False, "estado": "-03", "motivo": "Semilla no emitida o ya usada", "semilla": semilla}
        with tempfile.NamedTemporaryFile("w", suffix=".xml", dir=estado.carpeta, delete=False,
                                         encoding="utf-8") as f:
            f.write(firmado)
        try:
            rc, salida = ejecutar(["xmlsec1", "--verify", "--enabled-key-data", "x509", "--trusted-pem",
                                   estado.pki.ca_crt, f.name])
        finally:
            os.unlink(f.name)
        cert_firma = "".join((doc.findtext(".//{http://www.w3.org/2000/09/xmldsig#}X509Certificate") or "").split())
        mismo = bool(self.cliente_der) and cert_firma == base64.b64encode(self.cliente_der).decode()
        if rc != 0:
            return {"ok": False, "estado": "-07", "motivo": "Firma inválida", "xmlsec1": salida[-2000:],
                    "semilla": semilla}
        return {"ok": True, "semilla": semilla, "firmante_es_cliente": mismo}

    def soap(self, op, ns, interior, g):
        if "fault" in g:
            self.responder(500, soap_fault(g["fault"]), guion=g)
        else:
            self.responder(200, soap_respuesta(op, ns, interior, g.get("sin_prefijo", False)), guion=g)

    # --- uploads ----------------------------------------------------------------------------------

    def es_multipart(self):
        return (self.headers.get("Content-Type") or "").startswith("multipart/form-data")

    def multipart(self):
        cabecera = ("Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type")).encode("latin-1")
        mensaje = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(cabecera + self.cuerpo)
        campos = []
        for parte in mensaje.iter_parts():
            disp = parte.get("Content-Disposition", "")
            params = dict(parte["Content-Disposition"].params) if parte["Content-Disposition"] else {}
            datos = parte.get_payload(decode=True) or b""
            campo = {"nombre": params.get("name"), "bytes": len(datos), "datos": datos}
            if "filename" in params:
                campo["archivo"] = params["filename"]
                campo["tipo"] = parte.get_content_type()
            else:
                campo["valor"] = datos.decode("utf-8", errors="replace")
            campo["disposicion"] = disp
            campos.append(campo)
        return campos

    def ep_DTEUpload(self, estado):
        self.subida(estado, "DTEUpload", CAMPOS_DTEUPLOAD, "RECEPCIONDTE", "EnvioDTE_v10.xsd")

    def ep_RTCAnotEnvio(self, estado):
        self.subida(estado, "RTCAnotEnvio", CAMPOS_RTC, "RECEPCIONAEC", "AEC_v10.xsd")

    def subida(self, estado, endpoint, esperados, raiz, xsd):
        g = self.guion(endpoint)
        campos = self.multipart() if self.es_multipart() else []
        self.entrada["campos"] = [c["nombre"] for c in campos]
        self.entrada["valores"] = {c["nombre"]: c["valor"] for c in campos if "valor" in c}
        archivo = next((c for c in campos if c["nombre"] == "archivo"), None)
        if archivo:
            self.entrada["archivo"] = {"nombre": archivo.get("archivo"), "tipo": archivo.get("tipo"),
                                       "bytes": archivo["bytes"]}
        valores = self.entrada["valores"]
        sender = "%s-%s" % (valores.get("rutSender", ""), valores.get("dvSender", ""))
        company = "%s-%s" % (valores.get("rutCompany", ""), valores.get("dvCompany", ""))
        verificacion = {}
        token = self.entrada["cookies"].get("TOKEN")
        if token not in estado.tokens:
            status, motivo = 5, "TOKEN ausente o no emitido por el SII"
        elif self.entrada["campos"] != esperados:
            status, motivo = 3, "campos fuera del orden esperado %s" % esperados
        elif (self.entrada["cliente_rut"] or "").upper() != sender.upper():
            status, motivo = 1, "rutSender no es el RUT del certificado de cliente"
        elif not archivo or archivo["bytes"] == 0:
            status, motivo = 3, "archivo vacío"
        elif archivo["bytes"] > TAMANO_MAXIMO_ENVIO:
            status, motivo = 2, "archivo demasiado grande"
        elif not revisa(g):
            status, motivo = 0, "sin revisar (respuesta del guion)"
        else:
            status, motivo, verificacion = self.revisar_archivo(estado, archivo["datos"], xsd, endpoint, company)
        self.entrada["revision"] = {"status": status, "motivo": motivo, **verificacion}
        if "status" in g:
            status = g["status"]
        trackid = None
        if str(status) == "0":
            trackid = estado.nuevo_trackid()
            with estado.lock:
                estado.envios[trackid] = {"cn": self.entrada["cliente_cn"], "empresa": company,
                                          "endpoint": endpoint, "dtes": verificacion.get("dtes", [])}
                if endpoint == "DTEUpload":
                    for d in verificacion.get("dtes", []):
                        estado.dtes.append(dict(d, trackid=trackid))
                else:
                    for d in verificacion.get("dtes", []):
                        estado.aecs.append(dict(d, trackid=trackid))
        if "trackid" in g:
            trackid = g["trackid"]
        self.entrada.setdefault("respuesta", {}).update({"status": status, "trackid": trackid})
        cuerpo = ('<?xml version="1.0"?>\n<%s>\n<RUTSENDER>%s</RUTSENDER>\n<RUTCOMPANY>%s</RUTCOMPANY>\n'
                  '<FILE>%s</FILE>\n<TIMESTAMP>%s</TIMESTAMP>\n<STATUS>%s</STATUS>\n%s</%s>\n'
                  % (raiz, escape(sender), escape(company), escape((archivo or {}).get("archivo") or ""),
                     time.strftime("%Y-%m-%d %H:%M:%S"), escape(str(status)),
                     "" if trackid is None else "<TRACKID>%s</TRACKID>\n" % escape(str(trackid)), raiz))
        self.responder(200, cuerpo.encode("latin-1", errors="replace"), "text/html", g)

    def revisar_archivo(self, estado, datos, xsd, endpoint, company):
        with tempfile.TemporaryDirectory(dir=estado.carpeta) as tmp:
            ruta = os.path.join(tmp, "envio.xml")
            with open(ruta, "wb") as f:
                f.write(datos)
            rc, salida = ejecutar(["xmllint", "--noout", "--nonet", "--schema", os.path.join(estado.xsd, xsd), ruta])
            if rc != 0:
                return 7, "esquema inválido", {"xmllint": salida[-3000:]}
            texto = datos.decode("latin-1")
            if endpoint == "RTCAnotEnvio":
                return self.revisar_aec(estado, tmp, ruta, texto, company)
            emisor = self.texto(texto, "RutEmisor")
            if emisor.upper() != company.upper():
                return 6, "RutEmisor de la carátula (%s) no es rutCompany (%s)" % (emisor, company), {}
            firmas = {"SetDTE": self.verificar_en_lugar(estado, ruta, "SetDTE", "/*/*[local-name()='Signature']")}
            dtes = []
            for i, m in enumerate(re.finditer(r"<DTE[\s>].*?</DTE>", texto, re.S)):
                dte = m.group(0)
                firmas["DTE%d" % (i + 1)] = self.verificar_dte(estado, ruta, i + 1)
                dtes.append(self.datos_dte(dte))
            if not all(f["ok"] for f in firmas.values()):
                return 8, "firma inválida", {"firmas": firmas}
            return 0, "recibido", {"firmas": firmas, "dtes": dtes}

    @staticmethod
    def texto(xml, elemento):
        m = re.search(r"<%s>([^<]*)</%s>" % (elemento, elemento), xml)
        return html.unescape(m.group(1)).strip() if m else ""

    def datos_dte(self, dte):
        t = self.texto
        return {"tipo": t(dte, "TipoDTE"), "folio": t(dte, "Folio"), "emisor": t(dte, "RUTEmisor"),
                "receptor": t(dte, "RUTRecep"), "fecha": t(dte, "FchEmis"), "monto": t(dte, "MntTotal")}

    def id_dte_cedidos(self, texto):
        m = re.search(r"<IdDTE>.*?</IdDTE>", texto, re.S)
        if not m:
            return []
        t = self.texto
        cedente = re.search(r"<Cedente>.*?</Cedente>", texto, re.S)
        cesionario = re.search(r"<Cesionario>.*?</Cesionario>", texto, re.S)
        return [{"tipo": t(m.group(0), "TipoDTE"), "folio": t(m.group(0), "Folio"),
                 "emisor": t(m.group(0), "RUTEmisor"), "monto": t(texto, "MontoCesion"),
                 "cedente": t(cedente.group(0), "RUT") if cedente else "",
                 "cesionario": t(cesionario.group(0), "RUT") if cesionario else ""}]

    # --- credit assignments -------------------------------------------------------------------------

    def revisar_aec(self, estado, tmp, ruta, texto, company):
        """An AEC that validated: the cover's assignor must be rutCompany (else 6); the signature of
        DocumentoAEC must verify in place, those of the ceded DTE, of the assignment and of the DTE
        itself in place or cut out, all against the test CA (else 8)."""
        cedente = self.texto(texto, "RutCedente")
        if cedente.upper() != company.upper():
            return 6, "RutCedente de la carátula (%s) no es rutCompany (%s)" % (cedente, company), {}
        firmas = {"DocumentoAEC": self.xmlsec_aec(estado, ruta, "/*/*[local-name()='Signature']", "en el AEC")}
        for parte in ("DTECedido", "Cesion", "DTE"):
            firmas[parte] = self.verificar_parte_aec(estado, tmp, ruta, texto, parte)
        if not all(f["ok"] for f in firmas.values()):
            return 8, "firma inválida", {"firmas": firmas}
        return 0, "recibido", {"firmas": firmas, "dtes": self.id_dte_cedidos(texto)}

    def xmlsec_aec(self, estado, ruta, xpath, forma):
        ids = []
        for e in ("DocumentoAEC", "DocumentoDTECedido", "DocumentoCesion", "Documento", "Liquidacion",
                  "Exportaciones"):
            ids += ["--id-attr:ID", e]
        rc, salida = ejecutar(["xmlsec1", "--verify", "--enabled-key-data", "x509", "--trusted-pem",
                               estado.pki.ca_crt, *ids, "--node-xpath", xpath, ruta])
        return {"ok": rc == 0, "forma": forma, **({} if rc == 0 else {"xmlsec1": salida[-1500:]})}

    def verificar_parte_aec(self, estado, tmp, ruta, texto, parte):
        """A signed part of the AEC (its first element of that name) in place, else cut out with
        the SII namespace declared on it when it declares none."""
        en_lugar = self.xmlsec_aec(estado, ruta, "(//*[local-name()='%s'])[1]/*[local-name()='Signature']" % parte,
                                   "en el AEC")
        if en_lugar["ok"]:
            return en_lugar
        m = re.search(r"<%s[\s>].*?</%s>" % (parte, parte), texto, re.S)
        if not m:
            return {"ok": False, "motivo": "sin %s" % parte}
        suelto = m.group(0)
        if not re.match(r"<%s[^>]*\sxmlns=" % parte, suelto):
            suelto = suelto.replace("<" + parte, '<%s xmlns="%s"' % (parte, NS_SII_DTE), 1)
        ruta_parte = os.path.join(tmp, "aec-%s.xml" % parte)
        with open(ruta_parte, "wb") as f:
            f.write(('<?xml version="1.0" encoding="ISO-8859-1"?>\n' + suelto).encode("latin-1"))
        recortado = self.xmlsec_aec(estado, ruta_parte, "/*/*[local-name()='Signature']", "recortado")
        if recortado["ok"]:
            return recortado
        return {"ok": False, "xmlsec1": (en_lugar.get("xmlsec1", "") + recortado.get("xmlsec1", ""))[-1500:]}

    def verificar_en_lugar(self, estado, ruta, id_elemento, xpath):
        rc, salida = ejecutar(["xmlsec1", "--verify", "--enabled-key-data", "x509", "--trusted-pem",
                               estado.pki.ca_crt, "--id-attr:ID", id_elemento, "--node-xpath", xpath, ruta])
        return {"ok": rc == 0, "forma": "en el envío", **({} if rc == 0 else {"xmlsec1": salida[-1500:]})}

    def verificar_dte(self, estado, ruta, n):
        """Each DTE's signature is verified where it stands, inside the envelope, as the SII does:
        a DTE signed with other namespaces in scope than the envelope gives it is refused."""
        ramas = ["--id-attr:ID", "Documento", "--id-attr:ID", "Liquidacion", "--id-attr:ID", "Exportaciones"]
        rc, salida = ejecutar(["xmlsec1", "--verify", "--enabled-key-data", "x509", "--trusted-pem", estado.pki.ca_crt,
                               *ramas, "--node-xpath",
                               "(//*[local-name()='DTE'])[%d]/*[local-name()='Signature']" % n, ruta])
        if rc == 0:
            return {"ok": True, "forma": "en el envío"}
        return {"ok": False, "forma": "en el envío", "xmlsec1": salida[-1500:]}

    # --- status queries ----------------------------------------------------------------------------

    def consulta(self, endpoint, parametros_token):
        op, ns, params = leer_soap(self.cuerpo)
        token = params.get(parametros_token, "")
        cn = self.cn_del_token(token)
        self.entrada.update({"soap_operacion": op, "soap_ns": ns, "parametros": params, "token_de": cn})
        return op, ns, params, cn, self.guion(endpoint, cn)

    def ep_QueryEstDte(self, estado):
        op, ns, p, cn, g = self.consulta("QueryEstDte", "Token")
        if cn is None:
            e = {"estado": "002", "glosa_estado": "Token invalido", "err_code": "0"}
        else:
            emisor = "%s-%s" % (p.get("RutCompania", ""), p.get("DvCompania", ""))
            receptor = "%s-%s" % (p.get("RutReceptor", ""), p.get("DvReceptor", ""))
            fecha = p.get("FechaEmisionDte", "")
            with estado.lock:
                candidatos = [d for d in estado.dtes if d["emisor"].upper() == emisor.upper()
                              and d["tipo"] == p.get("TipoDte") and d["folio"] == p.get("FolioDte")]
            if not candidatos:
                e = {"estado": "FAU", "glosa_estado": "DOCUMENTO NO RECIBIDO POR EL SII", "err_code": "2"}
            else:
                d = candidatos[-1]
                fecha_dte = "-".join(reversed(d["fecha"].split("-")))
                coincide = (d["receptor"].upper() == receptor.upper() and fecha_dte == fecha
                            and d["monto"] == p.get("MontoDte"))
                e = ({"estado": "DOK", "glosa_estado": "Documento Recibido por el SII. Datos Coinciden con los Registrados",
                      "err_code": "0"} if coincide else
                     {"estado": "DNK", "glosa_estado": "Documento Recibido por el SII pero Datos NO Coinciden con los registrados",
                      "err_code": "3"})
        e.update({k: v for k, v in g.items() if k in ("estado", "glosa_estado", "err_code", "glosa_err", "num_atencion")})
        interior = respuesta_sii(
            elemento_opcional("ESTADO", e["estado"]) + elemento_opcional("GLOSA_ESTADO", e.get("glosa_estado"))
            + elemento_opcional("ERR_CODE", e.get("err_code")) + elemento_opcional("GLOSA_ERR", e.get("glosa_err"))
            + elemento_opcional("NUM_ATENCION", e.get("num_atencion", num_atencion())))
        self.entrada["respuesta_estado"] = e
        self.soap(op, ns, interior, g)

    def ep_QueryEstUp(self, estado):
        op, ns, p, cn, g = self.consulta("QueryEstUp", "Token")
        if cn is None:
            e = {"estado": "002", "glosa": "Token invalido", "err_code": "0"}
        else:
            empresa = "%s-%s" % (p.get("RutCompania", ""), p.get("DvCompania", ""))
            try:
                envio = estado.envios.get(int(p.get("TrackId", "")))
            except ValueError:
                envio = None
            if envio and envio["empresa"].upper() == empresa.upper() and envio["endpoint"] == "DTEUpload":
                e = {"estado": "EPR", "glosa": "Envio Procesado", "err_code": "0"}
            else:
                e = {"estado": "-3", "glosa": "TRACKID no existe o no corresponde a la empresa", "err_code": "0"}
        e.update({k: v for k, v in g.items() if k in ("estado", "glosa", "err_code", "num_atencion")})
        interior = respuesta_sii(
            elemento_opcional("TRACKID", p.get("TrackId")) + elemento_opcional("ESTADO", e["estado"])
            + elemento_opcional("GLOSA", e.get("glosa")) + elemento_opcional("ERR_CODE", e.get("err_code"))
            + elemento_opcional("NUM_ATENCION", e.get("num_atencion", num_atencion())))
        self.entrada["respuesta_estado"] = e
        self.soap(op, ns, interior, g)

    def ep_wsRPETCConsulta(self, estado):
        op, ns, p, cn, g = self.consulta("wsRPETCConsulta", "Token")
        if cn is None:
            e = {"estado": "002", "glosa": "Token invalido"}
        elif op == "getEstEnvio":
            try:
                envio = estado.envios.get(int(p.get("TrackId", "")))
            except ValueError:
                envio = None
            e = ({"estado": "EOK", "glosa": "Envio de cesion recibido"} if envio and envio["endpoint"] == "RTCAnotEnvio"
                 else {"estado": "-3", "glosa": "TRACKID no existe"})
        elif op in ("getEstCesion", "getEstCesionRelac"):
            emisor = "%s-%s" % (p.get("RutEmisor", ""), p.get("DVEmisor", ""))
            empresa = "%s-%s" % (p.get("RutEmpresa", ""), p.get("DVEmpresa", ""))
            with estado.lock:
                cedidas = [a for a in estado.aecs if a["emisor"].upper() == emisor.upper()
                           and a["tipo"] == p.get("TipoDoc") and a["folio"] == p.get("FolioDoc")]
            if op == "getEstCesionRelac":
                # Only the assignments in which the company takes part.
                cedidas = [a for a in cedidas if empresa.upper() in (a.get("cedente", "").upper(),
                                                                    a.get("cesionario", "").upper())]
            if cedidas:
                a = cedidas[-1]
                e = {"estado": "0", "glosa": "Documento cedido a %s por %s pesos" % (a.get("cesionario"), a.get("monto"))}
            else:
                e = {"estado": "1", "glosa": "Documento no cedido"}
        else:
            e = {"estado": "0", "glosa": "1.0"}
        e.update({k: v for k, v in g.items() if k in ("estado", "glosa")})
        interior = respuesta_sii(elemento_opcional("ESTADO", e["estado"]) + elemento_opcional("GLOSA", e.get("glosa")))
        self.entrada["respuesta_estado"] = e
        self.soap(op, ns, interior, g)


class Servidor(ThreadingHTTPServer):
    """One listener; the TLS handshake runs in the connection's own thread and a failed one is logged."""

    daemon_threads = True

    def __init__(self, nombre, ctx, estado):
        super().__init__(("127.0.0.1", 0), Manejador)
        self.nombre = nombre
        self.ctx = ctx
        self.estado = estado

    def process_request_thread(self, request, client_address):
        try:
            request.settimeout(60)
            tls = self.ctx.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.estado.registrar({"t": ahora(), "puerto": self.nombre, "evento": "tls_fallido", "error": str(e)})
            self.shutdown_request(request)
            return
        super().process_request_thread(tls, client_address)

    def handle_error(self, request, client_address):
        self.estado.registrar({"t": ahora(), "puerto": self.nombre, "evento": "error_conexion",
                               "error": traceback.format_exc()[-2000:]})


def vigilar_padre(pid):
    while True:
        time.sleep(1)
        try:
            os.kill(pid, 0)
        except OSError:
            os._exit(0)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--dir", required=True, help="working folder (certificates, log, scenarios)")
    ap.add_argument("--xsd", required=True, help="folder of the SII schemas")
    ap.add_argument("--hosts", default="palena.sii.cl,maullin.sii.cl",
                    help="SII host names the server certificate carries")
    ap.add_argument("--padre", type=int, help="exit when this process ends")
    a = ap.parse_args()

    os.makedirs(a.dir, mode=0o700, exist_ok=True)
    pki = Pki(a.dir, [h for h in a.hosts.split(",") if h])
    estado = Estado(a.dir, os.path.abspath(a.xsd), pki)
    servidores = {
        "PORT": Servidor("principal", contexto(*pki.servidor, pki.ca_crt), estado),
        "PORT_OTRO_NOMBRE": Servidor("otro_nombre", contexto(*pki.otro_nombre, pki.ca_crt), estado),
        "PORT_CA_AJENA": Servidor("ca_ajena", contexto(*pki.ca_ajena, pki.ca_crt), estado),
        "PORT_TLS11": Servidor("tls11", contexto(*pki.servidor, pki.ca_crt, tls11=True), estado),
    }
    for s in servidores.values():
        threading.Thread(target=s.serve_forever, daemon=True).start()
    if a.padre:
        threading.Thread(target=vigilar_padre, args=(a.padre,), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))

    lineas = ["%s=%d" % (k, s.server_address[1]) for k, s in servidores.items()]
    lineas.append("PID=%d" % os.getpid())
    tmp = os.path.join(a.dir, "coordenadas.tmp")
    with open(tmp, "w") as f:
        f.write("\n".join(lineas) + "\n")
    os.replace(tmp, os.path.join(a.dir, "coordenadas"))
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
