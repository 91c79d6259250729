/*
 * Only sheets carrying xlsx extras are read for drawings; any other sheet yields none.
 */
#include "sheet/SheetDrawings.h"

#include "sheet/Sheet.h"
#include "sheet/xlsx/XlsxParts.h"

std::vector<TDrawingObject> SheetDrawings(const TSheet &ASheet) {
  if (dynamic_cast<const TXlsxSheetExtras *>(ASheet.Extras.get())) return ReadXlsxDrawings(ASheet);
  return {};
}
