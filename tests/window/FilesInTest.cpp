// Every way files come in, each through the one road into the list: a drop of files and folders,
// the file dialog, the clipboard in the forms file managers use, and the command line.
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <QClipboard>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "CommandLine.h"
#include "TntEdit.h"
#include "Unit1.h"
#include "Window.h"

using kit::ListAndWait;
using kit::ListedTexts;
using kit::ModalAnswers;
using kit::TempDir;

namespace fs = std::filesystem;

namespace {

// A folder of photographs as a user keeps them, with everything that must not be listed beside
// them. Listed in name order: A.JPEG, b.jpg, img9.jfif, img10.jpg, link-to-file.jpg,
// sub/d.jpe, sub/inner/e.jpg, z-folder.jpg/f.jpg.
void MakeTree(const fs::path& root) {
  const auto touch = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    kit::WriteFile(path, kit::Bytes{'x'});
  };
  for (const char* name :
       {"b.jpg", "A.JPEG", "img10.jpg", "img9.jfif", "notes.txt", "x.gif", "x.j", "x.",
        ".hidden.jpg", ".hidden-folder/c.jpg", "sub/d.jpe", "sub/inner/e.jpg",
        "sub/inner/.thumbs/t.jpg", "z-folder.jpg/f.jpg", "../outside/g.jpg", "../outside/h.jpg",
        // What an earlier run with " Keep original" left: copies beside their photographs, and
        // one whose photograph is gone.
        "../kept/a.jpg", "../kept/a_orig.jpg", "../kept/b_orig.jpg", "../kept/c.jpeg",
        "../kept/c_orig.jpeg"})
    touch(root / name);
  fs::create_directory(root / "empty");
  fs::create_directory_symlink("../outside", root / "link-to-folder");
  fs::create_directory_symlink("../outside", root / "link-to-folder.jpg");
  fs::create_symlink("../outside/g.jpg", root / "link-to-file.jpg");
  fs::create_symlink("nowhere.jpg", root / "dangling.jpg");
  ::mkfifo((root / "fifo.jpg").c_str(), 0600);
}

// What a walk of MakeTree's folder must give, with root put before each name. Numbers within names
// count as numbers: img9 comes before img10, where a plain comparison of characters would put
// img10 first.
QStringList TreeListing(const QString& root) {
  QStringList listed;
  for (const char* name : {"A.JPEG", "b.jpg", "img9.jfif", "img10.jpg", "link-to-file.jpg",
                           "sub/d.jpe", "sub/inner/e.jpg", "z-folder.jpg/f.jpg"})
    listed << root + "/" + name;
  return listed;
}
// Paths go to the window as bytes in the file system's encoding, which is what ListPaths takes.
QList<QByteArray> Bytes(const QStringList& paths) {
  QList<QByteArray> bytes;
  for (const QString& path : paths) bytes << QFile::encodeName(path);
  return bytes;
}

// The separator follows every URI, the last one included. toEncoded percent-encodes what a URI may
// not hold as it is.
QByteArray UriLines(const QStringList& paths, const char* separator) {
  QByteArray lines;
  for (const QString& path : paths) lines += QUrl::fromLocalFile(path).toEncoded() + separator;
  return lines;
}

}  // namespace

class FilesInTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void folders_data();
  void folders();
  void dropOfAFolderFromAFileManager();

  void clipboard_data();
  void clipboard();

  void fileDialog_data();
  void fileDialog();

  void commandLine_data();
  void commandLine();
  void commandLineAnswersHelpAndVersion_data();
  void commandLineAnswersHelpAndVersion();

  void helpAndVersionNeedNoDisplay_data();
  void helpAndVersionNeedNoDisplay();

  void closingWhileAFolderIsListedIsSafe();

 private:
  QString Path(const QString& name) const { return kit::PathIn(*folder_, name); }
  QString Root() const { return Path("root"); }

  // Members are destroyed in reverse order, so the window declared after the folder goes before
  // it, as in cleanup.
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<TForm1> form_;
};

