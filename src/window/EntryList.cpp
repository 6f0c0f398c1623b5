#include "EntryList.h"

#include <algorithm>

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>

#include "Listing.h"

namespace {

constexpr int kRowHeight = 18;
constexpr int kPathRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kReasonRole = Qt::UserRole + 2;
constexpr int kMadeWithRole = Qt::UserRole + 3;  // a made entry's TMadeWith, while it is known
constexpr int kWrittenRole = Qt::UserRole + 4;   // and the new files its thumbnails are

// Rows of the designed height, whatever the font, so that the list shows whole rows only.
class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
  }
};

const QIcon& StateIcon(TEntryState state) {
  // Entries not run get an empty icon of the same size, so that every path starts in one column.
  static const QIcon notRun = [] {
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
  }();
  static const QIcon made = QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton);
  static const QIcon failed = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
  switch (state) {
    case TEntryState::Made:
      return made;
    case TEntryState::Failed:
      return failed;
    case TEntryState::NotRun:
      break;
  }
  return notRun;
}

TEntryState StateOfItem(const QListWidgetItem& item) {
  return static_cast<TEntryState>(item.data(kStateRole).toInt());
}

}  // namespace

TEntryList::TEntryList(QListWidget& view, int designedHeight) : QObject(&view), view_(view) {
  // One thread keeps listings in the order they were asked for.
  lister_.setMaxThreadCount(1);
  // Ctrl+A, Shift and Ctrl clicks select several entries, for Delete and for restoring.
  view_.setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_.setItemDelegate(new TRowDelegate(&view_));
  view_.setUniformItemSizes(true);
  view_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The file name at the end of a long path is what tells the entries apart.
  view_.setTextElideMode(Qt::ElideMiddle);
  // The state icons at one size, whatever sizes the style has them in, so that every path starts
  // in one column.
  view_.setIconSize(QSize(16, 16));
  const int frame = 2 * view_.frameWidth();
  view_.resize(view_.width(), (designedHeight - frame) / kRowHeight * kRowHeight + frame);
}

TEntryList::~TEntryList() {
  *stopListing_ = true;
}

int TEntryList::Count() const {
  return view_.count();
}

TEntryState TEntryList::State(int row) const {
  return StateOfItem(*view_.item(row));
}

QString TEntryList::Reason(int row) const {
  return view_.item(row)->data(kReasonRole).toString();
}

std::filesystem::path TEntryList::Path(int row) const {
  return std::filesystem::path(PathBytes(*view_.item(row)).toStdString());
}

QByteArray TEntryList::PathBytes(const QListWidgetItem& item) const {
  return item.data(kPathRole).toByteArray();
}

bool TEntryList::NotMade(const QListWidgetItem& item) {
  return StateOfItem(item) != TEntryState::Made;
}

QList<QListWidgetItem*> TEntryList::All() const {
  QList<QListWidgetItem*> entries;
  for (int i = 0; i < view_.count(); ++i) entries << view_.item(i);
  return entries;
}

QList<QListWidgetItem*> TEntryList::Selected() const {
  return view_.selectedItems();
}

QList<QListWidgetItem*> TEntryList::MadeAmong(const QList<QListWidgetItem*>& entries) {
  QList<QListWidgetItem*> made;
  for (QListWidgetItem* item : entries) {
    if (!NotMade(*item)) made << item;
  }
  return made;
}

QList<QListWidgetItem*> TEntryList::RestorableAmong(const QList<QListWidgetItem*>& entries) {
  QList<QListWidgetItem*> restorable;
  for (QListWidgetItem* item : entries) {
    const QVariant made = item->data(kMadeWithRole);
    if (!NotMade(*item) || (made.isValid() && made.value<TMadeWith>().ReplacedInPlace)) {
      restorable << item;
    }
  }
  return restorable;
}

QList<QListWidgetItem*> TEntryList::NotMadeAmong(const QList<QListWidgetItem*>& entries) {
  QList<QListWidgetItem*> notMade;
  for (QListWidgetItem* item : entries) {
    if (NotMade(*item)) notMade << item;
  }
  return notMade;
}

QList<QListWidgetItem*> TEntryList::InListOrder(const QList<QListWidgetItem*>& entries) const {
  QList<QListWidgetItem*> ordered = entries;
  std::sort(ordered.begin(), ordered.end(),
            [this](QListWidgetItem* a, QListWidgetItem* b) { return view_.row(a) < view_.row(b); });
  return ordered;
}

