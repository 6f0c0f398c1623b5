#include "Desktop.h"

#include <algorithm>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QLabel>
#include <QThread>
#include <QTimer>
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

bool TakeBusName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return true;
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken =
      bus.interface()->registerService(QString::fromLatin1(kBusName),
                                       QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  // A bus that cannot say leaves this start a window of its own.
  return !taken.isValid() || taken.value() == QDBusConnectionInterface::ServiceRegistered;
}

THandOver HandToRunningWindow(const QList<QByteArray>& paths, bool run) {
  RegisterTypes();
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kBusName), QString::fromLatin1(kBusObject),
                                     QString::fromLatin1(kBusInterface),
                                     run ? QStringLiteral("Run") : QStringLiteral("Open"));
  call << QVariant::fromValue(paths);
  // A window that took the name a moment ago serves its object once it is made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    if (reply.type() == QDBusMessage::ReplyMessage) return {THandOver::Handed, {}};
    const QString error = reply.errorName();
    if (error == QString::fromLatin1(kBusyError) || error == QString::fromLatin1(kNotNowError)) {
      return {THandOver::Refused, reply.errorMessage().toStdString()};
    }
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
      return {THandOver::Refused, "The Thumbwell window does not answer."};
    }
    // Its owner went away: this start's window takes its place.
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      if (TakeBusName()) return {};
    }
    QThread::msleep(100);
  }
  return {THandOver::Refused, "The Thumbwell window does not answer."};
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
  if (!bus.isConnected() || !TakeBusName()) return false;
  if (!bus.registerObject(QString::fromLatin1(kBusObject), this,
                          QDBusConnection::ExportScriptableSlots)) {
    return false;
  }
  registered_ = true;
  return true;
}

bool TWindowService::Accepted(bool run, const QList<QByteArray>& paths) {
  if (form_.Runs->Running()) {
    // The window says so too, as it does for a drop.
    form_.Runs->RefuseFiles();
    sendErrorReply(QString::fromLatin1(kBusyError),
                   QStringLiteral("Files cannot be added while a run is going on."));
    return false;
  }
  // A question, a file dialog or a box is open: what the user answers there comes first.
  if (QApplication::activeModalWidget() != nullptr) {
    sendErrorReply(QString::fromLatin1(kNotNowError),
                   QStringLiteral("The Thumbwell window is waiting for an answer."));
    return false;
  }
  // Files to make now wait for no restore, nor for files handed on before to be listed and made.
  if (run && (form_.Runs->Busy() || form_.RunListing())) {
    sendErrorReply(QString::fromLatin1(kNotNowError),
                   QStringLiteral("The Thumbwell window is busy; try again once it is done."));
    return false;
  }
  // The window's own folder is no place of the start's.
  if (std::any_of(paths.begin(), paths.end(),
                  [](const QByteArray& path) { return !path.startsWith('/'); })) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("Paths must be absolute."));
    return false;
  }
  return true;
}

void TWindowService::Open(const QList<QByteArray>& paths) {
  if (!Accepted(false, paths)) return;
  RaiseWindow(form_);
  if (!paths.isEmpty()) form_.ListPaths(paths);
}

void TWindowService::Run(const QList<QByteArray>& paths) {
  if (!Accepted(true, paths)) return;
  RaiseWindow(form_);
  form_.ListAndRun(paths);
}

TDesktopNotice::TDesktopNotice(TForm1& form) : QObject(&form), form_(form) {
  connect(form.Runs, &TRunController::RunningChanged, this, &TDesktopNotice::RunningChanged);
  connect(form.Runs, &TRunController::ProgressChanged, this, &TDesktopNotice::Progress);
  QDBusConnection::sessionBus().connect(
      QString::fromLatin1(kNotifications), QString::fromLatin1(kNotificationsObject),
      QString::fromLatin1(kNotifications), QStringLiteral("ActionInvoked"), this,
      SLOT(ActionInvoked(uint, QString)));
}

void TDesktopNotice::RunningChanged(bool running) {
  const bool ended = running_ && !running;
  if (running && !running_) run_.start();
  running_ = running;
  lastPercent_ = -1;
  if (!ended) return;
  TellLauncher(0, 0);
  // Whether the user is elsewhere is read now, before a box about the run takes the focus; the
  // summary is in the status line once the run's end is handled, when the events go on.
  endedBehind_ = std::chrono::milliseconds(run_.elapsed()) >= longRun_ && !form_.isActiveWindow();
  run_.invalidate();
  if (endedBehind_) QTimer::singleShot(0, this, &TDesktopNotice::Notify);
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

void TDesktopNotice::Notify() {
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
