/*
 * Dialog that lists files, edits the rename options in a property grid, previews the new names and
 * runs the rename. FPaths and FOrigPaths run parallel to the list rows; a drag reorders all three
 * together, so each row keeps its file and takes the number of its new position. Options are
 * loaded from the settings file in FormCreate, saved in FormDestroy and read back from the grid by
 * ReadOptions for both the preview and the run. btnOKClick hands the paths to RunRenames and
 * writes each file's resulting Current into FPaths, which GetRenamedFiles then compares with the
 * original paths.
 */
#include "RenameFrm.h"

#include "core/Settings.h"
#include "core/TextUtils.h"
#include "widgets/PropertyGrid.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <cmath>

namespace {

// The caption order follows TRenameNumPos: a caption's index is the enum value, which ReadOptions
// and the saved NumPos setting both rely on.
const QStringList KNumPosItems = {QStringLiteral("前缀后"), QStringLiteral("原文件名后"), QStringLiteral("末尾")};
// A progress window for runs long enough to be noticed.
constexpr int KProgressFrom = 50;
// Failures listed one per line in the closing box; the rest are counted.
constexpr int KFailuresListed = 20;

QString FileNameOf(const QString &APath) { return QFileInfo(QDir::fromNativeSeparators(APath)).fileName(); }

// What each option row does, shown below its caption as the row's tooltip.
QString RenameRowHint(const QString &ARow) {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowPrefix"),
       QStringLiteral("加在新文件名最前面的文字。")},
      {QStringLiteral("rowSuffix"),
       QStringLiteral("加在新文件名最后（扩展名之前）的文字。")},
      {QStringLiteral("rowKeepName"),
       QStringLiteral("新文件名中保留原来的文件名；不勾选时新名称只由前缀、序号和后缀组成。")},
      {QStringLiteral("rowNumStart"),
       QStringLiteral("给文件编号时第一个文件的序号，之后逐个加 1；0 表示不编号。")},
      {QStringLiteral("rowNumWidth"),
       QStringLiteral("序号不足这个位数时在前面补 0；0 表示按文件个数自动决定，例如 12 个文件写作 01 到 12。")},
      {QStringLiteral("rowNumPos"),
       QStringLiteral("序号放在前缀之后、原文件名之后，还是新文件名末尾。")},
  };
  return hints.value(ARow);
}

} // namespace

TRenameForm::TRenameForm(QWidget *AParent) : TBaseDialogForm(AParent) {
  // While this is set, edRowChange skips previews caused by building and filling the rows;
  // showEvent makes the first preview.
  FInitializing = true;
  setWindowTitle(QStringLiteral("批量重命名"));
  lstBook->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("原文件名"), QStringLiteral("新文件名")});
  lstBook->setColumnWidth(1, 300);
  lstBook->setColumnWidth(2, 300);
  lstBook->setSelectionMode(QAbstractItemView::SingleSelection);
  lstBook->setDragEnabled(true);
  lstBook->setAcceptDrops(true);
  lstBook->setDragDropMode(QAbstractItemView::DragDrop);
  // Drag and drop events arrive at the viewport, not at the tree widget itself.
  lstBook->viewport()->installEventFilter(this);

  // The option rows.
  FGrid = new TPropertyGrid;
  FGrid->setObjectName(QStringLiteral("cxvrtclgrdBook"));
  FGrid->AddRow(QStringLiteral("rowPrefix"), TPropertyEditor::peText, QStringLiteral("前缀"));
  FGrid->AddRow(QStringLiteral("rowSuffix"), TPropertyEditor::peText, QStringLiteral("后缀"));
  FGrid->AddRow(QStringLiteral("rowKeepName"), TPropertyEditor::peCheck, QStringLiteral("保留原文件名"));
  // These limits match the clamps FormCreate applies to stored values.
  FGrid->AddRow(QStringLiteral("rowNumStart"), TPropertyEditor::peSpin, QStringLiteral("序号起始值(0=不编号)"))
      ->SetLimits(0, 1000000);
  FGrid->AddRow(QStringLiteral("rowNumWidth"), TPropertyEditor::peSpin, QStringLiteral("序号位数(0=自动)"))
      ->SetLimits(0, 20);
  FGrid->AddRow(QStringLiteral("rowNumPos"), TPropertyEditor::peCombo, QStringLiteral("序号位置"))
      ->SetItems(KNumPosItems);
  // Every row gets its hint; RenameRowHint returns an empty text for a row it does not know.
  for (TPropertyRow *row : FGrid->Rows())
    row->SetHint(RenameRowHint(row->Name()));
  SetOptionGrid(FGrid);
  connect(FGrid, &TPropertyGrid::RowChanged, this, &TRenameForm::edRowChange);
  connect(btnOK, &QPushButton::clicked, this, &TRenameForm::btnOKClick);
  Initialize();
  FInitializing = false;
}

