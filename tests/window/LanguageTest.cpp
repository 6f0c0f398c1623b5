// The window in the user's language: each case starts the window in a process of its own under a
// locale given by the environment alone (the machine need not have that locale generated: Qt reads
// the variables itself), and reads back every text it shows.
#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "Application.h"
#include "Settings.h"
#include "Translations.h"
#include "Unit1.h"

namespace {

// The first argument that makes this program the window's process rather than the test's.
const char kWindowFlag[] = "--print-window-texts";

// The window as the program starts it, its texts written out one a line as "kind<TAB>text" with
// line breaks as "\n": every label's, button's, menu command's, accessible name's and
// description's and tooltip's of the window itself (Qt's own dialogs are Qt's to translate: of
// them, the Cancel they show), and "overlap" for a caption that runs under a control beside it.
int PrintWindowTexts(int argc, char** argv) {
  UseOwnSettingsFolder();
  TApplication application(argc, argv);
  LoadTranslations(application);
  TForm1 form;
  form.show();
  QTextStream out(stdout);
  const auto print = [&out](const char* kind, QString text) {
    out << kind << '\t' << text.replace(QLatin1Char('\n'), QLatin1String("\\n")) << '\n';
  };
  const auto shown = [&form](const QWidget* widget) { return widget->window() == &form; };
  for (const QLabel* label : form.findChildren<QLabel*>())
    if (shown(label) && !label->text().isEmpty()) print("label", label->text());
  for (const QLabel* label : form.findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    for (const QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (qobject_cast<const QLabel*>(control) == nullptr && control->isVisible() &&
          control->geometry().intersects(label->geometry()))
        print("overlap", label->text() + QLatin1String(" / ") + control->objectName());
    }
  }
  for (const QAbstractButton* button : form.findChildren<QAbstractButton*>())
    if (shown(button) && !button->text().isEmpty()) print("button", button->text());
  // What a screen reader says and a tooltip shows are texts of the window too.
  for (const QWidget* widget : form.findChildren<QWidget*>()) {
    if (!shown(widget)) continue;
    for (const QString& text : {widget->accessibleName(), widget->accessibleDescription()})
      if (!text.isEmpty()) print("accessible", text);
    if (!widget->toolTip().isEmpty()) print("tip", widget->toolTip());
  }
  for (const QAction* action : form.findChildren<QAction*>())
    if (!action->text().isEmpty()) print("command", action->text());
  const QDialogButtonBox qtOwn(QDialogButtonBox::Cancel);
  print("qt", qtOwn.button(QDialogButtonBox::Cancel)->text());
  out.flush();
  return 0;
}

struct TWindowTexts {
  QMultiMap<QString, QString> byKind;
  bool Has(const QString& kind, const QString& text) const { return byKind.contains(kind, text); }
};

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT
 private slots:
  void chosenByTheLocale_data();
  void chosenByTheLocale();
  void noTextLeftInEnglish_data();
  void noTextLeftInEnglish();

 private:
  // The window's texts under exactly these locale variables (the others unset).
  TWindowTexts WindowTexts(const QStringList& locale);
};

TWindowTexts LanguageTest::WindowTexts(const QStringList& locale) {
  TWindowTexts texts;
  QTemporaryDir home;
  if (!home.isValid()) {
    QTest::qFail("no temporary folder", __FILE__, __LINE__);
    return texts;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) environment.remove(name);
  for (const QString& setting : locale)
    environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
  environment.insert("XDG_STATE_HOME", home.filePath("state"));
  QProcess window;
  window.setProcessEnvironment(environment);
  window.start(QCoreApplication::applicationFilePath(), {kWindowFlag});
  if (!window.waitForFinished(60000) || window.exitStatus() != QProcess::NormalExit ||
      window.exitCode() != 0) {
    QTest::qFail(qPrintable("the window did not start: " + window.readAllStandardError()), __FILE__,
                 __LINE__);
    return texts;
  }
  for (const QString& line : QString::fromUtf8(window.readAllStandardOutput()).split('\n')) {
    if (line.contains('\t')) texts.byKind.insert(line.section('\t', 0, 0), line.section('\t', 1));
  }
  return texts;
}

