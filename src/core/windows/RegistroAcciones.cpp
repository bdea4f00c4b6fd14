/*
 * Creates each registered action as a child of the owner object, indexes it by name for lookup,
 * and keeps it in creation order for Todas.
 */
#include "core/windows/RegistroAcciones.h"

#include "base/Exception.h"
#include "platform/dialogs/Dialogos.h"

#include <QAction>

namespace vorelin {

QAction* TRegistroAcciones::Crear(const QString& Nombre, const QString& Texto, std::function<void()> Ejecutar,
                                  const QKeySequence& Atajo) {
  // An empty name is refused as well as a repeated one, so a lookup by name never finds two
  // actions; the name is HTML-escaped in the message.
  if (Nombre.isEmpty() || FAcciones.contains(Nombre))
    throw Exception(QStringLiteral("Acción duplicada o sin nombre: %1").arg(Nombre.toHtmlEscaped()));
  auto* a = new QAction(Texto, FDuenio);
  a->setObjectName(Nombre);
  if (!Atajo.isEmpty()) a->setShortcut(Atajo);
  // Without a callback the action is registered but not connected; the callback is moved into the
  // wrapper that Protegido returns.
  if (Ejecutar)
    QObject::connect(a, &QAction::triggered, a, Protegido([Ejecutar = std::move(Ejecutar)] { Ejecutar(); }));
  FAcciones.insert(Nombre, a);
  FOrden.append(a);
  return a;
}

}  // namespace vorelin
