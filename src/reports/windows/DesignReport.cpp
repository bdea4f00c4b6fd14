/*
 * The template designer: a presenter, TDisenadorPlantilla, and its dialog, TDesignReport. The
 * presenter keeps the template's JSON text being edited, the text last saved, and a sample
 * document. It uses data sets of its own that copy the module's context, so a preview never
 * replaces the document the module is printing. Each edit restarts a 400 ms timer; when it fires,
 * the text is parsed, prepared against the sample document like a real print, and one page is
 * drawn at a scale that fits the pane. Saving goes through the module's SaveReport before the
 * module's template is replaced. Closing with unsaved text asks whether to save or discard it.
 */
#include "reports/windows/DesignReport.h"

#include "core/VorelinSetup.h"
#include "model/Documento.h"
#include "platform/dialogs/Dialogos.h"
#include "platform/report/Report.h"
#include "reports/DatosReporteDocumento.h"
#include "reports/DocumentoEjemplo.h"
#include "reports/FormatoReporte.h"
#include "reports/JsonLegible.h"
#include "reports/PlantillasIntegradas.h"
#include "reports/ReportsModule.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace vorelin {

namespace {

// Uses the message of the program's own exceptions and the UTF-8 what() text of any other.
QString Motivo(const std::exception& e) {
  if (const auto* propia = dynamic_cast<const Exception*>(&e)) return propia->message();
  return QString::fromUtf8(e.what());
}

// Lines of the editor's text: an object of a band takes two or three lines that fit the editor.
constexpr int kAnchoTexto = 84;

// Both the editor text and the saved text come from here, so both are formatted the same way.
QString TextoDe(const TReport& r) {
  return QString::fromUtf8(JsonLegible(r.SaveToJson(), kAnchoTexto));
}

// A field as typed in a template: [Name], or [DataSet."Name"] for names with blanks.
QString Campo(const QString& dataSet, const QString& nombre) {
  // With a data set "X", the name "Precio Unitario" becomes [X."Precio Unitario"]. A name
  // containing a dot, or one without blanks, stays as [name].
  if (nombre.contains(u' ') && !nombre.contains(u'.'))
    return QStringLiteral("[%1.\"%2\"]").arg(dataSet, nombre);
  return QStringLiteral("[%1]").arg(nombre);
}

}  // namespace

// ---- Presenter -------------------------------------------------------------------------------

TDisenadorPlantilla::TDisenadorPlantilla(TReportsModule& Modulo, QString Plantilla)
    : FModulo(Modulo), FPlantilla(std::move(Plantilla)), FDatos(std::make_unique<TDatosReporteDocumento>()) {
  // Both texts start equal, so a freshly opened designer has no changes.
  FTexto = FGuardado = TextoDe(FModulo.Plantilla(FPlantilla));
  FDatos->Contexto = FModulo.Datos().Contexto;
  FDatos->TimbreSustituto = TimbreEjemplo();
  // The sample document is chosen by template name and assigned to the presenter's own data sets.
  FEjemplo = CrearDocumentoEjemplo(FPlantilla, FDatos->Contexto.SetupEnUso());
  FDatos->SetDocumento(FEjemplo.get());
}

TDisenadorPlantilla::~TDisenadorPlantilla() = default;

QString TDisenadorPlantilla::Titulo() const {
  const QString origen = FModulo.OrigenPlantilla(FPlantilla);
  const QString donde = origen.isEmpty()       ? QStringLiteral("plantilla incorporada")
                        : origen == FPlantilla ? QStringLiteral("guardada en la base de datos")
                                               : QStringLiteral("guardada como \"%1\"").arg(origen);
  const QString descripcion = DescripcionPlantilla(FPlantilla);
  return QStringLiteral("%1 — %2 (%3)")
      .arg(FPlantilla, descripcion.isEmpty() ? FModulo.Plantilla(FPlantilla).Description : descripcion,
           donde);
}

