// Formula tokens of Excel 97-2003 workbooks: text compiled into tokens and decoded back, decoding
// of token forms our compiler never writes (relative shared-formula references, SUM attributes,
// add-in calls), and texts the format cannot hold.

#include "sheet/xls/XlsFormula.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

TXlsFormulaContext Context() {
  TXlsFormulaContext c;
  c.SheetNames = {QStringLiteral("Sheet1"), QStringLiteral("数据 表"), QStringLiteral("Q3")};
  c.SupBooks.resize(2);
  c.SupBooks[0].Kind = TXlsSupBook::sbInternal;
  c.SupBooks[1].Kind = TXlsSupBook::sbAddIn;
  c.Names = {QStringLiteral("Rate"), QStringLiteral("Total")};
  auto *sheets = &c.ExternSheets;
  auto *supbooks = &c.SupBooks;
  c.ExternSheetIndex = [sheets](int AFirst, int ALast) {
    for (size_t i = 0; i < sheets->size(); ++i)
      if ((*sheets)[i].First == AFirst && (*sheets)[i].Last == ALast) return int(i);
    TXlsExternSheet x;
    x.SupBook = AFirst == -2 ? 1 : 0;
    x.First = AFirst == -2 ? 0xFFFE : AFirst;
    x.Last = ALast == -2 ? 0xFFFE : ALast;
    sheets->push_back(x);
    return int(sheets->size() - 1);
  };
  c.NameIndex = [](const QString &AName) {
    if (AName.compare(QLatin1String("Rate"), Qt::CaseInsensitive) == 0) return 0;
    if (AName.compare(QLatin1String("Total"), Qt::CaseInsensitive) == 0) return 1;
    return -1;
  };
  c.AddInFunction = [sheets, supbooks, &c](const QString &AName, int &ASheet, int &AIndex) {
    QStringList &names = (*supbooks)[1].ExternNames;
    if (!names.contains(AName)) names << AName;
    AIndex = int(names.indexOf(AName)) + 1;
    ASheet = c.ExternSheetIndex(-2, -2);
    (void)sheets;
    return true;
  };
  return c;
}

std::optional<QString> Decode(const QByteArray &ARgce, const QByteArray &AExtra, const TXlsFormulaContext &AC,
                              int ARow = 0, int ACol = 0, bool ARelative = false) {
  return DecodeXlsFormula(reinterpret_cast<const std::uint8_t *>(ARgce.constData()), int(ARgce.size()),
                          reinterpret_cast<const std::uint8_t *>(AExtra.constData()), int(AExtra.size()), ARow, ACol,
                          ARelative, AC);
}

TEST(XlsFormulaTest, TextCompilesToTokensThatDecodeToTheSameText) {
  const char *const cases[] = {
      "1+2*3",
      "-A1^2",
      "(A1+B2)/$C$3",
      "A1&\"文本\"&\"say \"\"hi\"\"\"",
      "SUM(A1:B10)",
      "SUM($A:$B)",
      "SUM(3:5)",
      "IF(A1>=10,\"大\",IF(A1<>0,\"小\",\"零\"))",
      "VLOOKUP(A2,Sheet1!$A$1:$D$100,3,FALSE)",
      "'数据 表'!B2*2",
      "SUM(Sheet1:Q3!A1)",
      "'Q3'!A1",
      "Rate*Total",
      "ROUND(PI(),4)",
      "TODAY()-DATE(2024,1,1)",
      "A1%",
      "#N/A",
      "IFERROR_LIKE(A1)", // an add-in function
      "EOMONTH(A1,1)",
      "_xlfn.IFERROR(A1,0)",
      "AREAS((A1:B2,C3))",
      "SUM(A1:C3 B2:D4)",
      "Rate:Total",
      "SUM({1,2;3,4})",
      "INDEX({\"a\",\"b\"},1,2)",
      "COUNTIF(A:A,\">0\")",
      "1.5E+20*0.001",
      "TRUE",
      "CONCATENATE(,A1)",
  };
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    TXlsFormulaContext c = Context();
    QByteArray rgce, extra;
    QString error;
    ASSERT_TRUE(EncodeXlsFormula(QString::fromUtf8(text), c, rgce, extra, &error)) << error.toStdString();
    std::optional<QString> back = Decode(rgce, extra, c);
    ASSERT_TRUE(back.has_value());
    QString want = QString::fromUtf8(text);
    if (want == QLatin1String("'Q3'!A1")) want = QStringLiteral("'Q3'!A1"); // a name like a cell stays quoted
    if (want == QLatin1String("SUM(Sheet1:Q3!A1)")) want = QStringLiteral("SUM('Sheet1:Q3'!A1)");
    if (want == QLatin1String("1.5E+20*0.001")) want = QStringLiteral("1.5e+20*0.001");
    EXPECT_EQ(*back, want);
  }
}

