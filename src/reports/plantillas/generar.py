#!/usr/bin/env python3
"""Writes the built-in document templates of the report module ("vorelin-report/1" JSON).

    generar.py <output folder>

One file per template, named after it. The templates share their blocks (the company header
with the framed box, the customer band, the lines and references, the acknowledgement band
and the footer with the stamp and the totals models), so they are built here from one set of
functions rather than kept as ten hand-edited copies. Lengths in millimetres, fonts in points.
"""

import json
import os
import sys

FUENTE = "DejaVu Sans"
ROJO = "#c00000"
GRIS = "#e8e8e8"

ACUSE_LEGAL = ("El acuse de recibo que se declara en este acto, de acuerdo a lo dispuesto en la letra b) "
               "del Art. 4°, y la letra c) del Art. 5° de la Ley 19.983, acredita que la entrega de "
               "mercaderías o servicio (s) prestado (s) ha (n) sido recibido (s).")


def fuente(size=8, bold=False, color=None):
    f = {"family": FUENTE, "size": size}
    if bold:
        f["bold"] = True
    if color:
        f["color"] = color
    return f


def texto(nombre, left, top, width, height, text, size=8, bold=False, color=None, align=None,
          valign=None, visible=True, fill=None, can_grow=False, word_wrap=True, visible_if=None):
    o = {"type": "text", "name": nombre, "left": left, "top": top, "width": width, "height": height,
         "text": text, "font": fuente(size, bold, color)}
    if align:
        o["hAlign"] = align
    if valign:
        o["vAlign"] = valign
    if not visible:
        o["visible"] = False
    if fill:
        o["fill"] = fill
    if can_grow:
        o["canGrow"] = True
    if not word_wrap:
        o["wordWrap"] = False
    if visible_if:
        o["visibleIf"] = visible_if
    return o


def recuadro(nombre, left, top, width, height, ancho=0.5, color=None):
    frame = {"lines": "all", "width": ancho}
    if color:
        frame["color"] = color
    return {"type": "rect", "name": nombre, "left": left, "top": top, "width": width, "height": height,
            "frame": frame}


def linea(nombre, left, top, width, height=0, ancho=0.5):
    return {"type": "line", "name": nombre, "left": left, "top": top, "width": width, "height": height,
            "lineWidth": ancho}


def imagen(nombre, left, top, width, height):
    return {"type": "picture", "name": nombre, "left": left, "top": top, "width": width, "height": height}


def timbre(left, top, width, height):
    # The electronic stamp: locked, so that the designer cannot move, resize, rebind or delete it.
    return {"type": "pdf417", "name": "PDF4171", "left": left, "top": top, "width": width, "height": height,
            "locked": True, "dataSet": "frxMasterDataSet", "field": "Documento.TimbreSII_Impresion"}


def banda(kind, nombre, height, objetos, **extra):
    b = {"kind": kind, "name": nombre, "height": height}
    b.update(extra)
    b["objects"] = objetos
    return b


def si_hay(campo):
    return {"field": campo, "op": "notEmpty"}


# ---- Blocks ---------------------------------------------------------------------------------

def cabecera(ancho, color=ROJO, sii=True, emisor="Documento.Emisor", rut="[Documento.Emisor.RutFormato]",
             titulo="[Documento.NombreDocumento|upper]", logo=True):
    """Company block at the left (with room for the logo), the framed box at the right."""
    izquierda = 32 if logo else 0
    bloque = ancho - 72 - izquierda
    caja = ancho - 70
    objetos = []
    if logo:
        objetos.append(imagen("logo", 0, 0, 30, 22))
    objetos += [
        texto("razonSocial", izquierda, 0, bloque, 6, f"[{emisor}.RazonSocial]", 12, True),
        texto("giro", izquierda, 6.5, bloque, 8, f"Giro: [{emisor}.Giro|title]", 8),
        texto("direccion", izquierda, 15, bloque, 4.5,
              f"[{emisor}.Direccion], [{emisor}.Comuna], [{emisor}.Ciudad]", 8),
        texto("fono", izquierda, 19.5, bloque, 4.5, f"Fono [{emisor}.Fono] · [Setup.Website]", 8),
        recuadro("recuadro", caja, 0, 70, 28, 1.5, color),
        texto("rut", caja, 2, 70, 6, f"R.U.T.: {rut}", 11, True, color, "center"),
        texto("nombreDocumento", caja, 8.5, 70, 10, titulo, 10, True, color, "center", "center"),
        texto("numero", caja, 19.5, 70, 6, "Número: [Documento.NumeroDeFolio]", 11, True, color, "center"),
    ]
    if sii:
        objetos.append(texto("sii", caja, 29, 70, 5, "S.I.I. [System.DireccionRegionalSII]", 9, True, color, "center"))
    return banda("pageHeader", "cabecera", 36, objetos)