// Runs before every row of every table, so each row gets fresh settings, a new tree and an empty
// list.
void FilesInTest::init() {
  kit::TestSettings().Forget();
  folder_ = std::make_unique<TempDir>();
  MakeTree(folder_->Path() / "root");
  form_ = std::make_unique<TForm1>();
  QVERIFY(kit::ShowActive(*form_));
}

void FilesInTest::cleanup() {
  form_.reset();
  folder_.reset();
}

void FilesInTest::folders_data() {
  QTest::addColumn<QStringList>("given");  // relative to the temporary folder
  QTest::addColumn<QStringList>("listed");

  const QStringList tree = TreeListing("root");
  QTest::newRow("a folder: its JPEG files and its sub-folders' in name order")
      << QStringList{"root"} << tree;
  QTest::newRow("a folder between files keeps the order given")
      << QStringList{"root/x.jpg", "root", "root/y.jpeg"}
      << QStringList{"root/x.jpg"} + tree + QStringList{"root/y.jpeg"};
  QTest::newRow("a folder given twice is listed twice")
      << QStringList{"root/sub", "root/sub"}
      << QStringList{"root/sub/d.jpe", "root/sub/inner/e.jpg", "root/sub/d.jpe",
                     "root/sub/inner/e.jpg"};
  QTest::newRow("a folder named like a JPEG file is walked, not listed")
      << QStringList{"root/z-folder.jpg"} << QStringList{"root/z-folder.jpg/f.jpg"};
  QTest::newRow("a link to a folder, named by the user, is followed")
      << QStringList{"root/link-to-folder"}
      << QStringList{"root/link-to-folder/g.jpg", "root/link-to-folder/h.jpg"};
  QTest::newRow("a hidden folder, named by the user, is walked")
      << QStringList{"root/.hidden-folder"} << QStringList{"root/.hidden-folder/c.jpg"};
  QTest::newRow("an empty folder adds nothing") << QStringList{"root/empty"} << QStringList{};
  QTest::newRow("a walk passes over the copies kept beside their photographs")
      << QStringList{"kept"} << QStringList{"kept/a.jpg", "kept/b_orig.jpg", "kept/c.jpeg"};
  QTest::newRow("a kept copy named by the user is listed")
      << QStringList{"kept/a_orig.jpg"} << QStringList{"kept/a_orig.jpg"};
  QTest::newRow("names alone decide for what is not a folder")
      << QStringList{"root/missing.jpg", "root/x.gif", "root/x.j", "root/x.", "root/fifo.jpg"}
      << QStringList{"root/missing.jpg", "root/fifo.jpg"};
}

void FilesInTest::folders() {
  QFETCH(QStringList, given);
  QFETCH(QStringList, listed);
  QStringList paths;
  for (const QString& name : given) paths << Path(name);
  QStringList expected;
  for (const QString& name : listed) expected << Path(name);

  // Listing ends some time after it is asked for, so the entries can be compared only once this
  // wait is over.
  QVERIFY(ListAndWait(*form_, Bytes(paths)));

  QCOMPARE(ListedTexts(*form_), expected);
  // Every entry names its whole path in its tooltip.
  for (int i = 0; i < form_->TntListBox1->count(); ++i)
    QCOMPARE(form_->TntListBox1->item(i)->toolTip(), expected[i]);
}

