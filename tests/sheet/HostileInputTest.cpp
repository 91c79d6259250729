// Files built to hurt the readers: a stretch of rows without a row end, string tables and sheets
// that inflate into more text than a workbook may hold, and pipes or devices named like
// workbooks. Each must end in a typed error naming the bound it hit (the engine's own budgets, no
// clocks), never in a hang or an exhausted memory.

#include "XlsxFixtures.h"
#include "core/Errors.h"
#include "core/Limits.h"
#include "scan/XlsxMetaReader.h"
#include "sheet/StringTable.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace XlsxFixtures;

namespace {

QByteArray OneSheet(const QByteArray &ASheetXml, std::vector<std::pair<QString, QByteArray>> AMore = {},
                    const QByteArray &AMoreRels = QByteArray()) {
  AMore.insert(AMore.begin(), {QStringLiteral("xl/worksheets/sheet1.xml"), ASheetXml});
  return Package("<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
                 Rel("rId1", "worksheet", "worksheets/sheet1.xml") + AMoreRels, std::move(AMore));
}

// Restores the default budgets when a test ends.
struct TBudgets {
  ~TBudgets() {
    SetMaxTextBytesPerWorkbook(0);
    SetMaxCellsPerWorkbook(0);
  }
};

// Loads APackage and returns the TLimitExceededError's message ("" when it loaded).
QString LimitHit(const QByteArray &APackage) {
  TWorkbook wb;
  try {
    wb.LoadFromBytes(APackage, QStringLiteral("hostile.xlsx"));
  } catch (const TLimitExceededError &e) {
    return e.Message();
  }
  return QString();
}

} // namespace

// Every place text piles up counts against one budget: the string table (plain and rich entries,
// one huge entry), inline strings, formulas, and XML kept as it is.
TEST(HostileInput, TextBeyondTheBudgetStopsTheRead) {
  TBudgets restore;
  const QByteArray big(300 * 1024, 'x');
  QByteArray manyStrings = "<sst xmlns=\"" + KMainNs + "\">";
  for (int i = 0; i < 2000; ++i) manyStrings += "<si><t>" + QByteArray(200, char('a' + i % 26)) + "</t></si>";
  QByteArray richStrings = "<sst xmlns=\"" + KMainNs + "\">";
  for (int i = 0; i < 2000; ++i) richStrings += "<si><r><rPr><b/></rPr><t>" + QByteArray(200, 'r') + "</t></r></si>";
  QByteArray inlineRows, formulaRows;
  for (int r = 1; r <= 2000; ++r) {
    const QByteArray ref = "A" + QByteArray::number(r);
    inlineRows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" +
                  QByteArray(200, char('a' + r % 26)) + QByteArray::number(r) + "</t></is></c></row>";
    formulaRows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"" + ref + "\"><f>\"" + QByteArray(200, 'f') +
                   QByteArray::number(r) + "\"</f></c></row>";
  }
  const QByteArray sstRel = Rel("rId2", "sharedStrings", "sharedStrings.xml");
  struct TCase {
    const char *Name;
    QByteArray Package;
  };
  const std::array<TCase, 6> cases{{
      {"shared strings", OneSheet(Sheet(""), {{QStringLiteral("xl/sharedStrings.xml"), manyStrings + "</sst>"}}, sstRel)},
      {"rich shared strings", OneSheet(Sheet(""), {{QStringLiteral("xl/sharedStrings.xml"), richStrings + "</sst>"}}, sstRel)},
      {"one huge entry", OneSheet(Sheet(""), {{QStringLiteral("xl/sharedStrings.xml"),
                                               "<sst xmlns=\"" + KMainNs + "\"><si><t>" + big + "</t></si></sst>"}}, sstRel)},
      {"inline strings", OneSheet(Sheet(inlineRows))},
      {"formulas", OneSheet(Sheet(formulaRows))},
      {"kept XML", OneSheet(Sheet("", "<extLst><ext uri=\"x\"><data>" + big + "</data></ext></extLst>"))},
  }};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    SetMaxTextBytesPerWorkbook(256 * 1024);
    const QString message = LimitHit(c.Package);
    EXPECT_TRUE(message.startsWith(QStringLiteral("工作簿中的文本超过上限（262144 字节）"))) << message.toStdString();
    SetMaxTextBytesPerWorkbook(0); // the default holds them all
    EXPECT_EQ(LimitHit(c.Package), QString());
  }
  EXPECT_EQ(MaxTextBytesPerWorkbook(), KDefaultMaxTextBytes);
}

