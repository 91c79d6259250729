// What an .xls save keeps of the compound file besides the workbook stream: document properties,
// the VBA project with the records that tie it to the workbook, other streams; and the one Warning
// naming what it cannot keep (embedded objects, ActiveX controls, pivot caches). The outputs are
// listed by olefile, an independent reader of compound files.

#include "TestSupport.h"
#include "core/LogImpl.h"
#include "sheet/ColumnEdit.h"
#include "sheet/Workbook.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/xls/XlsReader.h"
#include "sheet/xls/XlsWriter.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <map>

namespace {

class TWarnings : public TLogViewSink {
public:
  void AppendLogLine(const QString &ALine, TLogLevel ALevel) override {
    if (ALevel == TLogLevel::llWarning) Lines << ALine;
  }
  void ClearLog() override {}
  QStringList Lines;
};

void Put(QByteArray &A, std::uint32_t AV) {
  char b[4];
  qToLittleEndian(AV, b);
  A.append(b, 4);
}

// A property set stream with one section: the code page (1252) and one text property.
QByteArray PropertySet(const char *AFmtidHex, std::uint32_t APid, const QByteArray &AText) {
  QByteArray text = AText + '\0';
  while (text.size() % 4) text.append('\0');
  QByteArray section;
  Put(section, 0); // size, patched below
  Put(section, 2);
  Put(section, 1);
  Put(section, 24);
  Put(section, APid);
  Put(section, 32);
  Put(section, 2); // VT_I2
  Put(section, 1252);
  Put(section, 0x1E); // VT_LPSTR
  Put(section, std::uint32_t(AText.size() + 1));
  section += text;
  qToLittleEndian(std::uint32_t(section.size()), section.data());
  QByteArray out;
  out.append("\xFE\xFF\x00\x00", 4);
  Put(out, 0x00020006);
  out += QByteArray(16, '\0');
  Put(out, 1);
  out += QByteArray::fromHex(AFmtidHex);
  Put(out, 48);
  return out + section;
}

QByteArray Filler(int ASize, int ASeed) {
  QByteArray b(ASize, '\0');
  for (int i = 0; i < ASize; ++i) b[i] = char((i * 31 + ASeed) & 0xFF);
  return b;
}

const QByteArray KExcelClsid = QByteArray::fromHex("2008020000000000C000000000000046");

// A workbook as Excel leaves one with macros, document properties, an embedded object, an ActiveX
// control and a pivot cache. The workbook stream comes from our writer, with the project object
// and code names Excel writes.
QByteArray SourceFile(std::vector<TCompoundItem> &AKept) {
  TWorkbook wb;
  wb.Sheet(0).SetString(0, 0, QStringLiteral("名称"));
  wb.Sheet(0).SetNumber(1, 0, 42);
  auto x = std::make_shared<TXlsExtras>();
  x->VbaProject = true;
  x->CodeName = QStringLiteral("ThisWorkbook");
  wb.Extras = x;
  auto s = std::make_shared<TXlsSheetExtras>();
  s->CodeName = QStringLiteral("Sheet1");
  wb.Sheet(0).Extras = s;
  const QByteArray bytes = WriteXlsWorkbookBytes(wb);
  const QByteArray stream = TCompoundFile(bytes, QStringLiteral("w")).ReadStream(QStringLiteral("Workbook"));
  AKept = {
      {QStringLiteral("\x01" "CompObj"), false, {}, Filler(107, 1)},
      {QStringLiteral("\x05" "SummaryInformation"), false, {},
       PropertySet("E0859FF2F94F6810AB9108002B27B3D9", 4, "Alice Author")},
      {QStringLiteral("\x05" "DocumentSummaryInformation"), false, {},
       PropertySet("02D5CDD59C2E1B10939708002B2CF9AE", 0x0F, "Acme Ltd")},
      {QStringLiteral("_VBA_PROJECT_CUR"), true, {}, {}},
      {QStringLiteral("_VBA_PROJECT_CUR/PROJECT"), false, {}, "ID=\"{0}\"\r\nDocument=ThisWorkbook/&H00000000\r\n"},
      {QStringLiteral("_VBA_PROJECT_CUR/PROJECTwm"), false, {}, Filler(40, 2)},
      {QStringLiteral("_VBA_PROJECT_CUR/VBA"), true, {}, {}},
      {QStringLiteral("_VBA_PROJECT_CUR/VBA/dir"), false, {}, Filler(700, 3)},
      {QStringLiteral("_VBA_PROJECT_CUR/VBA/ThisWorkbook"), false, {}, Filler(6000, 4)},
      {QStringLiteral("_VBA_PROJECT_CUR/VBA/Sheet1"), false, {}, Filler(1500, 5)},
      {QStringLiteral("_VBA_PROJECT_CUR/VBA/_VBA_PROJECT"), false, {}, Filler(7, 6)},
  };
  std::vector<TCompoundItem> all{{QStringLiteral("Workbook"), false, {}, stream}};
  all.insert(all.end(), AKept.begin(), AKept.end());
  all.push_back({QStringLiteral("MBD0001A2B3"), true, QByteArray::fromHex("0008020000000000C000000000000046"), {}});
  all.push_back({QStringLiteral("MBD0001A2B3/\x01" "Ole"), false, {}, Filler(20, 7)});
  all.push_back({QStringLiteral("Ctls"), false, {}, Filler(300, 8)});
  all.push_back({QStringLiteral("_SX_DB_CUR/0001"), false, {}, Filler(5000, 9)});
  return WriteCompoundTree(all, KExcelClsid);
}

std::map<QString, TCompoundItem> ItemsOf(const QByteArray &AFile) {
  std::map<QString, TCompoundItem> out;
  TCompoundFile cf(AFile, QStringLiteral("f"));
  for (TCompoundItem &i : cf.Items([](const QString &) { return true; })) out[i.Path] = i;
  return out;
}

bool HaveOlefile() {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import olefile")});
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// olefile's view of each file: its streams (path and SHA-1), author and company, and the project
// object and code names found in the workbook stream.
QJsonObject ReadWithOlefile(const QStringList &AFiles) {
  const char *script = R"(
import hashlib, json, struct, sys, olefile
out = {}
def read(f):
    o = olefile.OleFileIO(f)
    streams = {}
    for p in o.listdir(streams=True, storages=False):
        streams['/'.join(p)] = hashlib.sha1(o.openstream(p).read()).hexdigest()
    m = o.get_metadata()
    name = 'Workbook' if o.exists('Workbook') else 'Book'
    d = o.openstream(name).read()
    pos, objproj, codenames = 0, 0, []
    while pos + 4 <= len(d):
        rid, n = struct.unpack('<HH', d[pos:pos + 4])
        body = d[pos + 4:pos + 4 + n]
        if rid == 0xD3: objproj += 1
        if rid == 0x1BA and n >= 3:
            cch, wide = struct.unpack('<HB', body[:3])
            codenames.append(body[3:3 + cch * 2].decode('utf-16-le') if wide & 1 else body[3:3 + cch].decode('latin-1'))
        pos += 4 + n
    return {'streams': streams, 'author': (m.author or b'').decode('cp1252', 'replace'),
            'company': (m.company or b'').decode('cp1252', 'replace'), 'objproj': objproj, 'codenames': codenames,
            'root_clsid': o.root.clsid}
for f in sys.argv[1:]:
    try:
        out[f] = read(f)
    except Exception as e:
        out[f] = str(e)
print(json.dumps(out))
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + AFiles);
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    ADD_FAILURE() << "olefile failed: " << p.readAllStandardError().toStdString();
    return QJsonObject();
  }
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

TEST(XlsKeepTest, EditedWorkbookKeepsPropertiesAndMacrosAndNamesWhatItDrops) {
  QTemporaryDir dir;
  std::vector<TCompoundItem> kept;
  const QString source = dir.filePath(QStringLiteral("macros.xls")), saved = dir.filePath(QStringLiteral("out.xls"));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SourceFile(kept));
  }
  TWarnings warnings;
  TLogger logger(&warnings, QString());
  GLogger = &logger;
  TWorkbook wb;
  wb.LoadFromFile(source);
  InsertColumns(wb.Sheet(0), 0, 1);
  wb.SaveToFile(saved);
  GLogger = nullptr;

  // One Warning naming each kind of content left out, and not the macros.
  ASSERT_EQ(warnings.Lines.size(), 1) << warnings.Lines.join(u'\n').toStdString();
  for (const char *what : {"嵌入对象", "ActiveX 控件", "数据透视表缓存"})
    EXPECT_TRUE(warnings.Lines[0].contains(QString::fromUtf8(what))) << warnings.Lines[0].toStdString();
  EXPECT_FALSE(warnings.Lines[0].contains(QStringLiteral("VBA")));

  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray out = f.readAll();
  const std::map<QString, TCompoundItem> items = ItemsOf(out);
  for (const TCompoundItem &k : kept) {
    SCOPED_TRACE(k.Path.toStdString());
    auto it = items.find(k.Path);
    ASSERT_NE(it, items.end());
    EXPECT_EQ(it->second.Storage, k.Storage);
    EXPECT_EQ(it->second.Data, k.Data);
  }
  for (const char *gone : {"MBD0001A2B3", "Ctls", "_SX_DB_CUR"}) EXPECT_EQ(items.count(QString::fromUtf8(gone)), 0u) << gone;
  EXPECT_EQ(TCompoundFile(out, QStringLiteral("o")).RootClsid(), KExcelClsid);

  // Read back: the edit, and the ties to the project.
  TWorkbook back;
  back.LoadFromFile(saved);
  EXPECT_EQ(back.Sheet(0).AsString(0, 1), QStringLiteral("名称"));
  const auto *x = dynamic_cast<const TXlsExtras *>(back.Extras.get());
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(x->VbaProject);
  EXPECT_EQ(x->CodeName, QStringLiteral("ThisWorkbook"));
  const auto *s = dynamic_cast<const TXlsSheetExtras *>(back.Sheet(0).Extras.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->CodeName, QStringLiteral("Sheet1"));

  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  const QJsonValue read = ReadWithOlefile({saved}).value(saved);
  ASSERT_TRUE(read.isObject()) << read.toString().toStdString();
  const QJsonObject o = read.toObject();
  QStringList listed = o.value(QStringLiteral("streams")).toObject().keys();
  listed.sort();
  QStringList expected{QStringLiteral("Workbook")};
  for (const TCompoundItem &k : kept)
    if (!k.Storage) expected << k.Path;
  expected.sort();
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(o.value(QStringLiteral("author")).toString(), QStringLiteral("Alice Author"));
  EXPECT_EQ(o.value(QStringLiteral("company")).toString(), QStringLiteral("Acme Ltd"));
  EXPECT_EQ(o.value(QStringLiteral("objproj")).toInt(), 1);
  EXPECT_EQ(o.value(QStringLiteral("codenames")).toArray(),
            QJsonArray({QStringLiteral("ThisWorkbook"), QStringLiteral("Sheet1")}));
  EXPECT_EQ(o.value(QStringLiteral("root_clsid")).toString(), QStringLiteral("00020820-0000-0000-C000-000000000046"));
}

