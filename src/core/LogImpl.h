#pragma once
// The one logger of the program: every message becomes a timestamped line in the log view, the
// daily log file and, for chosen levels, a pop-up box. The view and the pop-up are sinks the UI
// provides, so this layer needs no widgets.
//
// Any thread may log. Lines are whole and in one order in the file and the view (one lock); on the
// thread that created the logger the sinks are called at once. From another thread a view that is
// a QObject (a widget) gets its line queued to its own thread, a plain view (the command line's,
// a test's) is called under the lock, and a pop-up is always queued to the logger's thread, as
// message boxes belong to the UI thread.

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

enum class TLogLevel { llDebug, llInfo, llWarning, llError };
enum class TLogPopup { lpDefault, lpYes, lpNo };

// A small set of levels.
class TLogLevels {
public:
  TLogLevels() = default;
  TLogLevels(std::initializer_list<TLogLevel> ALevels) {
    for (TLogLevel l : ALevels)
      Include(l);
  }
  void Include(TLogLevel ALevel) { FBits |= Bit(ALevel); }
  void Exclude(TLogLevel ALevel) { FBits &= ~Bit(ALevel); }
  bool Contains(TLogLevel ALevel) const { return (FBits & Bit(ALevel)) != 0; }
  bool operator==(const TLogLevels &) const = default;

private:
  static unsigned Bit(TLogLevel ALevel) { return 1u << static_cast<unsigned>(ALevel); }
  unsigned FBits = 0;
};

// Where the log view lives; the UI's coloured log widget implements it.
class TLogViewSink {
public:
  virtual ~TLogViewSink() = default;
  virtual void AppendLogLine(const QString &ALine, TLogLevel ALevel) = 0;
  virtual void ClearLog() = 0;
};

// Shows a message box for a logged message; the UI implements it with its message-box seam.
class TLogPopupSink {
public:
  virtual ~TLogPopupSink() = default;
  virtual void ShowLogPopup(const QString &AMsg, TLogLevel ALevel) = 0;
};

class TLogger {
public:
  using TClock = std::function<QDateTime()>;

  // AView may be null (no view); an empty ALogDir writes no file.
  TLogger(TLogViewSink *AView, const QString &ALogDir);
  ~TLogger();
  TLogger(const TLogger &) = delete;
  TLogger &operator=(const TLogger &) = delete;

  void Log(TLogLevel ALevel, const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
  void Debug(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
  void Info(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
  void Warning(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
  void Error(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
  void ClearView();

  TLogViewSink *RichEdit() const;
  void SetRichEdit(TLogViewSink *AView);
  TLogPopupSink *PopupSink() const;
  void SetPopupSink(TLogPopupSink *ASink);
  QString LogDir() const;
  void SetLogDir(const QString &ADir);
  bool Enabled() const;
  void SetEnabled(bool AValue);
  bool DebugEnabled() const;
  void SetDebugEnabled(bool AValue);
  TLogLevels PopupLevels() const;
  void SetPopupLevels(TLogLevels ALevels);
  // Full path of today's file ("yyyyMMdd.log" in the log folder).
  QString LogFile() const;

  // Tests set a clock to cross midnight; the default reads local time.
  void SetClock(TClock AClock);

  static QString LevelLabel(TLogLevel ALevel);
  // Colour of a level's line as 0xRRGGBB.
  static unsigned LevelColor(TLogLevel ALevel);
  QString FormatLine(TLogLevel ALevel, const QString &AMsg) const;

private:
  using TGuard = std::lock_guard<std::recursive_mutex>;
  QDateTime Now() const;
  static QString FormatLineAt(const QDateTime &ATime, TLogLevel ALevel, const QString &AMsg);
  QString LogFileAt(const QDateTime &ATime) const;
  void WriteToFile(const QString &ALine, const QDateTime &ATime);
  void ShowLine(const QString &ALine, TLogLevel ALevel);
  void ShowPopup(const QString &AMsg, TLogLevel ALevel);

  // Recursive: a sink called under it may ask the logger about itself.
  mutable std::recursive_mutex FLock;
  const std::thread::id FHomeThread;
  // Lives in the creating thread; calls queued from other threads ride on it and are dropped
  // with it.
  std::unique_ptr<QObject> FHome;
  TLogViewSink *FRichEdit = nullptr;
  TLogPopupSink *FPopupSink = nullptr;
  QString FLogDir;
  bool FEnabled = true;
  bool FDebugEnabled = false;
  TLogLevels FPopupLevels{TLogLevel::llError};
  TClock FClock;
};

// The process-wide logger; null before the main window creates it and after it is freed. It is
// set and cleared while no other thread logs (before reading threads start, after they end).
extern TLogger *GLogger;

// Wrappers that drop the message when no logger exists.
void LogDebug(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
void LogInfo(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
void LogWarning(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
void LogError(const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
// The same at a level given as a value.
void LogAt(TLogLevel ALevel, const QString &AMsg, TLogPopup APopup = TLogPopup::lpDefault);
