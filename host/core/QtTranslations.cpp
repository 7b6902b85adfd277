#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "erp.translations")

namespace {

// One catalogue per process; a second install replaces it.
QTranslator& translator() {
  static QTranslator t;
  return t;
}

bool loadFor(const QLocale& locale, const QString& folder) {
  // A catalogue of the locale's language itself (say qtbase_de for de_AT), never one of another
  // language the locale merely lists as a second choice.
  return translator().load(QStringLiteral("qtbase_") + locale.name(), folder) ||
         translator().load(QStringLiteral("qtbase_") + QLocale::languageToCode(locale.language()), folder);
}

}  // namespace

QString QtTranslations::install(const QLocale& locale) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  QCoreApplication::removeTranslator(&translator());
  QString loaded;
  if (locale.language() != QLocale::C && loadFor(locale, folder))
    loaded = locale.name();
  else if (loadFor(fallbackLocale, folder))
    loaded = fallbackLocale.name();
  if (loaded.isEmpty()) {
    qCWarning(lcTranslations, "no Qt catalogue for %s nor %s in %s; Qt's own texts stay in English",
              qUtf8Printable(locale.name()), qUtf8Printable(fallbackLocale.name()), qUtf8Printable(folder));
    return {};
  }
  QCoreApplication::installTranslator(&translator());
  return loaded;
}
