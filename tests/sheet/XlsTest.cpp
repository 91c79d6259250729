// Reading and writing workbooks in both formats through one suite, the .xls writer checked by an
// independent reader (xlrd), the format's grid limits, formulas that cannot be written, and
// hostile .xls files that must fail with typed errors.

#include "core/Errors.h"
#include "core/LogImpl.h"
#include "sheet/Workbook.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/xls/XlsWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <iterator>

namespace {

// Log sink that keeps only warning lines, so a test can count exactly what a save warned about
// while info and error lines are ignored.
class TLineRecorder : public TLogViewSink {
public:
  void AppendLogLine(const QString &ALine, TLogLevel ALevel) override {
    if (ALevel == TLogLevel::llWarning) Warnings << ALine;
  }
  void ClearLog() override {}
  // Warning lines in arrival order; the formula test expects exactly one entry here.
  QStringList Warnings;
};

// A workbook with something of everything the model holds.
void Fill(TWorkbook &AWb) {
  // Sheet 0 gets a non-ASCII name, which the round trips, xlrd and the hidden sheet's cross-sheet
  // formula must all carry unchanged.
  TSheet &s = AWb.Sheet(0);
  s.SetName(QStringLiteral("数据"));
  s.SetString(0, 0, QStringLiteral("名称"));
  s.SetString(0, 1, QStringLiteral("数量"));
  s.SetString(0, 2, QStringLiteral("Price"));
  for (int r = 1; r <= 20; ++r) {
    s.SetString(r, 0, QStringLiteral("项目%1").arg(r));
    s.SetNumber(r, 1, r * 3);
    s.SetNumber(r, 2, r + 0.25);
    // Model rows are zero-based and A1 references are one-based, hence r + 1: for r = 1 the
    // formula is "B2*C2" with cached value 3 × 1.25 = 3.75.
    s.SetFormula(r, 3, QStringLiteral("B%1*C%1").arg(r + 1), TCellValue::FromNumber(r * 3 * (r + 0.25)));
  }
  // The cached values here are given, not computed, so the round trip must keep the stored result
  // as written.
  s.SetFormula(21, 3, QStringLiteral("SUM(D2:D21)"), TCellValue::FromNumber(1234.5));
  s.SetFormula(22, 3, QStringLiteral("IF(D22>0,\"正\",\"负\")"), TCellValue::FromString(QStringLiteral("正")));
  s.SetBoolean(23, 0, true);
  s.SetError(23, 1, QStringLiteral("#DIV/0!"));
  s.SetNumber(24, 0, 45292.5);
  s.SetString(25, 0, QString(9000, QChar(u'长'))); // crosses record boundaries
  // Numbers at the edges of the compact encodings (integers, hundredths, half a double).
  const double numbers[] = {1200000000, -536870912, 536870912, 123.45, -0.01, 0.1, 1e300, -2.5, 3.0e-10, 65535};
  // The numbers go in row 27, columns 4 to 13, one per cell.
  for (int i = 0; i < int(std::size(numbers)); ++i) s.SetNumber(27, 4 + i, numbers[i]);
  TStyleTable &st = AWb.Styles();
  // Starts from a copy of font 0 so only boldness and size differ from the default font.
  TFont bold = st.Fonts[0];
  bold.Bold = true;
  bold.Size = 14;
  TCellFormat xf;
  xf.FontId = st.AddFont(bold);
  xf.ApplyFont = true;
  TFill fill;
  fill.PatternType = QStringLiteral("solid");
  fill.FgColor.Kind = TColor::ckRgb;
  fill.FgColor.Argb = 0xFFFFFF00;
  xf.FillId = st.AddFill(fill);
  TBorder border;
  border.Bottom.Style = QStringLiteral("thin");
  xf.BorderId = st.AddBorder(border);
  xf.Alignment.Horizontal = QStringLiteral("center");
  xf.Alignment.WrapText = true;
  // The header format is applied to A1:C1 below; ExpectSame later checks its bold, centring, solid
  // fill and thin bottom border.
  const int header = st.AddCellFormat(xf);
  for (int c = 0; c < 3; ++c) s.SetCellStyle(0, c, header);
  TCellFormat date;
  // The date format has quoted literal text between its parts; its code string must survive as
  // written, since both ExpectSame and the xlrd test compare format strings.
  date.NumFmtId = st.AddNumberFormat(QStringLiteral("yyyy\"年\"m\"月\"d\"日\""));
  date.ApplyNumberFormat = true;
  s.SetCellStyle(24, 0, st.AddCellFormat(date));
  st.InvalidateCache();
  // The values run column, row, column, row: A31:C32. xlrd reports the same range half-open as
  // [30, 32, 0, 3].
  s.AddMergedRange(TCellRange{0, 30, 2, 31});
  s.SetString(30, 0, QStringLiteral("合并"));
  s.SetColumnWidth(0, 20);
  s.SetRowHeight(0, 30);
  THyperlink link;
  // A single cell, A27, which gets its text below.
  link.Range = TCellRange{0, 26, 0, 26};
  link.Target = QStringLiteral("https://example.com/a?b=1");
  s.AddHyperlink(link);
  s.SetString(26, 0, QStringLiteral("链接"));
  TComment note;
  note.Author = QStringLiteral("审核人");
  note.Text = QStringLiteral("请核对数量\n第二行");
  // A two-line note on B2; the xlrd test expects it as notes[0] with this exact text and author.
  s.SetComment(1, 1, note);
  note.Text = QString(5000, QChar(u'注'));
  // A 5000-character note on C4; the xlrd test only checks that its full length comes back.
  s.SetComment(3, 2, note);
  TSheet &h = AWb.AddSheet(QStringLiteral("Hidden Sheet"));
  // Hidden state is compared by ExpectSame and read by xlrd as visibility 1.
  h.SetState(TSheetState::ssHidden);
  // Cross-sheet formula with a quoted sheet name containing a space. Cached 3 = 数据!B2 (row 1 × 3)
  // + this sheet's B1 (0).
  h.SetFormula(0, 0, QStringLiteral("数据!B2+'Hidden Sheet'!B1"), TCellValue::FromNumber(3));
  h.SetNumber(0, 1, 0);
  TDefinedName n;
  n.Name = QStringLiteral("Prices");
  n.Formula = QStringLiteral("数据!$C$2:$C$21");
  // ExpectSame compares its formula text, and the xlrd test expects "Prices" as the first name.
  AWb.DefinedNames().push_back(n);
}

// Compares only what both formats keep: sheet names, states, merges, hyperlink counts, notes, and
// per cell the value, formula, display text and a subset of style. Font colour, size and link
// targets are not compared here.
void ExpectSame(const TWorkbook &A, const TWorkbook &B) {
  ASSERT_EQ(A.SheetCount(), B.SheetCount());
  for (int i = 0; i < A.SheetCount(); ++i) {
    const TSheet &a = A.Sheet(i), &b = B.Sheet(i);
    SCOPED_TRACE(a.Name().toStdString());
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.State(), b.State());
    EXPECT_EQ(a.MergedRanges(), b.MergedRanges());
    EXPECT_EQ(a.Hyperlinks().size(), b.Hyperlinks().size());
    ASSERT_EQ(a.Comments().size(), b.Comments().size());
    // Walks both note containers in step; this relies on the sizes asserted equal just above and
    // on both listing notes in the same key order.
    for (auto ia = a.Comments().begin(), ib = b.Comments().begin(); ia != a.Comments().end(); ++ia, ++ib) {
      EXPECT_EQ(ia->first, ib->first);
      EXPECT_EQ(ia->second.Text, ib->second.Text);
      EXPECT_EQ(ia->second.Author, ib->second.Author);
    }
    // Only cells inside the used area are compared, so the used areas must match first.
    const TCellRange used = a.UsedArea();
    EXPECT_EQ(used, b.UsedArea());
    for (int r = used.Top; r <= used.Bottom; ++r)
      for (int c = used.Left; c <= used.Right; ++c) {
        SCOPED_TRACE(CellRefName(r, c).toStdString());
        EXPECT_EQ(a.CellValue(r, c), b.CellValue(r, c));
        EXPECT_EQ(a.Formula(r, c), b.Formula(r, c));
        EXPECT_EQ(a.DisplayText(r, c), b.DisplayText(r, c));
        const TStyleTable &sa = A.Styles(), &sb = B.Styles();
        // Styles are compared through the resolved format parts, not by index, so the two files
        // may number their style tables differently.
        const TCellFormat &fa = sa.CellFormat(a.CellStyle(r, c)), &fb = sb.CellFormat(b.CellStyle(r, c));
        EXPECT_EQ(sa.NumberFormatCode(a.CellStyle(r, c)), sb.NumberFormatCode(b.CellStyle(r, c)));
        EXPECT_EQ(sa.Fonts[size_t(fa.FontId)].Bold, sb.Fonts[size_t(fb.FontId)].Bold);
        EXPECT_EQ(fa.Alignment.Horizontal, fb.Alignment.Horizontal);
        EXPECT_EQ(sa.Fills[size_t(fa.FillId)].PatternType, sb.Fills[size_t(fb.FillId)].PatternType);
        EXPECT_EQ(sa.Borders[size_t(fa.BorderId)].Bottom.Style, sb.Borders[size_t(fb.BorderId)].Bottom.Style);
      }
  }
  ASSERT_EQ(A.DefinedNames().size(), B.DefinedNames().size());
  for (size_t i = 0; i < A.DefinedNames().size(); ++i)
    EXPECT_EQ(A.DefinedNames()[i].Formula, B.DefinedNames()[i].Formula);
}

