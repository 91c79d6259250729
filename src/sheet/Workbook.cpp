/*
 * Creates and resets the document and keeps its sheet list in order. Each insert, copy, move and
 * delete renumbers the active sheet, the first visible tab and the LocalSheet of sheet-local
 * defined names, so they keep pointing at the same sheets. Sheets are held by unique_ptr, so a
 * TSheet reference stays valid while the list is reordered. Every clear draws a fresh content id
 * from a counter shared by all workbooks.
 */
#include "sheet/Workbook.h"

#include "core/LogImpl.h"
#include "sheet/FormulaShift.h"
#include "sheet/SheetEditor.h"
#include "sheet/SheetNames.h"

#include "core/Errors.h"


#include <atomic>

TWorkbook::TWorkbook() { CreateNew(); }
TWorkbook::~TWorkbook() = default;

// Leaves no sheets and empty style lists without the defaults that Reset adds; callers must add
// both.
void TWorkbook::ClearForLoad() {
  FSheets.clear();
  FStrings.Clear();
  FStyles.ClearAll();
  FDefinedNames.clear();
  FActiveSheet = 0;
  FFirstTab = 0;
  FDate1904 = false;
  FCalcNeeded = false;
  Extras.reset();
  // One counter shared by all workbooks in the process; being atomic, it never hands the same id
  // to two clears, even in different threads, and its first id is 1.
  static std::atomic<std::uint64_t> GContentIds{0};
  FContentId = ++GContentIds;
}

void TWorkbook::CreateNew() {
  ClearForLoad();
  SetLoadedFileStamp(TFileStamp()); // a new document belongs to no file
  // ClearForLoad emptied the style lists, so the required defaults are restored before the sheet
  // is added.
  FStyles.Reset();
  AddSheet(QStringLiteral("Sheet1"));
}

// Loading and saving (LoadFromFile, LoadFromBytes, SaveToFile, SaveToBytes) live in the format
// layer, io/WorkbookIo.cpp: the model itself knows no file format.

// ---------------------------------------------------------------- sheets

const TSheet *TWorkbook::SheetByName(const QString &AName) const {
  const int i = SheetIndexByName(AName);
  return i < 0 ? nullptr : FSheets[size_t(i)].get();
}

TSheet *TWorkbook::SheetByName(const QString &AName) {
  const int i = SheetIndexByName(AName);
  return i < 0 ? nullptr : FSheets[size_t(i)].get();
}

