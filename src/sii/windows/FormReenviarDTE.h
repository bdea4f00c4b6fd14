#pragma once
// "Reenviando Documento al SII": the dialog that uploads a rebuilt envelope of an issued DTE and
// shows its progress and outcome. A thin window over TPresentadorReenvio
// (sii/PresentadorReenvio.h), which holds the rules.
//
// Controls (objectName): lblIniciandoSesion with pbIniciandoSesion (moving while the session is
// made), lblEnviandoDTE with pbEnviando (shown once the upload moves), the outcome label
// lblEnviando (a double click copies its text to the clipboard) and the button btnCerrar (also
// the dialog's Cancel).

#include "sii/PresentadorReenvio.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vorelin {

class TSqlConnection;
class TVorelinSetup;

class TFormReenviarDTE : public QDialog {
 public:
  // Takes the upload; centred on the owner.
  TFormReenviarDTE(QWidget* AOwner, std::unique_ptr<IReenvioDTE> Reenvio);
  ~TFormReenviarDTE() override;

  TPresentadorReenvio& Presentador() { return *FPresentador; }
  // Shows the presenter's state in the controls.
  void Refrescar();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;
  bool eventFilter(QObject* Objeto, QEvent* Event) override;

 private:
  void Enviar();

  std::unique_ptr<TPresentadorReenvio> FPresentador;
  QLabel* FlblSesion = nullptr;
  QProgressBar* FpbSesion = nullptr;
  QLabel* FlblEnvioDTE = nullptr;
  QProgressBar* FpbEnvio = nullptr;
  QLabel* FlblEnviando = nullptr;
  QPushButton* FbtnCerrar = nullptr;
  bool FIniciado = false;
};

// Sends the document again: rebuilds its envelope (TReenviarDTE; its failures raise, and then no
// dialog is shown) and shows the re-send dialog modally.
void ReenviarDocumento(QWidget* AOwner, TDocumento& Documento, TSqlConnection& Conn, const TUser& Usuario,
                       const TVorelinSetup& Setup);

// The re-send option of VerificarDocumento: ReenviarDocumento without owner.
std::function<void(TDocumento&)> OperacionReenvio(TSqlConnection& Conn, const TUser& Usuario,
                                                  const TVorelinSetup& Setup);

}  // namespace vorelin