// Each parameter is a file extension, and the extension picks the format written; FDir gives each
// test its own directory.
class BothFormatsTest : public ::testing::TestWithParam<const char *> {
protected:
  QTemporaryDir FDir;
};

TEST_P(BothFormatsTest, SavedWorkbookReadsBackTheSame) {
  TWorkbook wb;
  Fill(wb);
  const QString path = FDir.filePath(QStringLiteral("book.") + QLatin1String(GetParam()));
  wb.SaveToFile(path);
  TWorkbook back;
  back.LoadFromFile(path);
  ExpectSame(wb, back);
  // Row height, column width and link target are checked here because ExpectSame does not cover
  // them; the width is allowed a 0.01 difference.
  EXPECT_EQ(back.Sheet(0).RowHeight(0), 30);
  EXPECT_NEAR(back.Sheet(0).ColumnWidth(0), 20, 0.01);
  EXPECT_EQ(back.Sheet(0).Hyperlinks()[0].Target, QStringLiteral("https://example.com/a?b=1"));
  // Saved again in the other format and back: nothing changes either.
  const QString other = FDir.filePath(QStringLiteral("again.") +
                                      QLatin1String(QByteArray(GetParam()) == "xls" ? "xlsx" : "xls"));
  // The loaded copy is written in the other format and compared with the original wb, so both
  // conversions together must lose nothing.
  back.SaveToFile(other);
  TWorkbook third;
  third.LoadFromFile(other);
  ExpectSame(wb, third);
}

