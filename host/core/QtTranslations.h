#pragma once

#include <QLocale>
#include <QString>

// Qt's own texts (the buttons of message boxes, the print and file dialogs) in the user's
// language, from the catalogues the system keeps in Qt's translations folder. Our own texts are
// Portuguese and stay as written.
namespace QtTranslations {

// The product speaks Brazilian Portuguese where the system names no language (the "C" locale of
// a server or a fresh install) or one Qt has no catalogue for.
inline const QLocale fallbackLocale{QLocale::Portuguese, QLocale::Brazil};

// Loads "qtbase" for the locale, else for the fallback, into the running application. Gives the
// name of the locale loaded ("pt_BR"), or the empty text when no catalogue was found (logged).
QString install(const QLocale& locale = QLocale::system());

}  // namespace QtTranslations
