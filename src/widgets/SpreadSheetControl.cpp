/*
 * Shows one workbook at a time: a grid view over a model bound to the active sheet, a bottom tab
 * bar with one tab per visible sheet, and a hidden-by-default message label above them. Every load
 * builds and fills a new workbook first, so a failing read leaves the document already shown in
 * place; only after success is the model detached, the document swapped and ShowDocument run.
 * While reading, the Progress signal carries the reader's percentages capped at 99, and 100
 * follows once the new document is shown. The FUpdatingTabs flag separates tab changes made by the
 * code from those made by the user.
 */
#include "SpreadSheetControl.h"
#include "platform/SystemErrors.h"

#include "SpreadSheetModel.h"
#include "SpreadSheetView.h"
#include "core/Errors.h"
#include "core/ProgressSink.h"
#include "sheet/Workbook.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Passes the reader's percentages on as the control's signal.
class TControlProgress final : public TProgressSink {
public:
  explicit TControlProgress(TSpreadSheetControl *AControl) : FControl(AControl) {}
  void SetMessage(const QString &) override {}
  void SetProgress(int APercent) override {
    // Repeated percentages are dropped; FLast starts at -1 so the first report always goes out.
    APercent = std::min(APercent, 99); // 100 once the document is shown
    if (APercent != FLast) {
      FLast = APercent;
      emit FControl->Progress(APercent);
    }
  }

private:
  TSpreadSheetControl *FControl;
  int FLast = -1;
};

} // namespace

