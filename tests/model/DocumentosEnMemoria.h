#pragma once
// A document store of the model tests: stored documents by kind, issuer and folio, handed out
// as copies as the database store does.

#include "model/Documento.h"
#include "model/FactoryDocumento.h"
#include "model/IDocumentoFactory.h"

#include <map>
#include <memory>
#include <tuple>

namespace vorelin::test {

class TDocumentosEnMemoria : public IDocumentoFactory {
 public:
  void Guardar(const TDocumento& d) {
    FDocs[{d.TipoDocumentoID(), d.Emisor() ? d.Emisor()->Rut() : 0, d.NumeroDeFolio()}] =
        ClonarDocumento(d, false);
  }
  std::unique_ptr<TDocumento> GetDocumentFromStore(TTipoDocumento Tipo, int32_t RutEmisor,
                                                   int64_t Folio) override {
    ++Lecturas;
    const auto it = FDocs.find({Tipo, RutEmisor, Folio});
    return it == FDocs.end() ? nullptr : ClonarDocumento(*it->second, false);
  }
  std::unique_ptr<TDocumento> GetDocumentFromStore(int32_t, bool) override { return nullptr; }
  std::unique_ptr<TDocumento> GetDocumentoSinEspaciosEnXml(int32_t) override { return nullptr; }
  int Lecturas = 0;  // lookups by kind, issuer and folio

 private:
  std::map<std::tuple<TTipoDocumento, int32_t, int64_t>, std::unique_ptr<TDocumento>> FDocs;
};

}  // namespace vorelin::test
