// What our writer saves, opened by an independent reader (openpyxl, run by independent_read.py):
// the corpus round trips and the fidelity fixtures, compared on sheet lists, defined names,
// values, custom number-format codes and comments, with [Content_Types].xml free of duplicates.
// Skips when the system Python with openpyxl is not there.

#include "TestSupport.h"
#include "XlsxFixtures.h"

#include "sheet/Workbook.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns a sheet kind into the word written into the facts; any kind outside these four becomes
// "other".
QString KindName(TSheetKind AKind) {
  switch (AKind) {
  case TSheetKind::skWorksheet: return QStringLiteral("worksheet");
  case TSheetKind::skChartsheet: return QStringLiteral("chartsheet");
  case TSheetKind::skDialogsheet: return QStringLiteral("dialogsheet");
  case TSheetKind::skMacrosheet: return QStringLiteral("macrosheet");
  default: return QStringLiteral("other");
  }
}

// The two hidden states are named apart, and every other state is written as visible.
QString StateName(TSheetState AState) {
  return AState == TSheetState::ssHidden ? QStringLiteral("hidden")
         : AState == TSheetState::ssVeryHidden ? QStringLiteral("veryHidden")
                                               : QStringLiteral("visible");
}

// The facts about a saved workbook the independent reader has to find again.
QJsonObject Facts(const TWorkbook &AWorkbook, const QString &AFile) {
  QJsonArray sheets, names, cells, comments;
  // Every sheet is listed whatever its kind. Only the first 30 rows and 15 columns of table-view
  // sheets are sampled, which keeps each manifest line small.
  for (int i = 0; i < AWorkbook.SheetCount(); ++i) {
    const TSheet &s = AWorkbook.Sheet(i);
    sheets.append(QJsonObject{{QStringLiteral("name"), s.Name()},
                              {QStringLiteral("kind"), KindName(s.Kind())},
                              {QStringLiteral("state"), StateName(s.State())}});
    if (!s.IsTableView()) continue;
    for (const TRowRecord &row : s.Rows()) {
      // The break at the first row index of 30 or more relies on Rows() and each row's cells being
      // in ascending order.
      if (row.Index >= 30) break;
      for (const TCellRecord &c : row.Cells) {
        if (c.Col >= 15) break;
        // openpyxl empties the covered cells of a merged range.
        const TCellRange merged = s.MergedRangeAt(row.Index, c.Col);
        if (!merged.IsEmpty() && (merged.Top != row.Index || merged.Left != c.Col)) continue;
        const TCellValue v = s.CellValue(row.Index, c.Col);
        // The entry is [sheet, 1-based row, 1-based column, type, value, format code]. For
        // example, zero-based cell (5, 0) becomes [i, 6, 1, ...].
        QJsonArray cell{i, row.Index + 1, int(c.Col) + 1};
        switch (v.Type) {
        case TCellType::ctNumber: cell << QStringLiteral("number") << v.Number; break;
        case TCellType::ctString: cell << QStringLiteral("string") << v.Text; break;
        // Booleans are held in Number, so any nonzero value is written as true.
        case TCellType::ctBoolean: cell << QStringLiteral("bool") << (v.Number != 0); break;
        case TCellType::ctError: cell << QStringLiteral("error") << v.Text; break;
        default: cell << QStringLiteral("empty") << QJsonValue(); break;
        }
        const TCellFormat &xf = AWorkbook.Styles().CellFormat(c.Style);
        // Only custom formats, with ids from 164 up, carry their code. Built-in ids are written as
        // null.
        cell << (xf.NumFmtId >= 164 ? QJsonValue(AWorkbook.Styles().NumberFormatCodeById(xf.NumFmtId)) : QJsonValue());
        cells.append(cell);
      }
    }
    // pos holds the zero-based row and column, filtered by the same 30 by 15 window as the cells.
    for (const auto &[pos, c] : s.Comments())
      if (pos.first < 30 && pos.second < 15) comments.append(QJsonArray{i, pos.first + 1, pos.second + 1, c.Text, c.Author});
  }
  for (const TDefinedName &d : AWorkbook.DefinedNames())
    names.append(QJsonObject{{QStringLiteral("name"), d.Name},
                             {QStringLiteral("local"), d.LocalSheet},
                             {QStringLiteral("hidden"), d.Hidden},
                             {QStringLiteral("formula"), d.Formula}});
  return QJsonObject{{QStringLiteral("file"), AFile}, {QStringLiteral("sheets"), sheets}, {QStringLiteral("names"), names},
                     {QStringLiteral("cells"), cells}, {QStringLiteral("comments"), comments}};
}

