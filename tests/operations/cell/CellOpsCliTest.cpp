// The four cell subcommands through the real tabulyx-cli over a workbook made by openpyxl (an
// independent writer), each result read back by openpyxl and compared with what the operation
// should produce, and everything outside its reach (other sheets, fonts, comments, charts,
// protected sheets) compared with the original.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString Python() {
  return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Runs a Python snippet with the arguments; its stdout trimmed, or an empty text on failure.
QString Py(const char *ACode, const QStringList &AArgs, int *AExit = nullptr) {
  QProcess p;
  p.start(Python(), QStringList{QStringLiteral("-c"), QString::fromUtf8(ACode)} + AArgs);
  p.waitForFinished(120000);
  if (AExit)
    *AExit = p.exitCode();
  if (p.exitCode() != 0)
    ADD_FAILURE() << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int Cli(const QStringList &AArgs) {
  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI_PATH), AArgs);
  p.waitForFinished(120000);
  return p.exitCode();
}

const char *const KMake = R"(
import sys, openpyxl
from openpyxl.comments import Comment
from openpyxl.styles import Font
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'
ws.append(['Name', 'Addr', 'Total', 'Last'])
ws.append(['  ａ ', 'x,y,z', ' 1,234 ', 'L1'])
ws.append(['b', 'p', '2', 'L2'])
ws.append(['b', 'q,r', 3, 'L3'])
ws['F1'] = '=SUM(C2:C4)'
ws['A1'].font = Font(bold=True, color='FF0000')
ws['B2'].comment = Comment('note', 'me')
o = wb.create_sheet('Other')
o['A1'] = '  keep  '; o['B1'] = '=Data!C2*2'; o['A1'].font = Font(italic=True)
ch = BarChart(); ch.add_data(Reference(o, min_col=1, min_row=1, max_row=2)); o.add_chart(ch, 'D2')
p = wb.create_sheet('Locked'); p.append(['Name', 'Addr']); p.append(['c', 'm,n']); p.protection.sheet = True
wb.save(sys.argv[1])
)";

// What every result must keep: the other sheet, its chart, the fonts and the comment.
const char *const KKept = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
o = wb['Other']; d = wb['Data']; p = wb['Locked']
print(repr(o['A1'].value), o['A1'].font.i, len(o._charts), d['A1'].font.b, d['A1'].font.color.rgb,
      [c.comment.text for r in d.iter_rows() for c in r if c.comment], [[c.value for c in r] for r in p.iter_rows()])
)";

const char *const KData = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Data']
print([[c.value for c in r] for r in ws.iter_rows(max_row=4)], sorted(str(m) for m in ws.merged_cells.ranges))
)";

TEST(CellOpsCli, EachOperationChangesOnlyWhatItIsAskedTo) {
  QTemporaryDir dir;
  const QString src = dir.filePath("src.xlsx");
  QProcess make;
  make.start(Python(), {"-c", QString::fromUtf8(KMake), src});
  make.waitForFinished(120000);
  if (make.exitCode() != 0)
    GTEST_SKIP() << "openpyxl is not available: " << make.readAllStandardError().toStdString();
  const QString kept = Py(KKept, {src});
  ASSERT_FALSE(kept.isEmpty());

  struct TCase {
    QStringList Args;
    QString Data;
  } cases[] = {
      {{"cell-clean", "--full-to-half", "--text-to-number"},
       "[['Name', 'Addr', 'Total', 'Last', None, '=SUM(C2:C4)'], ['a', 'x,y,z', 1234, 'L1', None, None], "
       "['b', 'p', 2, 'L2', None, None], ['b', 'q,r', 3, 'L3', None, None]] []"},
      {{"cell-add", "--fixed-names", "N1;N2", "--anchor-header", "total"},
       "[['Name', 'Addr', 'N1', 'N2', 'Total', 'Last', None, '=SUM(E2:E4)'], ['  ａ ', 'x,y,z', None, None, ' 1,234 ', 'L1', None, None], "
       "['b', 'p', None, None, '2', 'L2', None, None], ['b', 'q,r', None, None, 3, 'L3', None, None]] []"},
      {{"cell-split", "--source-header", "ADDR"},
       "[['Name', 'Addr', 'Addr2', 'Addr3', 'Total', 'Last', None, '=SUM(E2:E4)'], ['  ａ ', 'x', 'y', 'z', ' 1,234 ', 'L1', None, None], "
       "['b', 'p', '', '', '2', 'L2', None, None], ['b', 'q', 'r', '', 3, 'L3', None, None]] []"},
      {{"cell-merge", "--target-headers", "Name"},
       "[['Name', 'Addr', 'Total', 'Last', None, '=SUM(C2:C4)'], ['  ａ ', 'x,y,z', ' 1,234 ', 'L1', None, None], "
       // openpyxl shows the covered cell of a merged block as empty; our reader keeps its value
       "['b', 'p', '2', 'L2', None, None], [None, 'q,r', 3, 'L3', None, None]] ['A3:A4']"},
      {{"cell-merge", "--direction", "列合并", "--col-source-headers", "Last;Name", "--separator", "-"},
       "[['Name', 'Addr', 'Total', None, '=SUM(C2:C4)'], ['L1-  ａ ', 'x,y,z', ' 1,234 ', None, None], "
       "['L2-b', 'p', '2', None, None], ['L3-b', 'q,r', 3, None, None]] []"},
  };
  for (const TCase &c : cases) {
    const QString book = dir.filePath("book.xlsx");
    QFile::remove(book);
    QFile::remove(book + ".bak");
    ASSERT_TRUE(QFile::copy(src, book));
    const int code = Cli(c.Args + QStringList{book});
    const QString op = c.Args.join(' ');
    // the protected sheet is planned by the header dialogs and fails there (exit 1); clean skips
    // nothing on it but keeps its values
    EXPECT_TRUE(code == 0 || code == 1) << op.toStdString();
    EXPECT_EQ(Py(KData, {book}), c.Data) << op.toStdString();
    const QString after = Py(KKept, {book});
    if (c.Args.first() == "cell-clean")
      EXPECT_EQ(after, QString(kept).replace("'  keep  '", "'keep'")) << op.toStdString();
    else
      EXPECT_EQ(after, kept) << op.toStdString();
    EXPECT_TRUE(QFile::exists(book + ".bak")) << op.toStdString();
  }
}

} // namespace