void LanguageTest::chosenByTheLocale_data() {
  QTest::addColumn<QStringList>("locale");
  QTest::addColumn<QString>("language");
  QTest::newRow("LANG German") << QStringList{"LANG=de_DE.UTF-8"} << "de";
  QTest::newRow("LC_ALL German over an English LANG")
      << QStringList{"LANG=en_US.UTF-8", "LC_ALL=de_DE.UTF-8"} << "de";
  QTest::newRow("LC_MESSAGES French over LANG C")
      << QStringList{"LANG=C", "LC_MESSAGES=fr_FR.UTF-8"} << "fr";
  QTest::newRow("a German country of its own") << QStringList{"LANG=de_AT.UTF-8"} << "de";
  QTest::newRow("French Canada") << QStringList{"LANG=fr_CA.UTF-8"} << "fr";
  QTest::newRow("LANGUAGE's first choice")
      << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=fr:de"} << "fr";
  QTest::newRow("LANGUAGE asks for English first")
      << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=en_GB:en:de"} << "en";
  QTest::newRow("a language without a translation") << QStringList{"LANG=es_ES.UTF-8"} << "en";
  QTest::newRow("an unknown locale") << QStringList{"LANG=xx_YY.UTF-8"} << "en";
  QTest::newRow("C") << QStringList{"LANG=C"} << "en";
  QTest::newRow("nothing set") << QStringList{} << "en";
}

void LanguageTest::chosenByTheLocale() {
  QFETCH(QStringList, locale);
  QFETCH(QString, language);
  // A few texts of each kind, and the Cancel of Qt's own dialogs (from qt6-translations-l10n),
  // which never speaks another language than the window: Spanish Qt beside English Thumbwell would.
  const QMap<QString, QList<std::pair<QString, QString>>> expected{
      {"en",
       {{"label", "Size"},
        {"label", "Border width"},
        {"button", "GO"},
        {"button", " Keep original"},
        {"command", "Remove from list"},
        {"qt", "Cancel"}}},
      {"de",
       {{"label", "Größe"},
        {"label", "Randbreite"},
        {"button", "Los"},
        {"button", " Original behalten"},
        {"command", "Aus der Liste entfernen"},
        {"qt", "Abbrechen"}}},
      {"fr",
       {{"label", "Taille"},
        {"label", "Épaisseur"},
        {"button", "Lancer"},
        {"button", " Garder l’original"},
        {"command", "Retirer de la liste"},
        {"qt", "Annuler"}}}};
  const TWindowTexts texts = WindowTexts(locale);
  for (const auto& [kind, text] : expected[language])
    QVERIFY2(texts.Has(kind, text), qPrintable(kind + " \"" + text + "\" not among: " +
                                               QStringList(texts.byKind.values()).join(" | ")));
  // Every caption fits beside the control that follows it, however long the language's words.
  QVERIFY2(texts.byKind.values("overlap").isEmpty(),
           qPrintable(texts.byKind.values("overlap").join(", ")));
}

void LanguageTest::noTextLeftInEnglish_data() {
  QTest::addColumn<QString>("locale");
  QTest::newRow("German") << "de_DE.UTF-8";
  QTest::newRow("French") << "fr_FR.UTF-8";
}

// A text the window shows that is not marked for translation stays English in every language.
void LanguageTest::noTextLeftInEnglish() {
  QFETCH(QString, locale);
  const TWindowTexts english = WindowTexts({"LANG=C"});
  const TWindowTexts translated = WindowTexts({"LANG=" + locale});
  // Not words: the swatches' grip and the program's name.
  const QStringList sameInEveryLanguage{"::", "Thumbwell"};
  QVERIFY(!english.byKind.isEmpty());
  for (auto text = english.byKind.cbegin(); text != english.byKind.cend(); ++text) {
    if (text.key() == "overlap" || sameInEveryLanguage.contains(text.value())) continue;
    QVERIFY2(!translated.Has(text.key(), text.value()),
             qPrintable(text.key() + " \"" + text.value() + "\" is not translated"));
  }
}

int main(int argc, char** argv) {
  if (argc > 1 && qstrcmp(argv[1], kWindowFlag) == 0) return PrintWindowTexts(argc, argv);
  QCoreApplication application(argc, argv);
  LanguageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "LanguageTest.moc"