// A damaged stream beside a sound workbook stream: the workbook loads, and a save says what it
// could not carry over.
TEST(XlsKeepTest, DamagedOtherStreamDoesNotStopTheLoad) {
  TWorkbook wb;
  wb.Sheet(0).SetNumber(0, 0, 7);
  const QByteArray bytes = WriteXlsWorkbookBytes(wb);
  const QByteArray stream = TCompoundFile(bytes, QStringLiteral("w")).ReadStream(QStringLiteral("Workbook"));
  QByteArray file = WriteCompoundTree({{QStringLiteral("Workbook"), false, {}, stream},
                                       {QStringLiteral("\x05" "SummaryInformation"), false, {}, Filler(5000, 1)}});
  // Directory entry 2 (after the root and the workbook) in the sector after the one FAT sector.
  qToLittleEndian(std::uint32_t(0x7FFFFFF0), file.data() + 2 * 512 + 2 * 128 + 0x78);
  TWorkbook back;
  back.LoadFromBytes(file, QStringLiteral("damaged.xls"));
  EXPECT_EQ(back.Sheet(0).AsFloat(0, 0), 7);
  const auto *x = dynamic_cast<const TXlsExtras *>(back.Extras.get());
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(x->Kept.empty());
  ASSERT_EQ(x->Dropped.size(), 1);
  EXPECT_TRUE(x->Dropped[0].contains(QStringLiteral("已损坏")));
}