// A timeout of 60 s, a crash or a nonzero exit from the one-line import all count as openpyxl
// being absent.
bool HasOpenpyxl() {
  QProcess p;
  p.start(QStringLiteral(TABULYX_SYSTEM_PYTHON), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(XlsxIndependentRead, OpenpyxlReadsWhatWeSave) {
  if (!HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QByteArray manifest;
  int count = 0;
  // count prefixes each file name, so corpus names cut to 40 characters never collide. Its final
  // value is the total the script must report.
  auto add = [&](const TWorkbook &AWorkbook, const QString &AName) {
    const QString path = dir.filePath(QStringLiteral("%1-%2.xlsx").arg(count++).arg(AName));
    AWorkbook.SaveToFile(path);
    manifest += QJsonDocument(Facts(AWorkbook, path)).toJson(QJsonDocument::Compact) + '\n';
  };

  // The fixtures, as read and after edits that make the writer rebuild what it kept.
  const std::pair<const char *, QByteArray> fixtures[] = {
      {"partless", XlsxFixtures::PartlessSheetsPackage(0)},  {"macro", XlsxFixtures::MacroSheetPackage()},
      {"metadata", XlsxFixtures::CellMetadataPackage()},    {"controls", XlsxFixtures::CommentsWithControlsPackage()},
      {"strict", XlsxFixtures::StrictPackage()}};
  for (const auto &[name, package] : fixtures) {
    TWorkbook wb;
    wb.LoadFromBytes(package);
    add(wb, QString::fromLatin1(name));
    // A6 and B7 are empty in every fixture's first sheet. The edits make the writer produce new
    // cell and comment output next to what it kept from the file.
    wb.Sheet(0).SetString(5, 0, QStringLiteral("edited"));
    wb.Sheet(0).SetComment(6, 1, {QStringLiteral("new note"), QStringLiteral("me"), QString(), QByteArray()});
    add(wb, QString::fromLatin1(name) + QStringLiteral("-edited"));
  }
  TWorkbook texts;
  // The sheet name, cell text, cached formula text and comment text contain _xHHHH_-like sequences
  // and a control character. The writer must escape them so that a reader gets back the characters
  // as they were set.
  texts.Sheet(0).SetName(QStringLiteral("名_x0041_"));
  texts.Sheet(0).SetString(0, 0, QStringLiteral("a_x0041_b ") + QChar(1));
  texts.Sheet(0).SetFormula(0, 1, QStringLiteral("A1&\"\""), TCellValue::FromString(QStringLiteral("a_x0041_b ") + QChar(1)));
  texts.Sheet(0).SetComment(0, 2, {QStringLiteral("x_x000D_y"), QStringLiteral("作者"), QString(), QByteArray()});
  TCellFormat xf;
  xf.NumFmtId = texts.Styles().AddNumberFormat(QStringLiteral("yyyy/m/d"));
  // A custom date format on A2 makes Facts record its code next to the number 45292.
  texts.Sheet(0).SetNumber(1, 0, 45292);
  texts.Sheet(0).SetCellStyle(1, 0, texts.Styles().AddCellFormat(xf));
  // A hidden defined name local to the first sheet, whose formula quotes the renamed sheet.
  texts.DefinedNames().push_back({QStringLiteral("Total"), QStringLiteral("'名_x0041_'!$A$1"), 0, true, {}});
  add(texts, QStringLiteral("texts"));

  // The corpus: every workbook openpyxl opened in the first place and we read.
  const QString corpus = TestSupport::CorpusDir();
  int corpusFiles = 0;
  if (!corpus.isEmpty()) {
    QDirIterator it(corpus + QStringLiteral("/oracle"), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
      const QJsonObject op = o.value(QStringLiteral("readers")).toObject().value(QStringLiteral("openpyxl")).toObject();
      // Only files that openpyxl opened in the oracle, and that are at most 250 kB, are saved
      // again.
      if (!op.value(QStringLiteral("opened")).toBool() || o.value(QStringLiteral("size")).toDouble() > 250e3) continue;
      TWorkbook wb;
      // A file our reader refuses is skipped, since this test checks only what the writer
      // produces.
      try {
        wb.LoadFromFile(corpus + QStringLiteral("/files/") + o.value(QStringLiteral("file")).toString());
      } catch (const std::exception &) {
        continue;
      }
      add(wb, QFileInfo(o.value(QStringLiteral("file")).toString()).completeBaseName().left(40));
      ++corpusFiles;
    }
  }
  const QString manifestPath = dir.filePath(QStringLiteral("manifest.jsonl"));
  QFile m(manifestPath);
  ASSERT_TRUE(m.open(QIODevice::WriteOnly));
  m.write(manifest);
  m.close();

  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(TABULYX_SYSTEM_PYTHON), {QStringLiteral(TABULYX_INDEPENDENT_READ_SCRIPT), manifestPath});
  // The script has up to ten minutes for all workbooks. Its output, with stderr merged, is printed
  // when a check fails.
  ASSERT_TRUE(p.waitForFinished(600000));
  const QString out = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  // The summary must count exactly the workbooks saved here, so a workbook the script dropped
  // shows up as a different count.
  EXPECT_TRUE(out.contains(QStringLiteral("%1 workbooks, 0 differences").arg(count))) << out.toStdString();
  if (!corpus.isEmpty()) {
    // With a corpus present, 100 or fewer usable files means most of the corpus was filtered out
    // or failed to load.
    EXPECT_GT(corpusFiles, 100);
  }
}