// Runs the round trip twice, starting once from each format.
INSTANTIATE_TEST_SUITE_P(Formats, BothFormatsTest, ::testing::Values("xlsx", "xls"));

// What xlrd (an independent reader) finds in a file we wrote: every cell of every sheet.
QJsonObject ReadWithXlrd(const QString &APath) {
  // xlrd cell types 0 (empty) and 6 (blank) are skipped. Errors are turned into their text through
  // xlrd's table. Each cell also reports the format string of its XF.
  const char *script = R"(
import json, sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = {'sheets': [], 'names': [n.name for n in b.name_obj_list]}
for s in b.sheets():
    cells = []
    for r in range(s.nrows):
        for c in range(s.ncols):
            v = s.cell(r, c)
            if v.ctype in (0, 6): continue
            cells.append([r, c, v.ctype, v.value if v.ctype != 5 else xlrd.error_text_from_code[v.value],
                          b.format_map[b.xf_list[v.xf_index].format_key].format_str])
    out['sheets'].append({'name': s.name, 'visibility': s.visibility, 'cells': cells,
                          'merged': [list(m) for m in s.merged_cells],
                          'notes': sorted([[k[0], k[1], n.text, n.author] for k, n in s.cell_note_map.items()])})
print(json.dumps(out))
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), APath});
  // On failure it reports the error and returns an empty object, so the caller's sheet-count
  // assert also fails instead of reading missing fields.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "xlrd failed: " << p.readAllStandardError().toStdString();
    return QJsonObject();
  }
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

