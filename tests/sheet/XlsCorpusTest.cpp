// The .xls reader against the real-world corpus and what xlrd recorded about each file (sheet
// list, sampled values, merged ranges, notes); clean typed errors for the broken files; and every
// readable file saved as .xls and through .xlsx back to .xls without a value, formula, merged
// range or number format changing.

#include "TestSupport.h"

#include "core/Errors.h"
#include "core/LogImpl.h"
#include "sheet/Workbook.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Turns xlrd's ISO text into a serial number to compare with ours. Text with a time but no '-' is
// a bare time and becomes a fraction of a day, so "12:00:00" gives 0.5. Otherwise the result is
// days from the epoch plus the fraction of the day. In the 1900 system, dates before 1900-03-01
// count one day less: 1900-01-01 is 2 days after 1899-12-30, minus 1, giving 1.
double OracleSerial(const QString &AIso, bool A1904) {
  const QTime t = QTime::fromString(AIso, Qt::ISODateWithMs);
  if (t.isValid() && !AIso.contains(u'-')) return t.msecsSinceStartOfDay() / 86400000.0;
  QDateTime dt = QDateTime::fromString(AIso, Qt::ISODateWithMs);
  // Sets the zone to UTC so date() and time() below come from the fields of the parsed text.
  dt.setTimeZone(QTimeZone::utc());
  const QDate epoch = A1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
  double v = double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
  if (!A1904 && v > 0 && v < 61 && dt.date() < QDate(1900, 3, 1)) v -= 1;
  return v;
}

// Maps a sheet state to the oracle's words; every state other than the two hidden ones reads as
// "visible".
QString StateName(TSheetState AState) {
  return AState == TSheetState::ssHidden ? QStringLiteral("hidden")
         : AState == TSheetState::ssVeryHidden ? QStringLiteral("veryHidden")
                                               : QStringLiteral("visible");
}

struct TCorpusFile {
  QString Path, Rel;
  QJsonObject Oracle;
};