def fila(nombre, etiqueta, campo, x, y, ancho_etiqueta, ancho_valor, size=8, visible=True, visible_if=None):
    return [
        texto("lbl" + nombre, x, y, ancho_etiqueta, 5, etiqueta, size, True, visible=visible, visible_if=visible_if,
              word_wrap=False),
        texto("val" + nombre, x + ancho_etiqueta, y, ancho_valor, 5, campo, size, visible=visible,
              visible_if=visible_if, word_wrap=False),
    ]


def banda_cliente(ancho, filas_izquierda, filas_derecha, nombre="cliente", filas_completas=()):
    """Framed customer band: (name, label, field) rows in two columns, then rows across."""
    columnas_filas = max(len(filas_izquierda), len(filas_derecha))
    filas = columnas_filas + len(filas_completas)
    alto = 2 + 5 * filas
    objetos = [recuadro("marcoCliente", 0, 0, ancho, alto)]
    medio = round(ancho * 0.63, 1)
    for i, f in enumerate(filas_izquierda):
        objetos += fila(f[0], f[1], f[2], 2, 1 + 5 * i, 24, medio - 28, visible_if=f[3] if len(f) > 3 else None)
    for i, f in enumerate(filas_derecha):
        objetos += fila(f[0], f[1], f[2], medio, 1 + 5 * i, 30, ancho - medio - 32,
                        visible_if=f[3] if len(f) > 3 else None)
    for i, f in enumerate(filas_completas):
        objetos += fila(f[0], f[1], f[2], 2, 1 + 5 * (columnas_filas + i), 24, ancho - 28)
    return banda("masterData", nombre, alto + 2.5, objetos, dataSet="frxMasterDataSet")


def banda_despacho(ancho):
    """The transfer and dispatch descriptions of electronic dispatch guides (the module shows the
    four objects for kind 15 only)."""
    objetos = [
        texto("lblTipoTraslado", 2, 0, 30, 5, "Tipo de Traslado", 8, True, visible=False),
        texto("frxTipoTraslado", 32, 0, ancho - 34, 5, "[Documento.DescripcionMotivoGuia]", 8, visible=False,
              word_wrap=False),
        texto("lblMotivoGuia", 2, 5, 30, 5, "Tipo de Despacho", 8, True, visible=False),
        texto("frxMotivoGuia", 32, 5, ancho - 34, 5, "[Documento.DescripcionTipoDespacho]", 8, visible=False,
              word_wrap=False),
    ]
    return banda("masterData", "despacho", 12, objetos, dataSet="frxMasterDataSet",
                 visibleIf={"field": "Documento.TipoDocumentoID", "op": "=", "value": "15"})


def columnas(ancho, pesos):
    """Column x positions and widths for weights, filling the width exactly."""
    total = sum(pesos)
    xs, ws, x = [], [], 0.0
    for i, p in enumerate(pesos):
        w = round(ancho * p / total, 1) if i < len(pesos) - 1 else round(ancho - x, 1)
        xs.append(round(x, 1))
        ws.append(w)
        x += w
    return xs, ws