void TDisenadorPlantilla::SetTexto(const QString& Texto) {
  FTexto = Texto;
}

std::unique_ptr<TReport> TDisenadorPlantilla::Leer() const {
  auto r = TReport::LoadFromJson(FTexto.toUtf8());
  r->Name = FPlantilla;  // always saved under the template's own name
  return r;
}

// Parses the text, registers the presenter's data sets and formatter, and applies the sample
// document with the same preparation real printing uses, including VistaCedible. Pages are kept
// even when Prepare fails, so a partial layout can still be seen. A parse exception sets only the
// error and leaves the previous pages in place.
bool TDisenadorPlantilla::ActualizarVistaPrevia() {
  FError.clear();
  try {
    auto r = Leer();
    FDatos->Registrar(*r);
    r->SetFormatter(FormatoValorReporte);
    r->SilentMode = true;
    FDatos->SetDocumento(FEjemplo.get());
    AplicarDocumentoAReporte(*r, *FEjemplo, VistaCedible, FModulo.Ajustes().ContactoSoporte,
                             FDatos->Contexto.SetupEnUso());
    const bool ok = r->Prepare();
    FPaginas = r->Prepared();
    if (!ok) FError = r->Errors().join(u'\n');
    return ok;
  } catch (const std::exception& e) {
    FError = Motivo(e);
    return false;
  }
}

// A parse failure is reported in the same "¡No se puede grabar reporte!" form SaveReport uses. The
// module's template and the saved text change only after SaveReport succeeds; otherwise the text
// stays marked as changed.
bool TDisenadorPlantilla::Guardar() {
  std::unique_ptr<TReport> r;
  try {
    r = Leer();
  } catch (const std::exception& e) {
    MostrarMensaje(QStringLiteral("Error grabando reporte"),
                   QStringLiteral("¡No se puede grabar reporte! (%1)").arg(Motivo(e)), 0);
    return false;
  }
  if (!FModulo.SaveReport(*r)) return false;
  FModulo.ReemplazarPlantilla(std::move(r));
  FGuardado = FTexto;
  return true;
}

// Throws away the edits and reloads the module's current template, which may be one saved earlier
// in this session.
void TDisenadorPlantilla::Restablecer() {
  FTexto = FGuardado = TextoDe(FModulo.Plantilla(FPlantilla));
}

void TDisenadorPlantilla::CargarIncorporada() {
  // A null result leaves the text as it is. The saved text is not touched, so loading the built-in
  // template counts as a change until it is saved.
  const auto r = CargarPlantillaIntegrada(FPlantilla);
  if (r) FTexto = TextoDe(*r);
}

// First checks that the bytes decode as an image, then parses the current text, which can throw.
// The bytes are embedded in the "logo" picture and its data set and field are cleared.
// Reserialising replaces any hand layout of the editor text with JsonLegible's layout.
void TDisenadorPlantilla::PonerLogo(const QByteArray& Imagen) {
  if (QImage::fromData(Imagen).isNull())
    throw Exception(QStringLiteral("El archivo elegido no es una imagen PNG ni JPEG."));
  auto r = Leer();
  TReportObject* o = r->FindObject(QStringLiteral("logo"));
  if (!o || o->Kind() != TReportObject::TKind::Picture)
    throw Exception(QStringLiteral("La plantilla no tiene una imagen llamada \"logo\"."));
  auto* imagen = static_cast<TPictureObject*>(o);
  imagen->ImageData = Imagen;
  imagen->DataSet.clear();
  imagen->DataField.clear();
  FTexto = TextoDe(*r);
}

