#pragma once
// Reads an Excel 97-2003 workbook (BIFF8 in a compound file; Excel 5/95 BIFF5/7 for values) into
// the workbook model: sheets with their kinds and states, cells and cached formula results,
// formulas as text, shared strings, styles, merged ranges, column widths, row heights, notes,
// hyperlinks and defined names. The compound file's other streams and storages that a rewritten
// workbook stream leaves valid (document properties, the VBA project) are kept in TXlsExtras for
// the .xls writer, with the records that tie the VBA project to the workbook (project object, code
// names); what the model has no place for (drawings, charts, embedded objects, ActiveX controls,
// pivot caches) is listed there so that a later save can say what it drops.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "sheet/Sheet.h"
#include "sheet/xls/CompoundFile.h"

#include <memory>
#include <utility>
#include <vector>

class TWorkbook;
class TProgressSink;

// Kept on the workbook by the reader: what the file held that the model does not.
class TXlsExtras : public TFormatExtras {
public:
  QStringList Dropped; // e.g. "图形与图片", "嵌入对象"
  int CodePage = 1200;
  bool Biff8 = true;
  // Streams and storages of the source file a save writes again unchanged, in the file's order
  // (document properties, the VBA project, ...), and the root storage's class id.
  std::vector<TCompoundItem> Kept;
  QByteArray RootClsid;
  // The workbook's tie to its VBA project: the OBJPROJ record and the workbook's code name.
  bool VbaProject = false;
  QString CodeName;
};

// Kept on a sheet by the reader: its code name, by which the VBA project knows it. A copy of the
// sheet does not take it (two sheets may not share one).
class TXlsSheetExtras : public TFormatExtras {
public:
  QString CodeName;
  // The sheet's print and view settings as .xlsx elements (name, XML), see TXlsSheetSettings.
  std::vector<std::pair<QByteArray, QByteArray>> Elements;
  QByteArray SheetElement(const QByteArray &AName) const override {
    for (const auto &e : Elements)
      if (e.first == AName) return e.second;
    return QByteArray();
  }
  // The sheet's conditional formats (CONDFMT and CF records) and data validation (DVAL and DV),
  // as read, headers included: kept only when their formulas name nothing outside the sheet (no
  // other sheets, no defined names), so that they stay valid in a rewritten workbook stream.
  QByteArray CondFormats, Validations;
  // A copy prints and shows as its source does and keeps those records; the code name stays
  // with the source.
  std::shared_ptr<TFormatExtras> CloneForSheetCopy(QStringList &AWarnings) const override {
    Q_UNUSED(AWarnings);
    if (Elements.empty() && CondFormats.isEmpty() && Validations.isEmpty()) return nullptr;
    auto copy = std::make_shared<TXlsSheetExtras>();
    copy->Elements = Elements;
    copy->CondFormats = CondFormats;
    copy->Validations = Validations;
    return copy;
  }
  // The kept records do not follow columns moving on their sheet: they are left out, with a line.
  void FollowColumnEdit(const TColumnEditInfo &AEdit, const QString &ASheetName, TFormatExtras *AWorkbookExtras,
                        TColumnEditResult &AResult) override {
    Q_UNUSED(AWorkbookExtras);
    if (AEdit.Sheet.compare(ASheetName, Qt::CaseInsensitive) != 0) return;
    if (CondFormats.isEmpty() && Validations.isEmpty()) return;
    QStringList what;
    if (!CondFormats.isEmpty()) what << QStringLiteral("条件格式");
    if (!Validations.isEmpty()) what << QStringLiteral("数据有效性");
    AResult.Warnings << QStringLiteral("工作表“%1”插入或删除列后，其%2未能保留").arg(ASheetName, what.join(QStringLiteral("与")));
    CondFormats.clear();
    Validations.clear();
  }
};

// Fills the (cleared) workbook from the compound file in AData. AFileName names the source in
// error messages. Throws TFileFormatError, TEncryptedWorkbookError or TUnsupportedError.
void ReadXlsWorkbook(TWorkbook &AWorkbook, const QByteArray &AData, const QString &AFileName,
                     TProgressSink *AProgress = nullptr);

// True when the bytes start like a compound file.
bool IsCompoundFile(const QByteArray &AHead);