def lineas(ancho, cols, titulo="Detalle", size=8, alto=5):
    """Header and band of the lines: cols is a list of (name, caption, field, weight, align)."""
    xs, ws = columnas(ancho, [c[3] for c in cols])
    cabeza = [texto("hDetalle", 0, 0, 60, 5, titulo, size + 1, True)]
    fila_objs = []
    for (nombre, caption, campo, _, align), x, w in zip(cols, xs, ws):
        cabeza.append(texto("h" + nombre, x, 5, w, 5, caption, size, True, align=align, fill=GRIS))
        o = texto(nombre, x, 0, w, alto, campo, size, align=align, can_grow=nombre == "descripcion",
                  word_wrap=nombre == "descripcion")
        fila_objs.append(o)
    return [
        banda("header", "headerLineas", 11, cabeza, **{"for": "lineas", "repeatOnNewPage": True}),
        banda("detailData", "lineas", alto, fila_objs, dataSet="frxDetailDataSet", canGrow=True),
    ]


def referencias(ancho):
    xs, ws = columnas(ancho, [60, 30, 30, 76])
    cols = [("TipoRef", "Tipo de Documento", "[TipoDocRef]"), ("FolioRef", "Folio", "[Folio]"),
            ("FechaRef", "Fecha", "[Fecha|date:dd MMM yyyy]"), ("RazonRef", "Razón referencia", "[RazonReferencia]")]
    cabeza = [texto("hReferencias", 0, 2, 60, 5, "Referencias", 9, True)]
    fila_objs = []
    for (nombre, caption, campo), x, w in zip(cols, xs, ws):
        cabeza.append(texto("h" + nombre, x, 7, w, 5, caption, 8, True, fill=GRIS))
        fila_objs.append(texto(nombre[0].lower() + nombre[1:], x, 0, w, 5, campo, 8, word_wrap=False))
    return [
        banda("header", "headerReferencias", 12, cabeza, **{"for": "referencias"}),
        banda("detailData", "referencias", 5, fila_objs, dataSet="frxReferencesDataSet"),
    ]


def acuse_recibo(ancho):
    mitad = ancho / 2
    objetos = [
        recuadro("marcoAcuse", 0, 2, ancho, 33),
        texto("hAcuse", 2, 3, 80, 5, "Acuse de recibo", 9, True),
    ]
    campos = [("Nombre", "Nombre:", 2, 9), ("Rut", "RUT:", mitad + 2, 9), ("Fecha", "Fecha:", 2, 15.5),
              ("Recinto", "Recinto:", mitad + 2, 15.5), ("Firma", "Firma:", 2, 22)]
    for nombre, etiqueta, x, y in campos:
        objetos.append(texto("lblAcuse" + nombre, x, y, 16, 5, etiqueta, 8, True))
        objetos.append(linea("lineaAcuse" + nombre, x + 16, y + 4.5, mitad - 22))
    objetos.append(texto("textoAcuse", 2, 27.5, ancho - 4, 7, ACUSE_LEGAL, 6.5))
    return banda("summary", "AcuseRecibo", 36, objetos, visible=False)


def pie_electronico(ancho, alto=66):
    return banda("pageFooter", "pie", alto, [
        linea("regla", 0, 1, ancho),
        timbre(2, 4, 90, 36),
        texto("textoTimbre", 2, 41, 90, 10, "Timbre Electrónico SII\n[Texto Timbre SII]", 7, align="center"),
        texto("modelLeft", ancho - 88, 4, 52, 5, "Monto Neto:", 9, align="right", visible=False),
        texto("modelRight", ancho - 34, 4, 34, 5, "Documento.Neto", 9, align="right", visible=False),
        texto("pagina", 2, alto - 6, 60, 4, "Página [Page#] de [TotalPages#]", 7),
        texto("Cedible", ancho - 90, alto - 8, 90, 6, "CEDIBLE", 12, True, align="right", visible=False),
    ])


def pie_sin_timbre(ancho, alto=40):
    return banda("pageFooter", "pie", alto, [
        linea("regla", 0, 1, ancho),
        texto("modelLeft", ancho - 88, 4, 52, 5, "Monto Neto:", 9, align="right", visible=False),
        texto("modelRight", ancho - 34, 4, 34, 5, "Documento.Neto", 9, align="right", visible=False),
        texto("pagina", 2, alto - 6, 60, 4, "Página [Page#] de [TotalPages#]", 7),
    ])