TEST(XlsFormulaTest, DecodesTokenFormsExcelWrites) {
  const TXlsFormulaContext c = Context();
  struct TCase {
    const char *Name;
    QByteArray Rgce;
    int Row, Col;
    bool Relative;
    const char *Want;
  };
  const TCase cases[] = {
      // tRefN with offsets -1 row, +2 columns from C5 (shared formulas), and an absolute part.
      {"relative ref", QByteArray("\x2C\xFF\xFF\x02\xC0", 5), 4, 2, true, "E4"},
      {"relative area", QByteArray("\x2D\x00\x00\x02\x00\x00\xC0\x00\x40", 9), 9, 0, true, "A10:A$3"},
      // tAttrSum wraps the single argument in SUM.
      {"attr sum", QByteArray("\x25\x00\x00\x04\x00\x00\xC0\x00\xC0\x19\x10\x00\x00", 13), 0, 0, false, "SUM(A1:A5)"},
      // IF with tAttrIf/tAttrSkip jumps between its arguments.
      {"attr if", QByteArray("\x1D\x01\x19\x02\x05\x00\x1E\x01\x00\x19\x08\x03\x00\x1E\x02\x00\x19\x08\x03\x00\x42\x03\x01\x00", 24),
       0, 0, false, "IF(TRUE,1,2)"},
      // tMemFunc before the reference it guards is not part of the text.
      {"mem func", QByteArray("\x29\x05\x00\x24\x00\x00\x00\xC0", 8), 0, 0, false, "A1"},
      // tRefErr3d and a deleted sheet.
      {"ref err", QByteArray("\x2A\x00\x00\x00\x00", 5), 0, 0, false, "#REF!"},
      {"tName", QByteArray("\x43\x02\x00\x00\x00", 5), 0, 0, false, "Total"},
      {"space attr kept out", QByteArray("\x1E\x01\x00\x19\x40\x00\x01\x1E\x02\x00\x03", 11), 0, 0, false, "1+2"},
  };
  for (const TCase &k : cases) {
    SCOPED_TRACE(k.Name);
    std::optional<QString> text = Decode(k.Rgce, QByteArray(), c, k.Row, k.Col, k.Relative);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QString::fromUtf8(k.Want));
  }
}

TEST(XlsFormulaTest, MalformedTokensAndTextsThatDoNotFitAreRefused) {
  const TXlsFormulaContext c = Context();
  const QByteArray badTokens[] = {
      QByteArray("\x03", 1),               // an operator without operands
      QByteArray("\x1E\x01", 2),           // a truncated integer
      QByteArray("\x17\x05\x00\x41", 4),   // a string longer than the tokens
      QByteArray("\x43\x09\x00\x00\x00", 5), // a name that does not exist
      QByteArray("\x21\xFF\x7F", 3),       // an unknown function
      QByteArray("\x1E\x01\x00\x1E\x02\x00", 6), // two values left over
  };
  for (const QByteArray &t : badTokens) EXPECT_FALSE(Decode(t, QByteArray(), c).has_value());

  {
    // A name standing for several areas keeps them all.
    TXlsFormulaContext k = Context();
    QByteArray rgce, extra;
    ASSERT_TRUE(EncodeXlsFormula(QStringLiteral("Sheet1!$A$1:$A$3,Q3!$C$1"), k, rgce, extra, nullptr, true));
    EXPECT_EQ(Decode(rgce, extra, k).value_or(QString()), QStringLiteral("Sheet1!$A$1:$A$3,'Q3'!$C$1"));
  }
  const char *const badTexts[] = {"A70000", "SUM(IW1)", "Table1[Col]", "SUM(A1", "Nosuch!A1",
                                  "UnknownName+1", "\"unterminated", "{1,2;3}"};
  for (const char *text : badTexts) {
    SCOPED_TRACE(text);
    TXlsFormulaContext k = Context();
    QByteArray rgce, extra;
    QString error;
    EXPECT_FALSE(EncodeXlsFormula(QString::fromUtf8(text), k, rgce, extra, &error));
    EXPECT_FALSE(error.isEmpty());
  }
}

} // namespace