// Pairs each corpus file with oracle/<path relative to files>.json. A file is skipped when it has
// no oracle, its container is not ole2, or it is an encrypted OOXML package. The list is empty
// when the corpus directory is not found.
std::vector<TCorpusFile> XlsFiles() {
  std::vector<TCorpusFile> out;
  const QString root = TestSupport::CorpusDir();
  if (root.isEmpty()) return out;
  QDirIterator it(root + QStringLiteral("/files"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile oracle(root + QStringLiteral("/oracle/") + QDir(root + QStringLiteral("/files")).relativeFilePath(path) +
                 QStringLiteral(".json"));
    if (!oracle.open(QIODevice::ReadOnly)) continue;
    const QJsonObject o = QJsonDocument::fromJson(oracle.readAll()).object();
    if (o.value(QStringLiteral("container")).toString() != QLatin1String("ole2")) continue;
    if (o.value(QStringLiteral("raw")).toObject().value(QStringLiteral("encrypted_ooxml")).toBool()) continue;
    out.push_back({path, o.value(QStringLiteral("file")).toString(), o});
  }
  // Sorted by the oracle's file name, so the files run in a fixed order whatever order the
  // directory walk gives.
  std::sort(out.begin(), out.end(), [](const TCorpusFile &a, const TCorpusFile &b) { return a.Rel < b.Rel; });
  return out;
}

// Each sample entry is [row, column, type, value], with 1-based row and column.
void CheckSample(const TSheet &ASheet, const QJsonObject &AOracle, bool A1904) {
  for (const QJsonValue &v : AOracle.value(QStringLiteral("sample")).toArray()) {
    const QJsonArray cell = v.toArray();
    const int row = cell[0].toInt() - 1, col = cell[1].toInt() - 1;
    const QString type = cell[2].toString();
    SCOPED_TRACE(CellRefName(row, col).toStdString() + " " + type.toStdString());
    const TCellValue ours = ASheet.CellValue(row, col);
    // A "date-invalid" cell is one xlrd could not turn into a date, so only its raw number is
    // compared.
    if (type == QLatin1String("number") || type == QLatin1String("date-invalid")) {
      ASSERT_EQ(ours.Type, TCellType::ctNumber);
      const double want = cell[3].toDouble();
      // The tolerance is relative with a floor of 1e-9: for want = 1e6 it is 1e-3, and for want =
      // 0.5 it is 1e-9.
      EXPECT_LE(std::abs(ours.Number - want), 1e-9 * std::max(1.0, std::abs(want)));
    } else if (type == QLatin1String("string")) {
      // xlrd keeps an empty text result; we do too, as an empty text.
      EXPECT_EQ(ours.Text, cell[3].toString());
    } else if (type == QLatin1String("bool")) {
      EXPECT_EQ(ours, TCellValue::FromBoolean(cell[3].toBool()));
    } else if (type == QLatin1String("error")) {
      EXPECT_EQ(ours, TCellValue::FromError(cell[3].toString()));
    } else if (type == QLatin1String("date")) {
      ASSERT_EQ(ours.Type, TCellType::ctNumber);
      // Serials before 1900-03-01 (and negative ones) have no agreed calendar date.
      if (ours.Number >= 61) {
        // Dates are compared within one second, which is 1/86400 of a day.
        EXPECT_NEAR(ours.Number, OracleSerial(cell[3].toString(), A1904), 1.0 / 86400);
      }
    }
  }
}

TEST(XlsCorpusTest, ReadsWhatXlrdReads) {
  const std::vector<TCorpusFile> files = XlsFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not found";
  int compared = 0;
  for (const TCorpusFile &f : files) {
    SCOPED_TRACE(f.Rel.toStdString());
    const QJsonObject raw = f.Oracle.value(QStringLiteral("raw")).toObject().value(QStringLiteral("biff")).toObject();
    const QJsonObject xlrd = f.Oracle.value(QStringLiteral("readers")).toObject().value(QStringLiteral("xlrd")).toObject();
    TWorkbook wb;
    try {
      wb.LoadFromFile(f.Path);
    } catch (const TEncryptedWorkbookError &) {
      // An encrypted workbook is accepted only when the raw BIFF scan found a FILEPASS record.
      EXPECT_TRUE(raw.value(QStringLiteral("filepass")).toBool());
      continue;
    } catch (const TTabulyxError &e) {
      // Only files xlrd rejects too (or in formats before Excel 5) may fail, and cleanly.
      EXPECT_FALSE(xlrd.value(QStringLiteral("opened")).toBool() &&
                   xlrd.value(QStringLiteral("biff_version")).toInt() >= 50)
          << e.Message().toStdString();
      continue;
    }
    // A file xlrd could not open leaves nothing to compare beyond a clean load.
    if (!xlrd.value(QStringLiteral("opened")).toBool()) continue;
    // Every BOUNDSHEET in order, with its state.
    const QJsonArray bound = raw.value(QStringLiteral("boundsheets")).toArray();
    // The sheet list is checked only when the oracle recorded BOUNDSHEET records.
    if (!bound.isEmpty()) {
      ASSERT_EQ(wb.SheetCount(), bound.size());
      for (int i = 0; i < bound.size(); ++i) {
        EXPECT_EQ(wb.Sheet(i).Name(), bound[i].toObject().value(QStringLiteral("name")).toString());
        EXPECT_EQ(StateName(wb.Sheet(i).State()), bound[i].toObject().value(QStringLiteral("state")).toString());
      }
    }
    // A missing formatting_info counts as true. Merged ranges are compared only when it is true,
    // and both lists are sorted first, so their order does not matter.
    const bool formatting = xlrd.value(QStringLiteral("formatting_info")).toBool(true);
    for (const QJsonValue &sv : xlrd.value(QStringLiteral("sheets")).toArray()) {
      const QJsonObject so = sv.toObject();
      const TSheet *s = wb.SheetByName(so.value(QStringLiteral("name")).toString());
      ASSERT_NE(s, nullptr) << so.value(QStringLiteral("name")).toString().toStdString();
      SCOPED_TRACE(s->Name().toStdString());
      // The oracle's epoch picks the 1904 or the 1900 date system for the date samples.
      CheckSample(*s, so, xlrd.value(QStringLiteral("epoch")).toVariant().toInt() == 1904);
      if (formatting && so.value(QStringLiteral("merged")).isArray()) {
        QStringList want, ours;
        for (const QJsonValue &m : so.value(QStringLiteral("merged")).toArray()) want << m.toString();
        for (const TCellRange &m : s->MergedRanges()) ours << RangeRefName(m);
        want.sort();
        ours.sort();
        EXPECT_EQ(ours, want);
      }
      if (so.contains(QStringLiteral("comments"))) {
        EXPECT_EQ(int(s->Comments().size()), so.value(QStringLiteral("comments")).toInt());
      }
    }
    ++compared;
  }
  // At least 41 files must get past loading and reach the comparisons, so a corpus that mostly
  // fails to load cannot pass.
  EXPECT_GT(compared, 40);
}

// Everything a sheet shows: values, formulas, number formats and merged ranges.
void ExpectSameContent(const TWorkbook &A, const TWorkbook &B) {
  ASSERT_EQ(A.SheetCount(), B.SheetCount());
  for (int i = 0; i < A.SheetCount(); ++i) {
    const TSheet &a = A.Sheet(i), &b = B.Sheet(i);
    // Sheets that are not table views are skipped, and so are their names and states.
    if (!a.IsTableView()) continue;
    SCOPED_TRACE(a.Name().toStdString());
    EXPECT_EQ(a.Name(), b.Name());
    EXPECT_EQ(a.State(), b.State());
    EXPECT_EQ(a.MergedRanges(), b.MergedRanges());
    EXPECT_EQ(a.Comments().size(), b.Comments().size());
    int differences = 0;
    a.ForEachCell([&](int r, const TCellRecord &c) {
      // No more than four differing cells are reported for each sheet.
      if (differences > 3) return;
      const TCellValue va = a.CellValue(r, c.Col), vb = b.CellValue(r, c.Col);
      // NaN never equals itself, so two NaN numbers count as the same value.
      const bool sameValue = va == vb || (va.Type == TCellType::ctNumber && vb.Type == va.Type &&
                                          std::isnan(va.Number) && std::isnan(vb.Number));
      if (!sameValue || a.Formula(r, c.Col) != b.Formula(r, c.Col) ||
          A.Styles().NumberFormatCode(c.Style) != B.Styles().NumberFormatCode(b.CellStyle(r, c.Col))) {
        ++differences;
        ADD_FAILURE() << CellRefName(r, c.Col).toStdString() << " " << a.Formula(r, c.Col).toStdString() << " | "
                      << b.Formula(r, c.Col).toStdString() << " " << a.AsString(r, c.Col).left(40).toStdString()
                      << " | " << b.AsString(r, c.Col).left(40).toStdString();
      }
    });
    // ForEachCell walks only a's cells, so comparing the counts also catches cells that exist only
    // in b.
    EXPECT_EQ(a.NonEmptyCellCount(), b.NonEmptyCellCount());
  }
}

TEST(XlsCorpusTest, RoundTripsThroughXlsAndXlsxChangeNothing) {
  const std::vector<TCorpusFile> files = XlsFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not found";
  QTemporaryDir dir;
  int tripped = 0;
  for (const TCorpusFile &f : files) {
    SCOPED_TRACE(f.Rel.toStdString());
    TWorkbook wb;
    try {
      wb.LoadFromFile(f.Path);
    } catch (const TTabulyxError &) {
      continue;
    }
    // Sheets whose used area goes past the .xls grid of 65536 rows by 256 columns can't be saved
    // as .xls, so those workbooks are skipped.
    bool fits = true;
    for (int i = 0; i < wb.SheetCount(); ++i) {
      const TCellRange u = wb.Sheet(i).UsedArea();
      if (!u.IsEmpty() && (u.Bottom >= 65536 || u.Right >= 256)) fits = false;
    }
    if (!fits) continue;
    const QString xls = dir.filePath(QStringLiteral("a.xls"));
    wb.SaveToFile(xls);
    TWorkbook once;
    once.LoadFromFile(xls);
    ExpectSameContent(wb, once);
    const QString xlsx = dir.filePath(QStringLiteral("b.xlsx"));
    once.SaveToFile(xlsx);
    TWorkbook viaXlsx;
    viaXlsx.LoadFromFile(xlsx);
    const QString xls2 = dir.filePath(QStringLiteral("c.xls"));
    viaXlsx.SaveToFile(xls2);
    TWorkbook twice;
    twice.LoadFromFile(xls2);
    // The second copy is also compared with the original workbook, not with the first copy, so
    // changes made by the .xlsx step and the second .xls save show up together.
    ExpectSameContent(wb, twice);
    ++tripped;
  }
  EXPECT_GT(tripped, 40);
}

class TWarningRecorder : public TLogViewSink {
public:
  // Only Warning-level lines are kept; all other levels are ignored.
  void AppendLogLine(const QString &ALine, TLogLevel ALevel) override {
    if (ALevel == TLogLevel::llWarning) Lines << ALine;
  }
  // Clearing is a no-op, so the recorded lines stay until the test reads them.
  void ClearLog() override {}
  QStringList Lines;
};

TEST(XlsCorpusTest, SavingDropsChartsWithOneWarningNamingThem) {
  const QString root = TestSupport::CorpusDir();
  const QString path = root + QStringLiteral("/files/phpspreadsheet/chartsheet.xls");
  if (root.isEmpty() || !QFile::exists(path)) GTEST_SKIP() << "corpus not found";
  TWarningRecorder lines;
  TLogger logger(&lines, QString());
  // The logger is installed only for the load and the save. It is removed before the assertions,
  // so a failing ASSERT does not leave GLogger pointing at a local object.
  GLogger = &logger;
  TWorkbook wb;
  wb.LoadFromFile(path);
  QTemporaryDir dir;
  wb.SaveToFile(dir.filePath(QStringLiteral("out.xls")));
  GLogger = nullptr;
  ASSERT_EQ(lines.Lines.size(), 1);
  // The one warning must name the dropped chart by its Chinese label.
  EXPECT_TRUE(lines.Lines[0].contains(QStringLiteral("图表"))) << lines.Lines[0].toStdString();
  TWorkbook back;
  back.LoadFromFile(dir.filePath(QStringLiteral("out.xls")));
  // The saved file must still load, with as many sheets as the workbook had.
  EXPECT_EQ(back.SheetCount(), wb.SheetCount());
}

} // namespace
