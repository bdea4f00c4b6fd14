#pragma once
// The electronic part that holds the signed DTE XML of an issued or received document: the
// whole stored XML (a single DTE or an EnvioDTE envelope holding this DTE among others), the
// node of this document inside it, the typed DTE binding and the stamp (TED) text.
//
// The holder finds its own DTE by kind and folio. The stored XML is kept as it was loaded, so
// getStream gives back the signed bytes' tree unchanged and the DTE's signature still verifies;
// namespace normalisation is applied only to the private copy the binding reads. Texts of the
// received document never become part of an XPath expression (they are bound as variables).

#include "model/DocumentoElectronico.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace DTE_v10 {
class IXMLDTEDefType;
class IXMLDTEDefType_Documento_Encabezado;
class IXMLDTEDefType_Liquidacion_Encabezado;
class IXMLDTEDefType_Exportaciones_Encabezado;
}  // namespace DTE_v10

namespace vorelin {

class TDocumentoElectronicoXML : public TDocumentoElectronico {
 public:
  TDocumentoElectronicoXML(TTipoDocumento TipoDocumento, int64_t Folio);
  ~TDocumentoElectronicoXML() override;

  // The whole XML in ISO-8859-1 in a new stream at position 0. Without a binding raises
  // EVorelinDTENoAsignado, without an XML document EVorelinDOMNoAsignado.
  std::unique_ptr<QBuffer> getStream() const override;
  // Replaces the held XML by the stream's content (from position 0). Never raises: unusable
  // XML leaves the holder empty (DTE() and NodoDocumento() null).
  void CopyFromStream(QIODevice& S, bool NormalizeNEL) override;
  QByteArray GetTimbreSII() override { return Timbre(); }

  // The TED element as stored, in ISO-8859-1; selected on first use and kept. Raises
  // EVorelinTimbreNoEncontrado when it cannot be found exactly once.
  QByteArray Timbre();
  // This document's node: the root DTE of a single DTE, or the Documento, Liquidacion or
  // Exportaciones element of this DTE inside an envelope. Owned by the holder.
  _xmlNode* NodoDocumento() const { return FNode; }
  // The whole loaded document; owned by the holder.
  _xmlDoc* DocumentoXML() const { return FXMLDOMDocument; }
  const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE() const { return FDTE; }

 protected:
  std::unique_ptr<TDocumentoElectronico> DoClone() const override;

 private:
  bool CargarDesdeArchivo(const QString& FileName, bool NormalizeNEL);
  _xmlNode* CargarDTE();
  _xmlNode* CargarDesdeEnvio();
  void Liberar();

  _xmlDoc* FXMLDOMDocument = nullptr;
  _xmlNode* FNode = nullptr;
  std::shared_ptr<DTE_v10::IXMLDTEDefType> FDTE;
  QByteArray FTimbre;
  bool FTimbreLeido = false;
};

// The Encabezado of the first branch the DTE holds (Documento, Liquidacion, Exportaciones);
// exactly one member is set.
struct TEncabezadoDTE {
  std::shared_ptr<DTE_v10::IXMLDTEDefType_Documento_Encabezado> Documento;
  std::shared_ptr<DTE_v10::IXMLDTEDefType_Liquidacion_Encabezado> Liquidacion;
  std::shared_ptr<DTE_v10::IXMLDTEDefType_Exportaciones_Encabezado> Exportaciones;
};
// Raises EVorelinTipoDocumentoDesconocido when the DTE has none of the three branches.
TEncabezadoDTE ObtenerEncabezadoDTE(const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE);
// The first branch present has this SII code and folio.
bool DTECorrespondeAFolio(const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE, int64_t Folio,
                          int64_t TipoDTE);

namespace dte_xml_detail {
// The DTE binding of a standalone DTE file.
std::shared_ptr<DTE_v10::IXMLDTEDefType> CargarBindingDTE(const QString& Archivo);
// The name and ID of the first branch present with a non-empty ID; empty name when none.
struct TRamaDTE {
  QString Nombre;
  QString ID;
};
TRamaDTE RamaConID(const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE);
}  // namespace dte_xml_detail

}  // namespace vorelin
