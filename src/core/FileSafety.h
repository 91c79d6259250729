#pragma once
// Writing workbooks without ever leaving a half-written file or overwriting what another program
// saved meanwhile, and telling whether a workbook can be worked on (missing, read-only, held open
// by another program, usable).
//
// Usage (a document read from a file and saved back in place):
//   TWorkbook wb;
//   wb.LoadFromFile(path);                    // the loader records wb.LoadedFileStamp()
//   ... edit ...
//   SaveSpreadSheetAtomic(&wb, path);         // TFileChangedError if another program wrote path
//
// A reader that takes the bytes itself stamps the document the same way:
//   TFileStamp stamp = StartFileStamp(path);
//   QByteArray bytes = ...read path...;
//   wb.LoadFromBytes(bytes, path);
//   FinishFileStamp(stamp, &bytes);
//   wb.SetLoadedFileStamp(stamp);
// and a window that wants to tell its user early asks CheckFileStamp(wb.LoadedFileStamp()).

#include <QString>

class QFile;

class QByteArray;
class TSpreadSheetDocument;

// What a file looked like when a document was read from it.
struct TFileStamp {
  QString Path;          // the file read, symbolic links resolved; empty: not read from a file
  qint64 Size = -1;
  qint64 MTimeNs = 0;    // last write
  qint64 CTimeNs = 0;    // last change of data or metadata
  quint64 Device = 0;    // with FileId: which file it was
  quint64 FileId = 0;
  quint64 Hash = 0;      // of the file's bytes
  bool HasHash = false;
  // Written so shortly before it was read (within the file system's timestamp granularity) that
  // a later write may have kept its size and time: the bytes decide.
  bool Doubtful = false;
  bool IsValid() const { return !Path.isEmpty(); }
};

// Timestamps of file systems are this coarse at worst (FAT: two seconds).
constexpr qint64 KFileTimeGranularityNs = 2000000000;

// Stamps APath before it is read: which file it is, its size and times.
TFileStamp StartFileStamp(const QString &APath);
// Completes AStamp once the file has been read: the bytes' hash (from AContent when the reader
// holds the whole file, else read once more), and the state after reading. A file that changed
// while it was read keeps the state from before, so that it counts as changed.
void FinishFileStamp(TFileStamp &AStamp, const QByteArray *AContent = nullptr);

enum class TFileChange { fcUnchanged, fcModified, fcReplaced, fcRemoved };
// Whether the file of AStamp is still as it was: the same file (not replaced by another one under
// its name), the same size and times, and, where those agree but cannot be trusted (a doubtful
// stamp, or a change time that moved while the write time did not), the same bytes.
// fcUnchanged for an invalid stamp.
TFileChange CheckFileStamp(const TFileStamp &AStamp);
// "..." describing AChange for APath, as the save's refusal says it.
QString FileChangeText(TFileChange AChange, const QString &APath);

// Raises TFileChangedError when ADocument was read from the file APath names (links followed)
// and that file has been written, replaced or removed since. Nothing when the document was read
// from another file or from none. SaveSpreadSheetAtomic calls it; SaveTargetWorkbook also calls it
// before its backup.
void CheckDocumentFileUnchanged(const TSpreadSheetDocument &ADocument, const QString &APath);

// Writes ASheet to APath through a temporary file beside it ("~tmp~" + file name, same extension so
// the writer picks the same format):
// - APath reached through symbolic links: the file the links end at is replaced, the links stay;
// - a target that is read-only, sits in a folder that cannot be written, or
//   (for a document read from it) has been changed by another program since: refused, untouched;
// - leftovers of earlier saves that were killed are removed first: our temporary file, and the
//   temporary files libzip makes beside it or beside the target ("name.XXXXXX") once they are
//   old enough that no save can still be writing them;
// - the document is written and flushed to the disk, then one move replaces the target;
// - a target with several hard links gets a Warning: the other names keep the old content.
// On any failure the target is as it was and the temporary file is removed where possible. After
// replacing the file a document was read from, the document's stamp is renewed.
// Raises TArgumentError for a null document or an empty path, TFileChangedError, TFileIoError for
// system failures (carrying the system's code and text), and whatever the document's writer raises.
void SaveSpreadSheetAtomic(const TSpreadSheetDocument *ASheet, const QString &APath);

// Opens a workbook file for reading. Regular files only: a pipe or a device with a workbook's name
// would block or never end. Every refusal is a TFileIoError that says why.
void OpenWorkbookFileForReading(QFile &AFile, const QString &APath);

// The temporary file SaveSpreadSheetAtomic writes for APath.
QString AtomicSaveTempPath(const QString &APath);
// The file a temporary path of the safe save stands for (any other path as it is): messages of the
// writers name the user's file, not the temporary one.
QString AtomicSaveTargetPath(const QString &APath);
// Leftover temporary files of killed saves of APath: removes those matching the safe save's and
// libzip's patterns that nothing has written to for AMinAgeSeconds. Returns how many were removed.
int RemoveStaleSaveLeftovers(const QString &APath, qint64 AMinAgeSeconds = 600);

// True when the file exists and may not be written (see Platform::IsFileReadOnly). Never raises.
bool IsFileReadOnly(const QString &AFileName);
// True when the file exists and another program holds it (see Platform::IsFileLocked). Never raises.
bool IsFileLocked(const QString &AFileName);
// True when a desktop spreadsheet program that opens .xlsx files is installed.
bool IsSpreadsheetAppInstalled();

// The state of a workbook path, tested in this order.
enum class TFileState { fsMissing, fsReadOnly, fsInUse, fsUsable };

TFileState GetFileState(const QString &AFileName);
// "文件不存在", "文件只读", "文件被占用", or "" for a usable file.
QString FileStateText(TFileState AState);
