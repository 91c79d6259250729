/*
 * Reads the option rows as a name list, an insert position, a content source and a duplicate mode.
 * BuildPlan crosses every name with every scanned workbook into TSheetAddItem entries that carry
 * an action and a status. RunBatch then loads each workbook, adds or clears sheets in item order,
 * places them from a base index, copies the template and saves once if anything changed. Plan and
 * run share FItems, so BuildPlan must follow ScanSources and come before RunBatch.
 */
#include "SheetAddEngine.h"

#include <QFileInfo>

#include "core/Errors.h"
#include "core/NamingUtils.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "scan/WorkbookScan.h"
#include "sheet/CellBlock.h"
#include "sheet/Sheet.h"
#include "sheet/SheetNames.h"
#include "sheet/Workbook.h"

#include <algorithm>

namespace {

// The index of each item is the code NameMode returns, so the order must stay as it is.
QStringList NameModeItems() {
  return {QStringLiteral("自定义序号"), QStringLiteral("从 txt 文件读取"), QStringLiteral("直接输入名称列表")};
}
// The index of each item is the InsertPos code. InsertPos tests only items 1 to 3, so any other
// text means the end.
QStringList PosItems() {
  return {QStringLiteral("末尾"), QStringLiteral("开头"), QStringLiteral("指定表之后"), QStringLiteral("指定表之前")};
}
QStringList ContentItems() { return {QStringLiteral("空白表"), QStringLiteral("复制本簿现有表")}; }
// The index of each item is the DupMode code. DefineRows makes item 2, rename, the default.
QStringList DupItems() {
  return {QStringLiteral("跳过"), QStringLiteral("覆盖(清空原表)"), QStringLiteral("自动改名")};
}

// Callers treat a negative result as a name not in the list.
int IndexOfName(const QStringList &ANames, const QString &AName) {
  return static_cast<int>(IndexOfText(ANames, AName));
}

} // namespace

// The used area is copied as a block and pasted at row 0, column 0, so a template whose data
// starts at C3 lands starting at A1.
void CopySheetContent(const TSheet *ATemplate, TSheet *ATarget) {
  if (!ATemplate || !ATarget || ATemplate == ATarget)
    return;
  const TCellRange area = ATemplate->UsedArea();
  if (area.IsEmpty())
    return;
  PasteCellBlock(CopyCellBlock(*ATemplate, area), *ATarget, 0, 0,
                 cpoValues | cpoFormulas | cpoComments | cpoNumberFormatting | cpoStyles);
}

QStringList TSheetAddEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("目标工作簿"), QStringLiteral("现有表"), QStringLiteral("新表名"),
          QStringLiteral("插入位置"), QStringLiteral("状态")};
}

QString TSheetAddEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("工作表新建：接收 ") + QString::number(ACount) + QStringLiteral(" 个目标工作簿");
}

QString TSheetAddEngine::NothingToDoMessage() const {
  return QStringLiteral("所有目标都被跳过(只读/加载失败/非法表名/重名跳过)，请调整设置后重试。");
}

QStringList TSheetAddEngine::CounterKeys() const {
  return TBatchEngine::CounterKeys() << QStringLiteral("created") << QStringLiteral("overwritten")
                                     << QStringLiteral("renamed");
}

QString TSheetAddEngine::SummaryLine() const {
  return CounterText(QStringLiteral("工作表新建完成：%1 簿成功, %2 表新建, %3 覆盖, %4 改名, %5 跳过, %6 失败"),
                     {"succeeded", "created", "overwritten", "renamed", "skipped", "failed"});
}

QString TSheetAddEngine::BackupFailedText(const QString &AFileName) const {
  return QStringLiteral("备份失败，跳过保存[") + AFileName + QStringLiteral("]");
}

QString TSheetAddEngine::SaveFailedText(const QString &AFileName, const QString &AMessage) const {
  return QStringLiteral("保存失败[") + AFileName + QStringLiteral("]：") + AMessage;
}

