/*
 * Builds option-row definitions for the common editor kinds and keeps each row's definition, text
 * value and read-only flag in a vector kept in insertion order, looked up by name with a linear
 * scan. Unknown names are handled differently by different lookups: Row, and through it SetValue,
 * SetCombo and SetReadOnly, throw TArgumentError, while Def returns a shared empty definition,
 * Value returns "" and ReadOnly returns false. The ReadRow readers all start from Value, so an
 * unknown row reads as "", which ReadRowBool turns into false and ReadRowInt into the given
 * default.
 */
#include "OptionRows.h"

#include "core/Errors.h"
#include "core/TextUtils.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace {
// Def(name) returns this for an unknown row, so the caller gets an empty definition with no items
// and Min 0 above Max -1 (no limits) instead of an exception. It lives for the whole program, so
// the returned reference stays valid.
const TOptionRowDef KNoDef;
}

TOptionRowDef TextRow(const QString &AName, const QString &ACaption, const QString &ADefault) {
  TOptionRowDef def;
  def.Name = AName;
  def.Caption = ACaption;
  def.Default = ADefault;
  return def;
}

TOptionRowDef CheckRow(const QString &AName, const QString &ACaption, bool ADefault) {
  // Check rows store their default as the text "True" or "False", the same spelling SetBool writes
  // and ReadRowBool accepts in any letter case.
  TOptionRowDef def = TextRow(AName, ACaption, ADefault ? QStringLiteral("True") : QStringLiteral("False"));
  def.Editor = TRowEditor::reCheck;
  return def;
}

TOptionRowDef SpinRow(const QString &AName, const QString &ACaption, int ADefault, int AMin, int AMax) {
  TOptionRowDef def = TextRow(AName, ACaption, QString::number(ADefault));
  def.Editor = TRowEditor::reSpin;
  def.Min = AMin;
  def.Max = AMax;
  return def;
}

TOptionRowDef ComboRow(const QString &AName, const QString &ACaption, const QStringList &AItems, const QString &ADefault) {
  TOptionRowDef def = TextRow(AName, ACaption, ADefault);
  def.Editor = TRowEditor::reCombo;
  def.Items = AItems;
  return def;
}

void TOptionRows::Add(const TOptionRowDef &ADef) {
  const int at = IndexOf(ADef.Name);
  // A replaced row keeps its place in the order but takes the new definition's default as its
  // value and loses any read-only state.
  TRow row{ADef, ADef.Default, false};
  if (at >= 0)
    FRows[static_cast<size_t>(at)] = row;
  else
    FRows.push_back(row);
}

int TOptionRows::IndexOf(const QString &AName) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Def.Name == AName)
      return static_cast<int>(i);
  return -1;
}

const TOptionRows::TRow &TOptionRows::Row(const QString &AName) const {
  const int at = IndexOf(AName);
  if (at < 0)
    throw TArgumentError(QStringLiteral("未知的选项行：") + AName);
  return FRows[static_cast<size_t>(at)];
}

const TOptionRowDef &TOptionRows::Def(const QString &AName) const {
  const int at = IndexOf(AName);
  return at < 0 ? KNoDef : FRows[static_cast<size_t>(at)].Def;
}

void TOptionRows::ResetDefaults() {
  for (TRow &row : FRows) {
    row.Value = row.Def.Default;
    row.ReadOnly = false;
  }
}

QString TOptionRows::Value(const QString &AName) const {
  const int at = IndexOf(AName);
  return at < 0 ? QString() : FRows[static_cast<size_t>(at)].Value;
}

void TOptionRows::SetValue(const QString &AName, const QString &AText) {
  const_cast<TRow &>(Row(AName)).Value = AText;
}

void TOptionRows::SetCombo(const QString &AName, int AItem) {
  const TRow &row = Row(AName);
  // Items.value gives "" for an index outside the list, so SetCombo(name, -1) stores an empty
  // value instead of failing. An unknown row still throws through Row.
  SetValue(AName, row.Def.Items.value(AItem));
}

bool TOptionRows::ReadOnly(const QString &AName) const {
  const int at = IndexOf(AName);
  return at >= 0 && FRows[static_cast<size_t>(at)].ReadOnly;
}

void TOptionRows::SetReadOnly(const QString &AName, bool AReadOnly) {
  const_cast<TRow &>(Row(AName)).ReadOnly = AReadOnly;
}

QString TOptionRows::ReadRowText(const QString &AName, bool ATrim) const {
  const QString value = Value(AName);
  return ATrim ? TrimText(value) : value;
}

bool TOptionRows::ReadRowBool(const QString &AName) const {
  const QString text = ReadRowText(AName);
  // Only these three spellings count as true: "yes", "0", "False" and an empty value all read as
  // false. ReadRowText trims first, so " true " is true.
  return SameText(text, QStringLiteral("True")) || text == QLatin1String("1") || text == QLatin1String("-1");
}

int TOptionRows::ReadRowInt(const QString &AName, int ADefault) const {
  const QString text = ReadRowText(AName);
  if (text.isEmpty())
    return ADefault;
  bool ok = false;
  // For example, "12" returns 12 here, while "3.9" fails toInt and goes on to the decimal parse.
  const int whole = text.toInt(&ok);
  if (ok)
    return whole;
  // The C locale is tried first, so "2.5" parses whatever the system locale is. The system locale
  // then covers numbers written with its own decimal separator.
  double number = QLocale::c().toDouble(text, &ok);
  if (!ok)
    number = QLocale::system().toDouble(text, &ok);
  if (!ok || !std::isfinite(number))
    return ADefault;
  // The value is truncated and then clamped to the int range before the cast: "-7.8" gives -7 and
  // "1e12" gives the int maximum. Infinity and NaN were already sent back to ADefault above.
  const double truncated = std::trunc(number);
  if (truncated > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (truncated < std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(truncated);
}

int TOptionRows::ReadRowCombo(const QString &AName) const {
  return static_cast<int>(IndexOfText(Def(AName).Items, ReadRowText(AName)));
}
