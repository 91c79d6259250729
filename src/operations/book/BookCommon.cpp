/*
 * Implements the helpers shared by the workbook operations: splitting the folder off a path,
 * adding a trailing separator, rejecting a sheet area too large for .xls, and testing whether a
 * sheet is blank.
 */
#include "BookCommon.h"

#include "core/Errors.h"
#include "core/NamingUtils.h"
#include "sheet/Sheet.h"

// Cuts off the file name, then any trailing separators, but keeps at least one character so "/"
// stays "/". Example: "C:/a/b.xlsx" gives "C:/a".
QString FolderOf(const QString &APath) {
  const QString name = ExtractFileName(APath);
  QString folder = APath.left(APath.size() - name.size());
  while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
    folder.chop(1);
  return folder;
}

QString WithSeparator(const QString &AFolder) {
  if (AFolder.endsWith(u'/') || AFolder.endsWith(u'\\'))
    return AFolder;
  return AFolder + u'/';
}

void CheckFitsTargetFormat(const TCellRange &AArea, const QString &APath, bool AAtOwnPlace) {
  if (AArea.IsEmpty() || ExtractFileExt(APath).toLower() != QLatin1String(".xls"))
    return;
  // At its own place the block needs Bottom + 1 rows. Example: Bottom 69999 needs 70000 rows and
  // fails for .xls, although pasted at A1 it would need only its RowCount.
  const qint64 rows = AAtOwnPlace ? qint64(AArea.Bottom) + 1 : AArea.RowCount();
  const qint64 cols = AAtOwnPlace ? qint64(AArea.Right) + 1 : AArea.ColCount();
  if (rows > 65536 || cols > 256)
    throw TUnsupportedError(QStringLiteral("工作表有 %1 行、%2 列，超出 .xls 格式的上限（65536 行、256 列），未写出")
                                .arg(rows)
                                .arg(cols),
                            APath);
}

// A single-cell used range counts as blank only when that cell is empty.
bool IsBlankSheet(const TSheet &ASheet) {
  const TCellRange area = ASheet.UsedArea();
  return area.IsEmpty() || (area.Left == area.Right && area.Top == area.Bottom && ASheet.IsCellEmpty(area.Top, area.Left));
}