// The new sheet count is limited to 1 to 255 with a default of 1. The fixed names use a multi-line
// editor so that each line is one name.
void TSheetAddEngine::DefineRows() {
  TOptionRows &rows = Rows();
  rows.Add(ComboRow(QStringLiteral("rowNameMode"), QStringLiteral("命名方式"), NameModeItems(), NameModeItems().at(0)));
  TOptionRowDef names = TextRow(QStringLiteral("rowFixedNames"), QStringLiteral("名称列表(每行一个)"));
  names.Editor = TRowEditor::reMemo;
  rows.Add(names);
  rows.Add(SpinRow(QStringLiteral("rowCount"), QStringLiteral("新建数量"), 1, 1, 255));
  rows.Add(TextRow(QStringLiteral("rowPrefix"), QStringLiteral("前缀"), QStringLiteral("Sheet")));
  rows.Add(TextRow(QStringLiteral("rowSuffix"), QStringLiteral("后缀")));
  AddNameSourceRows();
  rows.Add(ComboRow(QStringLiteral("rowInsertPos"), QStringLiteral("插入位置"), PosItems(), PosItems().at(0)));
  rows.Add(TextRow(QStringLiteral("rowAnchorSheet"), QStringLiteral("锚点表名")));
  rows.Add(ComboRow(QStringLiteral("rowContentSrc"), QStringLiteral("新表内容"), ContentItems(), ContentItems().at(0)));
  rows.Add(TextRow(QStringLiteral("rowTemplateSheet"), QStringLiteral("模板表名")));
  rows.Add(ComboRow(QStringLiteral("rowDupMode"), QStringLiteral("表名已存在时"), DupItems(), DupItems().at(2)));
  AddSaveRows();
}

// Text that matches neither list item falls back to 0, the numbered pattern.
int TSheetAddEngine::NameMode() const {
  const QString text = Rows().ReadRowText(QStringLiteral("rowNameMode"));
  if (SameText(text, NameModeItems().at(1)))
    return 1;
  if (SameText(text, NameModeItems().at(2)))
    return 2;
  return 0;
}

int TSheetAddEngine::InsertPos() const {
  const QString text = Rows().ReadRowText(QStringLiteral("rowInsertPos"));
  for (int i = 1; i < 4; ++i)
    if (SameText(text, PosItems().at(i)))
      return i;
  return 0;
}

bool TSheetAddEngine::CopyContent() const {
  return SameText(Rows().ReadRowText(QStringLiteral("rowContentSrc")), ContentItems().at(1));
}

int TSheetAddEngine::DupMode() const {
  const QString text = Rows().ReadRowText(QStringLiteral("rowDupMode"));
  if (SameText(text, DupItems().at(1)))
    return 1;
  if (SameText(text, DupItems().at(2)))
    return 2;
  return 0;
}

// The fixed list is editable only in mode 2, the numbering rows only in mode 0, and the file and
// encoding rows only in mode 1. The trim and dedup rows work for both list modes. The anchor row
// is editable only for positions 2 and 3, and the template row only when copying.
void TSheetAddEngine::UpdateRowStates() {
  TBatchEngine::UpdateRowStates();
  TOptionRows &rows = Rows();
  const int mode = NameMode();
  rows.SetReadOnly(QStringLiteral("rowFixedNames"), mode != 2);
  for (const char *row : {"rowCount", "rowPrefix", "rowSuffix", "rowStart", "rowStep", "rowPad"})
    rows.SetReadOnly(QString::fromLatin1(row), mode != 0);
  rows.SetReadOnly(QStringLiteral("rowTxtFile"), mode != 1);
  rows.SetReadOnly(QStringLiteral("rowEncoding"), mode != 1);
  for (const char *row : {"rowTrimBlank", "rowTrimSpace", "rowDedup"})
    rows.SetReadOnly(QString::fromLatin1(row), mode == 0);
  const int pos = InsertPos();
  rows.SetReadOnly(QStringLiteral("rowAnchorSheet"), pos != 2 && pos != 3);
  rows.SetReadOnly(QStringLiteral("rowTemplateSheet"), !CopyContent());
}