std::vector<TEntryList::TFile> TEntryList::ByFile(const QList<QListWidgetItem*>& entries) const {
  const QList<QListWidgetItem*> ordered = InListOrder(entries);
  std::vector<TFile> files;
  QHash<QByteArray, std::size_t> seen;
  for (QListWidgetItem* item : ordered) {
    const QByteArray path = PathBytes(*item);
    const auto found = seen.constFind(path);
    if (found != seen.constEnd()) {
      files[*found].Entries << view_.indexFromItem(item);
      continue;
    }
    seen.insert(path, files.size());
    files.push_back({std::filesystem::path(path.toStdString()), {view_.indexFromItem(item)}});
  }
  return files;
}

std::vector<TEntryList::TFile> TEntryList::ByEntry(const QList<QListWidgetItem*>& entries) const {
  const QList<QListWidgetItem*> ordered = InListOrder(entries);
  std::vector<TFile> each;
  each.reserve(static_cast<std::size_t>(ordered.size()));
  for (QListWidgetItem* item : ordered) {
    each.push_back(
        {std::filesystem::path(PathBytes(*item).toStdString()), {view_.indexFromItem(item)}});
  }
  return each;
}

void TEntryList::Set(const TFile& file, TEntryState state, const QString& reason) {
  for (const QPersistentModelIndex& index : file.Entries) {
    // Gone only if the list was cleared behind the window's back; nothing to show then.
    if (index.isValid()) SetEntry(*view_.itemFromIndex(index), state, reason);
  }
}

void TEntryList::SetMade(const TFile& file, const TMadeWith& made, const QStringList& written) {
  for (const QPersistentModelIndex& index : file.Entries) {
    if (!index.isValid()) continue;
    QListWidgetItem& item = *view_.itemFromIndex(index);
    item.setData(kReasonRole, QString());
    item.setData(kMadeWithRole, QVariant::fromValue(made));
    item.setData(kWrittenRole, written);
    item.setData(kStateRole, static_cast<int>(MadeStateOf(item)));
    ShowState(item);
  }
}

void TEntryList::SetMadeEarlier(const TFile& file, const TMadeEarlier& known) {
  for (const QPersistentModelIndex& index : file.Entries) {
    if (index.isValid()) MarkMadeEarlier(*view_.itemFromIndex(index), known);
  }
}

void TEntryList::MarkMadeEarlier(QListWidgetItem& item, const TMadeEarlier& known) {
  TMadeWith made;
  made.Earlier = known;
  item.setData(kReasonRole, QString());
  item.setData(kMadeWithRole, QVariant::fromValue(made));
  item.setData(kWrittenRole, QVariant());
  item.setData(kStateRole, static_cast<int>(MadeStateOf(item)));
  ShowState(item);
}

void TEntryList::SetSameAs(const TFile& file, const TFile& earlier) {
  const QListWidgetItem& first = *view_.itemFromIndex(earlier.Entries.front());
  for (const QPersistentModelIndex& index : file.Entries) {
    if (!index.isValid()) continue;
    QListWidgetItem& item = *view_.itemFromIndex(index);
    for (const int role : {kStateRole, kReasonRole, kMadeWithRole, kWrittenRole})
      item.setData(role, first.data(role));
    // A link, or another spelling of the name: the tooltip says which file it was made with.
    if (StateOfItem(first) == TEntryState::Made && first.data(kReasonRole).toString().isEmpty()) {
      item.setData(kReasonRole, tr("Made with %1, the same file under another name.")
                                    .arg(QFile::decodeName(PathBytes(first))));
    }
    ShowState(item);
  }
}

TEntryState TEntryList::StateOf(const TFile& file) const {
  return State(file.Entries.front().row());
}

void TEntryList::SetChoices(const TBatchOptions& now) {
  now_ = now;
  for (int i = 0; i < view_.count(); ++i) {
    QListWidgetItem& item = *view_.item(i);
    if (!item.data(kMadeWithRole).isValid()) continue;
    // Only a change is shown: this runs at every keystroke in a setting. A thumbnail made earlier
    // tells in its tooltip whether the choices are those that made it.
    const TEntryState state = MadeStateOf(item);
    if (state == StateOfItem(item) &&
        !item.data(kMadeWithRole).value<TMadeWith>().Earlier.has_value()) {
      continue;
    }
    item.setData(kStateRole, static_cast<int>(state));
    ShowState(item);
  }
}

TEntryState TEntryList::MadeStateOf(const QListWidgetItem& item) const {
  const TMadeWith made = item.data(kMadeWithRole).value<TMadeWith>();
  // The engine decides what GO makes again; the entry only shows it.
  const bool again = now_ && (made.Earlier ? MadeAgainFromOriginal(*made.Earlier, now_->Settings)
                                           : MakesAgain(made.ReplacedInPlace, made.Options, *now_));
  return again ? TEntryState::NotRun : TEntryState::Made;
}