TRenameForm::~TRenameForm() { Finalize(); }

void TRenameForm::FormCreate() {
  const TIniFile ini(SettingsPath());
  const QString section = GetIniSectionName();
  FGrid->Row(QStringLiteral("rowPrefix"))->SetText(ini.ReadString(section, QStringLiteral("Prefix"), QString()));
  FGrid->Row(QStringLiteral("rowSuffix"))->SetText(ini.ReadString(section, QStringLiteral("Suffix"), QString()));
  FGrid->Row(QStringLiteral("rowKeepName"))
      ->SetText(ini.ReadBool(section, QStringLiteral("KeepName"), true) ? QStringLiteral("True") : QStringLiteral("False"));
  // Stored numbers outside the spin limits are clamped, so a hand-edited settings file cannot put
  // an out-of-range value into the rows.
  FGrid->Row(QStringLiteral("rowNumStart"))
      ->SetText(QString::number(std::clamp(ini.ReadInteger(section, QStringLiteral("NumStart"), 0), 0, 1000000)));
  FGrid->Row(QStringLiteral("rowNumWidth"))
      ->SetText(QString::number(std::clamp(ini.ReadInteger(section, QStringLiteral("NumWidth"), 0), 0, 20)));
  const int pos = ini.ReadInteger(section, QStringLiteral("NumPos"), 0);
  // A stored position outside 0..2 falls back to the first caption.
  FGrid->Row(QStringLiteral("rowNumPos"))->SetText(KNumPosItems[pos >= 0 && pos <= 2 ? pos : 0]);
}

void TRenameForm::FormDestroy() {
  // Saves what ReadOptions parses, so text that is not a number is saved as 0.
  const TRenameOptions options = ReadOptions();
  TIniFile ini(SettingsPath());
  const QString section = GetIniSectionName();
  ini.WriteString(section, QStringLiteral("Prefix"), options.Prefix);
  ini.WriteString(section, QStringLiteral("Suffix"), options.Suffix);
  ini.WriteBool(section, QStringLiteral("KeepName"), options.KeepName);
  ini.WriteInteger(section, QStringLiteral("NumStart"), options.NumStart);
  ini.WriteInteger(section, QStringLiteral("NumWidth"), options.NumWidth);
  ini.WriteInteger(section, QStringLiteral("NumPos"), int(options.NumPos));
}

void TRenameForm::showEvent(QShowEvent *AEvent) {
  TBaseDialogForm::showEvent(AEvent);
  // Previews on every show, because files are added after construction.
  Preview();
}

// ---------------------------------------------------------------------------------------------
// Files and preview

void TRenameForm::AddFile(const QString &AFilePath, int AIndex) {
  auto *item = new QTreeWidgetItem(lstBook);
  // The index is shown as given; after a drag the rows are renumbered 1.. by position.
  item->setText(0, QString::number(AIndex));
  item->setText(1, FileNameOf(AFilePath));
  FPaths << AFilePath;
  // Both lists start equal; they differ only for files that a run actually moved.
  FOrigPaths << AFilePath;
}

