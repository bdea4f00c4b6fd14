#pragma once
// Conversion of the DTEs of a received envelope into documents of the domain model: one
// document of the class of each DTE's kind, with issuer, receiver, dates, totals, lines,
// discounts and surcharges, references, commissions, customs data and the other currency,
// reported to the progress sink step by step ("Procesando DTE 1 de 3", ...).
//
// The envelope's signatures and stamps are checked on its bytes as they arrived
// (VerificacionEnvio.h) and the results are returned with the documents, in the same order,
// and logged; a failed check never stops the conversion: the windows and the automation
// decide what to do with such a document.

#include "base/Exception.h"
#include "model/Documento.h"
#include "sii/VerificacionEnvio.h"

#include <QDate>

#include <memory>

class QIODevice;

namespace EnvioDTE_v10 {
class IXMLEnvioDTE;
}

namespace vorelin {

class IReporteProgreso;

// A received file that cannot be read as an envelope of DTEs.
VORELIN_DECLARE_EXCEPTION(EVorelinEnvioIlegible, Exception);

// Converts every DTE of the envelope, in envelope order, as its kind's class. A null envelope
// gives an empty list.
// - Stream: the envelope's bytes; when given, each document's DTE XML holder receives the
//   whole envelope (TDocumentoElectronicoXML; one copy shared by all the holders, each with the
//   tree of its own DTE) and the checks are made on these bytes. Without it the checks are
//   "not checked".
// - Empresa: the own company (may be null), whose address fills a receiver's missing city
//   or commune.
// - FechaIngreso: the date the document entered the system (the mail's date, today); an
//   invalid date gives the issue date (FchEmis).
// - Verificacion: when given, receives the checks, Verificacion->DTEs[i] for document i.
// The first failing DTE stops the conversion with its exception (no list is returned then):
// EVorelinTipoDocumentoDesconocido, EDocumentoSIISinEquivalenciaInterna,
// EVorelinImpuestoDesconocido, EVorelinDocumentoInvalido, the platform's conversion errors.
TDocListOwned CrearDocumentosDesdeEnvio(const std::shared_ptr<EnvioDTE_v10::IXMLEnvioDTE>& Envio, QIODevice* Stream,
                                        const TEmpresa* Empresa, const QDate& FechaIngreso,
                                        IReporteProgreso& Progreso, TVerificacionEnvio* Verificacion = nullptr,
                                        const TOpcionesVerificacion& Opciones = {});

struct TEnvioRecibido {
  TDocListOwned Documentos;
  TVerificacionEnvio Verificacion;  // Verificacion.DTEs[i] belongs to Documentos[i]
};

// The whole road of a received file: read as an envelope (EVorelinEnvioIlegible with the
// reason when it is not one), checked, converted.
TEnvioRecibido ConvertirEnvioRecibido(QIODevice& Stream, const TEmpresa* Empresa, const QDate& FechaIngreso,
                                      IReporteProgreso& Progreso, const TOpcionesVerificacion& Opciones = {});

}  // namespace vorelin
