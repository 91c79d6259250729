#pragma once
// The clipboard's list of files as file managers write and read it: the URI list, GNOME's and
// Nautilus's copied-files forms with their "copy"/"cut" word, KDE's cut marker, and on Windows the
// shell's file-drop list (Qt makes it from the URI list) with the preferred drop effect. Building
// and reading QMimeData only; the caller puts it on QClipboard.

#include <QStringList>

class QMimeData;

namespace Platform {

// Which desktop's extra formats go with the URI list.
enum class TClipboardStyle { csFreedesktop, csWindows };

// The style of the system the program runs on.
TClipboardStyle NativeClipboardStyle();

// A list of local files with the copy-or-move wish of whoever put it there.
struct TClipboardFiles {
  QStringList Paths; // local paths with native separators, in the order given
  bool Cut = false;  // the files are to be moved by whoever pastes them
};

// New mime data listing APaths for file managers; ACut marks them to be moved on paste. Plain text
// holds the paths one per line, for pasting into a text field. The caller owns the result (or
// hands it to QClipboard::setMimeData, which takes it).
QMimeData *MakeFileListMimeData(const TClipboardFiles &AFiles,
                                TClipboardStyle AStyle = NativeClipboardStyle());

// Reads a list of local files from any of the forms above. False when AData holds no such list
// (plain text, an image, remote URLs only). Entries that are not local files are left out.
bool ReadFileListMimeData(const QMimeData *AData, TClipboardFiles &AFiles);

} // namespace Platform
