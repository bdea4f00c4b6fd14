#pragma once
// The one registry of a window's actions: every ribbon button, menu entry and shortcut is a
// QAction created here under its system name (its objectName), so that the window, the main
// window and the tests find it by that name. Triggered actions run through EjecutarProtegido.

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QObject;

namespace vorelin {

class TRegistroAcciones {
 public:
  explicit TRegistroAcciones(QObject* Duenio) : FDuenio(Duenio) {}

  // Creates the action; a name already registered raises vorelin::Exception.
  QAction* Crear(const QString& Nombre, const QString& Texto, std::function<void()> Ejecutar = {},
                 const QKeySequence& Atajo = {});
  // Null when no action has that name.
  QAction* Accion(const QString& Nombre) const { return FAcciones.value(Nombre); }
  const QList<QAction*>& Todas() const { return FOrden; }

 private:
  QObject* FDuenio;
  QHash<QString, QAction*> FAcciones;
  QList<QAction*> FOrden;
};

}  // namespace vorelin