void FilesInTest::dropOfAFolderFromAFileManager() {
  TForm1& form = *form_;
  QMimeData data;
  // As pcmanfm and thunar send it: CRLF line ends, the folder without a trailing slash.
  data.setData("text/uri-list", UriLines({Root() + "/sub", Root() + "/b.jpg"}, "\r\n"));
  const QPoint at = form.TntListBox1->geometry().center();
  // Qt remembers the widget that took the enter event and hands the drop to it, so the enter has
  // to be sent first and be accepted.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  // Sent to the window handle and not to the list, so that Qt finds the receiving widget by
  // position, as it does for a real drag.
  QCoreApplication::sendEvent(form.windowHandle(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  // The spy is made before the drop is sent. Its wait counts only signals that arrive while it
  // waits, so the test also relies on Listed coming after the drop event has returned.
  QSignalSpy listed(&form, &TForm1::Listed);
  QCoreApplication::sendEvent(form.windowHandle(), &drop);
  QVERIFY(listed.wait());
  // The source offers copy, move and link. The answer has to be copy, because a file manager told
  // that the files were moved may delete them.
  QCOMPARE(drop.dropAction(), Qt::CopyAction);
  QCOMPARE(ListedTexts(form),
           (QStringList{Root() + "/sub/d.jpe", Root() + "/sub/inner/e.jpg", Root() + "/b.jpg"}));
}

// The header is the text that a format puts before its first URI, such as the line naming the
// operation. The formats also differ in how they end their lines.
void FilesInTest::clipboard_data() {
  QTest::addColumn<QString>("type");
  QTest::addColumn<QByteArray>("header");  // before the URIs
  QTest::addColumn<QByteArray>("separator");

  QTest::newRow("text/uri-list") << "text/uri-list" << QByteArray() << QByteArray("\r\n");
  QTest::newRow("GNOME copy") << "x-special/gnome-copied-files" << QByteArray("copy\n")
                              << QByteArray("\n");
  // The word cut must make no difference to the list: the entries are the same as for copy.
  QTest::newRow("GNOME cut is only read")
      << "x-special/gnome-copied-files" << QByteArray("cut\n") << QByteArray("\n");
  QTest::newRow("MATE copy") << "x-special/mate-copied-files" << QByteArray("copy\n")
                             << QByteArray("\n");
  QTest::newRow("KDE") << "application/x-kde4-urilist" << QByteArray() << QByteArray("\r\n");
  // This form arrives as ordinary text, so only its first line marks it as a list of files. The
  // operation and the URIs follow on lines of their own.
  QTest::newRow("Nautilus as plain text")
      << "text/plain" << QByteArray("x-special/nautilus-clipboard\ncopy\n") << QByteArray("\n");
}

void FilesInTest::clipboard() {
  QFETCH(QString, type);
  QFETCH(QByteArray, header);
  QFETCH(QByteArray, separator);
  TForm1& form = *form_;
  auto* data = new QMimeData;
  data->setData(type, header + UriLines({Root() + "/b.jpg", Root() + "/x.gif", Root() + "/sub"},
                                        separator.constData()));
  QGuiApplication::clipboard()->setMimeData(data);
  form.TntListBox1->setFocus();

  QSignalSpy listed(&form, &TForm1::Listed);
  QTest::keyClick(form.TntListBox1, Qt::Key_V, Qt::ControlModifier);
  QVERIFY(listed.wait());
  const QStringList expected{Root() + "/b.jpg", Root() + "/sub/d.jpe", Root() + "/sub/inner/e.jpg"};
  QCOMPARE(ListedTexts(form), expected);

  // In an edit field Ctrl+V is the field's own: the list stays as it was.
  QGuiApplication::clipboard()->setText("00FF00");
  form.TntEdit1->setFocus();
  form.TntEdit1->selectAll();
  QTest::keyClick(form.TntEdit1, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(form.TntEdit1->text(), "00FF00");
  QTest::qWait(50);
  QCOMPARE(ListedTexts(form), expected);
}

void FilesInTest::fileDialog_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("choose");  // typed into the dialog's name field; empty: cancelled
  QTest::addColumn<QFileDialog::FileMode>("mode");
  QTest::addColumn<QStringList>("listed");

  QTest::newRow("Ctrl+O, several files")
      << int(Qt::Key_O) << int(Qt::ControlModifier)
      << "\"%root%/img10.jpg\" \"%root%/A.JPEG\" \"%root%/x.gif\"" << QFileDialog::ExistingFiles
      << QStringList{"img10.jpg", "A.JPEG"};
  QTest::newRow("Insert, one file")
      << int(Qt::Key_Insert) << int(Qt::NoModifier) << "%root%/sub/d.jpe"
      << QFileDialog::ExistingFiles << QStringList{"sub/d.jpe"};
  QTest::newRow("Ctrl+O, cancelled") << int(Qt::Key_O) << int(Qt::ControlModifier) << ""
                                     << QFileDialog::ExistingFiles << QStringList{};
  QTest::newRow("Ctrl+Shift+O, a folder")
      << int(Qt::Key_O) << int(Qt::ControlModifier | Qt::ShiftModifier) << "%root%/sub"
      << QFileDialog::Directory << QStringList{"sub/d.jpe", "sub/inner/e.jpg"};
}

void FilesInTest::fileDialog() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, choose);
  QFETCH(QFileDialog::FileMode, mode);
  QFETCH(QStringList, listed);
  TForm1& form = *form_;
  QVERIFY(ListAndWait(form, {"/earlier/first.jpg"}));
  form.TntListBox1->setFocus();
  ModalAnswers user;
  user.Choose = QString(choose).replace("%root%", Root());
  QSignalSpy listedSignal(&form, &TForm1::Listed);

  QTest::keyClick(form.TntListBox1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].fileMode, mode);
  if (mode == QFileDialog::ExistingFiles)
    QVERIFY2(user.Shown[0].nameFilters.value(0).startsWith("Pictures (*.jpg *.jpeg *.jpe *.jfif"),
             qPrintable(user.Shown[0].nameFilters.value(0)));
  QStringList expected{"/earlier/first.jpg"};
  for (const QString& name : listed) expected << Root() + "/" + name;
  if (!choose.isEmpty()) QVERIFY(listedSignal.wait());
  QCOMPARE(ListedTexts(form), expected);
}

void FilesInTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");  // %root% stands for the tree's folder
  QTest::addColumn<QStringList>("listed");
  QTest::addColumn<QString>("problem");

  QTest::newRow("files and a folder, in their order")
      << QStringList{"%root%/b.jpg", "%root%/sub", "%root%/img9.jfif"}
      << QStringList{"%root%/b.jpg", "%root%/sub/d.jpe", "%root%/sub/inner/e.jpg",
                     "%root%/img9.jfif"}
      << "";
  QTest::newRow("relative to the current folder")
      << QStringList{"b.jpg", "./sub/d.jpe"} << QStringList{"%root%/b.jpg", "%root%/sub/d.jpe"}
      << "";
  QTest::newRow("file URIs") << QStringList{"file://%root%/A.JPEG"} << QStringList{"%root%/A.JPEG"}
                             << "";
  QTest::newRow("names that are not JPEG names are passed over")
      << QStringList{"%root%/x.gif", "%root%/notes.txt"} << QStringList{} << "";
  QTest::newRow("after --, a name that looks like an option")
      << QStringList{"--", "-dash.jpg"} << QStringList{"%root%/-dash.jpg"} << "";
  QTest::newRow("an unknown option")
      << QStringList{"b.jpg", "--bogus"} << QStringList{} << "unknown option '--bogus'";
}

void FilesInTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(QStringList, listed);
  QFETCH(QString, problem);
  // The current folder belongs to the whole process, so it is kept here and put back as soon as
  // the arguments have been read.
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(Root()));
  // The strings live in storage and argv only points into them, so storage has to stay unchanged
  // for as long as argv is used.
  std::vector<QByteArray> storage{"thumbwell"};
  for (const QString& argument : arguments)
    storage.push_back(QFile::encodeName(QString(argument).replace("%root%", Root())));
  std::vector<char*> argv;
  for (QByteArray& argument : storage) argv.push_back(argument.data());
  // As in main, a null pointer follows the last argument. The count passed on comes from storage,
  // so it leaves the null out: two arguments and the program's name make 3, while argv has 4
  // elements.
  argv.push_back(nullptr);

  const TCommandLine line = ReadCommandLine(int(storage.size()), argv.data());
  // Put back before the listing starts, so relative names must already have been made absolute by
  // ReadCommandLine. Were b.jpg still relative here, it would be looked for in the wrong folder.
  QDir::setCurrent(previous);

  QCOMPARE(QString::fromStdString(line.Problem), problem);
  // With a problem reported there is nothing to list, and the row's listed column is not looked
  // at.
  if (!problem.isEmpty()) return;
  QVERIFY(ListAndWait(*form_, line.Paths));
  QStringList expected;
  for (const QString& name : listed) expected << QString(name).replace("%root%", Root());
  QCOMPARE(ListedTexts(*form_), expected);
}