// Parts too large to parse in one piece stream through expat; the budget holds there as well.
TEST(HostileInput, StreamedSharedStringsKeepTheBudget) {
  TBudgets restore;
  QByteArray sst = "<sst xmlns=\"" + KMainNs + "\">";
  for (int i = 0; i < 4000; ++i) sst += "<si><t>" + QByteArray(100, 's') + "</t></si>";
  const QByteArray package = TestSupport::MakeZip({{QStringLiteral("xl/sharedStrings.xml"), sst + "</sst>"}});
  TZipReader zip(&package, QStringLiteral("hostile.xlsx"));
  for (const qint64 inOnePiece : {qint64(0), qint64(-1)}) {
    SCOPED_TRACE(inOnePiece);
    TStringTable strings;
    SetMaxTextBytesPerWorkbook(400 * 1024);
    EXPECT_THROW(ReadSharedStrings(zip, QStringLiteral("xl/sharedStrings.xml"), strings, inOnePiece), TLimitExceededError);
    SetMaxTextBytesPerWorkbook(0);
    TStringTable all;
    ReadSharedStrings(zip, QStringLiteral("xl/sharedStrings.xml"), all, inOnePiece);
    EXPECT_EQ(all.Count(), 4000);
    EXPECT_EQ(all.TextBytes(), 4000 * 100 * 2);
  }
}

// Rows that never end are held back for their end tag; that text counts too, and a part that
// never ends a row stops at the budget (or at the row size no real row reaches) instead of being
// searched again for every chunk that arrives.
TEST(HostileInput, RowsWithoutAnEndStopAtTheBudget) {
  TBudgets restore;
  QByteArray cells;
  for (int c = 0; c < 16000; ++c) cells += "<c t=\"n\"><v>" + QByteArray::number(c) + "</v></c>";
  QByteArray open = "<row r=\"1\">";
  QByteArray rows;
  while (rows.size() < (12 << 20)) rows += open + cells; // 12 MB of rows started, none ended
  const QByteArray package = OneSheet(Sheet(rows));
  SetMaxTextBytesPerWorkbook(8 << 20);
  const QString message = LimitHit(package);
  EXPECT_TRUE(message.startsWith(QStringLiteral("工作簿中的文本超过上限（8 MB）"))) << message.toStdString();
  // With the default budget the parser judges the rows once the part ends: malformed.
  SetMaxTextBytesPerWorkbook(0);
  TWorkbook wb;
  EXPECT_THROW(wb.LoadFromBytes(package, QStringLiteral("hostile.xlsx")), TFileFormatError);
}

#ifndef Q_OS_WIN
// A pipe, a device or a folder with a workbook's name is refused at once by every reader (a pipe
// would block it for ever, a device never end).
TEST(HostileInput, OnlyRegularFilesAreRead) {
  QTemporaryDir dir;
  const QString fifoX = dir.filePath(QStringLiteral("pipe.xlsx")), fifoS = dir.filePath(QStringLiteral("pipe.xls"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifoX).constData(), 0644), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifoS).constData(), 0644), 0);
  const QString zero = dir.filePath(QStringLiteral("zero.xlsx")), random = dir.filePath(QStringLiteral("random.xls"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), random));
  const QString folder = dir.filePath(QStringLiteral("folder.xlsx"));
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const QString &path : {fifoX, fifoS, zero, random, folder}) {
    SCOPED_TRACE(path.toStdString());
    TWorkbook wb;
    try {
      wb.LoadFromFile(path);
      ADD_FAILURE() << "read";
    } catch (const TFileIoError &e) {
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("不是普通文件"))) << e.Message().toStdString();
    }
    EXPECT_THROW(TZipReader(nullptr, path), TFileIoError);
    // The scan's fast reader reports the package as unusable (its caller falls back to the load).
    int count = 0;
    std::vector<std::unique_ptr<TXlsxSheetMeta>> metas;
    EXPECT_FALSE(ReadXlsxSheetMetas(path, 1, count, nullptr, -1, metas));
  }
}
#endif
