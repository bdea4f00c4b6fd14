#pragma once
// The company identity of a configuration as the installation tool writes it: the file
// "empresa.xml" beside "vorelin.cfg" (root <Empresa>, one element per field; README.md,
// "Configurar su empresa", documents it), read from a file or from named options, every field
// validated before anything is written.

#include "base/Exception.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace vorelin {

class TVorelinSetup;

namespace herramientas {

// The identity does not validate or its file does not read; one Spanish line per problem.
class EIdentidadInvalida : public Exception {
 public:
  explicit EIdentidadInvalida(QStringList Problemas)
      : Exception(Problemas.join(QLatin1Char('\n'))), FProblemas(std::move(Problemas)) {}
  const QStringList& Problemas() const { return FProblemas; }

 private:
  QStringList FProblemas;
};

// One field: its element in the file and its option on the command line.
struct TCampoIdentidad {
  const char* Elemento;
  const char* Opcion;
};
// Every field, in the order of the file.
const QList<TCampoIdentidad>& CamposIdentidad();

// The fields as texts, keyed by element name; lists (DocumentosAutorizados,
// ActividadesEconomicas) as their codes separated by commas.
using TTextosIdentidad = QMap<QString, QString>;

// Reads an identity file. Refuses a DOCTYPE, entity references, another root and unknown
// elements (a misspelt field would otherwise be lost without a word).
TTextosIdentidad LeerArchivoIdentidad(const QString& Archivo);
// Sets a field from its option name (without the leading "--"); false when no field has it.
bool AsignarOpcion(TTextosIdentidad& Textos, const QString& Opcion, const QString& Valor);

// Validates every field and returns the identity for Carpeta; raises EIdentidadInvalida with
// every problem found. An empty trade name takes the legal name.
std::unique_ptr<TVorelinSetup> ValidarIdentidad(const TTextosIdentidad& Textos, const QString& Carpeta);

// The file's content for a validated identity (UTF-8).
QByteArray IdentidadXml(const TVorelinSetup& Identidad);
// Writes "empresa.xml" into the identity's folder at once (a new file renamed over the old
// one), owner-only (0600). Raises vorelin::Exception when it cannot.
QString EscribirIdentidad(const TVorelinSetup& Identidad);

// The SII codes of the electronic documents a configuration may be authorised to issue.
const QList<int>& CodigosDocumentosElectronicos();

}  // namespace herramientas
}  // namespace vorelin
