#pragma once
// The commands of tabulyx-cli. Each takes the arguments after its name and returns the exit code:
// 0 success, 1 failure (one line on stderr), 2 usage error.

#include <QStringList>

int CliNames(const QStringList &AArgs);    // naming helpers, for scripts and the demo
int CliInfo(const QStringList &AArgs);     // sheets of workbooks through the full load
int CliInfoFast(const QStringList &AArgs); // sheets through the fast metadata reader
// Sheets with dimension, header texts and group column, through the fast reader or (AFast
// false) the full load.
int CliInfoMetas(const QStringList &AArgs, bool AFast);
int CliDump(const QStringList &AArgs);     // non-empty cells
int CliConvert(const QStringList &AArgs);  // load and save
int CliPaste(const QStringList &AArgs);         // copy a block and paste it (CliEdit.cpp)
int CliInsertColumns(const QStringList &AArgs); // insert / delete whole columns
int CliDeleteColumns(const QStringList &AArgs);
int CliSearch(const QStringList &AArgs);   // the advanced search (CliSearch.cpp)
int CliUndo(const QStringList &AArgs);     // undo a batch run, list the runs (CliUndo.cpp)
int CliCalc(const QStringList &AArgs);     // recalculate formulas (CliCalc.cpp)

// The batch operations (CliOperations.cpp): their subcommand names, and running one; *AFound is
// false when ACommand is none of them.
QStringList CliBatchOperationNames();
int CliBatchOperation(const QString &ACommand, const QStringList &AArgs, bool *AFound);

// Writes one line to stderr and returns AExitCode.
int CliFail(const QString &AMessage, int AExitCode = 1);
// Writes text (UTF-8) to stdout.
void CliOut(const QString &AText);
