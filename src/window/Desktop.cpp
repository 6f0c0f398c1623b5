#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QLabel>
#include <QVariantMap>

#include "RunController.h"
#include "Unit1.h"

namespace {

constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsObject[] = "/org/freedesktop/Notifications";
constexpr char kLauncherInterface[] = "com.canonical.Unity.LauncherEntry";
// The desktop entry the launcher and the notification name: the program's application id.
constexpr char kDesktopEntry[] = "io.github.thumbwell.thumbwell";

void RaiseWindow(QWidget& window) {
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

void RegisterTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<QList<QByteArray>>();
    return true;
  }();
  (void)registered;
}

}  // namespace

THandOver HandToRunningWindow(const QList<QByteArray>& paths, bool run) {
  RegisterTypes();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr ||
      !bus.interface()->isServiceRegistered(QString::fromLatin1(kBusName)).value()) {
    return {};
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kBusName), QString::fromLatin1(kBusObject),
                                     QString::fromLatin1(kBusInterface),
                                     run ? QStringLiteral("Run") : QStringLiteral("Open"));
  call << QVariant::fromValue(paths);
  const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
  if (reply.type() == QDBusMessage::ReplyMessage) return {THandOver::Handed, {}};
  if (reply.errorName() == QString::fromLatin1(kBusyError)) {
    return {THandOver::Refused, reply.errorMessage().toStdString()};
  }
  // The name's owner went away, or does not answer: this start opens a window of its own.
  return {};
}

TWindowService::TWindowService(TForm1& form) : QObject(&form), form_(form) {
  RegisterTypes();
}

TWindowService::~TWindowService() {
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(QString::fromLatin1(kBusObject));
  bus.unregisterService(QString::fromLatin1(kBusName));
}

bool TWindowService::Register() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  if (!bus.registerObject(QString::fromLatin1(kBusObject), this,
                          QDBusConnection::ExportScriptableSlots)) {
    return false;
  }
  if (!bus.registerService(QString::fromLatin1(kBusName))) {
    bus.unregisterObject(QString::fromLatin1(kBusObject));
    return false;
  }
  registered_ = true;
  return true;
}

bool TWindowService::Accepted() {
  if (!form_.Runs->Running()) return true;
  // The window says so too, as it does for a drop.
  form_.Runs->RefuseFiles();
  sendErrorReply(QString::fromLatin1(kBusyError),
                 QStringLiteral("Files cannot be added while a run is going on."));
  return false;
}

void TWindowService::Open(const QList<QByteArray>& paths) {
  if (!Accepted()) return;
  RaiseWindow(form_);
  if (!paths.isEmpty()) form_.ListPaths(paths);
}

void TWindowService::Run(const QList<QByteArray>& paths) {
  if (!Accepted()) return;
  RaiseWindow(form_);
  form_.ListAndRun(paths);
}

TDesktopNotice::TDesktopNotice(TForm1& form) : QObject(&form), form_(form) {
  connect(form.Runs, &TRunController::RunningChanged, this, &TDesktopNotice::RunningChanged);
  connect(form.Runs, &TRunController::ProgressChanged, this, &TDesktopNotice::Progress);
  connect(&form, &TForm1::RunEnded, this, &TDesktopNotice::RunEnded);
  QDBusConnection::sessionBus().connect(
      QString::fromLatin1(kNotifications), QString::fromLatin1(kNotificationsObject),
      QString::fromLatin1(kNotifications), QStringLiteral("ActionInvoked"), this,
      SLOT(ActionInvoked(uint, QString)));
}

void TDesktopNotice::RunningChanged(bool running) {
  if (running && !running_) run_.start();
  running_ = running;
  lastPercent_ = -1;
  if (!running) TellLauncher(0, 0);
}

void TDesktopNotice::Progress(int position, int max) {
  if (!running_) return;
  // A change the launcher can show: a percent more, not every file of a long run.
  const int percent = max > 0 ? static_cast<int>(100LL * position / max) : 0;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  TellLauncher(position, max);
}

void TDesktopNotice::TellLauncher(int done, int total) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(kBusObject),
                                                   QString::fromLatin1(kLauncherInterface),
                                                   QStringLiteral("Update"));
  QVariantMap properties;
  const bool shown = total > 0;
  properties.insert(QStringLiteral("progress"), shown ? double(done) / total : 0.0);
  properties.insert(QStringLiteral("progress-visible"), shown);
  properties.insert(QStringLiteral("count"), qint64(shown ? total - done : 0));
  properties.insert(QStringLiteral("count-visible"), shown);
  update << QStringLiteral("application://%1.desktop").arg(QString::fromLatin1(kDesktopEntry))
         << properties;
  bus.send(update);
}

void TDesktopNotice::RunEnded() {
  // A run that found nothing to run never started.
  if (!run_.isValid()) return;
  const auto took = std::chrono::milliseconds(run_.elapsed());
  run_.invalidate();
  if (took < longRun_ || form_.isActiveWindow()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QString::fromLatin1(kNotifications), QString::fromLatin1(kNotificationsObject),
      QString::fromLatin1(kNotifications), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
  hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
  // The status line's summary of the run, as the window shows it.
  notify << QStringLiteral("Thumbwell") << uint(notification_.value_or(0))
         << QStringLiteral("thumbwell") << tr("Thumbwell's run has ended")
         << form_.StatusText->text()
         << QStringList{QStringLiteral("default"), tr("Show Thumbwell")} << hints << int(-1);
  // Asked without waiting: where no notification service is, the bus answers with an error
  // that is passed over.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<uint> reply = *call;
    if (!reply.isError()) notification_ = reply.value();
    call->deleteLater();
  });
}

void TDesktopNotice::ActionInvoked(uint id, const QString& action) {
  if (!notification_ || id != *notification_ || action != QLatin1String("default")) return;
  RaiseWindow(form_);
}
