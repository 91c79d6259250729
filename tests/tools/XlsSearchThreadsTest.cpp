// The search over many workbooks, where the next workbooks are read on worker threads while this
// thread matches: in every match mode it finds exactly what a reading of one workbook after the
// other on this thread finds, and the number of hits the generated cells call for. The formats
// make both threads turn numbers and dates into text at once (the fault this guards against was a
// crash in the shared number-format cache). Also run under ThreadSanitizer (label "threads").

#include "sheet/Styles.h"
#include "sheet/Workbook.h"
#include "tools/XlsSearchEngine.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using M = TSearchMatchMode;

constexpr int KBooks = 60;
constexpr int KRows = 40;

int StyleWithFormat(TWorkbook &ABook, const QString &ACode) {
  TCellFormat f;
  f.NumFmtId = ABook.Styles().AddNumberFormat(ACode);
  f.ApplyNumberFormat = true;
  return ABook.Styles().AddCellFormat(f);
}

const char *const KTexts[] = {"远航项目", "远航有限公司华东分部", "北方贸易", "2021年度报告", "远航", "2021-03-04",
                              "南方物流 2021", "项目远航有限"};

// The workbooks, and per generated cell the text a reader shows for it: texts as written, dates
// in their format; the numbers (amounts under 1,000 with two decimals, percentages, small
// integers) can never show any keyword used below, so they only make the reading format them.
struct TWorkload {
  QStringList Paths;
  QStringList Shown;
};

TWorkload MakeWorkload(const QString &ADir) {
  TWorkload w;
  const QDate epoch(1899, 12, 30);
  for (int b = 0; b < KBooks; ++b) {
    TWorkbook wb;
    const int money = StyleWithFormat(wb, QStringLiteral("#,##0.00"));
    const int iso = StyleWithFormat(wb, QStringLiteral("yyyy-mm-dd"));
    const int chinese = StyleWithFormat(wb, QStringLiteral("yyyy\"年\"m\"月\"d\"日\""));
    const int percent = StyleWithFormat(wb, QStringLiteral("0.00%"));
    TSheet &s = wb.Sheet(0);
    s.SetName(QStringLiteral("明细"));
    for (int r = 0; r < KRows; ++r) {
      const int k = b * KRows + r;
      const QString text = QString::fromUtf8(KTexts[k % std::size(KTexts)]);
      s.SetString(r, 0, text);
      w.Shown << text;
      s.SetNumber(r, 1, (k * 37 % 99991) / 100.0);
      s.SetCellStyle(r, 1, money);
      const QDate date = QDate(2020, 11, 1).addDays(k % 200);
      s.SetNumber(r, 2, double(epoch.daysTo(date)));
      s.SetCellStyle(r, 2, r % 2 ? iso : chinese);
      w.Shown << (r % 2 ? date.toString(QStringLiteral("yyyy-MM-dd"))
                        : QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day()));
      s.SetNumber(r, 3, (k % 97) / 100.0);
      s.SetCellStyle(r, 3, percent);
      s.SetNumber(r, 4, k % 500);
    }
    TSheet &t = wb.AddSheet(QStringLiteral("汇总"));
    for (int r = 0; r < KRows / 4; ++r) {
      const QString text = QString::fromUtf8(KTexts[(b + r) % std::size(KTexts)]);
      t.SetString(r, 1, text);
      w.Shown << text;
      t.SetNumber(r, 2, (b * 13 + r) / 8.0);
      t.SetCellStyle(r, 2, money);
    }
    const QString path = QDir(ADir).filePath(QStringLiteral("book%1.xlsx").arg(b, 3, 10, QLatin1Char('0')));
    wb.SaveToFile(path);
    w.Paths << path;
  }
  return w;
}

QString Described(const std::vector<TSearchResult> &AResults) {
  QStringList s;
  for (const TSearchResult &r : AResults)
    s << r.BookName + u'|' + r.SheetName + u'!' + r.CellRef + u':' + r.HitType + u'=' + r.Snippet;
  return s.join(u'\n');
}

} // namespace

TEST(XlsSearchThreads, ManyWorkbooksInEveryModeFindWhatOneAfterTheOtherFinds) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TWorkload work = MakeWorkload(dir.path());
  struct TCase {
    const char *Keyword;
    M Mode;
  };
  const TCase cases[] = {{"2021", M::smContains},
                         {"2021-03-04", M::smWholeWord},
                         {"2021*", M::smWildcard},
                         {"远航(项目|有限公司)", M::smRegex}};
  for (const TCase &c : cases) {
    const QString keyword = QString::fromUtf8(c.Keyword);
    int expected = 0;
    for (const QString &shown : work.Shown) expected += MatchText(shown, keyword, false, c.Mode) ? 1 : 0;
    // Values only (cells sorted as they are read), then with formulas and comments (sheets loaded
    // whole on the reading threads).
    for (const bool formulas : {false, true}) {
      SCOPED_TRACE(std::string(c.Keyword) + (formulas ? " / formulas too" : " / values"));
      TSearchOptions o;
      o.Keyword = keyword;
      o.MatchMode = c.Mode;
      o.MaxResults = 0;
      o.SearchFormula = o.SearchComment = formulas;
      TXlsSearchEngine ahead(o), oneByOne(o);
      ASSERT_EQ(ahead.Prepare(), QString());
      ASSERT_EQ(oneByOne.Prepare(), QString());
      ahead.RunSearch(work.Paths);
      for (int i = 0; i < work.Paths.size(); ++i) oneByOne.SearchBook(work.Paths[i], i, int(work.Paths.size()));
      EXPECT_EQ(ahead.FailedBooks(), 0);
      EXPECT_GT(expected, 0);
      EXPECT_EQ(int(ahead.Results().size()), expected);
      EXPECT_EQ(Described(ahead.Results()).toStdString(), Described(oneByOne.Results()).toStdString());
    }
  }
}
