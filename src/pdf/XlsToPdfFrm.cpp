/*
 * A dialog around TXlsToPdfEngine: the constructor swaps the base OK handler for btnOKClick.
 * FormCreate loads the stored options into the engine's rows, and FormDestroy, reached through
 * Finalize in the destructor, stores them again. Both read and write the same INI file and
 * section, keyed per option. btnOKClick checks the sources and options, runs the engine, shows the
 * success count, and closes the dialog only when the run went through the list.
 */
#include "pdf/XlsToPdfFrm.h"

#include "core/Settings.h"
#include "core/TextUtils.h"
#include "pdf/XlsToPdfEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <QHash>

namespace {

// INI section that holds every option of this dialog.
const QString KSection = QStringLiteral("XlsToPdfForm");

// The stored text when it is one of the row's items, else AFallback.
QString ItemOr(const TOptionRows &ARows, const QString &ARow, const QString &AStored, const QString &AFallback) {
  // Exact, case-sensitive match against the row's items. For example, a stored paper size "B5" is
  // not an item, so it gives the fallback "A4".
  for (const QString &item : ARows.Def(ARow).Items)
    if (item == AStored) return item;
  return AFallback;
}

} // namespace

// The base owns the engine; PdfEngine relies on it being this TXlsToPdfEngine.
TXlsToPdfForm::TXlsToPdfForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TXlsToPdfEngine>(), AParent) {
  setObjectName(QStringLiteral("XlsToPdfForm"));
  // Widths of the six plan columns, in the order PlanColumns lists them.
  lstBook->setColumnWidth(0, 50);
  lstBook->setColumnWidth(1, 180);
  lstBook->setColumnWidth(2, 120);
  lstBook->setColumnWidth(3, 120);
  lstBook->setColumnWidth(4, 220);
  lstBook->setColumnWidth(5, 140);
  // Without this disconnect, one click would run the base handler and btnOKClick together.
  QObject::disconnect(btnOK, nullptr, this, nullptr); // the base's OK handler
  connect(btnOK, &QPushButton::clicked, this, &TXlsToPdfForm::btnOKClick);
  // Runs after the rewiring so the base setup sees the final OK connection.
  Initialize();
}

TXlsToPdfForm::~TXlsToPdfForm() {
  // The options are stored whatever way the dialog ends, also when it is never shown.
  Finalize();
}

// The cast holds because the constructor always passes a TXlsToPdfEngine.
TXlsToPdfEngine &TXlsToPdfForm::PdfEngine() const { return static_cast<TXlsToPdfEngine &>(Engine()); }

void TXlsToPdfForm::FormCreate() {
  TBatchDialogForm::FormCreate();
  // The flag is set while stored values are written into the rows; row states are updated once
  // after loading.
  FInitializing = true;
  LoadSettings();
  FInitializing = false;
  UpdateRowStates();
}

void TXlsToPdfForm::FormDestroy() { SaveSettings(); }

// A null list only reaches the base; a new list for a visible dialog reruns FormShow so the plan
// reflects it.
void TXlsToPdfForm::SetSourceFiles(const QStringList *AList) {
  TBatchDialogForm::SetSourceFiles(AList);
  if (AList && isVisible()) FormShow();
}

// Only the output folder row reacts to its button. A cancelled folder picker leaves the text
// unchanged, and a picked folder goes through edRowChange as if it had been typed.
void TXlsToPdfForm::RowButtonClick(TPropertyRow *ARow) {
  if (!ARow || ARow->Name() != QLatin1String("rowOutputDir")) return;
  const QString dir = TFileDialogs::GetExistingDirectory(this, QStringLiteral("选择输出目录"), ARow->Text().trimmed());
  if (dir.isEmpty()) return;
  ARow->SetText(QDir::toNativeSeparators(dir));
  edRowChange(ARow);
}

