#pragma once
// The sample documents the designer previews a template with: a document of a kind the
// template prints, issued by the installation's company (the setup) to an example customer,
// with three lines, a reference and, for the export template, customs data and packages.

#include <QByteArray>
#include <QString>

#include <memory>

namespace vorelin {

class TDocumento;
class TVorelinSetup;

// A new sample document for the template (a document of kind 7 for names it does not know).
// The issuer is the setup's company when a setup is given.
std::unique_ptr<TDocumento> CrearDocumentoEjemplo(const QString& Plantilla, const TVorelinSetup* Setup);
// Stand-in bytes for the stamp of a sample (no document of a sample is ever stamped).
QByteArray TimbreEjemplo();

}  // namespace vorelin
