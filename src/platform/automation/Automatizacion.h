#pragma once
// The automation server's contract as the program sees it: one introspection XML file describes
// every interface of a library; a generator (generar_automatizacion.py) turns it into C++
// abstract classes, one per interface, and into the table below, which the D-Bus dispatcher
// (ServidorAutomatizacion.h) serves from.
//
// Objects handed to clients derive (virtually) from IObjetoAutomatizacion and are shared through
// std::shared_ptr: a collection, a document and every client that got the object hold it.
//
// Value types on the wire: i (32-bit), x (64-bit; CURRENCY counts ten-thousandths), d (double;
// DATE is OLE days in local time), b, s, o (an object; "/" is the null object).

#include "base/Exception.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace vorelin {

class IObjetoAutomatizacion {
 public:
  virtual ~IObjetoAutomatizacion() = default;
};

using TObjetoAutomatizacionPtr = std::shared_ptr<IObjetoAutomatizacion>;

// One value of a call, as decoded from or encoded into a message.
using TValorAutomatizacion = std::variant<int32_t, int64_t, double, bool, QString, TObjetoAutomatizacionPtr>;

// A DATE value: days since 30 December 1899, the time of day as the fraction (of the absolute
// value for days before that date). 0 is the zero date.
struct TFechaOLE {
  double Valor = 0;
  bool operator==(const TFechaOLE&) const = default;
};

// The range an OLE date can hold: 1 January 100 to 31 December 9999.
inline constexpr double kFechaOLEMinima = -657434.0;
inline constexpr double kFechaOLEMaxima = 2958466.0;  // exclusive
[[nodiscard]] bool EsFechaOLEValida(double Valor);

// Local date and time as an OLE date (milliseconds kept).
TFechaOLE FechaOLEDesdeFechaHora(const QDateTime& FechaHora);
// The local date and time of an OLE date; invalid for a value outside the range.
QDateTime FechaHoraDesdeFechaOLE(TFechaOLE Fecha);
// The local date of an OLE date; no date for 0, the value of a date left unset.
inline QDate FechaDesdeFechaOLE(TFechaOLE Fecha) {
  if (Fecha.Valor == 0) return {};
  return FechaHoraDesdeFechaOLE(Fecha).date();
}

// A failure of a member that names its own D-Bus error (the others become the library's
// general failure error with their message).
class EErrorAutomatizacion : public Exception {
 public:
  EErrorAutomatizacion(QString NombreError, QString Mensaje)
      : Exception(std::move(Mensaje)), FNombreError(std::move(NombreError)) {}
  const QString& NombreError() const { return FNombreError; }

 private:
  QString FNombreError;
};

// --- The table the generator writes ----------------------------------------------------------

struct TArgumentoAutomatizacion {
  const char* Nombre;
  char Firma;        // 'i', 'x', 'd', 'b', 's' or 'o'
  const char* Tipo;  // the library's type name ("int", "CURRENCY", "DATE", an interface ...)
  bool EsFecha;      // DATE: checked to be a finite value within the OLE range
  int Interfaz;      // 'o': the interface the object must implement; -1 any
};

enum class TClaseMiembro : uint8_t { Metodo, Propiedad };

struct TMiembroAutomatizacion {
  const char* Nombre;
  TClaseMiembro Clase;
  bool Escribible;                                     // a property with a put
  int DispId;                                          // 0 for the members the D-Bus interface adds
  std::span<const TArgumentoAutomatizacion> Entradas;  // a property has none
  std::span<const TArgumentoAutomatizacion> Salidas;   // a property: its one value
  const char* FirmaEntrada;
};

struct TInterfazAutomatizacion {
  const char* Nombre;       // the D-Bus name
  const char* NombreCorto;  // the library's name (IVorelinDTE)
  int Base;                 // the index of the interface it extends; -1 none
  std::span<const TMiembroAutomatizacion> Miembros;
  const char* Xml;  // its <interface> element, as it stands in the file
};

enum class TOperacionAutomatizacion : uint8_t { Llamar, Leer, Escribir };

struct TBibliotecaAutomatizacion {
  const char* Prefijo;  // of the interface names ("cl.tarquelle.VorelinSrv")
  std::span<const TInterfazAutomatizacion> Interfaces;
  const char* Introspeccion;  // the whole file, byte for byte (UTF-8)
  // Whether the object implements interface Interfaz (or one that extends it).
  bool (*Implementa)(const IObjetoAutomatizacion& Objeto, int Interfaz);
  // Runs member Miembro of interface Interfaz on the object, which implements it; the values
  // have been checked against the table. Fills Salidas in the table's order.
  void (*Invocar)(IObjetoAutomatizacion& Objeto, int Interfaz, int Miembro,
                  TOperacionAutomatizacion Operacion, std::span<const TValorAutomatizacion> Entradas,
                  std::vector<TValorAutomatizacion>& Salidas);

  // The index of the interface with that D-Bus name, or -1.
  int BuscarInterfaz(const QString& Nombre) const;
};

}  // namespace vorelin
