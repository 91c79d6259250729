// Faults that workbooks written by other programs once brought out, each through the real
// tabulyx-cli over a fixture made by openpyxl and read back by openpyxl: sheets without a stored
// dimension or with a stale one, edits through tables, refused edits, formulas saved without
// their results, identity numbers stored as text, number formats, frozen panes.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Python() {
  return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Runs a Python snippet with the arguments; its stdout trimmed ("" and a failure when it fails).
QString Py(const char *ACode, const QStringList &AArgs) {
  QProcess p;
  p.start(Python(), QStringList{QStringLiteral("-c"), QString::fromUtf8(ACode)} + AArgs);
  p.waitForFinished(180000);
  if (p.exitCode() != 0)
    ADD_FAILURE() << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool HaveOpenpyxl() {
  QProcess p;
  p.start(Python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
  p.waitForFinished(60000);
  return p.exitCode() == 0;
}

struct TCliRun {
  int Exit = -1;
  QString Out; // JSON lines: plan, log, result
};

TCliRun Cli(const QStringList &AArgs) {
  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI_PATH), QStringList{AArgs.first(), QStringLiteral("--json")} + AArgs.mid(1));
  p.waitForFinished(180000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

class OperationTrust : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveOpenpyxl())
      GTEST_SKIP() << "openpyxl is not available";
  }
  QString Path(const QString &AName) const { return FDir.filePath(AName); }
  QTemporaryDir FDir;
};

// ---------------------------------------------------------------------------------------------
// Used areas: a sheet without <dimension> (openpyxl's write-only mode) and one whose dimension
// is stale are worked on by their cells.

const char *const KNoDimension = R"(
import sys, openpyxl, zipfile, shutil
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet('Data')
ws.append(['id', 'name', 'amount'])
for i in range(1, 2501):
    ws.append([i, ' n%d ' % i, '1,%03d' % (i % 1000)])
e = wb.create_sheet('Empty')
wb.save(sys.argv[1])
# The same data under a stale dimension that names only the header row.
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws.append(['id', 'name'])
for i in range(1, 26): ws.append([i, 'n%d' % i])
wb.save(sys.argv[2] + '.tmp')
zin = zipfile.ZipFile(sys.argv[2] + '.tmp'); zout = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == 'xl/worksheets/sheet1.xml':
        data = data.replace(b'<dimension ref="A1:B26"/>', b'<dimension ref="A1:B1"/>')
        assert b'A1:B1' in data
    zout.writestr(item, data)
zout.close()
)";

const char *const KRowsOf = R"(
import sys, openpyxl
for f in sys.argv[1:]:
    ws = openpyxl.load_workbook(f).worksheets[0]
    rows = [[c.value for c in r] for r in ws.iter_rows()]
    print(len(rows), rows[0], rows[1], rows[-1])
)";

TEST_F(OperationTrust, SheetsWithoutOrWithAStaleDimensionAreWorkedOnByTheirCells) {
  const QString book = Path("nodim.xlsx"), stale = Path("stale.xlsx");
  Py(KNoDimension, {book, stale});
  ASSERT_TRUE(QFileInfo::exists(book) && QFileInfo::exists(stale));

  // The plan sees the rows; the pieces hold every one of them.
  TCliRun plan = Cli({"sheet-split", "--plan", "--chunk-rows", "1000", book});
  EXPECT_TRUE(plan.Out.contains(QStringLiteral("1000行×3列"))) << plan.Out.toStdString();
  EXPECT_TRUE(plan.Out.contains(QStringLiteral("500行×3列")));
  EXPECT_TRUE(plan.Out.contains(QStringLiteral("跳过(空表)"))); // the sheet that is really empty
  ASSERT_EQ(Cli({"sheet-split", "--chunk-rows", "1000", "--out-dir", Path("pieces"), book}).Exit, 0);
  EXPECT_EQ(Py(KRowsOf, {Path("pieces/nodim_Data_001.xlsx"), Path("pieces/nodim_Data_003.xlsx")}),
            "1001 ['id', 'name', 'amount'] [1, ' n1 ', '1,001'] [1000, ' n1000 ', '1,000']\n"
            "501 ['id', 'name', 'amount'] [2001, ' n2001 ', '1,001'] [2500, ' n2500 ', '1,500']");

  // A dimension that names only the header row: the plan trusts it, the run does not.
  TCliRun run = Cli({"sheet-split", "--chunk-rows", "10", "--out-dir", Path("stale"), stale});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_TRUE(run.Out.contains(QStringLiteral("按实际数据区拆分"))) << run.Out.toStdString();
  EXPECT_EQ(Py(KRowsOf, {Path("stale/stale_Data_001.xlsx"), Path("stale/stale_Data_003.xlsx")}),
            "11 ['id', 'name'] [1, 'n1'] [10, 'n10']\n6 ['id', 'name'] [21, 'n21'] [25, 'n25']");

  // Cell clean and cell add find the sheet too.
  TCliRun clean = Cli({"cell-clean", "--text-to-number", "--no-backup", book});
  EXPECT_EQ(clean.Exit, 0) << clean.Out.toStdString();
  EXPECT_TRUE(clean.Out.contains(QStringLiteral("5000 格修改"))) << clean.Out.toStdString();
  ASSERT_EQ(Cli({"cell-add", "--fixed-names", "new", "--anchor-header", "name", "--no-backup", book}).Exit, 0);
  EXPECT_EQ(Py(KRowsOf, {book}), "2501 ['id', 'new', 'name', 'amount'] [1, None, 'n1', 1001] [2500, None, 'n2500', 1500]");
}

