// The window on a session bus of the test's own (dbus-run-session): a later start of the real
// program hands its files to the window, or has them made at once, and is refused during a run;
// a long run that ends behind other windows gives one notification whose action raises the
// window, and the launcher is told the run's progress. The desktop's services are stand-ins on a
// connection of their own.
#include <cmath>
#include <memory>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QImageReader>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>

#include "Desktop.h"
#include "RunController.h"
#include "Unit1.h"
#include "Window.h"

using kit::Bytes;
using kit::EntryStates;
using kit::FlatJpeg;
using kit::ListAndWait;
using kit::ReadFile;
using kit::TempDir;
using kit::WriteFile;

namespace {

constexpr char kStandIn[] = "stand-in desktop";

// The desktop's notification service, as far as Thumbwell uses it.
class StandInNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Notice {
    QString app, icon, summary, body;
    uint replaces = 0;
    QStringList actions;
    QVariantMap hints;
  };
  std::vector<Notice> notices;

 public slots:
  Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon,
                           const QString& summary, const QString& body, const QStringList& actions,
                           const QVariantMap& hints, int) {
    notices.push_back({app, icon, summary, body, replaces, actions, hints});
    return static_cast<uint>(notices.size()) + 40;
  }
  Q_SCRIPTABLE QStringList GetCapabilities() { return {"actions", "body"}; }
};

// What docks hear of the launcher entry.
class LauncherListener : public QObject {
  Q_OBJECT
 public:
  struct Update {
    QString app;
    QVariantMap properties;
  };
  std::vector<Update> updates;

 public slots:
  void Heard(const QString& app, const QVariantMap& properties) {
    updates.push_back({app, properties});
  }
};

QDBusConnection StandInBus() {
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, kStandIn);
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void aLaterStartHandsItsFilesToTheWindow();
  void aLaterStartIsRefusedDuringARun();
  void twoStartsAtOnceMakeOneWindow();
  void callsTheWindowCannotTakeNowAreRefused();
  void aLongRunEndingBehindOtherWindowsIsNotified_data();
  void aLongRunEndingBehindOtherWindowsIsNotified();
  void theLauncherShowsTheRunsProgress();

 private:
  QString Path(const QString& name) const { return kit::PathIn(*folder_, name); }
  // The real program started again with arguments; its exit status, its standard error's last
  // line. The window answers it meanwhile: the events go on being handled.
  std::pair<int, QString> StartAgain(const QStringList& arguments) {
    QProcess start;
    QSignalSpy finished(&start, &QProcess::finished);
    start.start(THUMBWELL_BINARY, arguments);
    if (!finished.wait(30000)) {
      start.kill();
      start.waitForFinished();
      return {-1, "did not end"};
    }
    return {start.exitCode(), LastLine(start.readAllStandardError())};
  }
  static QString LastLine(const QByteArray& text) {
    return QString::fromUtf8(text).trimmed().split('\n').last();
  }

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<TForm1> form_;
  TDesktopNotice* notice_ = nullptr;
  StandInNotifications notifications_;
  LauncherListener launcher_;
};

void DesktopTest::initTestCase() {
  QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
  QDBusConnection bus = StandInBus();
  QVERIFY(bus.isConnected());
  QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &notifications_,
                             QDBusConnection::ExportScriptableSlots));
  QVERIFY(bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                      &launcher_, SLOT(Heard(QString, QVariantMap))));
}

void DesktopTest::init() {
  kit::TestSettings().Forget();
  folder_ = std::make_unique<TempDir>();
  form_ = std::make_unique<TForm1>();
  form_->show();
  auto* service = new TWindowService(*form_);
  QVERIFY(service->Register());
  notice_ = new TDesktopNotice(*form_);
  notifications_.notices.clear();
  launcher_.updates.clear();
  QVERIFY(StandInBus().registerService("org.freedesktop.Notifications"));
}

void DesktopTest::cleanup() {
  StandInBus().unregisterService("org.freedesktop.Notifications");
  form_.reset();
  folder_.reset();
}

// A second start with files lists them in the running window and ends; with --run it has them
// made at once, and only them; one without files only raises the window.
void DesktopTest::aLaterStartHandsItsFilesToTheWindow() {
  const Bytes red = FlatJpeg(Qt::red);
  for (const char* name : {"a.jpg", "b c.jpg", "d.jpg"}) WriteFile(Path(name), red);
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("d.jpg"))}));

  QSignalSpy listed(form_.get(), &TForm1::Listed);
  const auto [handed, handedErrors] = StartAgain({Path("a.jpg")});
  QCOMPARE(handed, 0);
  QVERIFY(listed.count() > 0 || listed.wait());
  QCOMPARE(kit::ListedTexts(*form_), (QStringList{Path("d.jpg"), Path("a.jpg")}));

  QSignalSpy ended(form_.get(), &TForm1::RunEnded);
  const auto [ran, ranErrors] = StartAgain({"--run", Path("b c.jpg")});
  QCOMPARE(ran, 0);
  QVERIFY(ended.count() > 0 || ended.wait(30000));
  QCOMPARE(EntryStates(*form_), "NNM");
  QCOMPARE(QImageReader(Path("b c.jpg")).size(), QSize(200, 200));
  QCOMPARE(ReadFile(Path("a.jpg")), red);
  QCOMPARE(ReadFile(Path("d.jpg")), red);

  const auto [raised, raisedErrors] = StartAgain({});
  QCOMPARE(raised, 0);
  QCOMPARE(form_->TntListBox1->count(), 3);
}

