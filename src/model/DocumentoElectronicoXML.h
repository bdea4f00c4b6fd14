#pragma once
// The electronic part that holds the signed DTE XML of an issued or received document: the
// whole stored XML (a single DTE or an EnvioDTE envelope holding this DTE among others), the
// node of this document, the typed DTE binding and the stamp (TED) text.
//
// The holder finds its own DTE by kind and folio. The stored XML is kept as its normal form
// (what getStream gives back), and the DTE's own bytes as they stand in it, so the DTE's
// signature still verifies; namespace normalisation is applied only to the private copy the
// binding reads. Texts of the received document never become part of an XPath expression
// (they are bound as variables).
//
// Memory: the holders of the documents of one envelope share one copy of its text, and each
// holds the text of its own DTE only; the tree of its DTE (NodoDocumento, DocumentoXML, the
// binding) is made when it is first asked for. An envelope is parsed once for all its holders
// (TXMLDTELeido), not once per document.

#include "model/DocumentoElectronico.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QIODevice;
struct _xmlDoc;
struct _xmlNode;

namespace DTE_v10 {
class IXMLDTEDefType;
class IXMLDTEDefType_Documento_Encabezado;
class IXMLDTEDefType_Liquidacion_Encabezado;
class IXMLDTEDefType_Exportaciones_Encabezado;
}  // namespace DTE_v10

namespace vorelin {

class TDocumentoElectronicoXML;

// Stored XML read once for the holders of the documents it holds: its normal form, and for an
// envelope each DTE of its SetDTE elements with its kind, folio and own text. The parsed tree is
// not kept.
class TXMLDTELeido {
 public:
  // Reads the stream from position 0 (NormalizeNEL as LoadXMLFromFile). Never raises: XML that
  // cannot be read gives a reader whose holders stay empty.
  TXMLDTELeido(QIODevice& S, bool NormalizeNEL);
  // The same from a document already parsed with its whitespace (not changed).
  explicit TXMLDTELeido(_xmlDoc* Doc);

  bool Valido() const { return FValido; }

 private:
  friend class TDocumentoElectronicoXML;
  void Leer(_xmlDoc* Doc);
  void Vaciar();

  struct TDTE {
    bool TieneTipo = false;
    bool TieneFolio = false;
    int64_t Tipo = 0;
    int64_t Folio = 0;
    QByteArray Texto;      // the DTE element as it stands in the stored XML
    QByteArray Apertura;   // a root and SetDTE that give it the namespaces in scope where it stands
  };
  bool FValido = false;
  bool FEsSobre = false;  // root EnvioDTE (by name)
  bool FSobreDelSII = false;  // ... in the SII namespace
  bool FEsDTE = false;    // root DTE (by name)
  QByteArray FNormal;
  std::vector<TDTE> FDTEs;
  // Branch name and ID of every DTE of the document (anywhere, SII namespace) -> how many carry
  // them and, when one does, which of FDTEs it is (-1: none of them).
  std::map<std::pair<QString, QString>, std::pair<int, int>> FIds;
};

class TDocumentoElectronicoXML : public TDocumentoElectronico {
 public:
  TDocumentoElectronicoXML(TTipoDocumento TipoDocumento, int64_t Folio);
  ~TDocumentoElectronicoXML() override;

  // The whole XML in ISO-8859-1 in a new stream at position 0 (it shares the held text until
  // written to). Without a binding raises EVorelinDTENoAsignado.
  std::unique_ptr<QBuffer> getStream() const override;
  // Replaces the held XML by the stream's content (from position 0). Never raises: unusable
  // XML leaves the holder empty (DTE() and NodoDocumento() null).
  void CopyFromStream(QIODevice& S, bool NormalizeNEL) override;
  // The same from XML read once for several holders: the holder shares its text.
  void AsignarDesde(const TXMLDTELeido& Leido);
  QByteArray GetTimbreSII() override { return Timbre(); }

  // The TED element as stored, in ISO-8859-1; selected on first use and kept. Raises
  // EVorelinTimbreNoEncontrado when it cannot be found exactly once.
  QByteArray Timbre();
  // This document's node: the root DTE of a single DTE, or the Documento, Liquidacion or
  // Exportaciones element of this DTE as it stands in the envelope. Owned by the holder; made on
  // first use.
  _xmlNode* NodoDocumento() const;
  // The document NodoDocumento lives in: the single DTE, or for a DTE of an envelope a document
  // that holds that DTE alone under the envelope's root and SetDTE (their namespaces, no other
  // DTE). Owned by the holder.
  _xmlDoc* DocumentoXML() const;
  const std::shared_ptr<DTE_v10::IXMLDTEDefType>& DTE() const;

 protected:
  std::unique_ptr<TDocumentoElectronico> DoClone() const override;

 private:
  void Liberar();
  // The tree of the own DTE, parsed when first needed.
  bool Arbol() const;

  bool FCargado = false;
  bool FEnSobre = false;
  QByteArray FXML;       // the whole stored XML, normal form (shared)
  QByteArray FTexto;     // the own DTE's text (shared with the reader)
  QByteArray FApertura;  // for a DTE of an envelope: the root and SetDTE around it
  QString FRama;
  QString FRamaID;
  QByteArray FTimbre;
  bool FTimbreLeido = false;

  struct TArbol;
  mutable std::unique_ptr<TArbol> FArbol;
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
