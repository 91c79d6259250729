#pragma once
// Follows the file a window shows (the preview pane, the workbook viewer): remembers its size and
// times when it was loaded or saved, and tells when the file on disk is no longer that one, so the
// window can load it again or refuse to write old content over a newer file.
//
// Usage:
//   FWatch.Follow(path, doc.LoadedFileStamp());  // after loading; an empty path stops following
//   connect(&FWatch, &TShownFileWatch::Changed, ...);   // the file system reported a change
//   if (FWatch.ChangedOnDisk()) ...    // on activation, after a batch run
//   FWatch.SaveOver(this, doc, ...);   // Ctrl+S: asks before overwriting a newer file
//
// Caveats:
// - Changed is a hint, delivered a moment after the last report of a burst (a safe save replaces
//   the file by a rename, which the system reports as several events); ChangedOnDisk decides.
// - A file that is gone counts as changed; callers that need it check for its existence.

#include "core/FileSafety.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QWidget;
class QTimer;
class TSpreadSheetDocument;

// What identifies one version of a file: its size and its modification and status-change times
// (a file replaced by a rename has a new status-change time even with the same content size and
// modification time).
struct TShownFileStamp {
  bool Exists = false;
  qint64 Size = -1;
  QDateTime Modified;
  QDateTime StatusChanged;

  static TShownFileStamp Of(const QString &APath);
  // The state a document's loader recorded (the file as it was before it was read).
  static TShownFileStamp Of(const TFileStamp &ALoaded);
  bool operator==(const TShownFileStamp &AOther) const;
  bool operator!=(const TShownFileStamp &AOther) const { return !(*this == AOther); }
};

class TShownFileWatch : public QObject {
  Q_OBJECT
public:
  explicit TShownFileWatch(QObject *AParent = nullptr);

  // Records the file's current state as the one shown, and watches it. With the stamp of the
  // document shown, the state recorded is the one it was read from: a file written between the
  // read and this call counts as changed.
  void Follow(const QString &APath, const TFileStamp &ALoaded = TFileStamp());
  QString Path() const { return FPath; }
  // True when a file is followed and the file on disk differs from the recorded state.
  bool ChangedOnDisk() const;
  TShownFileStamp Stamp() const { return FStamp; }
  // Saves ADocument over the followed file through the safe save. A file changed on disk since it
  // was shown is asked about first (AShownSince says since when the window shows it); one the save
  // itself finds written since the document was read (its stamp: a write the watch did not see) is
  // asked about the same way. Yes writes the document deliberately, and the file is followed as
  // saved; a file that is gone is written anew unasked. False when the user said no (logged with
  // ALogText); other failures of the save raise.
  bool SaveOver(QWidget *AParent, const TSpreadSheetDocument &ADocument, const QString &AShownSince,
                const QString &ASaveText, const QString &ALogText);

signals:
  void Changed();

private:
  void Rewatch();
  // The question before content loaded earlier goes over a newer file: true for yes.
  bool AskOverwrite(QWidget *AParent, const QString &AShownSince, const QString &ASaveText,
                    const QString &ALogText) const;

  QString FPath;
  TShownFileStamp FStamp;
  QFileSystemWatcher *FWatcher = nullptr;
  QTimer *FSettle = nullptr;
};