void TXlsToPdfForm::LoadSettings() {
  // An explicit settings path, when set, replaces the default settings file.
  const TIniFile ini(SettingsPath().isEmpty() ? SettingsFilePath() : SettingsPath());
  TOptionRows &rows = Engine().Rows();
  const QString dir = ini.ReadString(KSection, QStringLiteral("OutputDir"), QString());
  // An empty stored folder keeps the default set by DefineRows.
  if (!dir.isEmpty()) rows.SetValue(QStringLiteral("rowOutputDir"), dir);
  const QString mode = ini.ReadString(KSection, QStringLiteral("OutputMode"), QString());
  // A stored mode that is not one of the items is ignored, and the default mode stays.
  if (rows.Def(QStringLiteral("rowOutputMode")).Items.contains(mode)) rows.SetValue(QStringLiteral("rowOutputMode"), mode);
  rows.SetBool(QStringLiteral("rowOverwrite"), ini.ReadBool(KSection, QStringLiteral("Overwrite"), false));
  const QString tpl = ini.ReadString(KSection, QStringLiteral("FileNameTpl"), QString());
  // Without a stored template, per-sheet mode gets the sheet template. The literal equals the
  // engine's per-sheet default, so AdjustTemplate still treats it as a default.
  if (!tpl.isEmpty())
    rows.SetValue(QStringLiteral("rowFileNameTpl"), tpl);
  else if (rows.Value(QStringLiteral("rowOutputMode")) == TXlsToPdfEngine::ModeItem(1))
    rows.SetValue(QStringLiteral("rowFileNameTpl"), QStringLiteral("{book}_{sheet}"));
  rows.SetValue(QStringLiteral("rowPrefix"), ini.ReadString(KSection, QStringLiteral("Prefix"), QString()));
  rows.SetValue(QStringLiteral("rowSuffix"), ini.ReadString(KSection, QStringLiteral("Suffix"), QString()));
  // The start is not clamped here; ReadConfig raises negatives to 0.
  rows.SetValue(QStringLiteral("rowNumStart"), QString::number(ini.ReadInteger(KSection, QStringLiteral("NumStart"), 0)));
  // Same ranges as the row definitions, so an edited INI cannot put a spin row out of range.
  rows.SetValue(QStringLiteral("rowIndexWidth"),
                QString::number(std::clamp(ini.ReadInteger(KSection, QStringLiteral("IndexWidth"), 2), 0, 10)));
  rows.SetValue(QStringLiteral("rowMinReadableScale"),
                QString::number(std::clamp(ini.ReadInteger(KSection, QStringLiteral("MinReadableScale"), 40), 0, 100)));
  // The fallbacks equal the DefineRows defaults: first position, landscape and A4.
  rows.SetValue(QStringLiteral("rowNumPos"), ItemOr(rows, QStringLiteral("rowNumPos"),
                                                    ini.ReadString(KSection, QStringLiteral("NumPos"), QString()),
                                                    QStringLiteral("前缀后")));
  rows.SetValue(QStringLiteral("rowPaperOrientation"),
                ItemOr(rows, QStringLiteral("rowPaperOrientation"),
                       ini.ReadString(KSection, QStringLiteral("Orientation"), QString()), QStringLiteral("横向")));
  rows.SetValue(QStringLiteral("rowPaperSize"), ItemOr(rows, QStringLiteral("rowPaperSize"),
                                                       ini.ReadString(KSection, QStringLiteral("PaperSize"), QString()),
                                                       QStringLiteral("A4")));
  rows.SetBool(QStringLiteral("rowNoSplitCols"), ini.ReadBool(KSection, QStringLiteral("NoSplitCols"), true));
}

void TXlsToPdfForm::SaveSettings() {
  // Same path choice as LoadSettings, so options are saved where they were read.
  TIniFile ini(SettingsPath().isEmpty() ? SettingsFilePath() : SettingsPath());
  const TOptionRows &rows = Engine().Rows();
  ini.WriteString(KSection, QStringLiteral("OutputDir"), rows.ReadRowText(QStringLiteral("rowOutputDir")));
  ini.WriteString(KSection, QStringLiteral("OutputMode"), rows.ReadRowText(QStringLiteral("rowOutputMode")));
  ini.WriteBool(KSection, QStringLiteral("Overwrite"), rows.ReadRowBool(QStringLiteral("rowOverwrite")));
  ini.WriteString(KSection, QStringLiteral("FileNameTpl"), rows.ReadRowText(QStringLiteral("rowFileNameTpl")));
  ini.WriteString(KSection, QStringLiteral("Prefix"), rows.ReadRowText(QStringLiteral("rowPrefix"), false));
  ini.WriteString(KSection, QStringLiteral("Suffix"), rows.ReadRowText(QStringLiteral("rowSuffix"), false));
  // Numbers are read with the same defaults LoadSettings uses, so an unreadable row saves the
  // default.
  ini.WriteInteger(KSection, QStringLiteral("NumStart"), rows.ReadRowInt(QStringLiteral("rowNumStart"), 0));
  ini.WriteInteger(KSection, QStringLiteral("IndexWidth"), rows.ReadRowInt(QStringLiteral("rowIndexWidth"), 2));
  ini.WriteString(KSection, QStringLiteral("NumPos"), rows.ReadRowText(QStringLiteral("rowNumPos")));
  ini.WriteBool(KSection, QStringLiteral("NoSplitCols"), rows.ReadRowBool(QStringLiteral("rowNoSplitCols")));
  ini.WriteString(KSection, QStringLiteral("Orientation"), rows.ReadRowText(QStringLiteral("rowPaperOrientation")));
  ini.WriteString(KSection, QStringLiteral("PaperSize"), rows.ReadRowText(QStringLiteral("rowPaperSize")));
  ini.WriteInteger(KSection, QStringLiteral("MinReadableScale"),
                   rows.ReadRowInt(QStringLiteral("rowMinReadableScale"), 40));
}