bool HaveXlrd() {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
  // A crash counts as missing xlrd too, because a normal exit is required as well as exit code 0.
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(XlsWriterTest, XlrdReadsEveryValueWeWrote) {
  if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
  QTemporaryDir dir;
  TWorkbook wb;
  Fill(wb);
  const QString path = dir.filePath(QStringLiteral("x.xls"));
  wb.SaveToFile(path);
  const QJsonObject x = ReadWithXlrd(path);
  const QJsonArray sheets = x.value(QStringLiteral("sheets")).toArray();
  ASSERT_EQ(sheets.size(), wb.SheetCount());
  EXPECT_EQ(x.value(QStringLiteral("names")).toArray().at(0).toString(), QStringLiteral("Prices"));
  for (int i = 0; i < wb.SheetCount(); ++i) {
    const TSheet &s = wb.Sheet(i);
    const QJsonObject o = sheets[i].toObject();
    EXPECT_EQ(o.value(QStringLiteral("name")).toString(), s.Name());
    // xlrd gives visibility 0 for visible sheets and 1 for hidden ones.
    EXPECT_EQ(o.value(QStringLiteral("visibility")).toInt(), s.IsVisible() ? 0 : 1);
    int seen = 0;
    for (const QJsonValue &v : o.value(QStringLiteral("cells")).toArray()) {
      const QJsonArray c = v.toArray();
      const int r = c[0].toInt(), col = c[1].toInt(), type = c[2].toInt();
      SCOPED_TRACE(CellRefName(r, col).toStdString());
      const TCellValue ours = s.CellValue(r, col);
      ++seen;
      // xlrd types: 1 text, 2 number, 3 date, 4 boolean, 5 error. A date is still a number in our
      // model, so 2 and 3 share one check.
      switch (type) {
      case 1: EXPECT_EQ(ours, TCellValue::FromString(c[3].toString())); break;
      case 2: case 3: EXPECT_EQ(ours, TCellValue::FromNumber(c[3].toDouble())); break;
      case 4: EXPECT_EQ(ours, TCellValue::FromBoolean(c[3].toInt() != 0)); break;
      case 5: EXPECT_EQ(ours, TCellValue::FromError(c[3].toString())); break;
      default: ADD_FAILURE() << "type " << type;
      }
      // Every written cell's format code must match ours, not only the styled ones.
      EXPECT_EQ(c[4].toString(), wb.Styles().NumberFormatCode(s.CellStyle(r, col)));
    }
    // Counting the cells xlrd saw against ours catches cells that were dropped, not just cells
    // with wrong values.
    EXPECT_EQ(seen, s.NonEmptyCellCount());
    if (i == 0) {
      const QJsonArray m = o.value(QStringLiteral("merged")).toArray();
      ASSERT_EQ(m.size(), 1);
      // Half-open rows 30–32 and columns 0–3, i.e. the merge A31:C32 made in Fill.
      EXPECT_EQ(m[0].toArray(), QJsonArray({30, 32, 0, 3}));
      const QJsonArray notes = o.value(QStringLiteral("notes")).toArray();
      ASSERT_EQ(notes.size(), 2);
      EXPECT_EQ(notes[0].toArray(), QJsonArray({1, 1, QStringLiteral("请核对数量\n第二行"), QStringLiteral("审核人")}));
      EXPECT_EQ(notes[1].toArray().at(2).toString().size(), 5000);
    }
  }
}

// Cases lie one past the last row (65535), one past the last column (255), and past both.
TEST(XlsWriterTest, WorkbooksBeyondTheGridAreRefusedWithoutAFile) {
  QTemporaryDir dir;
  struct TCase { int Row, Col; } cases[] = {{65536, 0}, {0, 256}, {70000, 300}};
  for (const TCase &k : cases) {
    TWorkbook wb;
    wb.Sheet(0).SetNumber(k.Row, k.Col, 1);
    const QString path = dir.filePath(QStringLiteral("big.xls"));
    try {
      wb.SaveToFile(path);
      ADD_FAILURE() << "saved " << k.Row << "," << k.Col;
    } catch (const TUnsupportedError &e) {
      // The message must give the grid limit and the sheet's name; "Sheet1" is the first sheet of
      // a new workbook.
      EXPECT_TRUE(e.Message().contains(QStringLiteral("65536 行 × 256 列"))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(QStringLiteral("Sheet1")));
    }
    // A refused save must leave no partial file behind.
    EXPECT_FALSE(QFile::exists(path));
  }
  // The last row and column that fit are written.
  TWorkbook wb;
  // Row 65535, column 255 is the last cell an .xls sheet holds, so it must still be written.
  wb.Sheet(0).SetNumber(65535, 255, 7);
  const QString path = dir.filePath(QStringLiteral("edge.xls"));
  wb.SaveToFile(path);
  TWorkbook back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.Sheet(0).AsFloat(65535, 255), 7);
}

