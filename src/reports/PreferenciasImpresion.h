#pragma once
// The report settings of a configuration folder.
//
// "plantillas.ini" points a built-in template at a stored template of another name:
//
//   [plantillas]
//   reportFacturaElectronica=facturaConLogo
//
// "reportes.ini" holds the texts the printouts and the template messages use:
//
//   [Reportes]
//   ; printed after "Verifique documento: " on every document but electronic receipts
//   DireccionVerificacion=www.sii.cl
//   ; who provides corrected templates (named in the template error messages)
//   ContactoSoporte=Mesa de ayuda, soporte@ejemplo.cl
//
// Missing files or sections give the defaults.

#include "base/Exception.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace vorelin {

// A template name given twice in "plantillas.ini".
VORELIN_DECLARE_EXCEPTION(EVorelinPlantillaDuplicada, Exception);

// Built-in template name → stored template name, in file order.
class TEquivalenciasReportes {
 public:
  // Raises EVorelinPlantillaDuplicada when the name is already present.
  void Add(const QString& Plantilla, const QString& Almacenada);
  void AddOrSetValue(const QString& Plantilla, const QString& Almacenada);
  bool TryGetValue(const QString& Plantilla, QString& Almacenada) const;
  bool ContainsKey(const QString& Plantilla) const;
  void Remove(const QString& Plantilla);
  int Count() const { return static_cast<int>(FPares.size()); }
  const QList<std::pair<QString, QString>>& Pares() const { return FPares; }

 private:
  QList<std::pair<QString, QString>> FPares;
};

class TPreferenciasImpresion {
 public:
  static constexpr const char* kArchivo = "plantillas.ini";
  static constexpr const char* kSeccion = "plantillas";

  // The preferences of the configuration folder (a path ending in "/"). Every name=value line
  // of the section; lines that do not parse and names that are no template of the module are
  // listed in Avisos(). Raises EVorelinPlantillaDuplicada when a name occurs twice, and
  // EVorelinArchivoIni when the file exists but cannot be read.
  static std::unique_ptr<TPreferenciasImpresion> Load(const QString& CarpetaConfiguracion);
  // Writes the section (other sections of the file are kept), atomically.
  void Save() const;

  explicit TPreferenciasImpresion(QString CarpetaConfiguracion) : FCarpeta(std::move(CarpetaConfiguracion)) {}
  TEquivalenciasReportes& ReportesDocumentos() { return FReportesDocumentos; }
  const TEquivalenciasReportes& ReportesDocumentos() const { return FReportesDocumentos; }
  const QStringList& Avisos() const { return FAvisos; }
  QString Archivo() const;

 private:
  QString FCarpeta;
  TEquivalenciasReportes FReportesDocumentos;
  QStringList FAvisos;
};

struct TAjustesReportes {
  static constexpr const char* kArchivo = "reportes.ini";
  static constexpr const char* kSeccion = "Reportes";
  static QString DireccionVerificacionPorDefecto() { return QStringLiteral("www.sii.cl"); }

  // The SII's public address printed after "Verifique documento: ".
  QString DireccionVerificacion = DireccionVerificacionPorDefecto();
  // Who provides corrected templates; empty: "soporte técnico".
  QString ContactoSoporte;
  // Lines of the file that were not used.
  QStringList Avisos;

  // The settings of the configuration folder; defaults where the file says nothing. Raises
  // EVorelinArchivoIni when the file exists but cannot be read.
  static TAjustesReportes Cargar(const QString& CarpetaConfiguracion);
};

}  // namespace vorelin