QStringList TDisenadorPlantilla::Campos() const {
  // Headings in the list start with an em dash followed by a title.
  const QChar raya(0x2014);
  QStringList out;
  out << raya + QStringLiteral(" Los más usados");
  for (const char* c :
       {"Documento.NombreDocumento", "Documento.NumeroDeFolio", "Documento.FechaTextoLargo",
        "Documento.FormaDePago", "Documento.Comentarios", "Documento.Cliente.RazonSocial",
        "Documento.Cliente.RutFormato", "Documento.Cliente.Giro", "Documento.Cliente.Direccion",
        "Documento.Cliente.Comuna", "Documento.Emisor.RazonSocial", "Documento.Emisor.RutFormato",
        "Setup.Website", "System.DireccionRegionalSII", "Texto Timbre SII"})
    out << QStringLiteral("[%1]").arg(QLatin1String(c));
  out << raya + QStringLiteral(" Documento, empresa y parámetros (todos)");
  // Master fields are written as plain [name]; band fields go through Campo, which qualifies names
  // that contain blanks.
  for (const QString& c : FDatos->CamposMaster()) out << QStringLiteral("[%1]").arg(c);
  out << raya + QStringLiteral(" Líneas (en la banda de líneas)");
  for (const QString& c : FDatos->Lineas().FieldNames()) out << Campo(FDatos->Lineas().Name(), c);
  out << raya + QStringLiteral(" Referencias (en la banda de referencias)");
  for (const QString& c : FDatos->Referencias().FieldNames()) out << Campo(FDatos->Referencias().Name(), c);
  out << raya + QStringLiteral(" Bultos (en la banda de bultos)");
  for (const QString& c : FDatos->Bultos().FieldNames()) out << Campo(FDatos->Bultos().Name(), c);
  out << raya + QStringLiteral(" Páginas");
  out << QStringLiteral("[Page#]") << QStringLiteral("[TotalPages#]");
  return out;
}

// ---- Window --------------------------------------------------------------------------------