TEST(XlsWriterTest, FormulaWithoutTokenFormIsSavedAsItsValueWithOneWarning) {
  TLineRecorder lines;
  // The logger is a local, so GLogger is reset right after the save, before any assert can end the
  // test.
  TLogger logger(&lines, QString());
  GLogger = &logger;
  QTemporaryDir dir;
  TWorkbook wb;
  wb.Sheet(0).SetNumber(0, 1, 42);
  // Two formulas have no token form in .xls (a range past row 65536, a structured reference) and
  // are saved as cached values; the third stays a formula.
  wb.Sheet(0).SetFormula(0, 0, QStringLiteral("SUM(B1:B70000)"), TCellValue::FromNumber(42));
  wb.Sheet(0).SetFormula(1, 0, QStringLiteral("Table1[Name]&\"b\""), TCellValue::FromString(QStringLiteral("ab")));
  wb.Sheet(0).SetFormula(2, 0, QStringLiteral("SUM(B1:B2)"), TCellValue::FromNumber(0));
  const QString path = dir.filePath(QStringLiteral("f.xls"));
  wb.SaveToFile(path);
  GLogger = nullptr;
  ASSERT_EQ(lines.Warnings.size(), 1);
  // Both unwritable formulas are reported in one warning that gives their count.
  EXPECT_TRUE(lines.Warnings[0].contains(QStringLiteral("2 个公式"))) << lines.Warnings[0].toStdString();
  TWorkbook back;
  back.LoadFromFile(path);
  EXPECT_EQ(back.Sheet(0).CellValue(0, 0), TCellValue::FromNumber(42));
  EXPECT_FALSE(back.Sheet(0).HasFormula(0, 0));
  EXPECT_EQ(back.Sheet(0).CellValue(1, 0), TCellValue::FromString(QStringLiteral("ab")));
  // The formula that could be written comes back with a leading "=".
  EXPECT_EQ(back.Sheet(0).Formula(2, 0), QStringLiteral("=SUM(B1:B2)"));
}

// ---------------------------------------------------------------- hostile files

// A small valid workbook to damage.
QByteArray ValidXls() {
  TWorkbook wb;
  wb.Sheet(0).SetString(0, 0, QStringLiteral("x"));
  wb.Sheet(0).SetNumber(1, 0, 2);
  // Written straight to bytes, so the damage cases work on memory without a file.
  return WriteXlsWorkbookBytes(wb);
}

void Put32(QByteArray &A, int AOff, std::uint32_t AV) { qToLittleEndian(AV, A.data() + AOff); }

// Offset of the Workbook stream's first byte in the files our writer makes (header, FAT, dir).
int StreamStart(const QByteArray &AFile) {
  // The dword at 0x2C is the FAT sector count. Header, FAT sectors and one directory sector come
  // first, so with one FAT sector the stream starts at (1 + 2) × 512 = 1536.
  const std::uint32_t fat = qFromLittleEndian<std::uint32_t>(AFile.constData() + 0x2C);
  return int((fat + 1 + 1) * 512);
}