// Every corpus .xls saved again: each stream of the source that is not the workbook stream or one
// of the kinds a save names as dropped is in the output with the same bytes, and the code names
// and project object are written again — all as olefile reads the two files.
TEST(XlsKeepTest, CorpusWorkbooksKeepTheirStreamsAndCodeNames) {
  const QString root = TestSupport::CorpusDir();
  if (root.isEmpty()) GTEST_SKIP() << "corpus not found";
  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  QTemporaryDir dir;
  QStringList pairs;
  QDirIterator it(root + QStringLiteral("/files"), {QStringLiteral("*.xls"), QStringLiteral("*.XLS")}, QDir::Files,
                  QDirIterator::Subdirectories);
  int n = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    TWorkbook wb;
    try {
      wb.LoadFromFile(path);
      const auto *x = dynamic_cast<const TXlsExtras *>(wb.Extras.get());
      if (!x || !x->Biff8) continue; // Excel 5/95 workbooks: streams compared below would differ by kind
      const QString out = dir.filePath(QStringLiteral("%1.xls").arg(n++));
      wb.SaveToFile(out);
      pairs << path << out;
    } catch (const std::exception &) {
      continue; // broken on purpose; the reader tests cover them
    }
  }
  ASSERT_GT(pairs.size(), 40);
  const QJsonObject o = ReadWithOlefile(pairs);
  int withMacros = 0;
  for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
    SCOPED_TRACE(pairs[i].toStdString());
    if (!o.value(pairs[i]).isObject()) continue; // olefile cannot read the source
    ASSERT_TRUE(o.value(pairs[i + 1]).isObject()) << o.value(pairs[i + 1]).toString().toStdString();
    const QJsonObject src = o.value(pairs[i]).toObject(), dst = o.value(pairs[i + 1]).toObject();
    const QJsonObject a = src.value(QStringLiteral("streams")).toObject(), b = dst.value(QStringLiteral("streams")).toObject();
    for (auto s = a.begin(); s != a.end(); ++s) {
      const QString top = s.key().section(u'/', 0, 0);
      if (top == QLatin1String("Workbook") || top.startsWith(QLatin1String("MBD")) || top == QLatin1String("Ctls") ||
          top.startsWith(QLatin1String("_SX_DB")) || top == QLatin1String("ObjPool"))
        continue;
      EXPECT_EQ(b.value(s.key()).toString(), s.value().toString()) << s.key().toStdString();
    }
    if (a.contains(QStringLiteral("_VBA_PROJECT_CUR/VBA/dir"))) {
      ++withMacros;
      EXPECT_EQ(dst.value(QStringLiteral("codenames")), src.value(QStringLiteral("codenames")));
      EXPECT_EQ(dst.value(QStringLiteral("objproj")), src.value(QStringLiteral("objproj")));
    }
    EXPECT_EQ(dst.value(QStringLiteral("author")), src.value(QStringLiteral("author")));
  }
  EXPECT_GE(withMacros, 5);
}

} // namespace

