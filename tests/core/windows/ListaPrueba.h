/*
 * Provides a fixed ten-row in-memory list and a list window that counts its filter calls, so that
 * list window tests can run without a database. TListaMemoria builds its QStandardItemModel once,
 * in the constructor. Abrir and Refrescar only set a flag and bump public counters that tests read
 * back. TListaPrueba turns printing off. Its Filtrar counts the call and then runs the base
 * class's word filter.
 */
#pragma once
// A list window and an in-memory data set for the list window tests and screenshots.

#include "core/windows/FormGenericList.h"

#include <QStandardItemModel>

namespace vorelin::test {

// Ten companies: ID (the key), Razón social, Comuna, Monto. Keys 1..10 in insertion order.
class TListaMemoria : public IListaDatos {
 public:
  TListaMemoria() {
    FModelo.setColumnCount(4);
    const QStringList titulos = {QStringLiteral("ID"), QStringLiteral("Razón social"),
                                 QStringLiteral("Comuna"), QStringLiteral("Monto")};
    for (int c = 0; c < 4; ++c) FModelo.setHeaderData(c, Qt::Horizontal, titulos[c]);
    // The UserRole header of column 1 holds a plain field name apart from the accented title shown
    // to the user, so code reading that role gets "RazonSocial" and not "Razón social".
    FModelo.setHeaderData(1, Qt::Horizontal, QStringLiteral("RazonSocial"), Qt::UserRole);
    const char* nombres[] = {"Comercial Andes Ltda.", "Ferretería El Sol",     "Andes Transportes SpA",
                             "Panadería La Espiga",   "Servicios Andes Norte", "Librería Central",
                             "Agrícola Los Robles",   "Minera Cordillera",     "Distribuidora Sur",
                             "Óptica Visión"};
    const char* comunas[] = {"Santiago", "Ñuñoa",   "Calama",  "Temuco", "Antofagasta",
                             "Santiago", "Chillán", "Copiapó", "Osorno", "Viña del Mar"};
    for (int i = 0; i < 10; ++i) {
      auto* id = new QStandardItem;
      // Stored as an int QVariant rather than text, so the key column holds the numbers 1..10 in
      // insertion order.
      id->setData(i + 1, Qt::DisplayRole);
      auto* monto = new QStandardItem;
      // Each amount is 1000.5 times the key, so row 1 holds 1000.5 and row 10 holds 10005. The
      // fractional part shows up in the displayed amounts.
      monto->setData(1000.5 * (i + 1), Qt::DisplayRole);
      FModelo.appendRow({id, new QStandardItem(QString::fromUtf8(nombres[i])),
                         new QStandardItem(QString::fromUtf8(comunas[i])), monto});
    }
  }
  QAbstractItemModel* Modelo() override { return &FModelo; }
  bool Abierta() const override { return FAbierta; }
  void Abrir() override {
    FAbierta = true;
    ++Aperturas;
  }
  void Refrescar() override { ++Refrescos; }

  // Public so tests can inspect the model and the counters directly; Aperturas and Refrescos start
  // at zero and only grow.
  QStandardItemModel FModelo;
  bool FAbierta = false;
  int Aperturas = 0;
  int Refrescos = 0;
};

class TListaPrueba : public TFormGenericList {
 public:
  explicit TListaPrueba(QWidget* Parent = nullptr)
      : TFormGenericList(QStringLiteral("FormListaPrueba"), Parent) {}
  // Printing is reported as unavailable, and Print does nothing if it is called anyway.
  bool canPrint() override { return false; }
  void Print() override {}
  void Filtrar() override {
    // The counter is raised before the base filter runs, so a test sees each Filtrar call whatever
    // the filter then does.
    ++Filtrados;
    AplicarFiltroPalabras();
  }
  int Filtrados = 0;
};

}  // namespace vorelin::test
