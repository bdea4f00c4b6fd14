#pragma once
// The printable properties of the objects behind the master data set of a document report:
// the document with its issuer, receiver, transport, customs data and books, the installation
// setup and the company parameters. Each class lists its properties by name with a getter;
// a property is a value, a nested object of another listed class, or a text dictionary
// (`CamposExtra`). Names compare without letter case.
//
// Templates read them as paths under a root: [Documento.Cliente.RazonSocial],
// [Setup.rut.AsString], [System.DireccionRegionalSII], [Documento.CamposExtra['Obra']].
// Values that cannot be read print as placeholders instead of failing the report:
//   "<>"                 a null object on the way (a document without receiver)
//   "<no encontrado>"    the last name is no property of the object (or, for a dictionary
//                        form, no dictionary)
//   "<valor desconocido>" the property holds something that is no printable value (an object)
// A name in the middle of a path that is no property raises EVorelinPropiedadDesconocida,
// which the report records as an error of the object that asked.

#include "base/Exception.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace vorelin {

VORELIN_DECLARE_EXCEPTION(EVorelinPropiedadDesconocida, Exception);

inline const QString kValorObjetoNulo = QStringLiteral("<>");
inline const QString kValorNoEncontrado = QStringLiteral("<no encontrado>");
inline const QString kValorDesconocido = QStringLiteral("<valor desconocido>");

class TClaseImprimible;

struct TPropiedadImprimible {
  enum class TTipo { Valor, Objeto, Diccionario };
  QString Nombre;
  TTipo Tipo = TTipo::Valor;
  // Valor: the value; an invalid QVariant when the object has no such property (properties of
  // one document kind asked of another).
  std::function<QVariant(const void*)> LeerValor;
  // Objeto: the nested object (null when it has none) and its class.
  std::function<const void*(const void*)> LeerObjeto;
  const TClaseImprimible& (*Clase)() = nullptr;
  // Diccionario: the dictionary (null when the object has none).
  std::function<const QMap<QString, QString>*(const void*)> LeerDiccionario;
};

class TClaseImprimible {
 public:
  QString Nombre;
  std::vector<TPropiedadImprimible> Propiedades;
  const TPropiedadImprimible* Buscar(const QString& Nombre) const;
};

// The classes (the object pointers passed with them are of these C++ types).
const TClaseImprimible& ClaseDocumento();     // TDocumento (and its kind classes)
const TClaseImprimible& ClaseEmpresa();       // TEmpresa
const TClaseImprimible& ClaseDireccion();     // TDireccion
const TClaseImprimible& ClaseTransporte();    // TTransporte
const TClaseImprimible& ClaseDatosAduanas();  // TDatosAduanas
const TClaseImprimible& ClaseOtraMoneda();    // TOtraMoneda
const TClaseImprimible& ClaseLibro();         // TDescripcionLibro
const TClaseImprimible& ClaseSetup();         // TVorelinSetup
const TClaseImprimible& ClaseRUT();           // TRUT
const TClaseImprimible& ClaseParametros();    // TParametros

class TDocumento;

// The stamp a document prints: the TED of its stored DTE as ISO-8859-1 bytes, empty for a
// document without electronic part (a draft of an electronic kind included). Raises when the
// document has a DTE whose stamp cannot be found.
QByteArray TimbreParaImprimir(const TDocumento& Documento);

// The value of a path (its components, the root excluded) on an object of the class; a
// placeholder text where the value cannot be read (see above).
QVariant ResolverRutaPropiedad(const TClaseImprimible& Clase, const void* Objeto, const QStringList& Ruta);

// Every printable path of the class under the prefix, sorted: nested objects contribute their
// own paths ("Documento.Cliente.RazonSocial"), dictionaries none.
QStringList RutasPropiedades(const TClaseImprimible& Clase, const QString& Prefijo);

}  // namespace vorelin