namespace {

// The conditional-format (CONDFMT, CF) and validation (DVAL, DV) records of each file, in order,
// as hex, read from the compound file by olefile: one list per kind.
QJsonObject RuleRecords(const QStringList &AFiles) {
  const char *script = R"(
import json, struct, sys, olefile
out = {}
for f in sys.argv[1:]:
    o = olefile.OleFileIO(f)
    d = o.openstream('Workbook' if o.exists('Workbook') else 'Book').read()
    pos, cf, dv = 0, [], []
    while pos + 4 <= len(d):
        rid, ln = struct.unpack_from('<HH', d, pos)
        if rid in (0x1B0, 0x1B1): cf.append(d[pos:pos + 4 + ln].hex())
        if rid in (0x1B2, 0x1BE): dv.append(d[pos:pos + 4 + ln].hex())
        pos += 4 + ln
    out[f] = [cf, dv]
print(json.dumps(out))
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + AFiles);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QJsonObject();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Conditional formats and data validation whose formulas stay within their sheet are written
// again as they were read; the others are named in the save's one Warning line. Moving columns
// on their sheet drops the kept ones with a line of their own.
TEST(XlsKeepTest, ConditionalFormatsAndValidationSurviveASaveOrAreNamed) {
  const QString root = TestSupport::CorpusDir();
  if (root.isEmpty()) GTEST_SKIP() << "corpus not found";
  if (!HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  const char *files[] = {"poi/Basic_Expense_Template_2011.xls", "poi/44593.xls", "poi/external_name.xls",
                         "poi/57231_MixedGasReport.xls", "poi/StringContinueRecords.xls",
                         "npoi/ca_apparel_browse_tree_guide._TTH_.xls", "poi/42464-ExpPtg-ok.xls"};
  QTemporaryDir dir;
  QStringList sources, saved, lines;
  int keptCf = 0, keptDv = 0;
  for (const char *file : files) {
    SCOPED_TRACE(file);
    const QString source = root + QStringLiteral("/files/") + QString::fromUtf8(file);
    const QString out = dir.filePath(QFileInfo(source).fileName());
    TWarnings warnings;
    TLogger logger(&warnings, QString());
    GLogger = &logger;
    TWorkbook wb;
    wb.LoadFromFile(source);
    wb.SaveToFile(out);
    GLogger = nullptr;
    EXPECT_LE(warnings.Lines.size(), 1);
    lines << warnings.Lines.join(u'\n');
    sources << source;
    saved << out;
  }
  const QJsonObject records = RuleRecords(sources + saved);
  ASSERT_FALSE(records.isEmpty());
  for (int i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].toStdString());
    const QJsonArray before = records.value(sources[i]).toArray(), after = records.value(saved[i]).toArray();
    const char *names[2] = {"条件格式", "数据有效性"};
    for (int k = 0; k < 2; ++k) {
      const QJsonArray a = before.at(k).toArray(), b = after.at(k).toArray();
      if (a.isEmpty()) continue;
      if (lines[i].contains(QString::fromUtf8(names[k]))) continue; // named as left out (some may stay)
      EXPECT_EQ(a, b) << names[k];
      (k == 0 ? keptCf : keptDv) += 1;
    }
  }
  // (Most validation lists in the corpus name a defined name, and are named as left out.)
  EXPECT_GE(keptCf, 3);
  EXPECT_GE(keptDv, 2);

  // A column inserted on the sheet drops them, with a line naming the sheet.
  TWarnings warnings;
  TLogger logger(&warnings, QString());
  GLogger = &logger;
  TWorkbook wb;
  wb.LoadFromFile(saved[3]); // 57231_MixedGasReport.xls keeps both
  int sheet = -1;
  for (int i = 0; i < wb.SheetCount() && sheet < 0; ++i)
    if (const auto *x = dynamic_cast<const TXlsSheetExtras *>(wb.Sheet(i).Extras.get()))
      if (!x->Validations.isEmpty()) sheet = i;
  ASSERT_GE(sheet, 0);
  InsertColumns(wb.Sheet(sheet), 0, 1);
  GLogger = nullptr;
  ASSERT_EQ(warnings.Lines.size(), 1);
  EXPECT_TRUE(warnings.Lines[0].contains(wb.Sheet(sheet).Name())) << warnings.Lines[0].toStdString();
  EXPECT_TRUE(warnings.Lines[0].contains(QStringLiteral("数据有效性"))) << warnings.Lines[0].toStdString();
  EXPECT_TRUE(static_cast<const TXlsSheetExtras *>(wb.Sheet(sheet).Extras.get())->Validations.isEmpty());
}

} // namespace
