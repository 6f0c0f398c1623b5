#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Where the build puts the compiled translations, inside the program itself: they work alike from
// the build tree and from an installed package.
const char kOwnFolder[] = ":/i18n";

}  // namespace

void LoadTranslations(QCoreApplication& application) {
  auto* own = new QTranslator(&application);
  bool found = false;
  for (const QString& name : QLocale::system().uiLanguages()) {
    const QLocale wanted(name);
    // The sources are English; a later language in the list is only the user's second choice.
    if (wanted.language() == QLocale::English || wanted.language() == QLocale::C) break;
    if (own->load(wanted, QStringLiteral("thumbwell"), QStringLiteral("_"),
                  QLatin1String(kOwnFolder))) {
      found = true;
      break;
    }
  }
  if (!found) {
    delete own;
    return;
  }
  application.installTranslator(own);
  // qtbase_<language>.qm comes with qt6-translations-l10n; without it Qt's buttons stay English.
  auto* qt = new QTranslator(&application);
  if (qt->load(QLocale(own->language()), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    application.installTranslator(qt);
  } else {
    delete qt;
  }
}