def plantilla(nombre, descripcion, papel, margenes, bandas):
    return {
        "format": "vorelin-report/1",
        "name": nombre,
        "description": descripcion,
        "pages": [{
            "name": "Page1",
            "paper": {"width": papel[0], "height": papel[1]},
            "margins": {"left": margenes[0], "top": margenes[1], "right": margenes[2], "bottom": margenes[3]},
            "bands": bandas,
        }],
    }


CARTA = (215.9, 279.4)
A4 = (210, 297)
M10 = (10, 10, 10, 10)

COLUMNAS_LINEAS = [
    ("codigo", "Código", "[Codigo]", 25, None),
    ("descripcion", "Descripción", "[Descripcion]", 88, None),
    ("precioUnitario", "P. / unid", "[PrecioUnitario|money]", 22, "right"),
    ("cantidad", "Cantidad", "[Cantidad|quantity]", 18, "right"),
    ("descuento", "Descuento", "[Descuento|money]", 20, "right"),
    ("precio", "Precio", "[Precio|money]", 22.9, "right"),
]

CLIENTE_IZQ = [("Empresa", "Empresa", "[Documento.Cliente.RazonSocial]"),
               ("Giro", "Giro", "[Documento.Cliente.Giro]"),
               ("Direccion", "Dirección", "[Documento.Cliente.Direccion]")]
CLIENTE_DER = [("Rut", "R.U.T.", "[Documento.Cliente.RutFormato]"),
               ("Fecha", "Fecha Emisión", "[Documento.FechaTextoLargo]"),
               ("Comuna", "Comuna", "[Documento.Cliente.Comuna]")]


def electronica(nombre, descripcion, cliente_izq=CLIENTE_IZQ, cliente_der=CLIENTE_DER, extra=None):
    ancho = CARTA[0] - 20
    bandas = [cabecera(ancho), banda_cliente(ancho, cliente_izq, cliente_der), banda_despacho(ancho)]
    bandas += extra or []
    bandas += lineas(ancho, COLUMNAS_LINEAS)
    bandas += referencias(ancho)
    bandas += [acuse_recibo(ancho), pie_electronico(ancho)]
    return plantilla(nombre, descripcion, CARTA, M10, bandas)


