#pragma once
// What the safe save needs of a workbook document: that it can write itself to a path, choosing
// the format by the path's extension, and which file (in which state) it was read from. The
// spreadsheet engine's workbook implements it.

#include "FileSafety.h"

#include <QString>

class TSpreadSheetDocument {
public:
  virtual ~TSpreadSheetDocument() = default;
  // Writes the whole document to APath; raises a TTabulyxError subtype on failure.
  virtual void SaveToFile(const QString &APath) const = 0;

  // The file the document was read from as it was then; not valid for a new document or one read
  // from bytes. Set by the loader; renewed by SaveSpreadSheetAtomic after it replaced that file
  // (bookkeeping about the document's file, not part of its content, hence settable on a const
  // document).
  const TFileStamp &LoadedFileStamp() const { return FLoadedFileStamp; }
  void SetLoadedFileStamp(TFileStamp AStamp) const { FLoadedFileStamp = std::move(AStamp); }

private:
  mutable TFileStamp FLoadedFileStamp;
};
