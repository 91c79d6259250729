#include "sheet/io/WorkbookIo.h"
#include "platform/SystemErrors.h"

#include "core/Errors.h"
#include "core/LogImpl.h"
#include "core/FileSafety.h"
#include "platform/FileOps.h"
#include "sheet/Workbook.h"
#include "sheet/calc/Calculator.h"
#include "sheet/xlsx/XlsxReader.h"
#include "sheet/xlsx/XlsxWriter.h"
#include "sheet/xls/XlsReader.h"
#include "sheet/xls/XlsWriter.h"

#include <QFile>
#include <atomic>
#include <QFileInfo>

namespace {

const QByteArray KZipMagic("PK\x03\x04", 4);
const QByteArray KZipEmptyMagic("PK\x05\x06", 4);
const QByteArray KOleMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// Packages up to this size are read into memory whole (as the package reader would do anyway), so
// that the file's stamp hashes the very bytes that were read.
constexpr qint64 KReadWholeBytes = 4 * 1024 * 1024;

// ---------------------------------------------------------------- the formats
// One place per format: a reader taking the whole file or the path, and a writer by extension.

void ReadXlsx(TWorkbook &AWorkbook, const QByteArray *AData, const QString &APath, TProgressSink *AProgress) {
  ReadXlsxWorkbook(AWorkbook, AData, APath, AProgress);
}

// .xls (BIFF8 in an OLE2 compound file; Excel 5/95 for values).
void ReadXls(TWorkbook &AWorkbook, const QByteArray &AData, const QString &AFileName, TProgressSink *AProgress) {
  ReadXlsWorkbook(AWorkbook, AData, AFileName, AProgress);
}

// The bytes are made first, then written with the system's reason for any failure (a full disk
// says so, not "unknown error").
void WriteXls(const TWorkbook &AWorkbook, const QString &APath) {
  const QByteArray bytes = WriteXlsWorkbookBytes(AWorkbook, APath);
  Platform::TOsError error;
  if (!Platform::WriteFileBytes(APath, bytes, &error))
    throw TFileIoError(QStringLiteral("保存工作簿失败：%1（%2）").arg(AtomicSaveTargetPath(APath), error.Text), APath,
                       error.Code);
}

// Excel 2.x-4.x saved bare record streams that start with their BOF record.
bool IsBareBiffStream(const QByteArray &AHead) {
  return AHead.size() >= 4 && AHead[0] == '\x09' &&
         (AHead[1] == 0 || AHead[1] == 2 || AHead[1] == 4 || AHead[1] == 8);
}

// ---------------------------------------------------------------- dispatch

[[noreturn]] void ThrowNotWorkbook(const QString &AFile) {
  throw TFileFormatError(QStringLiteral("文件不是有效的 Excel 工作簿（无法识别的文件内容）：%1").arg(AFile), AFile);
}

// Reads into the cleared workbook; on any failure it is left as a new document.
template <class F> void LoadGuarded(TWorkbook &AWorkbook, const QString &AShown, F &&ARead) {
  try {
    AWorkbook.ClearForLoad();
    ARead();
    if (AWorkbook.SheetCount() == 0)
      throw TFileFormatError(QStringLiteral("工作簿中没有任何工作表：%1").arg(AShown), AShown);
    if (AWorkbook.ActiveSheetIndex() < 0 || AWorkbook.ActiveSheetIndex() >= AWorkbook.SheetCount())
      AWorkbook.SetActiveSheetIndex(0);
  } catch (...) {
    AWorkbook.CreateNew();
    throw;
  }
}

// AData: the file in memory, or null to read APath (a ZIP package is then streamed from disk).
void Load(TWorkbook &AWorkbook, const QByteArray *AData, const QString &APath, TProgressSink *AProgress) {
  const QString shown = AData ? (APath.isEmpty() ? QStringLiteral("(内存)") : APath) : APath;
  QByteArray whole; // the file read into memory when its reader needs it whole
  QByteArray head;
  TFileStamp stamp; // of the file read, for the safe save's check that nobody wrote it since
  AWorkbook.SetLoadedFileStamp(TFileStamp());
  if (AData) {
    head = AData->left(8);
  } else {
    QFile f;
    OpenWorkbookFileForReading(f, APath);
    stamp = StartFileStamp(APath);
    head = f.read(8);
    if (head.startsWith(KOleMagic) || f.size() <= KReadWholeBytes) {
      f.seek(0);
      whole = f.readAll();
      if (f.error() != QFileDevice::NoError)
        throw TFileIoError(QStringLiteral("读取文件失败：%1（%2）").arg(APath, Platform::TranslateSystemText(f.errorString())), APath);
      AData = &whole;
    }
  }
  // After a complete read the document remembers its file as it was.
  const auto stampDocument = [&] {
    if (!stamp.IsValid()) return;
    FinishFileStamp(stamp, AData == &whole ? &whole : nullptr);
    AWorkbook.SetLoadedFileStamp(stamp);
  };
  switch (DetectWorkbookFormat(AData && head.startsWith(KOleMagic) ? *AData : head)) {
  case TWorkbookFormat::wbfEmpty:
    throw TFileFormatError(QStringLiteral("文件为空，不是有效的 Excel 工作簿：%1").arg(shown), shown);
  case TWorkbookFormat::wbfEncrypted:
    throw TEncryptedWorkbookError(QStringLiteral("工作簿已加密（受密码保护），无法打开：%1").arg(shown), shown);
  case TWorkbookFormat::wbfOle:
    LoadGuarded(AWorkbook, shown, [&] { ReadXls(AWorkbook, *AData, shown, AProgress); });
    stampDocument();
    return;
  case TWorkbookFormat::wbfXlsx:
    LoadGuarded(AWorkbook, shown, [&] { ReadXlsx(AWorkbook, AData, APath, AProgress); });
    stampDocument();
    return;
  case TWorkbookFormat::wbfUnknown: break;
  }
  if (IsBareBiffStream(head))
    throw TUnsupportedError(QStringLiteral("暂不支持 Excel 2.x-4.x（BIFF2-4）格式的工作簿：%1").arg(shown), shown);
  ThrowNotWorkbook(shown);
}

// A workbook read from an .xls and written as .xlsx: one Warning naming what of the old file the
// package has no place for (the .xls writer names its own losses).
void WarnXlsContentLost(const TWorkbook &AWorkbook, const QString &APath) {
  const auto *x = dynamic_cast<const TXlsExtras *>(AWorkbook.Extras.get());
  if (!x) return;
  QStringList lost = x->Dropped;
  auto note = [&](const QString &AWhat) { if (!lost.contains(AWhat)) lost << AWhat; };
  for (const TCompoundItem &i : x->Kept) {
    const QString top = i.Path.section(QLatin1Char('/'), 0, 0);
    if (top.compare(QLatin1String("_VBA_PROJECT_CUR"), Qt::CaseInsensitive) == 0) note(QStringLiteral("VBA 宏"));
    else if (top.startsWith(QChar(5))) note(QStringLiteral("文档属性（作者、公司等）"));
    else if (!top.startsWith(QChar(1)) && !top.startsWith(QChar(3))) note(top); // OLE's own streams mean nothing there
  }
  if (!lost.isEmpty())
    LogWarning(QStringLiteral("保存为 .xlsx 时未能保留：%1：%2").arg(lost.join(QStringLiteral("、")), APath));
}

} // namespace

