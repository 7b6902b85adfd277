#pragma once

#include "PackageInfo.h"

#include <QString>

class TfrmProducaoGeral;

// The screen unit's state. Exported by name so the host can read it; lives while the module is
// loaded. The screen instance itself belongs to the host's application object.
ERP_MODULE_EXPORT TfrmProducaoGeral* frmProducaoGeral;
ERP_MODULE_EXPORT bool boIdCriado;
ERP_MODULE_EXPORT QString stFilial;
ERP_MODULE_EXPORT QString stListaFil;  // the branch list; "T" only while a lot call runs
ERP_MODULE_EXPORT bool boObrigDtConc;  // completion-date range must be filled in
ERP_MODULE_EXPORT bool boObrigDtInic;  // start-date range must be filled in

// Opens the screen: the one instance, created on the first call, shown and restored on each.
ERP_MODULE_EXPORT void IniProc();

void CriaProdGeral();

namespace Cli_mav71400 {
void initialization();
void finalization();
extern int initCounter;
}  // namespace Cli_mav71400
