#include "BookAddFrm.h"

#include "BookAddEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>

TBookAddForm::TBookAddForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TBookAddEngine>(), AParent) {
  setObjectName(QStringLiteral("BookAddForm"));
  lstBook->setColumnWidth(0, 60);
  lstBook->setColumnWidth(1, 400);
  lstBook->setColumnWidth(2, 200);
  Initialize();
  // After the base's handler: the rows already hold the new mode.
  connect(Grid(), &TPropertyGrid::RowChanged, this, [this] { ShowModeCategories(); });
  ShowModeCategories();
  FScanned = true; // nothing to scan; the plan follows the rows from the start
  BuildPlan();
}

TBookAddEngine &TBookAddForm::AddEngine() const { return static_cast<TBookAddEngine &>(Engine()); }

void TBookAddForm::ShowModeCategories() {
  const bool txt = AddEngine().TxtMode();
  Grid()->SetCategoryExpanded(TBookAddEngine::CategoryNumbered(), !txt);
  Grid()->SetCategoryExpanded(TBookAddEngine::CategoryTxt(), txt);
}

void TBookAddForm::SetDefaultDir(const QString &ADir) {
  if (ADir.trimmed().isEmpty())
    return;
  AddEngine().SetDefaultDir(ADir);
  if (TPropertyRow *row = Grid()->Row(QStringLiteral("cxdtrwDir")))
    row->SetText(ADir);
  BuildPlan();
}

void TBookAddForm::RowButtonClick(TPropertyRow *ARow) {
  if (!ARow)
    return;
  if (ARow->Name() == QLatin1String("cxdtrwTemplate"))
    PickRowFile(ARow, QStringLiteral("选择模板工作簿（可选）"), QStringLiteral("Excel 文件|*.xlsx;*.xls|所有文件|*.*"));
  else if (ARow->Name() == QLatin1String("cxdtrwTxtFile"))
    PickRowFile(ARow, QStringLiteral("选择名称列表 txt"), QStringLiteral("文本文件|*.txt|所有文件|*.*"));
  // the folder row browses by itself
}

void TBookAddForm::btnOKClick() {
  TBookAddEngine &engine = AddEngine();
  const QString folder = engine.Folder();
  if (folder.isEmpty()) {
    TMessageBoxes::Warning(this, QStringLiteral("请选择目标目录"));
    return;
  }
  const QString tpl = engine.TemplatePath();
  if (!tpl.isEmpty() && !QFileInfo(tpl).isFile()) {
    TMessageBoxes::Error(this, QStringLiteral("模板文件不存在：") + tpl);
    return;
  }
  BuildPlan();
  if (!engine.HasWork()) {
    TMessageBoxes::Information(this, engine.NothingToDoMessage());
    return;
  }
  if (!QDir().mkpath(folder)) {
    TMessageBoxes::Error(this, QStringLiteral("无法创建目标目录：") + folder);
    return;
  }
  if (!RunEngine())
    return;
  if (!engine.CloseAfterRun()) {
    TMessageBoxes::Error(this, engine.StayOpenMessage());
    return;
  }
  engine.Log(TLogLevel::llInfo, engine.SummaryLine());
  const int failed = engine.Counter(QStringLiteral("failed"));
  if (failed > 0)
    TMessageBoxes::Warning(this, QStringLiteral("完成：成功 %1 个，失败 %2 个（详见日志）。")
                                     .arg(engine.Counter(QStringLiteral("succeeded")))
                                     .arg(failed));
  accept();
}
