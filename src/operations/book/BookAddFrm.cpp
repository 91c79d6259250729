/*
 * Implements the dialog around TBookAddEngine. The engine needs no sources, so the constructor
 * sets the list column widths, marks the scan as done and builds the first plan; every row change
 * re-expands the category of the chosen naming mode. btnOKClick checks the folder and template
 * again, rebuilds the plan, creates the folder and runs the engine. Afterwards it either shows the
 * preparation error and stays open, or logs the summary and closes. RowHint supplies help text for
 * each row name.
 */
#include "BookAddFrm.h"

#include "BookAddEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QFileInfo>
#include <QTreeWidget>
#include <QHash>

TBookAddForm::TBookAddForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TBookAddEngine>(), AParent) {
  setObjectName(QStringLiteral("BookAddForm"));
  // These three widths match the three PlanColumns: sequence, file name and status.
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

// The cast holds because the constructor always gives the base a TBookAddEngine.
TBookAddEngine &TBookAddForm::AddEngine() const { return static_cast<TBookAddEngine &>(Engine()); }

// Expands one mode's category and collapses the other, so only the rows of the chosen mode are
// open.
void TBookAddForm::ShowModeCategories() {
  const bool txt = AddEngine().TxtMode();
  Grid()->SetCategoryExpanded(TBookAddEngine::CategoryNumbered(), !txt);
  Grid()->SetCategoryExpanded(TBookAddEngine::CategoryTxt(), txt);
}

// The folder is written both to the engine's rows and to the grid row on screen so the two agree,
// and then the plan is rebuilt for the new folder.
void TBookAddForm::SetDefaultDir(const QString &ADir) {
  if (ADir.trimmed().isEmpty())
    return;
  AddEngine().SetDefaultDir(ADir);
  if (TPropertyRow *row = Grid()->Row(QStringLiteral("cxdtrwDir")))
    row->SetText(ADir);
  BuildPlan();
}

// Only the template and text-file rows open a file picker here; each filter offers Excel or text
// files plus an all-files choice.
void TBookAddForm::RowButtonClick(TPropertyRow *ARow) {
  if (!ARow)
    return;
  if (ARow->Name() == QLatin1String("cxdtrwTemplate"))
    PickRowFile(ARow, QStringLiteral("选择模板工作簿（可选）"), QStringLiteral("Excel 文件|*.xlsx;*.xls|所有文件|*.*"));
  else if (ARow->Name() == QLatin1String("cxdtrwTxtFile"))
    PickRowFile(ARow, QStringLiteral("选择名称列表 txt"), QStringLiteral("文本文件|*.txt|所有文件|*.*"));
  // the folder row browses by itself
}

// Validates in the same order as CheckOptions, then rebuilds the plan so that HasWork judges the
// current rows.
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
  // The folder is also created here, so a failure stops before the engine runs and shows a message
  // box.
  if (!QDir().mkpath(folder)) {
    TMessageBoxes::Error(this, QStringLiteral("无法创建目标目录：") + folder);
    return;
  }
  // If RunEngine returns false, the dialog stays open without further messages.
  if (!RunEngine())
    return;
  // CloseAfterRun is false only when the document could not be prepared; StayOpenMessage then
  // carries the reason.
  if (!engine.CloseAfterRun()) {
    TMessageBoxes::Error(this, engine.StayOpenMessage());
    return;
  }
  // The summary is logged only after a successful preparation. Failed saves also raise a warning,
  // but the dialog still closes.
  engine.Log(TLogLevel::llInfo, engine.SummaryLine());
  const int failed = engine.Counter(QStringLiteral("failed"));
  if (failed > 0)
    TMessageBoxes::Warning(this, QStringLiteral("完成：成功 %1 个，失败 %2 个（详见日志）。")
                                     .arg(engine.Counter(QStringLiteral("succeeded")))
                                     .arg(failed));
  accept();
}

QString TBookAddForm::RowHint(const QString &ARow) const {
  // The static table is built on the first call; a row name missing from it takes the base class's
  // hint.
  static const QHash<QString, QString> hints = {
      {QStringLiteral("cxdtrwDir"),
       QStringLiteral("新工作簿创建在这个文件夹中，必须填写。")},
      {QStringLiteral("cxdtrwTemplate"),
       QStringLiteral("可选：每个新工作簿都是这个文件的一份拷贝；留空时创建空白工作簿。")},
      {QStringLiteral("cxdtrwNameMode"),
       QStringLiteral("新文件名按前缀 + 序号自动生成，或从 txt 文件逐行读取。")},
      {QStringLiteral("cxdtrwCount"),
       QStringLiteral("按序号命名时要新建的工作簿数量。")},
      {QStringLiteral("cxdtrwPrefix"),
       QStringLiteral("自动命名时写在序号前面的文字。")},
      {QStringLiteral("cxdtrwSuffix"),
       QStringLiteral("自动命名时写在序号后面的文字（在扩展名之前）。")},
      {QStringLiteral("cxdtrwStart"),
       QStringLiteral("第一个文件名使用的序号，之后按步长递增。")},
      {QStringLiteral("cxdtrwStep"),
       QStringLiteral("相邻两个文件名的序号之差。")},
      {QStringLiteral("cxdtrwPad"),
       QStringLiteral("序号不足这个位数时在前面补 0，例如 3 位时 1 写作 001；0 表示不补。")},
      {QStringLiteral("cxdtrwTxtFile"),
       QStringLiteral("“从 txt 文件读取”时使用的名称列表文件，每行一个文件名。")},
      {QStringLiteral("cxdtrwEncoding"),
       QStringLiteral("txt 文件的文字编码；“自动”先看文件开头的 BOM，没有时按 UTF-8 读取，不是有效的 UTF-8 再按 GBK 读取。")},
      {QStringLiteral("cxdtrwTrimBlank"),
       QStringLiteral("丢弃只含空白的行，不会为它们建文件。")},
      {QStringLiteral("cxdtrwTrimSpace"),
       QStringLiteral("去掉每个名称首尾的空格后再使用。")},
      {QStringLiteral("cxdtrwDedup"),
       QStringLiteral("重复的名称只保留第一个。")},
      {QStringLiteral("cxdtrwAddExt"),
       QStringLiteral("txt 中的名称没有扩展名时自动补上“.xlsx”。")},
      {QStringLiteral("cxdtrwDupMode"),
       QStringLiteral("文件夹中已有同名文件时：跳过、覆盖它，或在名称后加序号改名。")},
      {QStringLiteral("cxdtrwAddToList"),
       QStringLiteral("勾选后，把新建的工作簿加入主窗口的文件列表。")},
  };
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
