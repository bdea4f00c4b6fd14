#pragma once
// Reads stored documents for model code that must not depend on the document store: the
// dispatch guide finds its invoice, a note finds the document it corrects. The document store
// implements it; tests use an in-memory fake.

#include "model/Documento.h"
#include "model/TipoDocumento.h"

#include <cstdint>
#include <memory>

namespace vorelin {

class IDocumentoFactory {
 public:
  virtual ~IDocumentoFactory() = default;

  // The stored document of that kind, issuer tax identifier number and folio, fully read, as
  // an object of the class of its kind; nullptr when none is stored. The caller owns it.
  virtual std::unique_ptr<TDocumento> GetDocumentFromStore(TTipoDocumento Tipo, int32_t RutEmisor,
                                                           int64_t Folio) = 0;
  // A copy of the stored document with that id (Shallow skips what lists do not need).
  virtual std::unique_ptr<TDocumento> GetDocumentFromStore(int32_t ID, bool Shallow) = 0;
  // As above, full read, with the DTE XML loaded with its line ends normalised.
  virtual std::unique_ptr<TDocumento> GetDocumentoSinEspaciosEnXml(int32_t ID) = 0;
};

using IDocumentoFactoryPtr = std::shared_ptr<IDocumentoFactory>;

}  // namespace vorelin