// Only the numbered mode uses a count; it is forced into 1 to 255 whatever the row returns, so 0
// or a negative value gives one sheet. The other modes pass 0.
QStringList TSheetAddEngine::BuildNameList() const {
  switch (NameMode()) {
  case 1: return NamesFromRows(TNameSource::nsFile, 0);
  case 2: return NamesFromRows(TNameSource::nsFixed, 0);
  default: {
    const int count = Rows().ReadRowInt(QStringLiteral("rowCount"), 1);
    return NamesFromRows(TNameSource::nsNumbered, count <= 0 ? 1 : std::min(count, 255),
                         Rows().ReadRowText(QStringLiteral("rowSuffix"), false));
  }
  }
}

// The checks run in order and the first failure is returned. An empty string means the options can
// run.
QString TSheetAddEngine::CheckOptions() const {
  if (BuildNameList().isEmpty())
    return QStringLiteral("新表名列表为空，请检查命名方式、数量或名称来源。");
  const int pos = InsertPos();
  if ((pos == 2 || pos == 3) && Rows().ReadRowText(QStringLiteral("rowAnchorSheet")).isEmpty())
    return QStringLiteral("已选择\"指定表之前/之后\"，请填写锚点表名。");
  if (CopyContent() && Rows().ReadRowText(QStringLiteral("rowTemplateSheet")).isEmpty())
    return QStringLiteral("已选择\"复制本簿现有表\"，请填写模板表名。");
  return QString();
}

// The old items point at the previous scan, so they are cleared along with it.
void TSheetAddEngine::ScanSources(TProgressSink *AProgress) {
  FItems.clear();
  FBookScans = ScanSheetAddSources(FSourceFiles, AProgress);
}

// Each name is planned for each workbook, so the plan has names × workbooks entries, skipped ones
// included. The list taken holds the names already planned in this workbook, so a name repeated in
// the list collides with its own first use. For example, the list A, A with rename mode gives
// "将新建" A and then a renamed A, while skip mode skips the second.
void TSheetAddEngine::BuildPlan() {
  FItems.clear();
  FPlan.clear();
  const QStringList names = BuildNameList();
  const int pos = InsertPos();
  const int dup = DupMode();
  const QString anchor = Rows().ReadRowText(QStringLiteral("rowAnchorSheet"));
  for (const auto &scanPtr : FBookScans) {
    const TBookScan &scan = *scanPtr;
    const QString book = ExtractFileName(scan.BookPath);
    const QString existing = QString::number(scan.SheetCount) + QStringLiteral(" 表");
    QString where;
    // A missing anchor is shown as the end of the workbook, which matches RunBatch leaving base at
    // -1.
    const bool found = IndexOfName(scan.ExistingNames, anchor) >= 0;
    switch (pos) {
    case 1: where = QStringLiteral("开头"); break;
    case 2: where = found ? QStringLiteral("在[") + anchor + QStringLiteral("]之后") : QStringLiteral("锚点缺失→末尾"); break;
    case 3: where = found ? QStringLiteral("在[") + anchor + QStringLiteral("]之前") : QStringLiteral("锚点缺失→末尾"); break;
    default: where = QStringLiteral("末尾"); break;
    }
    QStringList taken;
    for (const QString &name : names) {
      TSheetAddItem item;
      item.BookPath = scan.BookPath;
      const QString clean = SanitizeSheetName(name, TSheetNameForm::snfAdd);
      // A name that sanitises to nothing is skipped and its SheetName stays empty.
      if (clean.isEmpty()) {
        item.StatusText = QStringLiteral("非法表名（跳过）");
      } else if (!scan.LoadOK || scan.ReadOnly) {
        item.SheetName = clean;
        item.StatusText = scan.ReadOnly ? QStringLiteral("工作簿只读（跳过）") : QStringLiteral("加载失败（跳过）");
      } else if (IndexOfName(scan.ExistingNames, clean) < 0 && IndexOfName(taken, clean) < 0) {
        item.SheetName = clean;
        item.Action = 0;
        item.StatusText = QStringLiteral("将新建");
        taken << clean;
      } else if (dup == 1) {
        item.SheetName = clean;
        item.IsOverwrite = true;
        item.Action = 0;
        item.StatusText = QStringLiteral("重名→覆盖(清空)");
        taken << clean;
      } else if (dup == 2) {
        // The new name avoids both the names the workbook already has and the names planned before
        // it, with a parenthesised suffix.
        item.SheetName = MakeUniqueSheetName(clean, scan.ExistingNames, taken, TUniqueSuffix::usParen);
        item.IsRename = true;
        item.Action = 0;
        item.StatusText = QStringLiteral("重名→改名 ") + item.SheetName;
        taken << item.SheetName;
      } else {
        item.SheetName = clean;
        item.StatusText = QStringLiteral("重名（跳过）");
      }
      AddPlanEntry(item.Action, {book, existing, item.SheetName, where}, item.StatusText);
      FItems.push_back(std::move(item));
    }
  }
}