TDesignReport::TDesignReport(TReportsModule& Modulo, const QString& Plantilla, QWidget* Parent)
    : QDialog(Parent), FDisenador(std::make_unique<TDisenadorPlantilla>(Modulo, Plantilla)) {
  setObjectName(QStringLiteral("DesignReport"));
  setWindowTitle(QStringLiteral("Diseño de plantilla: %1").arg(FDisenador->Titulo()));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(1400, 900);

  auto* raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(6, 0, 6, 6);
  auto* barra = new QToolBar(this);
  barra->setObjectName(QStringLiteral("BarraDisenador"));
  barra->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Each action's handler is wrapped by Protegido before it is connected.
  auto accion = [&](const QString& nombre, const QString& texto, const QString& ayuda, auto fn) {
    QAction* a = barra->addAction(texto);
    a->setObjectName(nombre);
    a->setToolTip(ayuda);
    connect(a, &QAction::triggered, this, Protegido(fn));
    return a;
  };
  // The result is discarded because a failed save has already shown its reason.
  accion(QStringLiteral("acGrabarPlantilla"), QStringLiteral("Grabar"),
         QStringLiteral("Grabar la plantilla en la base de datos (Ctrl+S)"), [this] { (void)Guardar(); })
      ->setShortcut(QKeySequence::Save);
  accion(QStringLiteral("acDeshacerCambios"), QStringLiteral("Deshacer cambios"),
         QStringLiteral("Volver a la plantilla como está grabada"), [this] {
           FDisenador->Restablecer();
           CargarTexto(FDisenador->Texto());
         });
  accion(QStringLiteral("acPlantillaIncorporada"), QStringLiteral("Plantilla incorporada"),
         QStringLiteral("Cargar la plantilla que trae el programa (se reemplaza la guardada al grabar)"),
         [this] {
           FDisenador->CargarIncorporada();
           CargarTexto(FDisenador->Texto());
         });
  accion(QStringLiteral("acLogo"), QStringLiteral("Logo…"),
         QStringLiteral("Poner una imagen PNG o JPEG como logo de la empresa en la plantilla"),
         [this] { ElegirLogo(); });
  barra->addSeparator();
  accion(QStringLiteral("acAbrirArchivo"), QStringLiteral("Abrir archivo…"),
         QStringLiteral("Cargar una plantilla desde un archivo .json (por ejemplo, una enviada por soporte)"),
         [this] { AbrirArchivo(); });
  accion(QStringLiteral("acGuardarArchivo"), QStringLiteral("Guardar en archivo…"),
         QStringLiteral("Guardar una copia de la plantilla en un archivo .json"),
         [this] { GuardarArchivo(); });
  barra->addSeparator();
  accion(QStringLiteral("acCerrar"), QStringLiteral("Cerrar"), QStringLiteral("Cerrar el diseñador"),
         [this] { close(); });
  raiz->addWidget(barra);

  auto* ayuda = new QLabel(
      QStringLiteral("Edite la plantilla en el formato JSON de Vorelin. La vista previa imprime un documento "
                     "de ejemplo y "
                     "se actualiza mientras escribe. Los campos se escriben entre corchetes, por ejemplo "
                     "<b>[Documento.Cliente.RazonSocial]</b>; la lista de la derecha los muestra todos. "
                     "Las medidas están en milímetros y los tamaños de letra en puntos."),
      this);
  ayuda->setObjectName(QStringLiteral("lblAyuda"));
  ayuda->setWordWrap(true);
  raiz->addWidget(ayuda);

  auto* divisor = new QSplitter(Qt::Horizontal, this);
  raiz->addWidget(divisor, 1);

  // Editor
  auto* panelEditor = new QWidget(divisor);
  auto* le = new QVBoxLayout(panelEditor);
  le->setContentsMargins(0, 0, 0, 0);
  FEditor = new QPlainTextEdit(panelEditor);
  FEditor->setObjectName(QStringLiteral("editorPlantilla"));
  FEditor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  FEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
  FEditor->setTabChangesFocus(false);
  le->addWidget(FEditor, 1);
  FEstado = new QLabel(panelEditor);
  FEstado->setObjectName(QStringLiteral("lblEstado"));
  FEstado->setWordWrap(true);
  FEstado->setTextInteractionFlags(Qt::TextSelectableByMouse);
  le->addWidget(FEstado);

  // Preview
  auto* panelVista = new QWidget(divisor);
  auto* lv = new QVBoxLayout(panelVista);
  lv->setContentsMargins(0, 0, 0, 0);
  auto* fila = new QHBoxLayout();
  fila->addWidget(new QLabel(QStringLiteral("Vista previa — página"), panelVista));
  FPagina = new QSpinBox(panelVista);
  FPagina->setObjectName(QStringLiteral("spinPagina"));
  FPagina->setMinimum(1);
  fila->addWidget(FPagina);
  FTotalPaginas = new QLabel(panelVista);
  fila->addWidget(FTotalPaginas);
  fila->addSpacing(12);
  FCedible = new QCheckBox(QStringLiteral("Copia cedible"), panelVista);
  FCedible->setObjectName(QStringLiteral("chkCopiaCedible"));
  FCedible->setToolTip(QStringLiteral("Mostrar la copia cedible, con la marca CEDIBLE y el acuse de recibo"));
  fila->addWidget(FCedible);
  fila->addStretch(1);
  lv->addLayout(fila);
  FScroll = new QScrollArea(panelVista);
  FScroll->setObjectName(QStringLiteral("vistaPrevia"));
  FScroll->setBackgroundRole(QPalette::Dark);
  FScroll->setAlignment(Qt::AlignHCenter);
  FVista = new QLabel(FScroll);
  FScroll->setWidget(FVista);
  // Watching the viewport lets the page be redrawn when the pane's width changes.
  FScroll->viewport()->installEventFilter(this);
  lv->addWidget(FScroll, 1);

  // Fields
  auto* panelCampos = new QWidget(divisor);
  auto* lc = new QVBoxLayout(panelCampos);
  lc->setContentsMargins(0, 0, 0, 0);
  lc->addWidget(new QLabel(QStringLiteral("Campos disponibles"), panelCampos));
  FFiltro = new QLineEdit(panelCampos);
  FFiltro->setObjectName(QStringLiteral("editBuscarCampo"));
  FFiltro->setPlaceholderText(QStringLiteral("Buscar campo…"));
  FFiltro->setClearButtonEnabled(true);
  lc->addWidget(FFiltro);
  FCampos = new QListWidget(panelCampos);
  FCampos->setObjectName(QStringLiteral("listaCampos"));
  for (const QString& c : FDisenador->Campos()) {
    auto* item = new QListWidgetItem(c, FCampos);
    item->setToolTip(c);
    if (TDisenadorPlantilla::EsEncabezado(c)) {
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
      // Headings are enabled but not selectable, so they cannot be copied or inserted.
      item->setFlags(Qt::ItemIsEnabled);
    }
  }
  lc->addWidget(FCampos, 1);
  auto* botones = new QHBoxLayout();
  auto* copiar = new QPushButton(QStringLiteral("Copiar"), panelCampos);
  copiar->setObjectName(QStringLiteral("btnCopiarCampo"));
  copiar->setToolTip(QStringLiteral("Copiar el campo elegido al portapapeles"));
  auto* insertar = new QPushButton(QStringLiteral("Insertar en la plantilla"), panelCampos);
  insertar->setObjectName(QStringLiteral("btnInsertarCampo"));
  insertar->setToolTip(QStringLiteral("Escribir el campo elegido donde está el cursor del editor"));
  botones->addWidget(copiar);
  botones->addWidget(insertar);
  lc->addLayout(botones);

  divisor->addWidget(panelEditor);
  divisor->addWidget(panelVista);
  divisor->addWidget(panelCampos);
  divisor->setStretchFactor(0, 5);
  divisor->setStretchFactor(1, 5);
  divisor->setStretchFactor(2, 2);
  divisor->setSizes({640, 560, 300});

  FTemporizador = new QTimer(this);
  FTemporizador->setSingleShot(true);
  // Single-shot and restarted on every keystroke, so the preview is prepared only after a 400 ms
  // pause in typing.
  FTemporizador->setInterval(400);
  connect(FTemporizador, &QTimer::timeout, this, Protegido([this] { ActualizarAhora(); }));
  connect(FEditor, &QPlainTextEdit::textChanged, this, [this] {
    // FCargando suppresses the timer while the text is loaded programmatically; CargarTexto
    // updates the preview immediately instead.
    if (!FCargando) FTemporizador->start();
  });
  connect(FPagina, &QSpinBox::valueChanged, this, Protegido([this] { MostrarPagina(); }));
  // Toggling the transferable view re-prepares at once rather than waiting for the timer.
  connect(FCedible, &QCheckBox::toggled, this, Protegido([this](bool v) {
            FDisenador->VistaCedible = v;
            ActualizarAhora();
          }));
  connect(FFiltro, &QLineEdit::textChanged, this, Protegido([this](const QString& t) { FiltrarCampos(t); }));
  connect(copiar, &QPushButton::clicked, this, Protegido([this] {
            const QString c = CampoSeleccionado();
            if (!c.isEmpty()) QApplication::clipboard()->setText(c);
          }));
  auto insertarCampo = [this] {
    const QString c = CampoSeleccionado();
    if (c.isEmpty()) return;
    FEditor->insertPlainText(c);
    FEditor->setFocus();
  };
  connect(insertar, &QPushButton::clicked, this, Protegido(insertarCampo));
  connect(FCampos, &QListWidget::itemDoubleClicked, this, Protegido(insertarCampo));

  CargarTexto(FDisenador->Texto());
}