void TRenameForm::GetRenamedFiles(QStringList &AOldPaths, QStringList &ANewPaths) const {
  AOldPaths.clear();
  ANewPaths.clear();
  // Compares row by row, relying on both lists staying parallel through drags.
  for (int i = 0; i < FPaths.size(); ++i)
    if (FOrigPaths[i] != FPaths[i]) {
      AOldPaths << FOrigPaths[i];
      ANewPaths << FPaths[i];
    }
}

TRenameOptions TRenameForm::ReadOptions() const {
  auto text = [this](const char *AName) { return FGrid->Row(QString::fromLatin1(AName))->Text(); };
  // Whole number, else a decimal number truncated toward zero, else 0; never negative.
  auto number = [&](const char *AName) {
    const QString trimmed = TrimText(text(AName));
    bool ok = false;
    qint64 value = trimmed.toLongLong(&ok);
    if (!ok) {
      const double real = trimmed.toDouble(&ok);
      value = ok && std::isfinite(real) ? qint64(std::clamp(std::trunc(real), -1e9, 1e9)) : 0;
    }
    return int(std::clamp<qint64>(value, 0, 1000000000));
  };
  TRenameOptions options;
  options.Prefix = text("rowPrefix");
  options.Suffix = text("rowSuffix");
  options.KeepName = RowValueToBool(text("rowKeepName"));
  options.NumStart = number("rowNumStart");
  options.NumWidth = number("rowNumWidth");
  const int pos = RowValueToComboIndex(text("rowNumPos"), KNumPosItems, 0);
  // The index is checked again, so anything outside the three captions becomes npAfterPrefix.
  options.NumPos = TRenameNumPos(pos >= 0 && pos <= 2 ? pos : 0);
  return options;
}

void TRenameForm::Preview() {
  // Names come from the files' current paths, so after a partial run the preview starts from the
  // names they have now.
  const QStringList names = BuildRenameNames(FPaths, ReadOptions());
  lstBook->setUpdatesEnabled(false);
  // Stops at the shorter of the name list and the row list.
  for (int i = 0; i < names.size() && i < lstBook->topLevelItemCount(); ++i)
    lstBook->topLevelItem(i)->setText(2, names[i]);
  lstBook->setUpdatesEnabled(true);
}

void TRenameForm::edRowChange() {
  if (!FInitializing)
    Preview();
}

// ---------------------------------------------------------------------------------------------
// Dragging rows

void TRenameForm::lstBookStartDrag() {
  const QList<QTreeWidgetItem *> selected = lstBook->selectedItems();
  // With single selection there is at most one row, and a drag carries that row.
  FDragItem = selected.isEmpty() ? nullptr : selected.first();
}

void TRenameForm::lstBookDragDrop(int ATarget) {
  QTreeWidgetItem *dragged = FDragItem;
  FDragItem = nullptr;
  const int count = lstBook->topLevelItemCount();
  if (!dragged || count == 0)
    return;
  // An index outside the rows, including -1, means the last row.
  int target = ATarget >= 0 && ATarget < count ? ATarget : count - 1;
  const int from = lstBook->indexOfTopLevelItem(dragged);
  if (from < 0 || target == from)
    return;
  const QString path = FPaths.takeAt(from);
  const QString orig = FOrigPaths.takeAt(from);
  QTreeWidgetItem *item = lstBook->takeTopLevelItem(from);
  // The target was counted before the removal; moving down shifts later rows up by one. For
  // example, a drag from row 1 onto row 3 inserts at 2, in front of the row that was 3.
  if (from < target)
    --target;
  lstBook->insertTopLevelItem(target, item);
  FPaths.insert(target, path);
  FOrigPaths.insert(target, orig);
  // Numbers are renumbered by position, so the preview numbering follows the new order.
  for (int i = 0; i < lstBook->topLevelItemCount(); ++i)
    lstBook->topLevelItem(i)->setText(0, QString::number(i + 1));
  lstBook->setCurrentItem(item);
  Preview();
}

