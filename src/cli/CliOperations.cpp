// The batch operations of tabulyx-cli: each entry gets `tabulyx-cli <name> [OPTIONS] FILE...`
// through RunBatchCli. Add an operation here with one line.

#include "CliCommands.h"

#include "batch/BatchCli.h"
#include "batch/BatchEngine.h"
#include "operations/cell/CellAddEngine.h"
#include "operations/cell/CellCleanEngine.h"
#include "operations/cell/CellMergeEngine.h"
#include "operations/cell/CellSplitEngine.h"
#include "operations/sheet/SheetAddEngine.h"
#include "operations/book/BookAddEngine.h"
#include "operations/book/BookMergeEngine.h"
#include "operations/book/BookSplitEngine.h"
#include "operations/sheet/SheetMergeEngine.h"
#include "operations/sheet/SheetSplitEngine.h"
#include "pdf/XlsToPdfEngine.h"

#include <vector>

namespace {

template <typename TEngine>
TBatchOperationEntry Entry(const char *AName) {
  return {QString::fromLatin1(AName), [] { return std::unique_ptr<TBatchEngine>(new TEngine); }};
}

const std::vector<TBatchOperationEntry> &Operations() {
  static const std::vector<TBatchOperationEntry> list = {
      Entry<TBookAddEngine>("book-add"),
      Entry<TBookMergeEngine>("book-merge"),
      Entry<TBookSplitEngine>("book-split"),
      Entry<TSheetMergeEngine>("sheet-merge"),
      Entry<TSheetSplitEngine>("sheet-split"),
      Entry<TSheetAddEngine>("sheet-add"),
      Entry<TXlsToPdfEngine>("pdf"),
      Entry<TCellAddEngine>("cell-add"),
      Entry<TCellMergeEngine>("cell-merge"),
      Entry<TCellSplitEngine>("cell-split"),
      Entry<TCellCleanEngine>("cell-clean"),
  };
  return list;
}

} // namespace

QStringList CliBatchOperationNames() {
  QStringList names;
  for (const TBatchOperationEntry &e : Operations())
    names << e.Name;
  return names;
}

int CliBatchOperation(const QString &ACommand, const QStringList &AArgs, bool *AFound) {
  for (const TBatchOperationEntry &e : Operations())
    if (e.Name == ACommand) {
      *AFound = true;
      std::unique_ptr<TBatchEngine> engine = e.Create();
      return RunBatchCli(*engine, AArgs);
    }
  *AFound = false;
  return 2;
}