// ---------------------------------------------------------------------------------------------
// Tables follow inserted and deleted columns; a refused edit leaves the sheet as it was.

const char *const KTableBook = R"(
import sys, openpyxl
from openpyxl.worksheet.table import Table
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws.append(['Name', 'Addr', 'Last', 'Note'])
ws.append(['a', 'x,y', 'L1', 'n1'])
ws.append(['b', 'p', 'L2', 'n2'])
t = Table(displayName='T1', ref='A1:D3'); ws.add_table(t)
wb.save(sys.argv[1])
)";

const char *const KTableOf = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb['Data']; t = list(ws.tables.values())[0]
print(t.ref, [c.name for c in t.tableColumns], [[c.value for c in r] for r in ws.iter_rows()])
)";

TEST_F(OperationTrust, ColumnsInsertedAndDeletedThroughATableAdjustIt) {
  const QString src = Path("table.xlsx");
  Py(KTableBook, {src});
  ASSERT_TRUE(QFileInfo::exists(src));
  struct TCase {
    QStringList Args;
    QString Table;
  } cases[] = {
      {{"cell-merge", "--direction", "列合并", "--col-source-headers", "Name;Last", "--separator", "-"},
       "A1:C3 ['Name', 'Addr', 'Note'] [['Name', 'Addr', 'Note'], ['a-L1', 'x,y', 'n1'], ['b-L2', 'p', 'n2']]"},
      {{"cell-add", "--fixed-names", "N1;N2", "--anchor-header", "Last"},
       "A1:F3 ['Name', 'Addr', 'N1', 'N2', 'Last', 'Note'] [['Name', 'Addr', 'N1', 'N2', 'Last', 'Note'], "
       "['a', 'x,y', None, None, 'L1', 'n1'], ['b', 'p', None, None, 'L2', 'n2']]"},
      {{"cell-split", "--source-header", "Addr"},
       "A1:E3 ['Name', 'Addr', 'Addr2', 'Last', 'Note'] [['Name', 'Addr', 'Addr2', 'Last', 'Note'], "
       "['a', 'x', 'y', 'L1', 'n1'], ['b', 'p', '', 'L2', 'n2']]"},
  };
  for (const TCase &c : cases) {
    const QString book = Path("book.xlsx");
    QFile::remove(book);
    ASSERT_TRUE(QFile::copy(src, book));
    const TCliRun run = Cli(c.Args + QStringList{"--no-backup", book});
    const std::string op = c.Args.join(' ').toStdString();
    EXPECT_EQ(run.Exit, 0) << op << run.Out.toStdString();
    EXPECT_EQ(Py(KTableOf, {book}), c.Table) << op;
  }

  // Joining Name and Last where Last is half of an array formula: that sheet's deletion is
  // refused, and its joined texts are never written, though the workbook is saved for the sheet
  // beside it.
  const QString book = Path("refused.xlsx");
  Py(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); a = wb.active; a.title = 'Arr'
a.append(['Name', 'Addr', 'Last', 'Sum'])
a.append(['a', 'x', 'L1', None])
a.append(['c', 'y', None, None])
a['C3'] = '=LEN(A3:B3)'
a.formula_attributes['C3'] = {'t': 'array', 'ref': 'C3:D3'}
ok = wb.create_sheet('Ok'); ok.append(['Name', 'Last']); ok.append(['b', 'L'])
wb.save(sys.argv[1])
)",
     {book});
  const TCliRun run = Cli({"cell-merge", "--direction", "列合并", "--col-source-headers", "Name;Last", "--no-backup", book});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_TRUE(run.Out.contains(QStringLiteral("数组公式"))) << run.Out.toStdString();
  EXPECT_EQ(Py(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print([[[c.value for c in r] for r in ws.iter_rows()] for ws in wb])
)",
               {book}),
            "[[['Name', 'Addr', 'Last', 'Sum'], ['a', 'x', 'L1', None], ['c', 'y', '=LEN(A3:B3)', 1]], [['Name'], ['bL']]]");
}

