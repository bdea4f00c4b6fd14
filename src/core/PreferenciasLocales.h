#pragma once
// Preferences of one computer and configuration folder, kept in "PreferenciasLocales.xml" of
// the configuration folder (root "Configuration", one element per property, values as text)
// and loaded on first use into one process-wide object.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace vorelin {

class TVorelinSetup;

// Persistence base: a subclass lists its properties; the base reads and writes them.
class TPreferencias {
 public:
  struct TProperty {
    QString Name;
    std::function<QString()> Get;
    std::function<void(const QString&)> Set;
  };

  virtual ~TPreferencias() = default;
  // The file of the class in the configuration folder of the process-wide setup object.
  virtual QString DefaultFilename() const = 0;

  // Fills the object from FileName; a missing or damaged file leaves the values as they are
  // (or the values read so far).
  void ReadFrom(const QString& FileName);
  // Replaces FileName with the object's values; raises EXMLError when it cannot be written.
  void WriteTo(const QString& FileName);

 protected:
  virtual std::vector<TProperty> Properties() = 0;
};

class TPreferenciasLocales : public TPreferencias {
 public:
  // The defaults; FechaInicioVorelin from the AutorizadoDesde of Setup (the process-wide setup
  // object when null, which must then exist: raises Exception otherwise).
  explicit TPreferenciasLocales(const TVorelinSetup* Setup = nullptr);
  TPreferenciasLocales(int32_t Sucursal, int32_t LimiteOmnilist, const QDateTime& FechaInicioVorelin);

  // The process-wide instance: created and filled from its file on the first call.
  static TPreferenciasLocales& Load();
  // Writes the process-wide instance to its file; raises on failure.
  static void Save();
  // Frees the process-wide instance (the next Load reads the file again).
  static void Finalizar();

  QString DefaultFilename() const override;

  int32_t Sucursal = 0;
  int32_t LimiteOmnilist = 10000000;
  int32_t AntiguedadDespliegueDocumentos = 1;
  QString CuentaCargoExportacionBrindaMarCompras;
  QString CuentaCargoExportacionBrindaMarVentas;
  int32_t FormaDePago = 0;
  QString TextoBoletasSimples;
  QString CodigosCombustibles;
  QString ServidorAutenticacion;
  // PEM file of the certificate authority of the database server's certificate (absolute, or
  // relative to the configuration folder). When set, the database connection must be encrypted
  // and the server's certificate must come from that authority and name the server; empty, the
  // connection is encrypted whenever the server offers it.
  QString CertificadoServidorBaseDatos;
  // That file as a full name (empty when none is set).
  QString ArchivoCertificadoServidorBaseDatos() const;

  // Kept as XML Schema date-time text; an invalid value when the text does not read.
  QDateTime FechaInicioVorelin() const;
  void SetFechaInicioVorelin(const QDateTime& Value);

 protected:
  std::vector<TProperty> Properties() override;

 private:
  QString FFechaInicioVorelin;
};

}  // namespace vorelin