TDesignReport::~TDesignReport() = default;

void TDesignReport::CargarTexto(const QString& Texto) {
  FCargando = true;
  FEditor->setPlainText(Texto);
  FCargando = false;
  ActualizarAhora();
}

// Stops a pending timer so the same text is not prepared twice, then pushes the editor text to the
// presenter before preparing.
void TDesignReport::ActualizarAhora() {
  FTemporizador->stop();
  FDisenador->SetTexto(FEditor->toPlainText());
  const bool ok = FDisenador->ActualizarVistaPrevia();
  const QString cambios = FDisenador->Modificado() ? QStringLiteral("Hay cambios sin grabar. ") : QString();
  if (ok) {
    FEstado->setStyleSheet(QString());
    FEstado->setText(cambios + QStringLiteral("La plantilla se lee sin errores."));
  } else {
    FEstado->setStyleSheet(QStringLiteral("color: #b00020;"));
    FEstado->setText(cambios + QStringLiteral("No se puede imprimir así: ") +
                     FDisenador->Error().toHtmlEscaped());
  }
  // Adds a "* " prefix to the title while there are unsaved changes.
  setWindowTitle(QStringLiteral("%1Diseño de plantilla: %2")
                     .arg(FDisenador->Modificado() ? QStringLiteral("* ") : QString(), FDisenador->Titulo()));
  const int paginas = FDisenador->Paginas().PageCount();
  // The maximum stays at least 1 to match the spin box's minimum; with no pages the label reads
  // "de 0".
  FPagina->setMaximum(std::max(1, paginas));
  FTotalPaginas->setText(QStringLiteral("de %1").arg(paginas));
  MostrarPagina();
}