// Each workbook is one run item. Its items are found by matching BookPath in FItems. A workbook
// with no item of Action 0 counts all its items as skipped and is never opened.
void TSheetAddEngine::RunBatch(TProgressSink *AProgress) {
  const int pos = InsertPos();
  const bool copyContent = CopyContent();
  const QString templateName = Rows().ReadRowText(QStringLiteral("rowTemplateSheet"));
  const QString anchor = Rows().ReadRowText(QStringLiteral("rowAnchorSheet"));
  const int n = static_cast<int>(FBookScans.size());
  const auto work = [&](int i) {
    const TBookScan &scan = *FBookScans[static_cast<size_t>(i)];
    const QString fileName = ExtractFileName(scan.BookPath);
    std::vector<const TSheetAddItem *> items;
    bool anyWork = false;
    for (const TSheetAddItem &item : FItems)
      if (item.BookPath == scan.BookPath) {
        items.push_back(&item);
        anyWork = anyWork || item.Action == 0;
      }
    if (!anyWork) {
      AddCounter(QStringLiteral("skipped"), static_cast<int>(items.size()));
      return;
    }
    TWorkbook document;
    try {
      document.LoadFromFile(scan.BookPath);
    } catch (const std::exception &e) {
      Log(TLogLevel::llError, QStringLiteral("打开工作簿失败[") + fileName + QStringLiteral("]：") + ErrorMessageOf(e));
      AddCounter(QStringLiteral("failed"));
      return;
    }
    // The base index is 0 for the front. After the anchor it is the anchor index + 1, and before
    // the anchor it is the anchor index, both taken from the scan's name list. It is -1 for the
    // end or a missing anchor, which leaves each sheet where AddSheet puts it. Example: sheets A,
    // B, C with three new sheets after B gives base 2, and the result is A, B, N1, N2, N3, C.
    int base = -1;
    if (pos == 1) {
      base = 0;
    } else if (pos == 2 || pos == 3) {
      const int at = IndexOfName(scan.ExistingNames, anchor);
      base = at < 0 ? -1 : (pos == 2 ? at + 1 : at);
    }
    // The template is looked up by name, so it stays found when new sheets move it.
    bool useTemplate = false;
    if (copyContent) {
      const TSheet *tpl = document.SheetByName(templateName);
      useTemplate = tpl && tpl->IsTableView();
      if (!useTemplate)
        Log(TLogLevel::llWarning, QStringLiteral("模板表不存在或非数据表[") + templateName + QStringLiteral("]，新表将留空"));
    }
    // Returns null when the template is unusable, so CopySheetContent does nothing and the new
    // sheets stay blank.
    auto templateSheet = [&]() -> const TSheet * { return useTemplate ? document.SheetByName(templateName) : nullptr; };
    int placed = 0;
    int changed = 0;
    std::vector<const TSheet *> added;
    for (const TSheetAddItem *item : items) {
      if (item->Action != 0) {
        AddCounter(QStringLiteral("skipped"));
        continue;
      }
      try {
        // Overwrite clears the values and styles of the used area and then copies the template. If
        // the sheet being overwritten is the template itself, CopySheetContent returns at once and
        // the sheet is simply left cleared. A sheet that is missing or not a table view is counted
        // as skipped.
        if (item->IsOverwrite) {
          TSheet *sheet = document.SheetByName(item->SheetName);
          if (sheet && sheet->IsTableView()) {
            const TCellRange used = sheet->UsedArea();
            if (!used.IsEmpty())
              sheet->ClearCells(used, TSheet::cfValues | TSheet::cfStyles);
            CopySheetContent(templateSheet(), sheet);
            AddCounter(QStringLiteral("overwritten"));
            ++changed;
            Log(TLogLevel::llWarning, QStringLiteral("覆盖已存在工作表[") + fileName + QStringLiteral("]/[") +
                                          item->SheetName + QStringLiteral("]"));
          } else {
            Log(TLogLevel::llWarning, QStringLiteral("覆盖模式未找到目标表[") + item->SheetName + QStringLiteral("]，改为跳过"));
            AddCounter(QStringLiteral("skipped"));
          }
          continue;
        }
        try {
          // A name the document will not accept counts as one failed item, and the remaining items
          // still run.
          ValidateSheetName(document, item->SheetName);
        } catch (const std::exception &e) {
          Log(TLogLevel::llError, QStringLiteral("设置表名失败[") + item->SheetName + QStringLiteral("]：") + ErrorMessageOf(e));
          AddCounter(QStringLiteral("failed"));
          continue;
        }
        TSheet &sheet = document.AddSheet(item->SheetName);
        if (base >= 0) {
          // Adding placed keeps the new sheets in list order. The clamp keeps the index inside the
          // current sheet count.
          const int to = std::clamp(base + placed, 0, document.SheetCount() - 1);
          document.MoveSheet(document.IndexOfSheet(&sheet), to);
        }
        ++placed;
        added.push_back(&sheet);
        // Only table-view sheets get the template's content.
        if (sheet.IsTableView())
          CopySheetContent(templateSheet(), &sheet);
        AddCounter(QStringLiteral("created"));
        if (item->IsRename)
          AddCounter(QStringLiteral("renamed"));
        ++changed;
      } catch (const std::exception &e) {
        Log(TLogLevel::llError, QStringLiteral("新建工作表失败[") + fileName + QStringLiteral("]/[") + item->SheetName +
                                    QStringLiteral("]：") + ErrorMessageOf(e));
        AddCounter(QStringLiteral("failed"));
      }
    }
    // The tab bar starts no later than the first new sheet, so new tabs placed before the first
    // tab shown are not scrolled out of view.
    for (const TSheet *sheet : added)
      if (const int at = document.IndexOfSheet(sheet); at >= 0 && at < document.FirstVisibleTab())
        document.SetFirstVisibleTab(at);
    // The workbook is saved only if a sheet was created or cleared. Per-sheet counts are already
    // added above; succeeded or failed here counts the workbook once.
    if (changed > 0) {
      if (SaveTargetWorkbook(document, scan.BookPath) == TSaveResult::srSaved) {
        AddCounter(QStringLiteral("succeeded"));
        Log(TLogLevel::llInfo, QStringLiteral("新建工作表：[%1] 新增/覆盖 %2 张").arg(fileName).arg(changed));
      } else {
        AddCounter(QStringLiteral("failed"));
      }
    }
  };
  TItemTraits traits;
  // Gives RunItems the size of each workbook's file, read from its path.
  traits.FileBytes = [&](int i) { return QFileInfo(FBookScans[static_cast<size_t>(i)]->BookPath).size(); };
  RunItems(n, work, AProgress, traits);
}
