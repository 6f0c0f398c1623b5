// The window on the desktop's session bus: one window for every start of the program, and the
// word it gives the desktop while a run goes on and when a long one ends.
//
// The first window owns the bus name io.github.thumbwell.thumbwell and serves the object
// /io/github/thumbwell/thumbwell with the interface io.github.thumbwell.thumbwell.Window: Open(aay)
// lists the paths (the file system's bytes) as a drop does, Run(aay) lists them and makes them at
// once with the window's settings; both are refused while a run goes on, as a drop is. A later
// start hands its paths over and ends. The launcher (com.canonical.Unity.LauncherEntry, which
// KDE Plasma, Dash to Dock, Plank and Latte show) is told the run's progress and the entries left;
// a run longer than a few seconds that ends while the window is not the active one sends one
// notification (org.freedesktop.Notifications) whose default action raises the window. Where no
// session bus or no such service is, nothing is said and nothing waits.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QByteArray>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class TForm1;

inline constexpr char kBusName[] = "io.github.thumbwell.thumbwell";
inline constexpr char kBusObject[] = "/io/github/thumbwell/thumbwell";
inline constexpr char kBusInterface[] = "io.github.thumbwell.thumbwell.Window";
// The error a window answers with while a run goes on; its message is the window's own words.
inline constexpr char kBusyError[] = "io.github.thumbwell.thumbwell.Error.Running";

// What became of paths offered to the window of an earlier start.
struct THandOver {
  enum TOutcome { NoWindow, Handed, Refused };
  TOutcome Outcome = NoWindow;
  std::string Refusal;  // with Refused: why, in English
};

// Offers paths to the window of an earlier start, to list (and with run, to make at once), and
// raises it. NoWindow when there is no session bus or no such window.
THandOver HandToRunningWindow(const QList<QByteArray>& paths, bool run);

// The first window's side of the bus.
class TWindowService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "io.github.thumbwell.thumbwell.Window")
 public:
  explicit TWindowService(TForm1& form);
  ~TWindowService() override;
  // Takes the bus name and serves the window; false when there is no session bus, or another
  // window has the name already.
  bool Register();

 public slots:
  Q_SCRIPTABLE void Open(const QList<QByteArray>& paths);
  Q_SCRIPTABLE void Run(const QList<QByteArray>& paths);

 private:
  // False, with the error reply sent, while a run goes on.
  bool Accepted();

  TForm1& form_;
  bool registered_ = false;
};

// What the window tells the desktop of its runs: the launcher's progress while a run goes on, and
// a notification when a long one ends behind other windows.
class TDesktopNotice : public QObject {
  Q_OBJECT
 public:
  explicit TDesktopNotice(TForm1& form);
  // A run that ends later than this after its start is a long one.
  void SetLongRun(std::chrono::milliseconds longRun) { longRun_ = longRun; }

 private slots:
  void ActionInvoked(uint id, const QString& action);

 private:
  void RunningChanged(bool running);
  void Progress(int position, int max);
  void RunEnded();
  // Sends the launcher's properties for the entries done of total; hidden when total is none.
  void TellLauncher(int done, int total);

  TForm1& form_;
  std::chrono::milliseconds longRun_{5000};
  QElapsedTimer run_;
  bool running_ = false;
  int lastPercent_ = -1;
  std::optional<uint> notification_;  // the one sent last, whose action raises the window
};