def exportacion():
    ancho = CARTA[0] - 20
    izq = [("Senores", "Señores", "[Documento.Cliente.RazonSocial]"),
           ("Direccion", "Dirección", "[Documento.Cliente.Direccion]"),
           ("Pais", "País", "[Documento.Cliente.Pais]")]
    der = [("Ciudad", "Ciudad", "[Documento.Cliente.Ciudad]"),
           ("Fecha", "Fecha Emisión", "[Documento.FechaTextoLargo]"),
           ("IndicadorServicio", "Indicador Servicio", "[Documento.NombreIndicadorServicio]")]
    a = "Documento.DatosAduanas"
    aduanas_izq = [("ViaTransporte", "Vía de Transporte", f"[{a}.NombreViaTransporte]"),
                   ("UnidadTara", "Unidad de Medida Tara", f"[{a}.NombreUnidadMedidaTara]"),
                   ("PesoBruto", "Peso Bruto", f"[{a}.PesoBruto|quantity] [{a}.NombreUnidadPesoBruto]"),
                   ("PesoNeto", "Peso Neto", f"[{a}.PesoNeto|quantity] [{a}.NombreUnidadPesoNeto]"),
                   ("PaisDestino", "Pais Destino", f"[{a}.NombrePaisDestino]"),
                   ("PuertoEmbarque", "Puerto de Embarque", f"[{a}.NombrePuertoEmbarque]"),
                   ("PuertoDesembarque", "Puerto de Desembarque", f"[{a}.NombrePuertoDesembarque]")]
    aduanas_der = [("TotalBultos", "Total Bultos", f"[{a}.TotalBultos]"),
                   ("Moneda", "Moneda de la Operación", f"[{a}.NombreTipoMoneda]"),
                   ("FormaPago", "Forma de Pago", f"[{a}.NombreFormaPago]"),
                   ("ModalidadVenta", "Modalidad de Venta", f"[{a}.NombreModalidadVenta]"),
                   ("ClausulaVenta", "Cláusula de Venta", f"[{a}.NombreClausulaVenta]"),
                   ("TotalClausula", "Total Cláusula de Venta", f"[{a}.TotClauVenta|decimal:2]"),
                   ("PaisRecepcion", "País Recepción", f"[{a}.NombrePaisReceptor]")]
    medio = round(ancho * 0.5, 1)
    objs = [recuadro("marcoAduanas", 0, 0, ancho, 2 + 4.5 * 7)]
    for i, f in enumerate(aduanas_izq):
        objs.append(texto("lbl" + f[0], 2, 1 + 4.5 * i, 38, 4.5, f[1], 7.5, True, word_wrap=False))
        objs.append(texto("val" + f[0], 40, 1 + 4.5 * i, medio - 42, 4.5, f[2], 7.5, word_wrap=False))
    for i, f in enumerate(aduanas_der):
        objs.append(texto("lbl" + f[0], medio, 1 + 4.5 * i, 40, 4.5, f[1], 7.5, True, word_wrap=False))
        objs.append(texto("val" + f[0], medio + 40, 1 + 4.5 * i, ancho - medio - 42, 4.5, f[2], 7.5, word_wrap=False))
    aduanas = banda("masterData", "aduanas", 2 + 4.5 * 7 + 2.5, objs, dataSet="frxMasterDataSet")

    cols = [("codigo", "Código", "[Codigo]", 25, None),
            ("descripcion", "Descripción", "[Descripcion]", 88, None),
            ("precioUnitario", "P. / unid", "[PrecioUnitario|decimal:2]", 22, "right"),
            ("cantidad", "Cantidad", "[Cantidad|quantity]", 18, "right"),
            ("descuento", "Descuento", "[Descuento|number]", 20, "right"),
            ("precio", "Precio", "[Precio|decimal:2]", 22.9, "right")]
    xs, ws = columnas(ancho, [62, 16, 36, 28, 24, 30])
    bultos_cols = [("TipoBulto", "Tipo Bulto", "[TipoBultos]"), ("CantBultos", "Cantidad", "[CantBultos]"),
                   ("Marcas", "Marcas", "[Marcas]"), ("IdContainer", "Id. Container", "[IdContainer]"),
                   ("Sello", "Sello", "[Sello]"), ("EmisorSello", "Emisor del Sello", "[EmisorSello]")]
    cabeza = [texto("hBultos", 0, 2, 60, 5, "Bultos", 9, True)]
    fila_objs = []
    for (nombre, caption, campo), x, w in zip(bultos_cols, xs, ws):
        cabeza.append(texto("h" + nombre, x, 7, w, 5, caption, 8, True, fill=GRIS))
        largo = nombre == "TipoBulto"
        fila_objs.append(texto(nombre[0].lower() + nombre[1:], x, 0, w, 5, campo, 8, word_wrap=largo, can_grow=largo))
    bultos = [banda("header", "headerBultos", 12, cabeza, **{"for": "bultos"}),
              banda("detailData", "bultos", 5, fila_objs, dataSet="frxBultosDataSet", canGrow=True)]
    bandas = [cabecera(ancho), banda_cliente(ancho, izq, der), aduanas]
    bandas += lineas(ancho, cols)
    bandas += referencias(ancho)
    bandas += bultos
    bandas += [acuse_recibo(ancho), pie_electronico(ancho)]
    return plantilla("reportFacturaExportacion", "Documentos de exportación electrónicos", CARTA, M10, bandas)


def por_defecto():
    izq = CLIENTE_IZQ + [("FormaPago", "Forma de Pago", "[Documento.FormaDePago]")]
    # The due date is printed only when the document has one.
    der = CLIENTE_DER + [("Vencimiento", "Vencimiento", "[Documento.FechaVencimiento|date:dd-MM-yyyy]",
                          si_hay("Documento.FechaVencimiento"))]
    p = electronica("reportDefault", "Documento general (documentos recibidos y otros tipos)", izq, der)
    return p