void TDesignReport::MostrarPagina() {
  const TPreparedReport& p = FDisenador->Paginas();
  if (p.PageCount() == 0) {
    FVista->clear();
    return;
  }
  // For an A4 page 210 mm wide and a viewport 824 px wide, the available width is 800, so 800 /
  // (210 / 25.4) ≈ 97 dpi, kept within 40 to 200.
  const int i = std::clamp(FPagina->value(), 1, p.PageCount()) - 1;
  const TPreparedPage& pagina = p.Pages[static_cast<size_t>(i)];
  const double anchoDisponible = std::max(200, FScroll->viewport()->width() - 24);
  const double dpi = std::clamp(anchoDisponible / (pagina.SizeMm.width() / 25.4), 40.0, 200.0);
  FVista->setPixmap(QPixmap::fromImage(RenderPageToImage(pagina, dpi)));
  FVista->adjustSize();
}

bool TDesignReport::eventFilter(QObject* o, QEvent* e) {
  // The page follows the width of the preview pane (window resized, splitter moved).
  if (FScroll && o == FScroll->viewport() && e->type() == QEvent::Resize) {
    const int ancho = FScroll->viewport()->width();
    // Redraws only when the width changes; other resizes of the viewport are ignored.
    if (ancho != FAnchoVista) {
      FAnchoVista = ancho;
      EjecutarProtegido([this] { MostrarPagina(); });
    }
  }
  return QDialog::eventFilter(o, e);
}

void TDesignReport::FiltrarCampos(const QString& Filtro) {
  for (int i = 0; i < FCampos->count(); ++i) {
    QListWidgetItem* item = FCampos->item(i);
    const bool encabezado = TDisenadorPlantilla::EsEncabezado(item->text());
    // Headings always stay visible; other entries stay visible only when they contain the filter,
    // ignoring case.
    item->setHidden(!encabezado && !Filtro.isEmpty() && !item->text().contains(Filtro, Qt::CaseInsensitive));
  }
}

QString TDesignReport::CampoSeleccionado() const {
  const QListWidgetItem* item = FCampos->currentItem();
  if (!item || TDisenadorPlantilla::EsEncabezado(item->text())) return {};
  return item->text();
}

