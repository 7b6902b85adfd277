#include "Cli_mav71400.h"

#include "THostApplication.h"
#include "TfrmProducaoGeral.h"

TfrmProducaoGeral* frmProducaoGeral = nullptr;
bool boIdCriado = false;
QString stFilial;
QString stListaFil;
bool boObrigDtConc = false;
bool boObrigDtInic = true;

void IniProc() { CriaProdGeral(); }

void CriaProdGeral() {
  // The hourglass goes back to the default on every way out, a failed creation included.
  ScopedCursor hourglass(crHourGlass);
  if (!boIdCriado) {
    Application().CreateForm(frmProducaoGeral);
    // The host may destroy its forms while the module stays loaded: the next IniProc then
    // creates the screen again instead of showing a destroyed one.
    QObject::connect(frmProducaoGeral, &QObject::destroyed, [] {
      frmProducaoGeral = nullptr;
      boIdCriado = false;
    });
    boIdCriado = true;
  }
  frmProducaoGeral->Show();
  frmProducaoGeral->setWindowState(TWindowState::wsNormal);
}

int Cli_mav71400::initCounter = 0;

void Cli_mav71400::initialization() {
  boIdCriado = false;
  boObrigDtInic = true;
  boObrigDtConc = false;
}

void Cli_mav71400::finalization() {
  stListaFil = QString();
  stFilial = QString();
}