def boleta():
    ancho = 70
    r = "Documento.Emisor"
    cab = banda("pageHeader", "cabecera", 56, [
        recuadro("recuadro", 5, 0, 60, 22, 1.2, ROJO),
        texto("rut", 5, 1.5, 60, 5, f"R.U.T.: [{r}.RutFormato]", 9, True, ROJO, "center"),
        texto("nombreDocumento", 5, 6.5, 60, 9, "[Documento.NombreDocumento|upper]", 9, True, ROJO, "center", "center"),
        texto("numero", 5, 15.5, 60, 5, "Número: [Documento.NumeroDeFolio]", 9, True, ROJO, "center"),
        texto("sii", 0, 23, ancho, 4, "S.I.I. [System.DireccionRegionalSII]", 8, True, ROJO, "center"),
        texto("razonSocial", 0, 28, ancho, 5, f"[{r}.RazonSocial]", 9, True, align="center"),
        texto("datosEmpresa", 0, 33, ancho, 14,
              f"Giro: [{r}.Giro|title]\n[{r}.Direccion], [{r}.Comuna], [{r}.Ciudad]\nFono [{r}.Fono]", 7,
              align="center"),
        texto("fecha", 0, 48, ancho, 4, "Fecha Emisión: [Documento.Fecha|date:dd-MM-yyyy]", 7, align="center"),
    ])
    # The customer band exists (a template may show it) but is hidden: receipts are anonymous.
    cliente = banda("masterData", "cliente", 10, [
        texto("lblCliente", 0, 0, 16, 4, "Señor(es)", 7, True),
        texto("valCliente", 16, 0, ancho - 16, 4, "[Documento.Cliente.RazonSocial]", 7),
        texto("lblRutCliente", 0, 4.5, 16, 4, "R.U.T.", 7, True),
        texto("valRutCliente", 16, 4.5, ancho - 16, 4, "[Documento.Cliente.RutFormato]", 7),
    ], dataSet="frxMasterDataSet", visible=False)
    cols = [("cantidad", "Cantidad", "[Cantidad|quantity]", 15, None),
            ("descripcion", "Descripción", "[Descripcion]", 35, None),
            ("precio", "Precio", "[Precio|money]", 20, "right")]
    lin = lineas(ancho, cols, size=7, alto=4)
    pie = banda("pageFooter", "pie", 74, [
        linea("regla", 0, 1, ancho),
        texto("modelLeft", 0, 2, 46, 4, "Monto Neto:", 8, align="right", visible=False),
        texto("modelRight", 46, 2, 24, 4, "Documento.Neto", 8, align="right", visible=False),
        timbre(1, 25, 68, 40),
        texto("textoTimbre", 0, 66, ancho, 8, "Timbre Electrónico SII\n[Texto Timbre SII]", 6.5, align="center"),
    ])
    return plantilla("reportBoletasSimples", "Boleta electrónica (rollo de 80 mm)", (80, 200), (5, 5, 5, 10),
                     [cab, cliente] + lin + [pie])