// Each failed check warns and keeps the dialog open. If RunEngine returns false, the method stops
// without a message. After a run that did not go through the list, the error message appears and
// the dialog stays open with the count shown; otherwise the summary is logged and the dialog
// closes.
void TXlsToPdfForm::btnOKClick() {
  TXlsToPdfEngine &engine = PdfEngine();
  if (engine.SourceFiles().isEmpty()) {
    TMessageBoxes::Warning(this, engine.NoSourceMessage());
    return;
  }
  const QString check = engine.CheckOptions();
  if (!check.isEmpty()) {
    TMessageBoxes::Warning(this, check);
    return;
  }
  FExportedCount = 0;
  // Clears the previous result so the row does not show an old count during the run.
  engine.Rows().SetValue(QStringLiteral("rowExportedCount"), QStringLiteral("0"));
  UpdateRowStates();
  if (!RunEngine())
    return;
  FExportedCount = engine.ExportedCount();
  UpdateRowStates(); // the result row shows the count
  if (!engine.Started()) {
    TMessageBoxes::Error(this, engine.StayOpenMessage());
    return;
  }
  engine.Log(TLogLevel::llInfo, engine.SummaryLine());
  accept();
}

QString TXlsToPdfForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowOutputDir"),
       QStringLiteral("导出的 PDF 文件保存到这个文件夹，不存在时自动创建。")},
      {QStringLiteral("rowOutputMode"),
       QStringLiteral("每本工作簿导出为一个 PDF，或每张工作表各导出一个 PDF。")},
      {QStringLiteral("rowOverwrite"),
       QStringLiteral("同名 PDF 已存在时覆盖它；不勾选时保留已有的文件不动，并在日志中说明。")},
      {QStringLiteral("rowFileNameTpl"),
       QStringLiteral("PDF 文件名模板：{book} 工作簿文件名，{sheet} 工作表名，{index} 序号，{date} 日期，{time} 时间。")},
      {QStringLiteral("rowPrefix"),
       QStringLiteral("写在文件名最前面的文字。")},
      {QStringLiteral("rowSuffix"),
       QStringLiteral("写在文件名最后（扩展名之前）的文字。")},
      {QStringLiteral("rowNumStart"),
       QStringLiteral("给文件名编号时第一个文件的序号，之后逐个加 1；0 表示不编号。")},
      {QStringLiteral("rowIndexWidth"),
       QStringLiteral("序号不足这个位数时在前面补 0；0 表示需要几位就写几位。")},
      {QStringLiteral("rowNumPos"),
       QStringLiteral("序号放在前缀之后、文件名模板之后，还是文件名末尾。")},
      {QStringLiteral("rowNoSplitCols"),
       QStringLiteral("把每张表缩放到一页宽，列不会被拆到另一页；行多时仍可分成多页。")},
      {QStringLiteral("rowPaperOrientation"),
       QStringLiteral("PDF 页面的方向：纵向或横向。")},
      {QStringLiteral("rowPaperSize"),
       QStringLiteral("PDF 页面的纸张大小。")},
      {QStringLiteral("rowMinReadableScale"),
       QStringLiteral("列不分割时缩放比例低于这个百分比就不再缩小（改按此比例，列分到多页）并在日志中提示；0 表示不限制。")},
      {QStringLiteral("rowExportedCount"),
       QStringLiteral("上一次导出成功的文件数（只读）。")},
  };
  // Rows without a hint here fall back to the base dialog's hint.
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
