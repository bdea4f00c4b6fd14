#pragma once
// The installation the program runs with: its configuration folder under the base folder
// ($XDG_CONFIG_HOME/Tarquelle, by default ~/.config/Tarquelle) and the identity of the company
// it issues documents for.
//
// A configuration is a folder of the base folder that holds "vorelin.cfg". Its company
// identity is kept beside it in "empresa.xml" (root "Empresa", one element per field, see
// `LoadIdentity`); a folder whose identity does not load is not offered. With several usable
// configurations the user chooses one through the dialogs interface.

#include "base/Exception.h"
#include "core/RUT.h"

#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinNoHayConfiguracionActiva, Exception);
VORELIN_DECLARE_EXCEPTION(EVorelinSeleccionConfiguracionCancelada, Exception);

// The base folder without trailing "/", created 0700 when missing (the outcome is not checked).
QString GetAppDataFolder();
// The same; an exception while creating the folder ends the program at once.
QString GetAppDataFolderOrHalt();

class TVorelinSetup {
 public:
  // ActiveConfiguration: the configuration folder; empty when none is chosen yet.
  explicit TVorelinSetup(QString ActiveConfiguration = {});

  // The base folder with a trailing "/" (not the configuration folder).
  static QString GetBasePath();
  // The configuration folder (with trailing "/") the user works with; raises
  // EVorelinNoHayConfiguracionActiva or EVorelinSeleccionConfiguracionCancelada.
  static QString SelectActiveConfiguration();

  // Chooses the folder when none is set.
  void Init();
  // Init, then loads the identity; every failure becomes false with its message in ErrMsg.
  [[nodiscard]] bool Initialize(QString& ErrMsg);
  // Takes Path as the folder and loads its identity; failures other than an unusable folder raise.
  [[nodiscard]] bool Initialize(const QString& Path, QString& ErrMsg);

  // Writes the identity fields to the folder's "empresa.xml" (mode 0600).
  void SaveIdentity() const;

  const QString& BasePath() const { return FBaseDir; }
  const TRUT& rut() const { return FRUT; }
  void SetRut(const TRUT& Rut) { FRUT = Rut; }

  // Index 0..5; others raise EArgumentOutOfRangeException.
  int32_t CodigoActividadEconomica(int Index) const;
  void SetCodigoActividadEconomica(int Index, int32_t Codigo);
  int32_t GetActeco(int Index) const { return CodigoActividadEconomica(Index); }
  bool ContieneActeco(int32_t Acteco) const;

  // Identity of the company (filled by Initialize).
  QString RazonSocial;
  QString NombreFantasia;
  QString Giro;
  QString Direccion;
  QString Comuna;
  QString Ciudad;
  QString Pais;
  QString Email;
  QString Fono;
  QString Website;
  QString OficinaSII;
  int32_t NumeroResolucion = 0;
  QDate FechaResolucion;
  QDate AutorizadoDesde;
  bool EmiteFacturasElectronicas = false;
  bool Certificacion = false;
  QList<int32_t> DocumentosAutorizados;

  static constexpr const char* kIdentityFileName = "empresa.xml";

 private:
  bool LoadIdentity(QString& ErrMsg);

  QString FBaseDir;
  TRUT FRUT;
  std::array<int32_t, 6> FCodigosActividadEconomica{};
};

// The process-wide setup object (not owned here; the start-up code creates and frees it).
TVorelinSetup* GlobalSetup();
void SetGlobalSetup(TVorelinSetup* Setup);

}  // namespace vorelin
