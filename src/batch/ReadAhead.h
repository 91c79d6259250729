#pragma once
// Loads the sources of a one-target operation (book merge, sheet merge) ahead of their use on up to
// TBatchEngine::Workers() threads, and hands them over in order: the target is still written by
// one thread, in source order, while the next sources are being read. What a load logs is written
// when its source is taken, so the log reads as if each source had been loaded at that moment.
//
//   TReadAhead<TWorkbook> ahead(paths, [](const QString &APath) {
//     auto book = std::make_unique<TWorkbook>();
//     book->LoadFromFile(APath);
//     return book;
//   });
//   for (...) { std::unique_ptr<TWorkbook> source = ahead.Next(); ... } // rethrows a failed load
//
// At most Workers() sources are loaded but not yet taken; with one worker each is loaded in Next.

#include "batch/BatchEngine.h"
#include "core/LogHold.h"

#include <QStringList>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <vector>

template <class T> class TReadAhead {
public:
  using TLoad = std::function<std::unique_ptr<T>(const QString &)>;

  TReadAhead(QStringList APaths, TLoad ALoad)
      : FPaths(std::move(APaths)), FLoad(std::move(ALoad)), FAhead(TBatchEngine::Workers() > 1 ? TBatchEngine::Workers() : 0) {
    Launch();
  }
  // Waits for the loads still under way (their results are dropped).
  ~TReadAhead() = default;
  TReadAhead(const TReadAhead &) = delete;
  TReadAhead &operator=(const TReadAhead &) = delete;

  // The next source in order; throws what its load threw.
  std::unique_ptr<T> Next() {
    if (FAhead == 0)
      return FLoad(FPaths.at(FTaken++));
    TLoaded loaded = FPending.front().get();
    FPending.pop_front();
    ++FTaken;
    Launch();
    for (const TLine &line : loaded.Lines)
      LogAt(line.Level, line.Text, line.Popup);
    if (loaded.Error)
      std::rethrow_exception(loaded.Error);
    return std::move(loaded.Item);
  }

private:
  struct TLine {
    TLogLevel Level;
    QString Text;
    TLogPopup Popup;
  };
  struct TLoaded {
    std::unique_ptr<T> Item;
    std::exception_ptr Error;
    std::vector<TLine> Lines;
  };

  void Launch() {
    while (FAhead > 0 && FLaunched < FPaths.size() && FLaunched - FTaken < FAhead) {
      FPending.push_back(std::async(std::launch::async, [this, path = FPaths.at(FLaunched)] {
        TLoaded loaded;
        const TLogHold hold([&loaded](TLogLevel ALevel, const QString &AText, TLogPopup APopup) {
          loaded.Lines.push_back({ALevel, AText, APopup});
        });
        try {
          loaded.Item = FLoad(path);
        } catch (...) {
          loaded.Error = std::current_exception();
        }
        return loaded;
      }));
      ++FLaunched;
    }
  }

  QStringList FPaths;
  TLoad FLoad;
  int FAhead;
  qsizetype FLaunched = 0;
  qsizetype FTaken = 0;
  std::deque<std::future<TLoaded>> FPending;
};