// A frozen pane stays where it is when columns are inserted left of its split.
TEST_F(OperationTrust, InsertingAtColumnAKeepsTheFrozenPane) {
  const QString book = Path("frozen.xlsx");
  Py(R"(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['Name', 'Total']); ws.append(['a', 1]); ws.freeze_panes = 'B2'
wb.save(sys.argv[1])
)",
     {book});
  ASSERT_EQ(Cli({"cell-add", "--fixed-names", "N", "--anchor-header", "missing", "--anchor-miss", "插到最前(A列前)", "--no-backup", book}).Exit, 0);
  EXPECT_EQ(Py(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws.freeze_panes, ws.sheet_view.pane.xSplit, [[c.value for c in r] for r in ws.iter_rows()])
)",
               {book}),
            "B2 1.0 [['N', 'Name', 'Total'], [None, 'a', 1]]");
}

// ---------------------------------------------------------------------------------------------
// Formulas saved without their results (openpyxl writes none) never become blanks.

const char *const KFormulaBook = R"(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'A'
ws.append(['k', 'v']); ws.append([1, '=A2*2']); ws.append([2, '=A3*2'])
b = wb.create_sheet('B'); b.append(['k', 'v']); b.append([3, '=A2+1'])
wb.save(sys.argv[1])
)";

TEST_F(OperationTrust, FormulasWithoutCachedValuesAreCalculated) {
  // Scripts write formulas without values: formula to value and sheet merge take the calculated
  // ones instead of blanks.
  const QString book = Path("formulas.xlsx");
  Py(KFormulaBook, {book});
  const TCliRun clean = Cli({"cell-clean", "--formula-to-value", "--no-backup", book});
  EXPECT_EQ(clean.Exit, 0) << clean.Out.toStdString();
  EXPECT_EQ(Py(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print([[c.value for c in r] for ws in wb for r in ws.iter_rows()])
)",
               {book}),
            "[['k', 'v'], [1, 2], [2, 4], ['k', 'v'], [3, 4]]");

  const QString merged = Path("formulas-merge.xlsx");
  Py(KFormulaBook, {merged});
  const TCliRun merge = Cli({"sheet-merge", "--no-backup", merged});
  EXPECT_EQ(merge.Exit, 0);
  EXPECT_FALSE(merge.Out.contains(QStringLiteral("没有缓存的计算结果"))) << merge.Out.toStdString();
  EXPECT_EQ(Py(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print([[c.value for c in r] for r in ws.iter_rows()])
)",
               {merged}),
            "[['k', 'v', '来源表'], [1, 2, 'A'], [2, 4, 'A'], [3, 4, 'B']]");
}

// ---------------------------------------------------------------------------------------------
// Text to number keeps identity numbers; clearing formats keeps number formats.

TEST_F(OperationTrust, IdentityNumbersStayTextAndDatesStayDates) {
  const QString book = Path("ids.xlsx");
  Py(R"(
import sys, openpyxl, datetime
from openpyxl.styles import Font, PatternFill
wb = openpyxl.Workbook(); ws = wb.active
ws.append(['110101199003071234', '1,234', '0012', '1234567890123456789012', '123456789012345'])
ws['A2'] = datetime.date(2024, 5, 6); ws['A2'].number_format = 'yyyy-mm-dd'
ws['A2'].font = Font(bold=True); ws['A2'].fill = PatternFill('solid', fgColor='FFFF00')
wb.save(sys.argv[1])
)",
     {book});
  const TCliRun run = Cli({"cell-clean", "--text-to-number", "--clear-format", "--no-backup", book});
  EXPECT_TRUE(run.Out.contains(QStringLiteral("2 个文本型数字超过 15 位有效数字，保留为文本"))) << run.Out.toStdString();
  EXPECT_EQ(Py(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
a2 = ws['A2']
print([c.value for c in ws[1]], a2.value, a2.number_format, a2.font.b, a2.fill.fill_type)
)",
               {book}),
            "['110101199003071234', 1234, 12, '1234567890123456789012', 123456789012345] 2024-05-06 00:00:00 yyyy-mm-dd False None");
}

} // namespace
