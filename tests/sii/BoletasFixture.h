#pragma once
// A fresh schema 37 with the installation company (FoliosFixture), a receipt store on a
// connection of its own, receipt CAFs of the company, and what the issuing needs: the
// installation's resolution data, the logged-in user with a signing certificate of the test CA,
// and a fixed clock.

#include "model/BoletaElectronica.h"
#include "model/CalculaDetalle.h"
#include "model/FactoryDocumento.h"
#include "sii/AlmacenBoletas.h"
#include "sii/CustomXMLSigner.h"
#include "sii/DTEPrueba.h"
#include "sii/EmisionBoleta.h"
#include "sii/FoliosFixture.h"

#include <QBuffer>

namespace vorelin::test {

// The fixed clock of the receipt tests.
inline const QDateTime kAhoraBoleta(QDate(2024, 5, 31), QTime(23, 0));

class BoletasFixture : public FoliosFixture {
 protected:
  void SetUp() override {
    FoliosFixture::SetUp();
    setup->FechaResolucion = QDate(2014, 8, 22);
    setup->AutorizadoDesde = QDate(2014, 8, 22);
    setup->NumeroResolucion = 80;
    almacen = std::make_unique<TAlmacenBoletas>(otraConexion());
    almacen->SetReloj([this] { return ahora; });
  }
  void TearDown() override {
    almacen.reset();
    FoliosFixture::TearDown();
  }

  // Imports a receipt CAF of the company into the store.
  TTestCAF importarBoletas(int TD, int64_t D, int64_t H) {
    const TTestCAF c = caf(TD, D, H);
    ImportarFoliosBoletas(*almacen, *leer(c.Xml));
    return c;
  }

  // A receipt of the company to the final consumer, gross, dated like the clock, one line
  // (code A1) per price given.
  std::unique_ptr<TBoletaElectronica> boleta(std::initializer_list<const char*> Precios = {"1190"}) {
    std::unique_ptr<TDocumento> d = CrearDocumento(tdBoletaElectronica);
    std::unique_ptr<TBoletaElectronica> b(dynamic_cast<TBoletaElectronica*>(d.release()));
    b->SetEmisor(std::make_unique<TEmpresa>(kRutTitular, QStringLiteral("Titular"), QStringLiteral("Titular SpA"),
                                            QStringLiteral("Comercio"), QString(), QString(), QString()));
    b->SetCliente(std::make_unique<TEmpresa>(66666666, QStringLiteral("Consumidor final"),
                                             QStringLiteral("Consumidor final"), QString(), QString(), QString(),
                                             QString()));
    b->SetFecha(ahora.date());
    b->SetMontosBrutos(true);
    for (const char* p : Precios)
      b->Add(TCalculaDetalle::CrearDetalleMontoBrutoUnitario(0, QStringLiteral("A1"), QStringLiteral("Producto"),
                                                             C("1"), C(p)));
    b->RefrescarRecalculandoImpuestos();
    return b;
  }

  // The issuing environment of the test: this store, the user ana with the test signer.
  TEntornoEmisionBoleta entorno() {
    TEntornoEmisionBoleta e;
    e.Setup = setup.get();
    e.Usuario = usuario.get();
    e.Almacen = almacen.get();
    e.Sucursal = sucursal;
    e.Certificado = [this](const TRUT&) -> std::optional<TCertificateAndKey> {
      if (sinCertificado) return std::nullopt;
      return TClavesDTE::PorEjecucion().Firmante();
    };
    e.Reloj = [this] { return ahora; };
    return e;
  }

  static inline const QString kTablasBoletas = QStringLiteral("FoliosBoletas, AsignacionFolio, StorageBoleta");

  std::unique_ptr<TAlmacenBoletas> almacen;
  QDateTime ahora = kAhoraBoleta;
  int32_t sucursal = 0;
  bool sinCertificado = false;
};

}  // namespace vorelin::test
