// Times the search engine in-process over the workbooks of a folder: values only, as the dialog
// searches by default. Best of three runs.
//
//   search_bench DIR KEYWORD [contains|regex|whole|wildcard]
//
// Prints "search SECONDS hits=N books=M per_book_ms=X" for the runner (bench/run_search_bench.py).

#include "tools/XlsSearchEngine.h"
#include "platform/SystemConventions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char **argv) {
  SystemConventions::TuneMemoryAllocator(); // as the program does
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: search_bench DIR KEYWORD [contains|regex|whole|wildcard]\n");
    return 2;
  }
  QStringList paths;
  const QDir dir(args[0]);
  for (const QString &name : dir.entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name))
    paths << dir.filePath(name);
  TSearchOptions o;
  o.Keyword = args[1];
  o.MaxResults = 0;
  const QString mode = args.value(2, QStringLiteral("contains"));
  o.MatchMode = mode == QLatin1String("regex")      ? TSearchMatchMode::smRegex
                : mode == QLatin1String("whole")    ? TSearchMatchMode::smWholeWord
                : mode == QLatin1String("wildcard") ? TSearchMatchMode::smWildcard
                                                    : TSearchMatchMode::smContains;
  double best = 1e30;
  size_t hits = 0;
  for (int run = 0; run < 3; ++run) {
    TXlsSearchEngine engine(o);
    const QString why = engine.Prepare();
    if (!why.isEmpty()) {
      std::fprintf(stderr, "%s\n", why.toUtf8().constData());
      return 2;
    }
    QElapsedTimer t;
    t.start();
    engine.RunSearch(paths);
    best = std::min(best, t.nsecsElapsed() / 1e9);
    hits = engine.Results().size();
    if (engine.FailedBooks()) return 1;
  }
  std::printf("search %.6f hits=%zu books=%lld per_book_ms=%.2f\n", best, hits, (long long)paths.size(),
              best * 1000 / double(std::max<qsizetype>(1, paths.size())));
  return 0;
}