// As a drop is, a later start's files are refused while a run goes on: the start says why and
// ends with status 1, the window says so too, and nothing is listed. The run is held on the
// question of its first file, which fails; the second start comes while the question waits.
void DesktopTest::aLaterStartIsRefusedDuringARun() {
  WriteFile(Path("x.jpg"), kit::BytesOf("not a photograph"));
  WriteFile(Path("late.jpg"), FlatJpeg(Qt::red));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("x.jpg"))}));
  QProcess start;
  QString status;
  bool asked = false;
  QTimer answer;
  connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || asked) return;
    asked = true;
    QVERIFY(form_->Runs->Running());
    // Answered once the second start has ended: Escape stops the run.
    connect(&start, &QProcess::finished, box, [&, box] {
      status = form_->StatusText->text();
      box->reject();
    });
    start.start(THUMBWELL_BINARY, {Path("late.jpg")});
  });
  answer.start(10);
  QVERIFY(kit::RunAndWait(*form_));
  QVERIFY(asked);
  QCOMPARE(start.exitStatus(), QProcess::NormalExit);
  QCOMPARE(start.exitCode(), 1);
  QCOMPARE(LastLine(start.readAllStandardError()),
           "thumbwell: Files cannot be added while a run is going on.");
  QCOMPARE(status, "Files cannot be added while a run is going on.");
  QCOMPARE(kit::ListedTexts(*form_), QStringList{Path("x.jpg")});
}

// Two starts at once, no window open: one takes the bus name first and opens the window, the
// other hands its file to it and ends.
void DesktopTest::twoStartsAtOnceMakeOneWindow() {
  form_.reset();  // the test's window gives up the name
  QDBusConnectionInterface& bus = *StandInBus().interface();
  QTRY_VERIFY(!bus.isServiceRegistered(kBusName).value());
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::red));
  WriteFile(Path("b.jpg"), FlatJpeg(Qt::red));
  QProcess first;
  QProcess second;
  first.start(THUMBWELL_BINARY, {Path("a.jpg")});
  second.start(THUMBWELL_BINARY, {Path("b.jpg")});
  QTRY_VERIFY_WITH_TIMEOUT(
      first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, 30000);
  QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
  QProcess& window = &ended == &first ? second : first;
  QCOMPARE(ended.exitCode(), 0);
  QTest::qWait(500);
  QCOMPARE(window.state(), QProcess::Running);
  QVERIFY(bus.isServiceRegistered(kBusName).value());
  QCOMPARE(bus.servicePid(kBusName).value(), uint(window.processId()));
  window.terminate();
  QVERIFY(window.waitForFinished(30000));
}

// The window takes no paths that are not absolute, and no files to make at once while files
// handed on before are still being listed to be made.
void DesktopTest::callsTheWindowCannotTakeNowAreRefused() {
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::red));
  QDBusConnection bus = StandInBus();
  const auto call = [&](const QString& method, const QByteArray& path) {
    QDBusMessage message = QDBusMessage::createMethodCall(kBusName, kBusObject, kBusInterface,
                                                          method);
    message << QVariant::fromValue(QList<QByteArray>{path});
    return bus.asyncCall(message);
  };
  // Answered by the window on this thread: the events go on being handled while it is awaited.
  QDBusPendingCall relative = call("Open", "a.jpg");
  QTRY_VERIFY(relative.isFinished());
  QCOMPARE(relative.error().type(), QDBusError::InvalidArgs);
  QCOMPARE(form_->TntListBox1->count(), 0);

  QDBusPendingCall first = call("Run", QFile::encodeName(Path("a.jpg")));
  QDBusPendingCall second = call("Run", QFile::encodeName(Path("a.jpg")));
  QTRY_VERIFY(first.isFinished() && second.isFinished());
  QVERIFY2(!first.isError(), qPrintable(first.error().message()));
  QCOMPARE(second.error().name(), QString(kNotNowError));
  QTRY_COMPARE(EntryStates(*form_), "M");
}

