#pragma once

#include <QStringList>

// The screen's message table: every text it shows and the names of the reports it treats apart.
QStringList producaoGeralMessageLines();
