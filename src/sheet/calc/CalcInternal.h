#pragma once
// Internal to the calculator: values during evaluation, compiled formulas and the function table.

#include "sheet/CellTypes.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Calc {

enum TErr : std::uint8_t { eNull = 1, eDiv0, eValue, eRef, eName, eNum, eNA, eGettingData, eSpill, eCalc };
QString ErrorText(int AErr);
int ErrorCode(const QString &AText); // 0 when not an error text

// A rectangle on one sheet, or on a run of sheets (3-D).
struct TArea {
  int Sheet = 0, LastSheet = 0;
  int R1 = 0, C1 = 0, R2 = 0, C2 = 0;
  int Rows() const { return R2 - R1 + 1; }
  int Cols() const { return C2 - C1 + 1; }
  bool IsCell() const { return R1 == R2 && C1 == C2 && Sheet == LastSheet; }
};

struct TArray;

struct TValue {
  enum TKind : std::uint8_t { vEmpty, vNum, vStr, vBool, vErr, vRef, vArr };
  TKind Kind = vEmpty;
  std::uint8_t Err = 0;
  double Num = 0;
  QString Str;
  TArea Ref;
  std::shared_ptr<TArray> Arr;

  static TValue Number(double A) { TValue v; v.Kind = vNum; v.Num = A; return v; }
  static TValue Text(QString A) { TValue v; v.Kind = vStr; v.Str = std::move(A); return v; }
  static TValue Bool(bool A) { TValue v; v.Kind = vBool; v.Num = A ? 1 : 0; return v; }
  static TValue Error(int A) { TValue v; v.Kind = vErr; v.Err = std::uint8_t(A); return v; }
  static TValue Area(const TArea &A) { TValue v; v.Kind = vRef; v.Ref = A; return v; }
  static TValue Array(std::shared_ptr<TArray> A) { TValue v; v.Kind = vArr; v.Arr = std::move(A); return v; }
  bool IsErr() const { return Kind == vErr; }
};

struct TArray {
  int Rows = 0, Cols = 0;
  std::vector<TValue> Items; // row by row
  TArray() = default;
  TArray(int ARows, int ACols) : Rows(ARows), Cols(ACols), Items(size_t(ARows) * size_t(ACols)) {}
  TValue &At(int R, int C) { return Items[size_t(R) * size_t(Cols) + size_t(C)]; }
  const TValue &At(int R, int C) const { return Items[size_t(R) * size_t(Cols) + size_t(C)]; }
};

// A compiled formula: a tree of nodes in one vector, children by index.
enum TNodeKind : std::uint8_t { nNum, nStr, nBool, nErr, nRef, nName, nFunc, nNeg, nPlus, nPercent, nBin, nArr, nMissing };
enum TBinOp : std::uint8_t { bAdd, bSub, bMul, bDiv, bPow, bCat, bEq, bNe, bLt, bLe, bGt, bGe, bRange, bIsect };

// A reference as written: relative parts move with the cell a shared formula is used in.
struct TRefSpec {
  int Sheet = -1, LastSheet = -1; // -1: the formula's own sheet; -2: a sheet that does not exist
  int R1 = 0, C1 = 0, R2 = 0, C2 = 0;
  bool AR1 = true, AC1 = true, AR2 = true, AC2 = true;
  bool WholeCols = false, WholeRows = false, Error = false;
  bool AddressOnly = false; // ROW(A1), COLUMNS(A:C), OFFSET(A1,...): the cells' values are not read
};

struct TNode {
  TNodeKind Kind = nNum;
  std::uint8_t Op = 0;
  int Func = -1;          // nFunc: index in the function table
  int First = 0, Count = 0; // children in TCompiled::Kids
  double Num = 0;          // nNum, nBool, nErr (code)
  int Index = -1;          // nStr: string; nRef: ref; nName: name; nArr: array constant
};

struct TCompiled {
  std::vector<TNode> Nodes;
  std::vector<int> Kids;
  std::vector<QString> Strings;
  std::vector<TRefSpec> Refs;
  std::vector<std::shared_ptr<TArray>> Arrays;
  std::vector<int> Names; // defined-name slots the formula uses (index into the calculator's names)
  int Root = -1;
  bool Volatile = false, Dynamic = false, Unknown = false, CodePage = false;
  QStringList UnknownNames;
};

class TEvalContext;

// A function: gets its argument nodes and evaluates them as it needs.
using TFunction = TValue (*)(TEvalContext &AC, const int *AArgs, int ACount);

struct TFunctionInfo {
  const char *Name;
  TFunction Fn;
  int MinArgs, MaxArgs;
  unsigned Flags; // fVolatile, fArrayArgs, fDynamic
};
// fCodePage: the result depends on the code page of the program that calculated it (CHAR, CODE),
// so a save keeps the cached value.
enum : unsigned { fVolatile = 1, fArrayArgs = 2, fDynamic = 4, fCodePage = 8 };

const std::vector<TFunctionInfo> &FunctionTable();
int FindFunction(const QString &AUpperName); // -1 when unknown

// What functions may ask of the evaluator.
class TEvalContext {
public:
  virtual ~TEvalContext() = default;
  // Evaluates argument node ANode; references stay references.
  virtual TValue Eval(int ANode) = 0;
  // Evaluates with arrays: ranges become arrays and operators work element by element.
  virtual TValue EvalArray(int ANode) = 0;
  virtual bool IsMissing(int ANode) const = 0;
  virtual TValue CellValue(int ASheet, int ARow, int ACol) = 0;
  // Calls AVisit for the stored, non-empty cells of the area (every sheet of a 3-D area), in
  // row order; formula cells are calculated first.
  virtual void ForEachValue(const TArea &AArea, const std::function<void(int, int, int, const TValue &)> &AVisit) = 0;
  // Bounds of stored data in a sheet (to trim whole columns), empty range when none.
  virtual TCellRange UsedArea(int ASheet) const = 0;
  virtual int HostSheet() const = 0;
  virtual int HostRow() const = 0;
  virtual int HostCol() const = 0;
  virtual bool InArrayFormula() const = 0;
  virtual bool Date1904() const = 0;
  virtual int SheetCount() const = 0;
  virtual int SheetIndex(const QString &AName) const = 0;
  virtual QString SheetName(int ASheet) const = 0;
  // The number format code of a cell (CELL("format"), TEXT of a reference does not need it).
  virtual QString CellFormat(int ASheet, int ARow, int ACol) const = 0;
  // A reference or defined name given as text (INDIRECT); an error value when invalid.
  virtual TValue ParseReferenceText(const QString &AText, bool AA1) = 0;
  virtual double Now() const = 0;
  virtual double Random() = 0;
};

// Value helpers shared by the evaluator and the functions.
TValue Deref(TEvalContext &AC, const TValue &AV);       // a reference -> its cell value (implicit intersection)
TValue ToArray(TEvalContext &AC, const TValue &AV);     // a reference -> array of values
bool ToNumber(const TValue &AV, double &ANum, int &AErr);   // scalar coercion, texts parsed
bool ToBool(const TValue &AV, bool &ABool, int &AErr);
QString ToText(const TValue &AV);                        // scalar as text (numbers up to 15 digits)
bool ParseNumberText(const QString &AText, double &ANum); // "1,234.5", "50%", "2024-01-31", "12:30"
QString NumberToText(double AV);
int CompareValues(const TValue &A, const TValue &B);     // Excel's order: numbers < texts < booleans
double Round15(double AV);

} // namespace Calc
