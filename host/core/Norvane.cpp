/*
 * Forwards each call to HostSettings, whose defaults apply when a key is absent.
 */
#include "Norvane.h"

#include "HostSettings.h"

QString Norvane::FiliProc() { return HostSettings::processingBranch(); }
QString Norvane::WebURL() { return HostSettings::appServerHost(); }
int Norvane::WebPort() { return HostSettings::appServerPort(); }
