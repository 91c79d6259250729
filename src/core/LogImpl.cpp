/*
 * Writes each log line to a view, to a file per day and, for chosen levels, to a popup. Before any
 * of that, Log checks for a TLogHold on the current thread and, if one exists, hands the line to
 * it instead. Settings and sinks are guarded by FLock. A view that is a QObject is only touched on
 * its own thread, and popups from other threads are queued to FHome, which was created on the
 * logger's home thread. Popups are shown only after FLock is released.
 */
#include "LogImpl.h"
#include "LogHold.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QObject>

TLogger *GLogger = nullptr;

namespace {
// Each thread has its own stack of holds: every hold remembers the one before it, so holds must be
// destroyed in reverse order of creation, on the thread that created them.
thread_local TLogHold *GThreadHold = nullptr;
} // namespace

TLogHold::TLogHold(THold AHold) : FHold(std::move(AHold)), FPrevious(GThreadHold) { GThreadHold = this; }
TLogHold::~TLogHold() { GThreadHold = FPrevious; }
TLogHold *TLogHold::Current() { return GThreadHold; }

// The constructing thread becomes the home thread, and FHome is created there so that queued popup
// calls run on that thread.
TLogger::TLogger(TLogViewSink *AView, const QString &ALogDir)
    : FHomeThread(std::this_thread::get_id()), FHome(std::make_unique<QObject>()), FRichEdit(AView), FLogDir(ALogDir) {}

TLogger::~TLogger() = default;

TLogViewSink *TLogger::RichEdit() const {
  const TGuard guard(FLock);
  return FRichEdit;
}
void TLogger::SetRichEdit(TLogViewSink *AView) {
  const TGuard guard(FLock);
  FRichEdit = AView;
}
TLogPopupSink *TLogger::PopupSink() const {
  const TGuard guard(FLock);
  return FPopupSink;
}
void TLogger::SetPopupSink(TLogPopupSink *ASink) {
  const TGuard guard(FLock);
  FPopupSink = ASink;
}
QString TLogger::LogDir() const {
  const TGuard guard(FLock);
  return FLogDir;
}
void TLogger::SetLogDir(const QString &ADir) {
  const TGuard guard(FLock);
  FLogDir = ADir;
}
bool TLogger::Enabled() const {
  const TGuard guard(FLock);
  return FEnabled;
}
void TLogger::SetEnabled(bool AValue) {
  const TGuard guard(FLock);
  FEnabled = AValue;
}
bool TLogger::DebugEnabled() const {
  const TGuard guard(FLock);
  return FDebugEnabled;
}
void TLogger::SetDebugEnabled(bool AValue) {
  const TGuard guard(FLock);
  FDebugEnabled = AValue;
}
TLogLevels TLogger::PopupLevels() const {
  const TGuard guard(FLock);
  return FPopupLevels;
}
void TLogger::SetPopupLevels(TLogLevels ALevels) {
  const TGuard guard(FLock);
  FPopupLevels = ALevels;
}
void TLogger::SetClock(TClock AClock) {
  const TGuard guard(FLock);
  FClock = std::move(AClock);
}

QString TLogger::LevelLabel(TLogLevel ALevel) {
  switch (ALevel) {
  case TLogLevel::llDebug:
    return QStringLiteral("调试");
  case TLogLevel::llInfo:
    return QStringLiteral("消息");
  case TLogLevel::llWarning:
    return QStringLiteral("警告");
  case TLogLevel::llError:
    return QStringLiteral("错误");
  }
  // Reached only for a value outside the enum; LevelColor returns 0 in the same case.
  return QString();
}

unsigned TLogger::LevelColor(TLogLevel ALevel) {
  switch (ALevel) {
  case TLogLevel::llDebug:
    return 0x808080;
  case TLogLevel::llInfo:
    return 0x000000;
  case TLogLevel::llWarning:
    return 0xFF8000;
  case TLogLevel::llError:
    return 0xFF0000;
  }
  return 0;
}

// Log calls this while already holding FLock, and WriteToFile reaches LogFileAt the same way.
QDateTime TLogger::Now() const {
  const TGuard guard(FLock);
  return FClock ? FClock() : QDateTime::currentDateTime();
}

// The file name comes from the line's own time, so a line stamped 23:59:59 goes into that day's
// file.
QString TLogger::LogFileAt(const QDateTime &ATime) const {
  const TGuard guard(FLock);
  return QDir(FLogDir).filePath(ATime.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log"));
}

QString TLogger::LogFile() const { return LogFileAt(Now()); }

QString TLogger::FormatLineAt(const QDateTime &ATime, TLogLevel ALevel, const QString &AMsg) {
  return ATime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" [") + LevelLabel(ALevel) +
         QStringLiteral("] ") + AMsg;
}

QString TLogger::FormatLine(TLogLevel ALevel, const QString &AMsg) const { return FormatLineAt(Now(), ALevel, AMsg); }

