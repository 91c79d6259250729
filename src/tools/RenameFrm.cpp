#include "RenameFrm.h"

#include "core/Settings.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

const QStringList KNumPosItems = {QStringLiteral("前缀后"), QStringLiteral("原文件名后"), QStringLiteral("末尾")};
// A progress window for runs long enough to be noticed.
constexpr int KProgressFrom = 50;
// Failures listed one per line in the closing box; the rest are counted.
constexpr int KFailuresListed = 20;

QString FileNameOf(const QString &APath) { return QFileInfo(QDir::fromNativeSeparators(APath)).fileName(); }

} // namespace

TRenameForm::TRenameForm(QWidget *AParent) : TBaseDialogForm(AParent) {
  FInitializing = true;
  setWindowTitle(QStringLiteral("批量重命名"));
  lstBook->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("原文件名"), QStringLiteral("新文件名")});
  lstBook->setColumnWidth(1, 300);
  lstBook->setColumnWidth(2, 300);
  lstBook->setSelectionMode(QAbstractItemView::SingleSelection);
  lstBook->setDragEnabled(true);
  lstBook->setAcceptDrops(true);
  lstBook->setDragDropMode(QAbstractItemView::DragDrop);
  lstBook->viewport()->installEventFilter(this);

  // The option rows, in a form in the grid's place.
  auto *grid = new QWidget;
  auto *form = new QFormLayout(grid);
  auto named = [](QWidget *AWidget, const char *AName) {
    AWidget->setObjectName(QString::fromLatin1(AName));
    return AWidget;
  };
  rowPrefix = new QLineEdit;
  rowSuffix = new QLineEdit;
  rowKeepName = new QCheckBox;
  rowNumStart = new QSpinBox;
  rowNumStart->setRange(0, 1000000);
  rowNumWidth = new QSpinBox;
  rowNumWidth->setRange(0, 20);
  rowNumPos = new QComboBox;
  rowNumPos->addItems(KNumPosItems);
  form->addRow(QStringLiteral("前缀"), named(rowPrefix, "rowPrefix"));
  form->addRow(QStringLiteral("后缀"), named(rowSuffix, "rowSuffix"));
  form->addRow(QStringLiteral("保留原文件名"), named(rowKeepName, "rowKeepName"));
  form->addRow(QStringLiteral("序号起始值(0=不编号)"), named(rowNumStart, "rowNumStart"));
  form->addRow(QStringLiteral("序号位数(0=自动)"), named(rowNumWidth, "rowNumWidth"));
  form->addRow(QStringLiteral("序号位置"), named(rowNumPos, "rowNumPos"));
  SetOptionGrid(grid);

  connect(rowPrefix, &QLineEdit::textChanged, this, &TRenameForm::edRowChange);
  connect(rowSuffix, &QLineEdit::textChanged, this, &TRenameForm::edRowChange);
  connect(rowKeepName, &QCheckBox::toggled, this, &TRenameForm::edRowChange);
  connect(rowNumStart, &QSpinBox::valueChanged, this, &TRenameForm::edRowChange);
  connect(rowNumWidth, &QSpinBox::valueChanged, this, &TRenameForm::edRowChange);
  connect(rowNumPos, &QComboBox::currentIndexChanged, this, &TRenameForm::edRowChange);
  connect(btnOK, &QPushButton::clicked, this, &TRenameForm::btnOKClick);
  Initialize();
  FInitializing = false;
}

TRenameForm::~TRenameForm() { Finalize(); }

void TRenameForm::FormCreate() {
  const TIniFile ini(SettingsPath());
  const QString section = GetIniSectionName();
  rowPrefix->setText(ini.ReadString(section, QStringLiteral("Prefix"), QString()));
  rowSuffix->setText(ini.ReadString(section, QStringLiteral("Suffix"), QString()));
  rowKeepName->setChecked(ini.ReadBool(section, QStringLiteral("KeepName"), true));
  rowNumStart->setValue(ini.ReadInteger(section, QStringLiteral("NumStart"), 0));
  rowNumWidth->setValue(ini.ReadInteger(section, QStringLiteral("NumWidth"), 0));
  const int pos = ini.ReadInteger(section, QStringLiteral("NumPos"), 0);
  rowNumPos->setCurrentIndex(pos >= 0 && pos <= 2 ? pos : 0);
}

void TRenameForm::FormDestroy() {
  TIniFile ini(SettingsPath());
  const QString section = GetIniSectionName();
  ini.WriteString(section, QStringLiteral("Prefix"), rowPrefix->text());
  ini.WriteString(section, QStringLiteral("Suffix"), rowSuffix->text());
  ini.WriteBool(section, QStringLiteral("KeepName"), rowKeepName->isChecked());
  ini.WriteInteger(section, QStringLiteral("NumStart"), rowNumStart->value());
  ini.WriteInteger(section, QStringLiteral("NumWidth"), rowNumWidth->value());
  ini.WriteInteger(section, QStringLiteral("NumPos"), rowNumPos->currentIndex());
}