void TEntryList::SetEntry(QListWidgetItem& item, TEntryState state, const QString& reason) const {
  item.setData(kStateRole, static_cast<int>(state));
  item.setData(kReasonRole, reason);
  item.setData(kMadeWithRole, QVariant());
  item.setData(kWrittenRole, QVariant());
  ShowState(item);
}

void TEntryList::ShowState(QListWidgetItem& item) const {
  const TEntryState state = StateOfItem(item);
  item.setIcon(StateIcon(state));
  // The list cuts a long path in its middle; the tooltip shows it whole.
  const QString path = QFile::decodeName(PathBytes(item));
  const QStringList written = item.data(kWrittenRole).toStringList();
  const std::optional<TMadeEarlier> earlier =
      item.data(kMadeWithRole).isValid() ? item.data(kMadeWithRole).value<TMadeWith>().Earlier
                                         : std::nullopt;
  switch (state) {
    case TEntryState::NotRun:
      item.setToolTip(
          !item.data(kMadeWithRole).isValid() ? path
          : earlier ? path + QLatin1Char('\n') +
                          tr("Made earlier with other choices: GO makes it again from its kept "
                             "original.")
                    : path + QLatin1Char('\n') + tr("Made with other choices: GO makes it again."));
      break;
    case TEntryState::Made:
      item.setToolTip(
          path + QLatin1Char('\n') +
          (earlier && now_ && MadeWithOtherChoices(*earlier, now_->Settings)
               ? tr("Made earlier with other choices; its original was not kept, so GO passes "
                    "over it.")
           : earlier                                    ? tr("Made earlier: a thumbnail Thumbwell "
                                                             "made, passed over.")
           : !item.data(kReasonRole).toString().isEmpty() ? item.data(kReasonRole).toString()
           : written.isEmpty()                          ? tr("Made: replaced by its thumbnail.")
           : written.size() == 1
               ? tr("Made: its thumbnail is %1.").arg(written.front())
               : tr("Made: its thumbnails are %1.").arg(written.join(QStringLiteral(", ")))));
      break;
    case TEntryState::Failed:
      item.setToolTip(path + QLatin1Char('\n') + item.data(kReasonRole).toString());
      break;
  }
}

void TEntryList::List(const QList<QByteArray>& paths,
                      std::function<void(const QList<QListWidgetItem*>&)> listed) {
  // One listing at a time, in the order asked, so that entries keep the order the user gave them
  // in; each listing waits on the disk on the list's thread, never on the window's.
  lister_.start([this, paths, stop = stopListing_, thumbnails = thumbnailFolder_,
                 listed = std::move(listed)] {
    TListable listable = ListablePaths(paths, *stop, thumbnails);
    // Thumbnails an earlier run made in place are known before GO: only files of a recorded
    // thumbnail's length are read.
    QHash<int, TMadeEarlier> known;
    const TMadeThumbnails journal = TMadeThumbnails::Load();
    for (int i = 0; i < listable.Paths.size() && !*stop; ++i) {
      if (auto thumbnail =
              KnownThumbnail(std::filesystem::path(listable.Paths[i].toStdString()), journal)) {
        known.insert(i, *thumbnail);
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, listable = std::move(listable), known = std::move(known), listed] {
          const QList<QListWidgetItem*> appended =
              Append(listable.Paths, listable.PassedOver, known);
          if (listed) listed(appended);
        },
        Qt::QueuedConnection);
  });
}

QList<QListWidgetItem*> TEntryList::Append(const QList<QByteArray>& paths, int passedOver,
                                           const QHash<int, TMadeEarlier>& known) {
  QList<QListWidgetItem*> appended;
  for (int i = 0; i < paths.size(); ++i) {
    auto* item = new QListWidgetItem(QFile::decodeName(paths[i]));
    item->setData(kPathRole, paths[i]);
    SetEntry(*item, TEntryState::NotRun, {});
    if (const auto found = known.constFind(i); found != known.constEnd()) {
      MarkMadeEarlier(*item, *found);
    }
    view_.addItem(item);
    appended << item;
  }
  if (!paths.isEmpty()) emit Changed();
  // After Changed, which clears what the status line said of the list as it was.
  if (passedOver > 0) emit PassedOver(passedOver);
  emit Listed();
  return appended;
}

void TEntryList::RemoveSelected() {
  const QList<QListWidgetItem*> selected = view_.selectedItems();
  if (selected.isEmpty()) return;
  qDeleteAll(selected);
  view_.clearSelection();
  emit Changed();
}

void TEntryList::RemoveMade() {
  const QList<QListWidgetItem*> made = MadeAmong(All());
  if (made.isEmpty()) return;
  qDeleteAll(made);
  view_.clearSelection();
  emit Changed();
}
