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
// The error of a start whose paths the window cannot take now: it waits for the user's answer, or
// for a run of files handed on before, or it does not answer.
inline constexpr char kNotNowError[] = "io.github.thumbwell.thumbwell.Error.NotNow";

// What became of paths offered to the window of an earlier start.
struct THandOver {
  enum TOutcome { NoWindow, Handed, Refused };
  TOutcome Outcome = NoWindow;
  std::string Refusal;  // with Refused: why, in English
};

// Takes the bus name for the window this start is about to open, before it opens it, so that of
// two starts at once one opens the window and the other hands its paths to it. True when the name
// is this start's, or there is no session bus (every start then opens a window of its own); false
// when an earlier start's window has it.
bool TakeBusName();

// Offers paths to the window of an earlier start, to list (and with run, to make at once), and
// raises it; waits a moment for a window that has the name but does not serve it yet. NoWindow
// when the name's owner went away meanwhile and this start has taken the name itself; Refused
// when the window refuses, or does not answer.
THandOver HandToRunningWindow(const QList<QByteArray>& paths, bool run);

// The first window's side of the bus.
class TWindowService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "io.github.thumbwell.thumbwell.Window")
 public:
  explicit TWindowService(TForm1& form);
  ~TWindowService() override;
  // Takes the bus name (TakeBusName) and serves the window; false when there is no session bus,
  // or another window has the name.
  bool Register();

 public slots:
  Q_SCRIPTABLE void Open(const QList<QByteArray>& paths);
  Q_SCRIPTABLE void Run(const QList<QByteArray>& paths);

 private:
  // False, with the error reply sent, while a run goes on, while a modal waits for the user, for
  // paths that are not absolute, and for files to make at once (run) while the window is busy.
  bool Accepted(bool run, const QList<QByteArray>& paths);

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
  // Sends the notification of a run that ended took after its start, the window not active then:
  // once the status line holds the run's summary, before any box about it is shown.
  void Notify();
  // Sends the launcher's properties for the entries done of total; hidden when total is none.
  void TellLauncher(int done, int total);

  TForm1& form_;
  std::chrono::milliseconds longRun_{5000};
  QElapsedTimer run_;
  bool running_ = false;
  bool endedBehind_ = false;  // the last run ended while the window was not the active one
  int lastPercent_ = -1;
  std::optional<uint> notification_;  // the one sent last, whose action raises the window
};