void TLogger::Log(TLogLevel ALevel, const QString &AMsg, TLogPopup APopup) {
  // The hold is checked before the enabled and debug checks, so a hold also receives debug lines
  // and lines a disabled logger would drop.
  if (const TLogHold *hold = TLogHold::Current()) {
    hold->Hold(ALevel, AMsg, APopup);
    return;
  }
  bool popup = false;
  {
    const TGuard guard(FLock);
    if (!FEnabled)
      return;
    if (ALevel == TLogLevel::llDebug && !FDebugEnabled)
      return;
    // One reading of the clock for the line and its file, so that a line stamped just before
    // midnight never lands in the next day's file.
    const QDateTime now = Now();
    const QString line = FormatLineAt(now, ALevel, AMsg);
    ShowLine(line, ALevel);
    if (!FLogDir.isEmpty())
      WriteToFile(line, now);
    // lpYes always asks for a popup, and lpDefault asks only for levels in FPopupLevels. Either
    // way, a popup is shown only if a sink is set at this moment.
    popup = (APopup == TLogPopup::lpYes || (APopup == TLogPopup::lpDefault && FPopupLevels.Contains(ALevel))) &&
            FPopupSink;
  }
  // Outside the lock: a box runs its own event loop, in which other lines may be logged.
  if (popup)
    ShowPopup(AMsg, ALevel);
}

// Under the lock.
void TLogger::ShowLine(const QString &ALine, TLogLevel ALevel) {
  if (!FRichEdit)
    return;
  // On the home thread, or when the view is not a QObject, the line is appended directly.
  // Otherwise it is queued to the view's own thread.
  QObject *owner = std::this_thread::get_id() == FHomeThread ? nullptr : dynamic_cast<QObject *>(FRichEdit);
  if (!owner) {
    FRichEdit->AppendLogLine(ALine, ALevel);
    return;
  }
  // A widget is only touched on its own thread; the call is dropped if the widget goes first.
  TLogViewSink *view = FRichEdit;
  QMetaObject::invokeMethod(owner, [view, ALine, ALevel] { view->AppendLogLine(ALine, ALevel); }, Qt::QueuedConnection);
}

void TLogger::ShowPopup(const QString &AMsg, TLogLevel ALevel) {
  // On the home thread the popup is shown at once, and that call may block in the popup's own
  // event loop.
  if (std::this_thread::get_id() == FHomeThread) {
    if (TLogPopupSink *sink = PopupSink())
      sink->ShowLogPopup(AMsg, ALevel);
    return;
  }
  // The sink is looked up when the call runs: it may have been replaced or removed meanwhile.
  QMetaObject::invokeMethod(FHome.get(), [this, AMsg, ALevel] {
    if (TLogPopupSink *sink = PopupSink())
      sink->ShowLogPopup(AMsg, ALevel);
  }, Qt::QueuedConnection);
}

// The file is opened and closed per line, so the day's file changes at midnight by itself and
// several instances append in turn. Every failure here is swallowed on purpose.
void TLogger::WriteToFile(const QString &ALine, const QDateTime &ATime) {
  QDir dir(FLogDir);
  // If the folder cannot be created, the line is silently not written.
  if (!dir.exists() && !QDir().mkpath(FLogDir))
    return;
  QFile file(LogFileAt(ATime));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
    return;
  // Lines end with CR LF and are written as UTF-8.
  file.write((ALine + QStringLiteral("\r\n")).toUtf8());
  file.close();
}

void TLogger::Debug(const QString &AMsg, TLogPopup APopup) { Log(TLogLevel::llDebug, AMsg, APopup); }
void TLogger::Info(const QString &AMsg, TLogPopup APopup) { Log(TLogLevel::llInfo, AMsg, APopup); }
void TLogger::Warning(const QString &AMsg, TLogPopup APopup) { Log(TLogLevel::llWarning, AMsg, APopup); }
void TLogger::Error(const QString &AMsg, TLogPopup APopup) { Log(TLogLevel::llError, AMsg, APopup); }

void TLogger::ClearView() {
  const TGuard guard(FLock);
  if (FRichEdit)
    FRichEdit->ClearLog();
}

// These wrappers do nothing while GLogger is null, so in that case a TLogHold on the thread
// receives nothing from them either.
void LogDebug(const QString &AMsg, TLogPopup APopup) {
  if (GLogger)
    GLogger->Debug(AMsg, APopup);
}
void LogInfo(const QString &AMsg, TLogPopup APopup) {
  if (GLogger)
    GLogger->Info(AMsg, APopup);
}
void LogWarning(const QString &AMsg, TLogPopup APopup) {
  if (GLogger)
    GLogger->Warning(AMsg, APopup);
}
void LogError(const QString &AMsg, TLogPopup APopup) {
  if (GLogger)
    GLogger->Error(AMsg, APopup);
}
void LogAt(TLogLevel ALevel, const QString &AMsg, TLogPopup APopup) {
  if (GLogger)
    GLogger->Log(ALevel, AMsg, APopup);
}
