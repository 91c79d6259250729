// tabulyx-cli pdf: the batch PDF export without a window. Options carry the dialog's row names in
// kebab case and its defaults; log lines go to stderr, one summary line to stdout.

#include "CliCommands.h"

#include "core/LogImpl.h"
#include "core/TextUtils.h"
#include "pdf/PdfExport.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

const char *const KPdfUsage =
    "usage: tabulyx-cli pdf [OPTIONS] FILE...\n"
    "  --output-dir DIR                  folder for the PDF files (must exist)\n"
    "  --output-mode MODE                每文件一个PDF (default) | 每工作表一个PDF (or 0 | 1)\n"
    "  --overwrite                       replace existing PDF files\n"
    "  --file-name-tpl TPL               {book} {sheet} {index} {date} {time}\n"
    "  --prefix TEXT  --suffix TEXT\n"
    "  --num-start N                     first sequence number, 0 = none (default 0)\n"
    "  --index-width N                   digits of the number, 0..10 (default 2)\n"
    "  --num-pos POS                     前缀后 | 模板后 | 末尾 (or 0 | 1 | 2)\n"
    "  --no-split-cols[=BOOL]            fit every page to one page wide (default on)\n"
    "  --paper-orientation O             纵向 | 横向 (or portrait | landscape; default 横向)\n"
    "  --paper-size S                    A4 | A3 | Letter | Legal (default A4)\n"
    "  --min-readable-scale N            percent, 0 = no check (default 40)\n";

class TStderrLog final : public TLogViewSink {
public:
  void AppendLogLine(const QString &ALine, TLogLevel) override {
    const QByteArray bytes = (ALine + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  }
  void ClearLog() override {}
};

bool ParseBool(const QString &AText, bool &AValue) {
  const QString t = AText.trimmed().toLower();
  if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("-1")) {
    AValue = true;
    return true;
  }
  if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no")) {
    AValue = false;
    return true;
  }
  return false;
}

// An item by its text (case-insensitive), its index, or one of the extra spellings.
bool ParseItem(const QString &AText, const QStringList &AItems, const QStringList &AAliases, int &AValue) {
  bool ok = false;
  const int n = AText.toInt(&ok);
  if (ok && n >= 0 && n < AItems.size()) {
    AValue = n;
    return true;
  }
  qsizetype i = IndexOfText(AItems, AText.trimmed());
  if (i < 0) i = IndexOfText(AAliases, AText.trimmed());
  if (i < 0) return false;
  AValue = static_cast<int>(i);
  return true;
}

bool ParseInt(const QString &AText, int ALow, int AHigh, int &AValue) {
  bool ok = false;
  const int n = AText.trimmed().toInt(&ok);
  if (!ok || n < ALow || n > AHigh) return false;
  AValue = n;
  return true;
}

} // namespace

int CliPdf(const QStringList &AArgs) {
  TPdfExportConfig cfg;
  cfg.IndexWidth = 2;
  cfg.NoSplitCols = true;
  cfg.Orientation = 1;
  cfg.MinReadableScale = 40;
  QStringList files;
  bool templateGiven = false;

  for (int i = 0; i < AArgs.size(); ++i) {
    QString arg = AArgs[i];
    if (!arg.startsWith(QLatin1String("--"))) {
      files << arg;
      continue;
    }
    QString value;
    bool hasValue = false;
    const qsizetype eq = arg.indexOf(u'=');
    if (eq > 0) {
      value = arg.mid(eq + 1);
      arg = arg.left(eq);
      hasValue = true;
    }
    auto next = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= AArgs.size()) return false;
      value = AArgs[++i];
      return true;
    };
    auto bad = [&]() { return CliFail(QStringLiteral("invalid value for ") + arg + QStringLiteral(": ") + value, 2); };
    if (arg == QLatin1String("--help")) {
      CliOut(QString::fromUtf8(KPdfUsage));
      return 0;
    } else if (arg == QLatin1String("--overwrite") || arg == QLatin1String("--no-split-cols")) {
      bool flag = true;
      if (hasValue && !ParseBool(value, flag)) return bad();
      (arg == QLatin1String("--overwrite") ? cfg.Overwrite : cfg.NoSplitCols) = flag;
      continue;
    }
    if (!next()) return CliFail(QStringLiteral("missing value for ") + arg, 2);
    if (arg == QLatin1String("--output-dir")) {
      cfg.OutputDir = TrimText(value);
    } else if (arg == QLatin1String("--output-mode")) {
      if (!ParseItem(value, {QStringLiteral("每文件一个PDF"), QStringLiteral("每工作表一个PDF")},
                     {QStringLiteral("book"), QStringLiteral("sheet")}, cfg.OutputMode))
        return bad();
    } else if (arg == QLatin1String("--file-name-tpl")) {
      cfg.FileNameTpl = TrimText(value);
      templateGiven = true;
    } else if (arg == QLatin1String("--prefix")) {
      cfg.Prefix = value;
    } else if (arg == QLatin1String("--suffix")) {
      cfg.Suffix = value;
    } else if (arg == QLatin1String("--num-start")) {
      if (!ParseInt(value, 0, 99999, cfg.NumStart)) return bad();
    } else if (arg == QLatin1String("--index-width")) {
      if (!ParseInt(value, 0, 10, cfg.IndexWidth)) return bad();
    } else if (arg == QLatin1String("--num-pos")) {
      if (!ParseItem(value, {QStringLiteral("前缀后"), QStringLiteral("模板后"), QStringLiteral("末尾")},
                     {QStringLiteral("prefix"), QStringLiteral("template"), QStringLiteral("end")}, cfg.NumPos))
        return bad();
    } else if (arg == QLatin1String("--paper-orientation")) {
      if (!ParseItem(value, {QStringLiteral("纵向"), QStringLiteral("横向")},
                     {QStringLiteral("portrait"), QStringLiteral("landscape")}, cfg.Orientation))
        return bad();
    } else if (arg == QLatin1String("--paper-size")) {
      if (!ParseItem(value, {QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("Letter"), QStringLiteral("Legal")},
                     {}, cfg.PaperSize))
        return bad();
    } else if (arg == QLatin1String("--min-readable-scale")) {
      if (!ParseInt(value, 0, 100, cfg.MinReadableScale)) return bad();
    } else {
      return CliFail(QStringLiteral("unknown option: ") + arg + QStringLiteral("\n") + QString::fromUtf8(KPdfUsage).trimmed(), 2);
    }
  }
  if (files.isEmpty()) return CliFail(QString::fromUtf8(KPdfUsage).trimmed(), 2);
  if (cfg.OutputDir.isEmpty()) return CliFail(QStringLiteral("输出目录未设置，请在设置中指定。"), 2);
  if (!templateGiven || cfg.FileNameTpl.isEmpty())
    cfg.FileNameTpl = cfg.OutputMode == 1 ? QStringLiteral("{book}_{sheet}") : QStringLiteral("{book}");
  for (QString &f : files) f = QFileInfo(f).absoluteFilePath();

  TStderrLog sink;
  TLogger logger(&sink, QString());
  TLogger *previous = GLogger;
  GLogger = &logger;
  int succeeded = 0, failed = 0;
  const bool started = ExportBooksToPdf(files, cfg, succeeded, failed);
  if (started) LogInfo(QStringLiteral("导出 PDF 完成：成功 %1 个，失败 %2 个").arg(succeeded).arg(failed));
  GLogger = previous;
  CliOut(QStringLiteral("succeeded %1 failed %2\n").arg(succeeded).arg(failed));
  return started && failed == 0 ? 0 : 1;
}
