/*
 * Loads and saves the two INI files of a configuration folder. TEquivalenciasReportes keeps its
 * pairs in a list, so the file's order survives and every lookup is a linear, case-sensitive scan.
 * TPreferenciasImpresion::Load fills that list from "plantillas.ini" through TArchivoIni and
 * gathers warnings, and Save writes it back into the same file. TAjustesReportes::Cargar reads
 * "reportes.ini" into plain fields and keeps the defaults wherever the file gives nothing.
 */
#include "reports/PreferenciasImpresion.h"

#include "reports/ArchivoIni.h"
#include "reports/PlantillasIntegradas.h"

#include <QDir>

namespace vorelin {

// The throw happens before the append, so a duplicate leaves the list unchanged.
void TEquivalenciasReportes::Add(const QString& Plantilla, const QString& Almacenada) {
  if (ContainsKey(Plantilla))
    throw EVorelinPlantillaDuplicada(
        QStringLiteral("La plantilla \"%1\" está indicada más de una vez").arg(Plantilla));
  FPares.append({Plantilla, Almacenada});
}

// The first pair with that name is overwritten in place and keeps its position; a new name goes to
// the end.
void TEquivalenciasReportes::AddOrSetValue(const QString& Plantilla, const QString& Almacenada) {
  for (auto& par : FPares)
    if (par.first == Plantilla) {
      par.second = Almacenada;
      return;
    }
  FPares.append({Plantilla, Almacenada});
}

// Almacenada is written only on a match, so on false the caller's string keeps its old contents.
bool TEquivalenciasReportes::TryGetValue(const QString& Plantilla, QString& Almacenada) const {
  for (const auto& par : FPares)
    if (par.first == Plantilla) {
      Almacenada = par.second;
      return true;
    }
  return false;
}

bool TEquivalenciasReportes::ContainsKey(const QString& Plantilla) const {
  QString ignorado;
  return TryGetValue(Plantilla, ignorado);
}

void TEquivalenciasReportes::Remove(const QString& Plantilla) {
  FPares.removeIf([&](const auto& par) { return par.first == Plantilla; });
}

// This is plain concatenation, so the folder must end in a separator: "conf/" gives
// "conf/plantillas.ini".
QString TPreferenciasImpresion::Archivo() const {
  return FCarpeta + QLatin1String(kArchivo);
}

std::unique_ptr<TPreferenciasImpresion> TPreferenciasImpresion::Load(const QString& CarpetaConfiguracion) {
  auto p = std::make_unique<TPreferenciasImpresion>(CarpetaConfiguracion);
  const TArchivoIni ini = TArchivoIni::Leer(p->Archivo());
  for (const QString& l : ini.LineasInvalidas())
    p->FAvisos << QStringLiteral("%1, %2: no se entiende").arg(QLatin1String(kArchivo), l);
  const TSeccionIni* s = ini.Seccion(QLatin1String(kSeccion));
  if (!s) return p;
  const QStringList conocidas = PlantillasReemplazables();
  for (const TEntradaIni& e : s->Entradas) {
    QString anterior;
    // The duplicate is checked here rather than left to Add so the message can name both lines;
    // the first entry with the key is always the earlier occurrence.
    if (p->FReportesDocumentos.TryGetValue(e.Clave, anterior)) {
      int lineaAnterior = 0;
      for (const TEntradaIni& otra : s->Entradas)
        if (otra.Clave == e.Clave) {
          lineaAnterior = otra.Linea;
          break;
        }
      throw EVorelinPlantillaDuplicada(
          QStringLiteral("La plantilla \"%1\" está indicada más de una vez en \"%2\" (líneas %3 y %4)")
              .arg(e.Clave, p->Archivo())
              .arg(lineaAnterior)
              .arg(e.Linea));
    }
    // Unknown names and empty values are still stored and only add a warning, so Save writes them
    // back as they were.
    p->FReportesDocumentos.Add(e.Clave, e.Valor);
    if (!conocidas.contains(e.Clave))
      p->FAvisos << QStringLiteral("%1, línea %2: \"%3\" no es una plantilla que se pueda reemplazar")
                        .arg(QLatin1String(kArchivo))
                        .arg(e.Linea)
                        .arg(e.Clave);
    else if (e.Valor.isEmpty())
      p->FAvisos << QStringLiteral(
                        "%1, línea %2: \"%3\" no indica una plantilla guardada: la plantilla no se reemplaza")
                        .arg(QLatin1String(kArchivo))
                        .arg(e.Linea)
                        .arg(e.Clave);
  }
  return p;
}

void TPreferenciasImpresion::Save() const {
  // The file is read again at save time, so the other sections are kept as they are on disk now,
  // not as they were at Load.
  TArchivoIni ini = TArchivoIni::Leer(Archivo());
  ini.ReemplazarSeccion(QLatin1String(kSeccion), FReportesDocumentos.Pares());
  ini.Escribir(Archivo());
}

TAjustesReportes TAjustesReportes::Cargar(const QString& CarpetaConfiguracion) {
  TAjustesReportes a;
  if (CarpetaConfiguracion.isEmpty()) return a;  // no configuration: never a file of the working folder
  const QString archivo = QDir(CarpetaConfiguracion).filePath(QLatin1String(kArchivo));
  const TArchivoIni ini = TArchivoIni::Leer(archivo);
  for (const QString& l : ini.LineasInvalidas())
    a.Avisos << QStringLiteral("%1, %2: no se entiende").arg(QLatin1String(kArchivo), l);
  const TSeccionIni* s = ini.Seccion(QLatin1String(kSeccion));
  if (!s) return a;
  for (const TEntradaIni& e : s->Entradas) {
    // Keys match ignoring case, and a repeated key is not an error: the last one wins. An empty
    // DireccionVerificacion keeps the default, while an empty ContactoSoporte is stored as empty.
    if (e.Clave.compare(QLatin1String("DireccionVerificacion"), Qt::CaseInsensitive) == 0) {
      if (!e.Valor.isEmpty()) a.DireccionVerificacion = e.Valor;
    } else if (e.Clave.compare(QLatin1String("ContactoSoporte"), Qt::CaseInsensitive) == 0) {
      a.ContactoSoporte = e.Valor;
    } else {
      a.Avisos << QStringLiteral("%1, línea %2: opción desconocida \"%3\"")
                      .arg(QLatin1String(kArchivo))
                      .arg(e.Linea)
                      .arg(e.Clave);
    }
  }
  return a;
}

}  // namespace vorelin
