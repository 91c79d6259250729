// Excel 5/95 workbooks in every code page their CODEPAGE record can name: one text per code page
// in a sheet name and a cell, read by us and by xlrd (an independent reader with its own code-page
// table) from the same file.

#include "sheet/Workbook.h"
#include "sheet/xls/CompoundFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <iterator>

namespace {

struct TCodePageCase {
  int CodePage;
  const char16_t *Text; // what the bytes say (composed form)
  const char *Hex;      // the text in the code page
};

// Bytes made by Python's codecs; for the Mac pages Python lacks (10001-10003, 10005, 10008,
// 10021) by the standard encoding whose characters they share.
const TCodePageCase KCases[] = {
    {367, u"Plain ASCII", "506C61696E204153434949"},
    {437, u"Größe café", "477294E1652063616682"},
    {708, u"عربي", "D9D1C8EA"},
    {720, u"مرحبا", "EAA9A5A09F"},
    {737, u"Ελλάδα", "84A2A2E19B98"},
    {775, u"Ąžuolas Rīga", "B5D8756F6C617320528C6761"},
    {850, u"Ñandú Ærø", "A5616E64A32092729B"},
    {852, u"Łódź Čeština", "9DA264AB20AC65E774696E61"},
    {855, u"Москва", "D3D6E3C6EBA0"},
    {857, u"Şişli İğne", "9E699F6C692098A76E65"},
    {858, u"Preis 5€", "50726569732035D5"},
    {860, u"São João", "53846F204A6F846F"},
    {861, u"Þórður", "8DA2728C7572"},
    {862, u"שלום", "998C858D"},
    {863, u"Québec", "517582626563"},
    {864, u"ﺱﻼﻣ", "BC9EE5"},
    {865, u"Ærø Ålesund", "92729B208F6C6573756E64"},
    {866, u"Привет", "8FE0A8A2A5E2"},
    {869, u"Αθήνα", "A4E29EE7D6"},
    {874, u"สวัสดี", "CAC7D1CAB4D5"},
    {932, u"日本語テキスト", "93FA967B8CEA8365834C83588367"},
    {936, u"中文文本", "D6D0CEC4CEC4B1BE"},
    {949, u"한국어", "C7D1B1B9BEEE"},
    {950, u"繁體中文", "C163C5E9A4A4A4E5"},
    {1250, u"Łódź Ärkusz", "A3F3649F20C4726B75737A"},
    {1251, u"Лист1", "CBE8F1F231"},
    {1252, u"Café €5", "436166E9208035"},
    {1253, u"Φύλλο1", "D6FDEBEBEF31"},
    {1254, u"Sayfa İş", "536179666120DDFE"},
    {1255, u"גיליון", "E2E9ECE9E5EF"},
    {1256, u"ورقة", "E6D1DEC9"},
    {1257, u"Lapas Ķēde", "4C6170617320CDE76465"},
    {1258, u"Việt Implied", "5669EAF27420496D706C696564"},
    {1361, u"한글", "D0658B69"},
    {10000, u"Café ƒ", "4361668E20C4"},
    {10001, u"日本語", "93FA967B8CEA"},
    {10002, u"中文", "A4A4A4E5"},
    {10003, u"한국", "C7D1B1B9"},
    {10004, u"عربي", "D9D1C8EA"},
    {10005, u"שלום", "F9ECE5ED"},
    {10006, u"Ελλάδα", "B6ECECC0E4E1"},
    {10007, u"Москва", "8CEEF1EAE2E0"},
    {10008, u"中文", "D6D0CEC4"},
    {10021, u"สวัสดี", "CAC7D1CAB4D5"},
    {10029, u"Ärkusz1 Łódź", "80726B75737A3120FC976490"},
    {10079, u"Þórður", "DE9772DD7572"},
    {10081, u"Şişli", "DE69DF6C69"},
    {10082, u"Čćžšđ", "C8E6BEB9F0"},
    {32768, u"Café", "4361668E"},
    {32769, u"Café €", "436166E92080"},
};

QByteArray Record(int AId, const QByteArray &ABody) {
  QByteArray r(4, '\0');
  qToLittleEndian(std::uint16_t(AId), r.data());
  qToLittleEndian(std::uint16_t(ABody.size()), r.data() + 2);
  return r + ABody;
}

QByteArray Words(std::initializer_list<int> AWords) {
  QByteArray b;
  for (int w : AWords) {
    char x[2];
    qToLittleEndian(std::uint16_t(w), x);
    b.append(x, 2);
  }
  return b;
}

// A BIFF5 workbook stream: CODEPAGE, one sheet named AText holding AText in A1.
QByteArray Biff5Book(int ACodePage, const QByteArray &AText) {
  const QByteArray bof = Words({0x0500, 0x0005, 0x0DBB, 0x07CC});
  QByteArray sheetName = QByteArray(1, char(AText.size())) + AText;
  const QByteArray globalsHead = Record(0x0809, bof) + Record(0x0042, Words({ACodePage}));
  const int boundLen = 4 + 6 + int(sheetName.size());
  const int sheetAt = int(globalsHead.size()) + boundLen + 4; // after BOUNDSHEET and EOF
  QByteArray bound(4, '\0');
  qToLittleEndian(std::uint32_t(sheetAt), bound.data());
  bound += QByteArray(2, '\0') + sheetName;
  QByteArray stream = globalsHead + Record(0x0085, bound) + Record(0x000A, QByteArray());
  const QByteArray label = Words({0, 0, 0, int(AText.size())}) + AText;
  stream += Record(0x0809, Words({0x0500, 0x0010, 0x0DBB, 0x07CC})) + Record(0x0204, label) +
            Record(0x000A, QByteArray());
  return WriteCompoundFile({{QStringLiteral("Book"), stream}});
}

// Sheet name and A1 of each file as xlrd reads them (null where xlrd has no codec).
QJsonObject ReadWithXlrd(const QStringList &AFiles) {
  const char *script = R"(
import json, sys, xlrd
out = {}
for f in sys.argv[1:]:
    try:
        b = xlrd.open_workbook(f, logfile=open('/dev/null', 'w'))
        s = b.sheet_by_index(0)
        out[f] = [s.name, s.cell_value(0, 0)]
    except Exception as e:
        out[f] = None
print(json.dumps(out))
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + AFiles);
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return QJsonObject();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString Composed(const QString &AText) { return AText.normalized(QString::NormalizationForm_C); }

TEST(XlsCodePageTest, Excel5TextsInEveryCodePageReadAsXlrdReadsThem) {
  QTemporaryDir dir;
  QStringList files;
  for (const TCodePageCase &c : KCases) {
    SCOPED_TRACE(c.CodePage);
    const QString expected = QString::fromUtf16(c.Text);
    const QByteArray file = Biff5Book(c.CodePage, QByteArray::fromHex(c.Hex));
    TWorkbook wb;
    wb.LoadFromBytes(file, QStringLiteral("cp%1.xls").arg(c.CodePage));
    ASSERT_EQ(wb.SheetCount(), 1);
    // Composed forms compared: code page 1258 stores accents as separate characters.
    EXPECT_EQ(Composed(wb.Sheet(0).Name()), expected);
    EXPECT_EQ(Composed(wb.Sheet(0).AsString(0, 0)), expected);
    const QString path = dir.filePath(QStringLiteral("cp%1.xls").arg(c.CodePage));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    files << path;
  }
  QProcess probe;
  probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) GTEST_SKIP() << "python3-xlrd is not installed";
  const QJsonObject xlrd = ReadWithXlrd(files);
  int agreed = 0;
  for (int i = 0; i < int(std::size(KCases)); ++i) {
    const QJsonValue v = xlrd.value(files[i]);
    if (!v.isArray()) continue; // a code page Python has no codec for
    SCOPED_TRACE(KCases[i].CodePage);
    const QString expected = QString::fromUtf16(KCases[i].Text);
    EXPECT_EQ(Composed(v.toArray().at(0).toString()), expected);
    EXPECT_EQ(Composed(v.toArray().at(1).toString()), expected);
    ++agreed;
  }
  EXPECT_GE(agreed, 38);
}

} // namespace