void DesktopTest::aLongRunEndingBehindOtherWindowsIsNotified_data() {
  QTest::addColumn<bool>("active");      // the window is the active one at the end
  QTest::addColumn<int>("longRunMs");    // a run longer than this is a long one
  QTest::addColumn<bool>("service");     // a notification service is on the bus
  QTest::addColumn<bool>("notified");
  QTest::addColumn<bool>("skipping");  // a file fails and is skipped: a box lists it at the end
  QTest::newRow("behind other windows") << false << 0 << true << true << false;
  // Told before the box that lists the skipped file takes the focus.
  QTest::newRow("a file skipped") << false << 0 << true << true << true;
  QTest::newRow("the active window") << true << 0 << true << false << false;
  QTest::newRow("a short run") << false << 3600000 << true << false << false;
  QTest::newRow("no notification service") << false << 0 << false << false << false;
}

// One notification, with the run's summary, the desktop entry's icon and name, and an action that
// raises the window; none for the active window, a short run, or where no service is.
void DesktopTest::aLongRunEndingBehindOtherWindowsIsNotified() {
  QFETCH(bool, active);
  QFETCH(int, longRunMs);
  QFETCH(bool, service);
  QFETCH(bool, notified);
  QFETCH(bool, skipping);
  if (!service) StandInBus().unregisterService("org.freedesktop.Notifications");
  notice_->SetLongRun(std::chrono::milliseconds(longRunMs));
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::blue));
  QList<QByteArray> listed{QFile::encodeName(Path("a.jpg"))};
  kit::ModalAnswers user;
  if (skipping) {
    WriteFile(Path("x.jpg"), kit::BytesOf("not a photograph"));
    listed.prepend(QFile::encodeName(Path("x.jpg")));
    user.Press = QStringList{"Skip this file"};
  }
  QVERIFY(ListAndWait(*form_, listed));
  // Another window is the active one, as when the user works elsewhere during the run.
  QWidget elsewhere;
  if (active) {
    QVERIFY(kit::ShowActive(*form_));
  } else {
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
  }
  QVERIFY(kit::RunAndWait(*form_));
  if (!notified) {
    QTest::qWait(300);  // an answer that should not come
    QVERIFY(notifications_.notices.empty());
    return;
  }
  QTRY_COMPARE(notifications_.notices.size(), 1u);
  QTest::qWait(300);  // and no second one
  QCOMPARE(notifications_.notices.size(), 1u);
  const StandInNotifications::Notice& notice = notifications_.notices.front();
  QCOMPARE(notice.app, "Thumbwell");
  QCOMPARE(notice.icon, "thumbwell");
  QCOMPARE(notice.summary, "Thumbwell's run has ended");
  QCOMPARE(notice.body, form_->StatusText->text());
  QVERIFY(notice.body.contains("1 made"));
  QCOMPARE(notice.actions.value(0), "default");
  QCOMPARE(notice.hints.value("desktop-entry").toString(), "io.github.thumbwell.thumbwell");
  QVERIFY(!form_->isActiveWindow());

  // Its action raises the window; another notification's does not.
  QDBusConnection bus = StandInBus();
  const auto invoke = [&](uint id) {
    QDBusMessage invoked = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    invoked << id << QString("default");
    QVERIFY(bus.send(invoked));
  };
  invoke(7);
  QTest::qWait(200);
  QVERIFY(!form_->isActiveWindow());
  invoke(41);
  QTRY_VERIFY(form_->isActiveWindow());
}

// While a run goes on the launcher is told its progress and the entries left, and at its end that
// there is nothing to show.
void DesktopTest::theLauncherShowsTheRunsProgress() {
  QList<QByteArray> paths;
  for (int i = 0; i < 6; ++i) {
    const QString name = QStringLiteral("f%1.jpg").arg(i);
    WriteFile(Path(name), FlatJpeg(Qt::green));
    paths << QFile::encodeName(Path(name));
  }
  QVERIFY(ListAndWait(*form_, paths));
  QVERIFY(kit::RunAndWait(*form_));
  QTRY_VERIFY(!launcher_.updates.empty() &&
              !launcher_.updates.back().properties.value("progress-visible").toBool());
  bool shownRunning = false;
  double last = -1;
  for (const LauncherListener::Update& update : launcher_.updates) {
    QCOMPARE(update.app, "application://io.github.thumbwell.thumbwell.desktop");
    if (!update.properties.value("progress-visible").toBool()) continue;
    shownRunning = true;
    const double progress = update.properties.value("progress").toDouble();
    QVERIFY(progress >= last && progress <= 1.0);
    last = progress;
    const qint64 left = update.properties.value("count").toLongLong();
    QCOMPARE(left, qint64(std::llround(6 - progress * 6)));
    QVERIFY(update.properties.value("count-visible").toBool());
  }
  QVERIFY(shownRunning);
  QCOMPARE(last, 1.0);
}

KIT_WINDOW_TEST_MAIN(DesktopTest)

#include "DesktopTest.moc"
