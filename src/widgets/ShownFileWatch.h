#pragma once
// Follows the file a window shows (the preview pane, the workbook viewer): remembers its size and
// times when it was loaded or saved, and tells when the file on disk is no longer that one, so the
// window can load it again or refuse to write old content over a newer file.
//
// Usage:
//   FWatch.Follow(path);               // after loading or saving; an empty path stops following
//   connect(&FWatch, &TShownFileWatch::Changed, ...);   // the file system reported a change
//   if (FWatch.ChangedOnDisk()) ...    // before saving, on activation, after a batch run
//
// Caveats:
// - Changed is a hint, delivered a moment after the last report of a burst (a safe save replaces
//   the file by a rename, which the system reports as several events); ChangedOnDisk decides.
// - A file that is gone counts as changed; callers that need it check for its existence.

#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QWidget;
class QTimer;

// What identifies one version of a file: its size and its modification and status-change times
// (a file replaced by a rename has a new status-change time even with the same content size and
// modification time).
struct TShownFileStamp {
  bool Exists = false;
  qint64 Size = -1;
  QDateTime Modified;
  QDateTime StatusChanged;

  static TShownFileStamp Of(const QString &APath);
  bool operator==(const TShownFileStamp &AOther) const;
  bool operator!=(const TShownFileStamp &AOther) const { return !(*this == AOther); }
};

class TShownFileWatch : public QObject {
  Q_OBJECT
public:
  explicit TShownFileWatch(QObject *AParent = nullptr);

  // Records the file's current state as the one shown, and watches it.
  void Follow(const QString &APath);
  QString Path() const { return FPath; }
  // True when a file is followed and the file on disk differs from the recorded state.
  bool ChangedOnDisk() const;
  TShownFileStamp Stamp() const { return FStamp; }
  // Before content loaded earlier is saved over the file: true when the file is unchanged or the
  // user agrees to overwrite the newer content (AShownSince says since when the window shows it);
  // a refusal is logged with ALogText.
  bool ConfirmOverwrite(QWidget *AParent, const QString &AShownSince, const QString &ASaveText,
                        const QString &ALogText) const;

signals:
  void Changed();

private:
  void Rewatch();

  QString FPath;
  TShownFileStamp FStamp;
  QFileSystemWatcher *FWatcher = nullptr;
  QTimer *FSettle = nullptr;
};