TEST(XlsReaderTest, HostileFilesGiveTypedErrorsNotCrashes) {
  const QByteArray good = ValidXls();
  {
    TWorkbook wb;
    ASSERT_NO_THROW(wb.LoadFromBytes(good, QStringLiteral("good.xls")));
  }
  struct TCase {
    const char *Name;
    std::function<void(QByteArray &)> Damage;
    bool Encrypted = false;
  };
  // Offsets come from the undamaged file; each case then changes a fresh copy.
  const int s = StreamStart(good);
  const TCase cases[] = {
      {"truncated header", [](QByteArray &A) { A.truncate(300); }},
      {"truncated stream", [](QByteArray &A) { A.truncate(A.size() - 3000); }},
      {"FAT sector loops to itself", [s](QByteArray &A) { Put32(A, 512 + 4 * ((s / 512) - 1), (s / 512) - 1); }},
      {"FAT count absurd", [](QByteArray &A) { Put32(A, 0x2C, 0x7FFFFFFF); }},
      {"directory start beyond the file", [](QByteArray &A) { Put32(A, 0x30, 0x00FFFFFF); }},
      {"stream size absurd", [s](QByteArray &A) { Put32(A, s - 512 + 128 + 0x78, 0xFFFFFFF0u); }},
      {"bad sector shift", [](QByteArray &A) { A[0x1E] = 30; }},
      {"record longer than the stream", [s](QByteArray &A) { A[s + 2] = char(0xFF); A[s + 3] = char(0xFF); }},
      {"boundsheet offset beyond the stream", [s](QByteArray &A) {
         // BOUNDSHEET (0x0085) of the only sheet: point it far away.
         const int at = int(A.indexOf(QByteArray("\x85\x00", 2), s));
         // The BOUNDSHEET body starts 4 bytes after the record's type and length, with the sheet's
         // stream offset.
         Put32(A, at + 4, 0x7FFFFFF0u);
       }},
      {"encrypted", [s](QByteArray &A) {
         // Turn the first record after BOF into FILEPASS.
         const int len = qFromLittleEndian<std::uint16_t>(A.constData() + s + 2);
         // len is BOF's body length, so s + 4 + len is the next record's header; its type becomes
         // 0x002F.
         A[s + 4 + len] = 0x2F;
         A[s + 4 + len + 1] = 0;
       }, true},
      {"garbage stream", [s](QByteArray &A) { for (int i = s; i < A.size(); ++i) A[i] = char((i * 131) & 0xFF); }},
  };
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.Name);
    QByteArray bad = good;
    // Any exception other than the two caught below escapes and fails the test.
    k.Damage(bad);
    TWorkbook wb;
    try {
      wb.LoadFromBytes(bad, QStringLiteral("bad.xls"));
      ADD_FAILURE() << "loaded";
    } catch (const TEncryptedWorkbookError &e) {
      EXPECT_TRUE(k.Encrypted) << e.Message().toStdString();
    } catch (const TTabulyxError &e) {
      EXPECT_FALSE(k.Encrypted) << e.Message().toStdString();
      // The error message must name the source given to LoadFromBytes.
      EXPECT_TRUE(e.Message().contains(QStringLiteral("bad.xls")));
    }
    // After a failed load, the workbook is still a new one-sheet document.
    EXPECT_EQ(wb.SheetCount(), 1); // left as a new document
  }
}

TEST(XlsReaderTest, CompoundFileRoundTripsStreamsOfEverySize) {
  // 4095 and 4096 sit on the standard 4096-byte small-stream cutoff. 512 × 109 × 128 + 7 = 7141383
  // bytes needs more FAT sectors than the 109 header slots hold.
  for (int size : {0, 1, 4095, 4096, 512 * 109 * 128 + 7}) {
    SCOPED_TRACE(size);
    QByteArray data(size, '\0');
    // A repeating byte pattern shows sectors that were read out of order.
    for (int i = 0; i < size; ++i) data[i] = char(i * 7);
    const QByteArray file = WriteCompoundFile({{QStringLiteral("Workbook"), data}, {QStringLiteral("Other"), "abc"}});
    TCompoundFile cf(file, QStringLiteral("t"));
    // The lowercase lookup requires stream names to match regardless of case.
    EXPECT_TRUE(cf.HasStream(QStringLiteral("workbook")));
    const QByteArray back = cf.ReadStream(QStringLiteral("Workbook"));
    // Only the first size bytes are compared, so a read padded past the stream's length still
    // passes.
    ASSERT_GE(back.size(), size);
    EXPECT_EQ(back.left(size), data);
    EXPECT_TRUE(cf.ReadStream(QStringLiteral("Other")).startsWith("abc"));
  }
}

} // namespace