bool TRenameForm::eventFilter(QObject *AObject, QEvent *AEvent) {
  // Events of other objects go to the base class unchanged.
  if (AObject != lstBook->viewport())
    return TBaseDialogForm::eventFilter(AObject, AEvent);
  switch (AEvent->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *event = static_cast<QDragMoveEvent *>(AEvent);
    // Only drags that start in this list are accepted; any other drag is ignored.
    if (event->source() == lstBook) {
      if (AEvent->type() == QEvent::DragEnter)
        lstBookStartDrag();
      // A drag enter records the dragged row; a drag with no recorded row is refused.
      if (FDragItem) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return true;
      }
    }
    // The event is consumed even when it is refused, so the list's own drag handling never runs.
    event->ignore();
    return true;
  }
  case QEvent::Drop: {
    auto *event = static_cast<QDropEvent *>(AEvent);
    if (event->source() != lstBook || !FDragItem) {
      event->ignore();
      return true;
    }
    // The row under the point, else the nearest one by height, else the last.
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem *under = lstBook->itemAt(point);
    int target = under ? lstBook->indexOfTopLevelItem(under) : -1;
    if (target < 0 && lstBook->topLevelItemCount() > 0) {
      // A point above the first row means a drop in front of it; any other point without a row
      // stays -1, which lstBookDragDrop turns into the last row.
      const QRect first = lstBook->visualItemRect(lstBook->topLevelItem(0));
      if (point.y() < first.top())
        target = 0;
    }
    lstBookDragDrop(target);
    // Handled here: the list must not move the item itself as well.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    return true;
  }
  // A drag leave is passed on so the view can clear its drag state.
  case QEvent::DragLeave:
    return false;
  default:
    return TBaseDialogForm::eventFilter(AObject, AEvent);
  }
}

// ---------------------------------------------------------------------------------------------
// Renaming

void TRenameForm::btnOKClick() {
  const TRenameOptions options = ReadOptions();
  // Without a prefix, a suffix or numbering, the names would stay the same or, with KeepName off,
  // shrink to the bare extension.
  if (options.Prefix.isEmpty() && options.Suffix.isEmpty() && options.NumStart == 0) {
    TMessageBoxes::Warning(this, QStringLiteral("请至少设置前缀、后缀或序号起始值之一。"));
    return;
  }
  // Refreshes the preview so the list shows the names about to be applied.
  Preview();
  const QStringList names = BuildRenameNames(FPaths, options);
  QStringList targets;
  for (int i = 0; i < FPaths.size(); ++i) {
    // Each target goes into the folder where its file is now, taken from FPaths.
    const QString dir = QFileInfo(QDir::fromNativeSeparators(FPaths[i])).path();
    targets << QDir::toNativeSeparators(dir + QLatin1Char('/') + names[i]);
  }
  std::vector<TRenameEntry> entries = MakeRenameEntries(FPaths, targets);
  {
    // A progress window is shown only for 50 or more files; it is destroyed at the end of this
    // block, before any message box opens.
    std::unique_ptr<TProgressGuard> progress;
    if (entries.size() >= size_t(KProgressFrom))
      progress = std::make_unique<TProgressGuard>(QStringLiteral("正在重命名..."), this);
    RunRenames(entries, [&](int ADone, int ATotal) {
      if (progress)
        TProgressForm::SetProgress(ProgressPercent(ADone - 1, ATotal));
    });
  }
  QStringList failures;
  for (int i = 0; i < int(entries.size()); ++i) {
    const TRenameEntry &e = entries[size_t(i)];
    // Current is the target after a rename, and the source or the temporary path after a failure,
    // so FPaths tracks where each file really is.
    FPaths[i] = e.Current;
    if (e.Status == TRenameStatus::rsFailed)
      failures << QStringLiteral("重命名失败: %1（%2）").arg(FileNameOf(e.Source), e.Reason);
  }
  if (!failures.isEmpty()) {
    // At most 20 failures are listed; a final line gives the total count.
    QStringList shown = failures.mid(0, KFailuresListed);
    if (failures.size() > KFailuresListed)
      shown << QStringLiteral("……共 %1 个文件未能重命名").arg(failures.size());
    TMessageBoxes::Error(this, shown.join(QLatin1Char('\n')));
  }
  // The dialog closes after a run even when some files failed, since the others are already
  // renamed.
  accept();
}