void TRenameForm::showEvent(QShowEvent *AEvent) {
  TBaseDialogForm::showEvent(AEvent);
  Preview();
}

// ---------------------------------------------------------------------------------------------
// Files and preview

void TRenameForm::AddFile(const QString &AFilePath, int AIndex) {
  auto *item = new QTreeWidgetItem(lstBook);
  item->setText(0, QString::number(AIndex));
  item->setText(1, FileNameOf(AFilePath));
  FPaths << AFilePath;
  FOrigPaths << AFilePath;
}

void TRenameForm::GetRenamedFiles(QStringList &AOldPaths, QStringList &ANewPaths) const {
  AOldPaths.clear();
  ANewPaths.clear();
  for (int i = 0; i < FPaths.size(); ++i)
    if (FOrigPaths[i] != FPaths[i]) {
      AOldPaths << FOrigPaths[i];
      ANewPaths << FPaths[i];
    }
}

TRenameOptions TRenameForm::ReadOptions() const {
  TRenameOptions options;
  options.Prefix = rowPrefix->text();
  options.Suffix = rowSuffix->text();
  options.KeepName = rowKeepName->isChecked();
  options.NumStart = std::max(rowNumStart->value(), 0);
  options.NumWidth = std::max(rowNumWidth->value(), 0);
  options.NumPos = TRenameNumPos(std::clamp(rowNumPos->currentIndex(), 0, 2));
  return options;
}

void TRenameForm::Preview() {
  const QStringList names = BuildRenameNames(FPaths, ReadOptions());
  lstBook->setUpdatesEnabled(false);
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
  FDragItem = selected.isEmpty() ? nullptr : selected.first();
}

void TRenameForm::lstBookDragDrop(int ATarget) {
  QTreeWidgetItem *dragged = FDragItem;
  FDragItem = nullptr;
  const int count = lstBook->topLevelItemCount();
  if (!dragged || count == 0)
    return;
  int target = ATarget >= 0 && ATarget < count ? ATarget : count - 1;
  const int from = lstBook->indexOfTopLevelItem(dragged);
  if (from < 0 || target == from)
    return;
  const QString path = FPaths.takeAt(from);
  const QString orig = FOrigPaths.takeAt(from);
  QTreeWidgetItem *item = lstBook->takeTopLevelItem(from);
  if (from < target)
    --target;
  lstBook->insertTopLevelItem(target, item);
  FPaths.insert(target, path);
  FOrigPaths.insert(target, orig);
  for (int i = 0; i < lstBook->topLevelItemCount(); ++i)
    lstBook->topLevelItem(i)->setText(0, QString::number(i + 1));
  lstBook->setCurrentItem(item);
  Preview();
}

bool TRenameForm::eventFilter(QObject *AObject, QEvent *AEvent) {
  if (AObject != lstBook->viewport())
    return TBaseDialogForm::eventFilter(AObject, AEvent);
  switch (AEvent->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *event = static_cast<QDragMoveEvent *>(AEvent);
    if (event->source() == lstBook) {
      if (AEvent->type() == QEvent::DragEnter)
        lstBookStartDrag();
      if (FDragItem) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return true;
      }
    }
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
  if (options.Prefix.isEmpty() && options.Suffix.isEmpty() && options.NumStart == 0) {
    TMessageBoxes::Warning(this, QStringLiteral("请至少设置前缀、后缀或序号起始值之一。"));
    return;
  }
  Preview();
  const QStringList names = BuildRenameNames(FPaths, options);
  QStringList targets;
  for (int i = 0; i < FPaths.size(); ++i) {
    const QString dir = QFileInfo(QDir::fromNativeSeparators(FPaths[i])).path();
    targets << QDir::toNativeSeparators(dir + QLatin1Char('/') + names[i]);
  }
  std::vector<TRenameEntry> entries = MakeRenameEntries(FPaths, targets);
  {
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
    FPaths[i] = e.Current;
    if (e.Status == TRenameStatus::rsFailed)
      failures << QStringLiteral("重命名失败: %1（%2）").arg(FileNameOf(e.Source), e.Reason);
  }
  if (!failures.isEmpty()) {
    QStringList shown = failures.mid(0, KFailuresListed);
    if (failures.size() > KFailuresListed)
      shown << QStringLiteral("……共 %1 个文件未能重命名").arg(failures.size());
    TMessageBoxes::Error(this, shown.join(QLatin1Char('\n')));
  }
  accept();
}