def preimpresa():
    ancho = 195
    v = "Documento.Cliente"
    cab = banda("pageHeader", "cabecera", 72, [
        texto("folio", 150, 20, 45, 6, "[Documento.NumeroDeFolio]", 11, True, align="right"),
        texto("fecha", 25, 38, 60, 5, "[Documento.FechaTextoCorto]", 9),
        texto("razonSocial", 25, 44, 115, 5, f"[{v}.RazonSocial]", 9, word_wrap=False),
        texto("rut", 150, 44, 45, 5, f"[{v}.RutFormato]", 9),
        texto("direccion", 25, 49, 115, 5, f"[{v}.Direccion]", 9, word_wrap=False),
        texto("comuna", 150, 49, 45, 5, f"[{v}.Comuna]", 9),
        texto("giro", 25, 54, 115, 5, f"[{v}.Giro]", 9, word_wrap=False),
        texto("ciudad", 150, 54, 45, 5, f"[{v}.Ciudad]", 9),
        texto("fono", 25, 59, 115, 5, f"[{v}.Fono]", 9),
        texto("formaDePago", 150, 59, 45, 5, "[Documento.FormaDePago]", 9),
        texto("guias", 25, 64, 170, 5, "[Documento.LineaListadoGuias]", 9, word_wrap=False),
    ])
    fila_objs = [
        texto("codigo", 0, 0, 20, 5, "[Codigo]", 9, word_wrap=False),
        texto("descripcion", 22, 0, 98, 5, "[Descripcion]", 9, can_grow=True),
        texto("cantidad", 122, 0, 18, 5, "[Cantidad|quantity]", 9, align="right"),
        texto("precioUnitario", 142, 0, 23, 5, "[PrecioUnitario|money]", 9, align="right"),
        texto("precio", 167, 0, 28, 5, "[Precio|money]", 9, align="right"),
    ]
    lin = banda("masterData", "lineas", 5, fila_objs, dataSet="frxDetailDataSet", canGrow=True)
    pie = banda("pageFooter", "pie", 45, [
        texto("totalEnPalabras", 0, 5, 110, 10, "[Documento.TotalEnPalabras|upper]", 8),
        texto("modelLeft", 115, 5, 48, 5, "Monto Neto:", 9, align="right", visible=False),
        texto("modelRight", 165, 5, 30, 5, "Documento.Neto", 9, align="right", visible=False),
    ])
    return plantilla("reportFactura", "Factura de venta en formulario preimpreso", (215, 270), M10, [cab, lin, pie])


def comercial(nombre, descripcion, etiqueta_cliente, etiqueta_vencimiento):
    ancho = A4[0] - 20
    izq = [("Senores", etiqueta_cliente, "[Documento.Cliente.RazonSocial]"),
           ("Giro", "Giro", "[Documento.Cliente.Giro]"),
           ("Direccion", "Dirección", "[Documento.Cliente.Direccion]"),
           ("Fono", "Fono", "[Documento.Cliente.Fono]")]
    der = [("Rut", "R.U.T.", "[Documento.Cliente.RutFormato]"),
           ("Fecha", "Fecha", "[Documento.FechaTextoLargo]"),
           ("Comuna", "Comuna", "[Documento.Cliente.Comuna]"),
           ("Vencimiento", etiqueta_vencimiento, "[Documento.FechaVencimiento|date:dd-MM-yyyy]",
            si_hay("Documento.FechaVencimiento"))]
    cols = [("codigo", "Código", "[Codigo]", 24, None),
            ("descripcion", "Descripción", "[Descripcion]", 86, None),
            ("precioUnitario", "P. / unid", "[PrecioUnitario|money]", 22, "right"),
            ("cantidad", "Cantidad", "[Cantidad|quantity]", 18, "right"),
            ("descuento", "Descuento", "[Descuento|money]", 18, "right"),
            ("precio", "Precio", "[Precio|money]", 22, "right")]
    observaciones = banda("summary", "observaciones", 14, [
        texto("hObservaciones", 0, 2, 60, 5, "Observaciones", 9, True),
        texto("comentarios", 0, 7, ancho, 5, "[Documento.Comentarios]", 8, can_grow=True),
    ], canGrow=True, visibleIf=si_hay("Documento.Comentarios"))
    forma_pago = banda("summary", "formaDePago", 8, [
        texto("lblFormaPago", 0, 2, 30, 5, "Forma de Pago", 8, True),
        texto("valFormaPago", 30, 2, 100, 5, "[Documento.FormaDePago]", 8),
    ], visibleIf=si_hay("Documento.FormaDePago"))
    bandas = [cabecera(ancho, color="#1f3a5f", sii=False), banda_cliente(ancho, izq, der)]
    bandas += lineas(ancho, cols)
    bandas += [forma_pago, observaciones, pie_sin_timbre(ancho)]
    return plantilla(nombre, descripcion, A4, M10, bandas)