TSpreadSheetControl::TSpreadSheetControl(QWidget *AParent)
    : QWidget(AParent), FDocument(std::make_unique<TWorkbook>()) {
  FModel = new TSpreadSheetModel(this);
  FView = new TSpreadSheetView(this);
  FView->setObjectName(QStringLiteral("grid"));
  FView->SetModel(FModel);
  FTabs = new QTabBar(this);
  FTabs->setObjectName(QStringLiteral("sheetTabs"));
  FTabs->setShape(QTabBar::RoundedSouth);
  FTabs->setExpanding(false);
  FTabs->setDrawBase(false);
  FTabs->setUsesScrollButtons(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FMessage = new QLabel(this);
  FMessage->setObjectName(QStringLiteral("lblMessage"));
  FMessage->setWordWrap(true);
  FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FMessage->setContentsMargins(8, 6, 8, 6);
  FMessage->setStyleSheet(QStringLiteral("QLabel { color: #a00000; background: #fff4f4; }"));
  FMessage->hide();
  layout->addWidget(FMessage);
  layout->addWidget(FView, 1);
  layout->addWidget(FTabs);
  setFocusProxy(FView);
  connect(FModel, &TSpreadSheetModel::ModifiedChanged, this, &TSpreadSheetControl::ModifiedChanged);
  // Tabs exist only for visible sheets, so each tab's data holds its sheet index; changes made
  // while FUpdatingTabs is set are ignored.
  connect(FTabs, &QTabBar::currentChanged, this, [this](int ATab) {
    if (!FUpdatingTabs && ATab >= 0)
      SetActiveSheetIndex(FTabs->tabData(ATab).toInt());
  });
  ShowDocument();
}

// The model is a child that outlives FDocument during destruction, so it is detached first and
// never points at a freed workbook.
TSpreadSheetControl::~TSpreadSheetControl() { FModel->SetWorkbook(nullptr, -1); }

void TSpreadSheetControl::NewDocument() {
  auto fresh = std::make_unique<TWorkbook>();
  // The model is detached before the old workbook is freed by the move.
  FModel->SetWorkbook(nullptr, -1);
  FDocument = std::move(fresh);
  ShowDocument();
}

void TSpreadSheetControl::LoadFromStream(QIODevice &AStream, const QString &AName) {
  const QByteArray data = AStream.readAll();
  const auto *file = qobject_cast<QFileDevice *>(&AStream);
  // Only file devices are checked for a read error; the error is thrown before anything is
  // replaced.
  if (file && file->error() != QFileDevice::NoError)
    throw TFileIoError(QStringLiteral("无法读取文件: ") + AName + QStringLiteral(" (") + Platform::TranslateSystemText(AStream.errorString()) +
                           QStringLiteral(")"),
                       AName);
  auto fresh = std::make_unique<TWorkbook>();
  TControlProgress progress(this);
  emit Progress(0);
  // An exception here leaves the current document and model untouched, and Progress(100) is then
  // never emitted.
  fresh->LoadFromBytes(data, AName, &progress);
  FModel->SetWorkbook(nullptr, -1);
  FDocument = std::move(fresh);
  ShowDocument();
  emit Progress(100);
}

void TSpreadSheetControl::LoadFromFile(const QString &APath) {
  // The workbook's own loader: regular files only, and the document carries the stamp of the file
  // it was read from, so a save over a file another program wrote since is refused by the save.
  auto fresh = std::make_unique<TWorkbook>();
  TControlProgress progress(this);
  emit Progress(0);
  fresh->LoadFromFile(APath, &progress);
  FModel->SetWorkbook(nullptr, -1);
  FDocument = std::move(fresh);
  ShowDocument();
  emit Progress(100);
}

void TSpreadSheetControl::ShowMessage(const QString &AText) {
  FMessage->setText(AText);
  // An empty text hides the label.
  FMessage->setVisible(!AText.isEmpty());
}

// isVisibleTo(this) reports the message even while the control itself is hidden.
QString TSpreadSheetControl::Message() const { return FMessage->isVisibleTo(this) ? FMessage->text() : QString(); }

void TSpreadSheetControl::ShowDocument() {
  ShowMessage(QString());
  int active = FDocument->ActiveSheetIndex();
  // The stored active sheet is kept only when in range and visible; otherwise the first visible
  // sheet is taken, e.g. with sheet 0 hidden and sheet 1 visible it becomes 1, and with none
  // visible it falls back to 0.
  if (active < 0 || active >= FDocument->SheetCount() || !FDocument->Sheet(active).IsVisible()) {
    active = 0;
    for (int i = 0; i < FDocument->SheetCount(); ++i)
      if (FDocument->Sheet(i).IsVisible()) {
        active = i;
        break;
      }
  }
  FModel->SetWorkbook(FDocument.get(), active);
  RebuildTabs();
}

void TSpreadSheetControl::RebuildTabs() {
  FUpdatingTabs = true;
  while (FTabs->count() > 0)
    FTabs->removeTab(0);
  for (int i = 0; i < FDocument->SheetCount(); ++i) {
    const TSheet &sheet = FDocument->Sheet(i);
    if (!sheet.IsVisible())
      continue;
    const int tab = FTabs->addTab(sheet.Name());
    FTabs->setTabData(tab, i);
    // The tab of the model's sheet becomes current; if that sheet is hidden, no tab is selected by
    // this loop.
    if (i == FModel->SheetIndex())
      FTabs->setCurrentIndex(tab);
  }
  FUpdatingTabs = false;
}

bool TSpreadSheetControl::Modified() const { return FModel->Modified(); }

void TSpreadSheetControl::SetModified(bool AModified) { FModel->SetModified(AModified); }

bool TSpreadSheetControl::ActiveSheetIsTableView() const {
  return FModel->Sheet() && FModel->Sheet()->IsTableView();
}

int TSpreadSheetControl::ActiveSheetIndex() const { return FModel->SheetIndex(); }

void TSpreadSheetControl::SetActiveSheetIndex(int AIndex) {
  // Out-of-range indexes and the sheet already shown do nothing.
  if (AIndex < 0 || AIndex >= FDocument->SheetCount() || AIndex == FModel->SheetIndex())
    return;
  // A pending cell edit is committed into the current sheet before the model switches away from
  // it.
  FView->CommitEditing();
  FDocument->SetActiveSheetIndex(AIndex);
  FModel->SetSheetIndex(AIndex);
  FUpdatingTabs = true;
  // Selects the matching tab under the guard so the tab handler does not call back in; a hidden
  // sheet has no tab and none is selected here.
  for (int tab = 0; tab < FTabs->count(); ++tab)
    if (FTabs->tabData(tab).toInt() == AIndex)
      FTabs->setCurrentIndex(tab);
  FUpdatingTabs = false;
}

bool TSpreadSheetControl::SetActiveSheetByName(const QString &AName) {
  const int index = FDocument->SheetIndexByName(AName);
  // False when no sheet has that name, leaving the active sheet unchanged.
  if (index < 0)
    return false;
  SetActiveSheetIndex(index);
  return true;
}
