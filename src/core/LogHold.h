#pragma once
// While a TLogHold lives, what the current thread logs through any TLogger (and the LogXxx
// wrappers) is handed to its function instead of being written: a batch worker holds its item's
// lines this way, and the run's own thread writes them in item order, so the log reads as if one
// thread had done the work.

#include "core/LogImpl.h"

#include <functional>

class TLogHold {
public:
  using THold = std::function<void(TLogLevel, const QString &, TLogPopup)>;
  explicit TLogHold(THold AHold);
  ~TLogHold();
  TLogHold(const TLogHold &) = delete;
  TLogHold &operator=(const TLogHold &) = delete;
  // The hold active on this thread, or null.
  static TLogHold *Current();
  void Hold(TLogLevel ALevel, const QString &AMsg, TLogPopup APopup) const { FHold(ALevel, AMsg, APopup); }

private:
  THold FHold;
  TLogHold *FPrevious;
};