TWorkbookFormat DetectWorkbookFormat(const QByteArray &AData) {
  if (AData.isEmpty()) return TWorkbookFormat::wbfEmpty;
  if (AData.startsWith(KZipMagic) || AData.startsWith(KZipEmptyMagic)) return TWorkbookFormat::wbfXlsx;
  if (AData.startsWith(KOleMagic)) {
    // An encrypted Office package is a compound file with an "EncryptedPackage" stream; the
    // stream names sit UTF-16 encoded in the directory sectors.
    const QString name = QStringLiteral("EncryptedPackage");
    const QByteArray utf16(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    return AData.contains(utf16) ? TWorkbookFormat::wbfEncrypted : TWorkbookFormat::wbfOle;
  }
  return TWorkbookFormat::wbfUnknown;
}

namespace {

std::atomic<bool> GCalculateOnLoad{true};

// A loaded workbook starts unchanged; formulas a script wrote without results get them.
void AfterLoad(TWorkbook &AWorkbook) {
  AWorkbook.SetCalcNeeded(false);
  if (GCalculateOnLoad.load(std::memory_order_relaxed)) CalculateWorkbook(AWorkbook, TCalcScope::csMissingOnly);
}

// Before a write, formulas of an edited workbook that have no result yet (written by an edit, or
// by a script) get one, so readers that do not calculate see values. Results the file's writer
// cached stay as they are: Excel recalculates on opening (fullCalcOnLoad), and a cached result is
// never replaced by one of ours that might differ from the writer's.
void CalculateBeforeSave(const TWorkbook &AWorkbook) {
  if (AWorkbook.CalcNeeded()) CalculateWorkbook(const_cast<TWorkbook &>(AWorkbook), TCalcScope::csMissingOnly);
}

} // namespace

void SetCalculateOnLoad(bool AOn) { GCalculateOnLoad.store(AOn, std::memory_order_relaxed); }

void ReadWorkbookFile(TWorkbook &AWorkbook, const QString &APath, TProgressSink *AProgress) {
  Load(AWorkbook, nullptr, APath, AProgress);
  AfterLoad(AWorkbook);
}

void ReadWorkbookBytes(TWorkbook &AWorkbook, const QByteArray &AData, const QString &AFileName, TProgressSink *AProgress) {
  Load(AWorkbook, &AData, AFileName, AProgress);
  AfterLoad(AWorkbook);
}

void WriteWorkbookFile(const TWorkbook &AWorkbook, const QString &APath) {
  CalculateBeforeSave(AWorkbook);
  const QString ext = QFileInfo(APath).suffix().toLower();
  if (ext == QLatin1String("xlsx") || ext == QLatin1String("xlsm")) {
    WriteXlsxWorkbook(AWorkbook, &APath, nullptr);
    WarnXlsContentLost(AWorkbook, APath);
    return;
  }
  if (ext == QLatin1String("xls")) {
    WriteXls(AWorkbook, APath);
    return;
  }
  throw TUnsupportedError(QStringLiteral("不支持的工作簿文件类型“.%1”：%2").arg(ext, APath), APath);
}

// ---------------------------------------------------------------- the model's entry points

void TWorkbook::LoadFromFile(const QString &APath, TProgressSink *AProgress) { ReadWorkbookFile(*this, APath, AProgress); }

void TWorkbook::LoadFromBytes(const QByteArray &AData, const QString &AFileName, TProgressSink *AProgress) {
  ReadWorkbookBytes(*this, AData, AFileName, AProgress);
}

void TWorkbook::SaveToFile(const QString &APath) const { WriteWorkbookFile(*this, APath); }

QByteArray TWorkbook::RenderForFile(const QString &APath) const {
  const QString ext = QFileInfo(APath).suffix().toLower();
  if (ext != QLatin1String("xlsx") && ext != QLatin1String("xlsm"))
    return {};
  QByteArray out;
  WriteXlsxWorkbook(*this, nullptr, &out);
  WarnXlsContentLost(*this, APath);
  return out;
}

QByteArray TWorkbook::SaveToBytes() const {
  CalculateBeforeSave(*this);
  QByteArray out;
  WriteXlsxWorkbook(*this, nullptr, &out);
  return out;
}
