#pragma once
// What the safe save needs of a workbook document: that it can write itself to a path, choosing
// the format by the path's extension, and which file (in which state) it was read from. The
// spreadsheet engine's workbook implements it.

#include "FileSafety.h"

#include <QByteArray>
#include <QString>

class TSpreadSheetDocument {
public:
  virtual ~TSpreadSheetDocument() = default;
  // Writes the whole document to APath; raises a TTabulyxError subtype on failure.
  virtual void SaveToFile(const QString &APath) const = 0;
  // The bytes SaveToFile(APath) would write, for a format that can be rendered in memory, else an
  // empty array. The safe save renders them before it takes its folder's turn, so saves into one
  // folder from several threads or processes only take turns for writing out the bytes.
  virtual QByteArray RenderForFile(const QString &APath) const {
    (void)APath;
    return {};
  }

  // The file the document was read from as it was then; not valid for a new document or one read
  // from bytes. Set by the loader; renewed by SaveSpreadSheetAtomic after it replaced that file
  // (bookkeeping about the document's file, not part of its content, hence settable on a const
  // document).
  const TFileStamp &LoadedFileStamp() const { return FLoadedFileStamp; }
  void SetLoadedFileStamp(TFileStamp AStamp) const { FLoadedFileStamp = std::move(AStamp); }

private:
  mutable TFileStamp FLoadedFileStamp;
};