def guia_papel():
    ancho = A4[0] - 20
    izq = [("Senores", "Señores", "[Documento.Cliente.RazonSocial]"),
           ("Giro", "Giro", "[Documento.Cliente.Giro]"),
           ("Direccion", "Dirección", "[Documento.Cliente.Direccion]")]
    der = [("Rut", "R.U.T.", "[Documento.Cliente.RutFormato]"),
           ("Fecha", "Fecha", "[Documento.FechaTextoLargo]"),
           ("Comuna", "Comuna", "[Documento.Cliente.Comuna]")]
    traslado = [("Motivo", "Traslado", "[Documento.DescripcionMotivoGuia]"),
                ("Despacho", "Despacho", "[Documento.DescripcionTipoDespacho]")]
    cols = [("codigo", "Código", "[Codigo]", 26, None),
            ("descripcion", "Descripción", "[Descripcion]", 100, None),
            ("cantidad", "Cantidad", "[Cantidad|quantity]", 20, "right"),
            ("precioUnitario", "P. / unid", "[PrecioUnitario|money]", 22, "right"),
            ("precio", "Precio", "[Precio|money]", 22, "right")]
    mitad = ancho / 2
    recibo = banda("summary", "recepcion", 24, [
        texto("hRecepcion", 0, 4, 80, 5, "Recibí conforme", 9, True),
        texto("lblRecNombre", 0, 11, 16, 5, "Nombre:", 8, True), linea("linRecNombre", 16, 15.5, mitad - 22),
        texto("lblRecRut", mitad, 11, 16, 5, "RUT:", 8, True), linea("linRecRut", mitad + 16, 15.5, mitad - 22),
        texto("lblRecFecha", 0, 18, 16, 5, "Fecha:", 8, True), linea("linRecFecha", 16, 22.5, mitad - 22),
        texto("lblRecFirma", mitad, 18, 16, 5, "Firma:", 8, True), linea("linRecFirma", mitad + 16, 22.5, mitad - 22),
    ])
    # This template prints no totals; the models the module needs stand in a hidden band (make it
    # visible to print them).
    totales = banda("summary", "totalesOcultos", 8, [
        texto("modelLeft", ancho - 88, 1, 52, 5, "Monto Neto:", 9, align="right", visible=False),
        texto("modelRight", ancho - 34, 1, 34, 5, "Documento.Neto", 9, align="right", visible=False),
    ], visible=False)
    pie = banda("pageFooter", "pie", 10, [
        linea("regla", 0, 1, ancho),
        texto("pagina", 2, 4, 60, 4, "Página [Page#] de [TotalPages#]", 7),
    ])
    bandas = [cabecera(ancho, color="#000000", sii=False, emisor="Setup", rut="[Setup.rut.AsString]",
                       titulo="GUÍA DE DESPACHO", logo=False),
              banda_cliente(ancho, izq, der, filas_completas=traslado)]
    bandas += lineas(ancho, cols)
    bandas += [recibo, totales, pie]
    return plantilla("reportGuiaDespacho", "Guía de despacho en papel", A4, M10, bandas)


def todas():
    return [
        electronica("reportFacturaElectronica", "Documentos tributarios electrónicos"),
        electronica("reportGuiaDespachoElectronica", "Guía de despacho electrónica"),
        electronica("reportLiquidacionFactura", "Liquidación factura electrónica"),
        exportacion(),
        boleta(),
        preimpresa(),
        comercial("reportCotizacion", "Cotización", "Señores", "Válida hasta"),
        comercial("reportOrdenDeCompra", "Orden de compra", "Proveedor", "Entrega"),
        guia_papel(),
        por_defecto(),
    ]


def main():
    destino = sys.argv[1]
    os.makedirs(destino, exist_ok=True)
    for p in todas():
        ruta = os.path.join(destino, p["name"] + ".json")
        texto_json = json.dumps(p, ensure_ascii=False, indent=1) + "\n"
        anterior = None
        if os.path.exists(ruta):
            with open(ruta, encoding="utf-8") as f:
                anterior = f.read()
        if anterior != texto_json:
            with open(ruta, "w", encoding="utf-8") as f:
                f.write(texto_json)


if __name__ == "__main__":
    main()