// Takes the editor's text before saving. On success the title is reset without the "* " mark.
bool TDesignReport::Guardar() {
  FDisenador->SetTexto(FEditor->toPlainText());
  if (!FDisenador->Guardar()) return false;
  FEstado->setStyleSheet(QString());
  FEstado->setText(QStringLiteral("Plantilla grabada. Los documentos se imprimen con ella desde ahora."));
  setWindowTitle(QStringLiteral("Diseño de plantilla: %1").arg(FDisenador->Titulo()));
  return true;
}

void TDesignReport::AbrirArchivo() {
  const QString archivo =
      QFileDialog::getOpenFileName(this, QStringLiteral("Abrir plantilla"), GetAppDataFolder(),
                                   QStringLiteral("Plantillas (*.json);;Todos los archivos (*)"));
  if (archivo.isEmpty()) return;
  QFile f(archivo);
  if (!f.open(QIODevice::ReadOnly))
    throw Exception(
        QStringLiteral("No se pudo leer \"%1\": %2").arg(EscaparHtml(archivo), EscaparHtml(f.errorString())));
  // Read strictly like every template; what does not read shows its fault in the status line.
  CargarTexto(QString::fromUtf8(JsonLegible(f.read(16 * 1024 * 1024), kAnchoTexto)));
}

void TDesignReport::ElegirLogo() {
  const QString archivo = QFileDialog::getOpenFileName(this, QStringLiteral("Logo de la empresa"), QString(),
                                                       QStringLiteral("Imágenes (*.png *.jpg *.jpeg)"));
  if (archivo.isEmpty()) return;
  QFile f(archivo);
  if (!f.open(QIODevice::ReadOnly))
    throw Exception(
        QStringLiteral("No se pudo leer \"%1\": %2").arg(EscaparHtml(archivo), EscaparHtml(f.errorString())));
  FDisenador->SetTexto(FEditor->toPlainText());
  // The image is read up to 8 MiB. The editor text is pushed first so the logo is applied to what
  // is on screen.
  FDisenador->PonerLogo(f.read(8 * 1024 * 1024));
  CargarTexto(FDisenador->Texto());
}

void TDesignReport::GuardarArchivo() {
  const QString archivo = QFileDialog::getSaveFileName(
      this, QStringLiteral("Guardar plantilla en archivo"),
      GetAppDataFolder() + u'/' + FDisenador->Plantilla() + QStringLiteral(".json"),
      QStringLiteral("Plantillas (*.json)"));
  if (archivo.isEmpty()) return;
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves an existing file unchanged. What is written is the editor's text as it stands, not the
  // saved template.
  QSaveFile f(archivo);
  const QByteArray datos = FEditor->toPlainText().toUtf8();
  if (!f.open(QIODevice::WriteOnly) || f.write(datos) != datos.size() || !f.commit())
    throw Exception(QStringLiteral("No se pudo escribir \"%1\": %2")
                        .arg(EscaparHtml(archivo), EscaparHtml(f.errorString())));
}

// The first option closes only if the save succeeds; the second discards the changes; any other
// answer, such as dismissing the question, keeps the window open.
bool TDesignReport::PuedeCerrar() {
  FDisenador->SetTexto(FEditor->toPlainText());
  if (!FDisenador->Modificado()) return true;
  const int r = Preguntar(QStringLiteral("Cambios sin grabar"),
                          QStringLiteral("La plantilla %1 tiene cambios que no se han grabado.")
                              .arg(EscaparHtml(FDisenador->Plantilla())),
                          QStringLiteral("Grabar y cerrar\nDescartar los cambios y cerrar"));
  if (r == kPrimeraOpcionDialogo) return Guardar();
  return r == kPrimeraOpcionDialogo + 1;
}

void TDesignReport::reject() {
  // Esc, the window's close button and "Cerrar" all end here (QDialog::closeEvent rejects).
  bool cerrar = false;
  // An exception in PuedeCerrar leaves cerrar false, so the window stays open.
  EjecutarProtegido([&] { cerrar = PuedeCerrar(); });
  if (cerrar) QDialog::reject();
}

}  // namespace vorelin