void FilesInTest::commandLineAnswersHelpAndVersion_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("firstLine");  // empty: no answer, the window opens

  QTest::newRow("--help") << QStringList{"--help"}
                          << "Usage: thumbwell [OPTION]... [FILE|FOLDER]...";
  // The option is answered even though a file comes before it.
  QTest::newRow("-h after a file")
      << QStringList{"a.jpg", "-h"} << "Usage: thumbwell [OPTION]... [FILE|FOLDER]...";
  QTest::newRow("--version") << QStringList{"--version"} << "thumbwell " THUMBWELL_VERSION;
  QTest::newRow("-v") << QStringList{"-v"} << "thumbwell " THUMBWELL_VERSION;
  // Everything after -- is a file name, so the window opens just as it does for a.jpg in the next
  // row.
  QTest::newRow("--help after -- is a file") << QStringList{"--", "--help"} << "";
  QTest::newRow("files only") << QStringList{"a.jpg"} << "";
}

void FilesInTest::commandLineAnswersHelpAndVersion() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, firstLine);
  std::vector<QByteArray> storage{"thumbwell"};
  for (const QString& argument : arguments) storage.push_back(argument.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  char* text = nullptr;
  std::size_t size = 0;
  // The stream writes to memory that it allocates and enlarges itself, so the printed answer can
  // be read without a real file.
  std::FILE* out = open_memstream(&text, &size);

  const std::optional<int> status = AnswerHelpOrVersion(int(storage.size()), argv.data(), out);

  // text and size are sure to be up to date only after the stream is flushed or closed, so closing
  // comes before reading. The buffer then belongs to the caller, who frees it once it has been
  // copied into printed.
  std::fclose(out);
  const QString printed = QString::fromUtf8(text, qsizetype(size));
  std::free(text);
  if (firstLine.isEmpty()) {
    // No status means that the program should go on and open its window, which differs from status
    // 0, meaning answered and done. Nothing may be printed in that case.
    QVERIFY(!status.has_value());
    QVERIFY(printed.isEmpty());
  } else {
    QCOMPARE(status, std::optional<int>(0));
    QCOMPARE(printed.section('\n', 0, 0), firstLine);
  }
}

void FilesInTest::helpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("firstLine");
  QTest::newRow("--help") << "--help"
                          << "Usage: thumbwell [OPTION]... [FILE|FOLDER]...";
  QTest::newRow("--version") << "--version"
                             << "thumbwell " THUMBWELL_VERSION;
}

// Runs the built program as a process of its own, since the test process already has a Qt
// application and could not show what happens without a display.
void FilesInTest::helpAndVersionNeedNoDisplay() {
  QFETCH(QString, option);
  QFETCH(QString, firstLine);
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes too, or the platform chosen for the tests would be inherited and could
  // let the program start a window system after all.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(name);
  program.setProcessEnvironment(environment);
  program.start(THUMBWELL_BINARY, {option});
  // This is also false when the program could not be started, so the checks below look at a run
  // that really ended.
  QVERIFY(program.waitForFinished(30000));
  // Checked before the exit code, which means something only after a normal exit.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).section('\n', 0, 0), firstLine);
  // Qt complains on standard error when it finds no display, so silence here shows that the answer
  // came before any attempt to open one.
  QCOMPARE(program.readAllStandardError(), QByteArray());
}

void FilesInTest::closingWhileAFolderIsListedIsSafe() {
  // A wide tree, so that the listing is still under way when the window goes.
  const fs::path wide = folder_->Path() / "wide";
  for (int i = 0; i < 200; ++i) {
    fs::create_directories(wide / std::to_string(i));
    kit::WriteFile(wide / std::to_string(i) / "a.jpg", kit::Bytes{'x'});
  }
  // Called directly and not through ListAndWait, which would wait for the very end that this test
  // must come before. The window is destroyed on the next line, with no event loop run in between.
  form_->ListPaths({QByteArray::fromStdString(wide.native())});
  form_.reset();
  // qWait runs the event loop, so a result still queued would be delivered here. Nothing is
  // compared: the test passes if the process survives.
  QTest::qWait(20);  // a late result would arrive now, at a window that is gone
}

KIT_WINDOW_TEST_MAIN(FilesInTest)
#include "FilesInTest.moc"
