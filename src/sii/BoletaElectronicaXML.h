#pragma once
// The signed XML of one electronic receipt, as the receipt (TBoletaElectronica) holds it: a
// single receipt DTE, or a receipt envelope (EnvioBOLETA) that holds it among others. The
// holder finds its receipt by kind and folio, gives the XML back as it was loaded and gives the
// stamp (TED) text for printing.
//
// The loaded XML is kept as it is, so that what getStream writes is what was signed; the typed
// binding reads a private copy in the SII namespace. Texts of the loaded document never become
// part of an XPath expression (they are bound as variables). Loading never raises: XML that
// holds no receipt of this kind and folio leaves the holder empty, and LoadError says why.

#include "model/DocumentoElectronico.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace EnvioBOLETA_v11 {
class IXMLBOLETADefType;
}

namespace vorelin {

class TBoletaElectronicaXML : public TDocumentoElectronico {
 public:
  // An empty holder (the issuing passes kind 27, the electronic receipt).
  TBoletaElectronicaXML(TTipoDocumento TipoDocumento, int64_t Folio);
  ~TBoletaElectronicaXML() override;

  // The whole XML in a new stream at position 0, written as the engine writes SII XML
  // (ISO-8859-1, empty elements as start and end tags, as the stamp's data was signed).
  // Raises EVorelinDTENoAsignado "DTE no asignado a Documento" without a bound receipt and
  // EVorelinDOMNoAsignado "DOM DTE no asignado a Documento" without a document.
  std::unique_ptr<QBuffer> getStream() const override;
  // Replaces what the holder has by the receipt of its kind and folio in the stream (read
  // from position 0): a receipt DTE, or the first DTE of that kind and folio in a receipt
  // envelope. Never raises.
  void CopyFromStream(QIODevice& S, bool NormalizeNEL) override;
  QByteArray GetTimbreSII() override { return Timbre(); }

  // The TED element as stored, in ISO-8859-1, byte for byte; looked up once and kept. Raises
  // EVorelinTimbreNoEncontrado "Nodo Documento no encontrado en XML (boleta)" when the
  // receipt's Documento has no ID, and "Ha ocurrido un error buscando el timbre dentro del
  // documento XML" when the stamp is not found exactly once.
  QByteArray Timbre();
  // The receipt's typed binding, over a private copy in the SII namespace made on first use;
  // null when empty.
  const std::shared_ptr<EnvioBOLETA_v11::IXMLBOLETADefType>& Boleta() const;
  // A receipt of this kind and folio was found by the last load.
  bool Cargada() const { return FNode != nullptr; }
  // The receipt's node in the loaded document: the DTE root, or the Documento element inside
  // an envelope. Owned by the holder; null when empty.
  _xmlNode* NodoDocumento() const { return FNode; }
  _xmlDoc* DocumentoXML() const { return FXMLDOMDocument; }
  // Why the last load left the holder empty (empty text after a load that bound a receipt).
  const QString& LoadError() const { return FLoadError; }

 protected:
  std::unique_ptr<TDocumentoElectronico> DoClone() const override;

 private:
  void Liberar();
  _xmlNode* CargarDesdeEnvio();
  _xmlNode* CargarDTE();

  _xmlDoc* FXMLDOMDocument = nullptr;
  _xmlNode* FNode = nullptr;
  mutable std::shared_ptr<EnvioBOLETA_v11::IXMLBOLETADefType> FBoleta;
  // The bytes loaded, when getStream can give them back as they are (ISO-8859-1, unchanged).
  QByteArray FBytes;
  QByteArray FTimbre;
  bool FTimbreLeido = false;
  QString FLoadError;
};

}  // namespace vorelin