// A linear search in which the first case-insensitive match wins.
int TWorkbook::SheetIndexByName(const QString &AName) const {
  for (size_t i = 0; i < FSheets.size(); ++i)
    if (FSheets[i]->Name().compare(AName, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

int TWorkbook::IndexOfSheet(const TSheet *ASheet) const {
  for (size_t i = 0; i < FSheets.size(); ++i)
    if (FSheets[i].get() == ASheet) return int(i);
  return -1;
}

TSheet &TWorkbook::AddSheet(const QString &AName, TSheetKind AKind) {
  return InsertSheet(SheetCount(), AName, AKind);
}

TSheet &TWorkbook::InsertSheet(int AIndex, const QString &AName, TSheetKind AKind) {
  // Out-of-range positions are clamped: -5 inserts first, and any position past the end appends.
  AIndex = qBound(0, AIndex, SheetCount());
  const bool appending = AIndex == SheetCount();
  auto it = FSheets.insert(FSheets.begin() + AIndex, std::make_unique<TSheet>(this, AName, AKind));
  // Appending moves no sheet: nothing to renumber (readers add sheets after reading the names
  // and tabs that point at them).
  if (SheetCount() > 1 && !appending) {
    // Example: sheets A, B, C with B active (1); inserting at 1 makes the active index 2, which is
    // still B.
    if (AIndex <= FActiveSheet) ++FActiveSheet;
    // Only sheets that were there move; appending (as the reader does after reading the names
    // and the first tab) leaves every index alone.
    if (AIndex < SheetCount() - 1) {
      // The comparison is strict: inserting at the first tab's own position leaves the index
      // there, so the new sheet becomes the first tab shown.
      if (AIndex < FFirstTab) ++FFirstTab;
      // Workbook-wide names (LocalSheet -1) are never shifted, because AIndex is at least 0.
      for (TDefinedName &d : FDefinedNames)
        if (d.LocalSheet >= AIndex) ++d.LocalSheet;
    }
  }
  return **it;
}

TSheet &TWorkbook::CopySheet(int AIndex, const QString &ANewName, int AInsertAt) {
  // Set before any check, so a call that throws still leaves the flag set.
  FCalcNeeded = true;
  if (AIndex < 0 || AIndex >= SheetCount())
    throw TArgumentError(QStringLiteral("要复制的工作表序号 %1 超出范围（共 %2 个工作表）").arg(AIndex).arg(SheetCount()));
  TSheet &src = Sheet(AIndex);
  if (!src.IsTableView())
    throw TSheetEditError(QStringLiteral("“%1”不是工作表，无法复制").arg(src.Name()));
  ValidateSheetName(*this, ANewName);
  const QString oldName = src.Name();
  QStringList warnings;
  // Extras are cloned before the sheet is inserted; the warnings this collects are logged only
  // once the copy has completed.
  std::shared_ptr<TFormatExtras> extras = src.Extras ? src.Extras->CloneForSheetCopy(warnings) : nullptr;

  TSheet &dst = InsertSheet(AInsertAt, ANewName, src.Kind());
  // Both indexes are read after insertion, which may have moved the source one place right and
  // already shifted its local names with it; src stays valid because the list holds pointers.
  const int srcIndex = IndexOfSheet(&src), dstIndex = IndexOfSheet(&dst);
  // A very hidden source gives a copy that is only hidden.
  dst.SetState(src.State() == TSheetState::ssVeryHidden ? TSheetState::ssHidden : src.State());
  dst.SetProtected(src.IsProtected());
  TSheetEditor::Rows(dst) = src.Rows();
  TSheetEditor::Columns(dst) = src.Columns();
  TSheetEditor::Merged(dst) = src.MergedRanges();
  TSheetEditor::Comments(dst) = src.Comments();
  TSheetEditor::Hyperlinks(dst) = src.Hyperlinks();
  // Formulas naming their own sheet name the copy.
  std::vector<TFormula> &formulas = TSheetEditor::Formulas(dst);
  formulas = src.Formulas();
  for (TFormula &f : formulas) f.Text = RenameSheetInFormula(f.Text, oldName, ANewName);
  for (THyperlink &h : TSheetEditor::Hyperlinks(dst))
    if (!h.Location.isEmpty()) h.Location = RenameSheetInFormula(h.Location, oldName, ANewName);
  dst.Extras = std::move(extras);

  // The sheet's own names (print area, print titles, filter range) go with the copy.
  const size_t nameCount = FDefinedNames.size();
  // nameCount is fixed before the loop, so copies appended here are not visited again; entries are
  // read by index because push_back may reallocate the vector.
  for (size_t i = 0; i < nameCount; ++i) {
    if (FDefinedNames[i].LocalSheet != srcIndex) continue;
    TDefinedName d = FDefinedNames[i];
    d.LocalSheet = dstIndex;
    d.Formula = RenameSheetInFormula(d.Formula, oldName, ANewName);
    FDefinedNames.push_back(std::move(d));
  }
  for (const QString &w : warnings)
    LogWarning(QStringLiteral("复制工作表“%1”为“%2”时%3").arg(oldName, ANewName, w));
  return dst;
}

void TWorkbook::MoveSheet(int AFrom, int ATo) {
  FCalcNeeded = true;
  // An invalid source does nothing beyond setting the flag above; a target past either end is
  // clamped to the first or last position.
  if (AFrom < 0 || AFrom >= SheetCount()) return;
  ATo = qBound(0, ATo, SheetCount() - 1);
  if (AFrom == ATo) return;
  // Where each old position ends up.
  auto moved = [&](int AOld) {
    if (AOld == AFrom) return ATo;
    if (AFrom < ATo && AOld > AFrom && AOld <= ATo) return AOld - 1;
    if (ATo < AFrom && AOld >= ATo && AOld < AFrom) return AOld + 1;
    return AOld;
  };
  auto sheet = std::move(FSheets[size_t(AFrom)]);
  FSheets.erase(FSheets.begin() + AFrom);
  FSheets.insert(FSheets.begin() + ATo, std::move(sheet));
  FActiveSheet = moved(FActiveSheet);
  FFirstTab = moved(FFirstTab);
  for (TDefinedName &d : FDefinedNames)
    if (d.LocalSheet >= 0) d.LocalSheet = moved(d.LocalSheet);
}

void TWorkbook::DeleteSheet(int AIndex) {
  FCalcNeeded = true;
  if (AIndex < 0 || AIndex >= SheetCount()) return;
  FSheets.erase(FSheets.begin() + AIndex);
  // Example: three sheets with 2 active; deleting sheet 2 leaves index 2 out of range, so it
  // becomes 1. Deleting the active sheet elsewhere keeps its index, which then names the next
  // sheet; deleting the only sheet leaves 0.
  if (FActiveSheet > AIndex || FActiveSheet >= SheetCount()) FActiveSheet = qMax(0, FActiveSheet - 1);
  if (FFirstTab > AIndex || FFirstTab >= SheetCount()) FFirstTab = qMax(0, FFirstTab - 1);
  for (auto it = FDefinedNames.begin(); it != FDefinedNames.end();) {
    // Names local to the removed sheet are deleted with it, and names of later sheets shift down
    // by one.
    if (it->LocalSheet == AIndex) { it = FDefinedNames.erase(it); continue; }
    if (it->LocalSheet > AIndex) --it->LocalSheet;
    ++it;
  }
}

void TWorkbook::SetActiveSheetIndex(int AIndex) {
  // An out-of-range index is ignored and the current active sheet is kept.
  if (AIndex >= 0 && AIndex < SheetCount()) FActiveSheet = AIndex;
}
