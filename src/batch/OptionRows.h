#pragma once
// The option rows of a batch operation, without any widget: each row's definition (name, caption,
// editor kind, items, default, limits, category) and its current value as text, plus the row's
// read-only state. The dialog's grid mirrors these rows one to one; the command line sets them
// from its options. Both read them through the same readers, so trims and clamps always agree.

#include <QString>
#include <QStringList>
#include <vector>

enum class TRowEditor { reText, reEllipsis, reMemo, reSpin, reCombo, reCheck, reFolder };

struct TOptionRowDef {
  QString Name;    // "rowSaveMode"; the grid row's objectName and the source of the long option
  QString Caption; // "保存方式"
  TRowEditor Editor = TRowEditor::reText;
  QStringList Items;      // combo items
  QString Default;        // the value InitRows sets ("True"/"False" for check boxes)
  int Min = 0;            // spin limits (Min > Max: none)
  int Max = -1;
  QString Category;       // the grid category the row sits under; empty: none
  bool ComboTyped = false; // a combo row that also takes typed text
  bool WindowOnly = false; // concerns the window only (accepted and ignored on the command line)
};

// Definitions of the common kinds, for DefineRows.
TOptionRowDef TextRow(const QString &AName, const QString &ACaption, const QString &ADefault = QString());
TOptionRowDef CheckRow(const QString &AName, const QString &ACaption, bool ADefault);
TOptionRowDef SpinRow(const QString &AName, const QString &ACaption, int ADefault, int AMin, int AMax);
TOptionRowDef ComboRow(const QString &AName, const QString &ACaption, const QStringList &AItems, const QString &ADefault);

class TOptionRows {
public:
  // Appends a row (or replaces the definition of a row of the same name) and sets its default.
  void Add(const TOptionRowDef &ADef);
  void Clear() { FRows.clear(); }
  int Count() const { return static_cast<int>(FRows.size()); }
  int IndexOf(const QString &AName) const; // -1 when absent
  bool Has(const QString &AName) const { return IndexOf(AName) >= 0; }
  const TOptionRowDef &Def(int AIndex) const { return FRows.at(static_cast<size_t>(AIndex)).Def; }
  const TOptionRowDef &Def(const QString &AName) const;

  // Every row back to its default and editable.
  void ResetDefaults();

  // The stored text of a row (untrimmed); an unknown row gives "".
  QString Value(const QString &AName) const;
  // Stores AText as the row's value; an unknown row raises TArgumentError.
  void SetValue(const QString &AName, const QString &AText);
  void SetCombo(const QString &AName, int AItem); // the item's text
  void SetBool(const QString &AName, bool AValue) { SetValue(AName, AValue ? QStringLiteral("True") : QStringLiteral("False")); }
  bool ReadOnly(const QString &AName) const;
  void SetReadOnly(const QString &AName, bool AReadOnly);

  // The readers every dialog shares.
  // The value, trimmed unless ATrim is false.
  QString ReadRowText(const QString &AName, bool ATrim = true) const;
  // Empty is false; else the trimmed text is true when it is "True" (any case), "1" or "-1".
  bool ReadRowBool(const QString &AName) const;
  // The trimmed text: empty gives ADefault; a whole number that number; a decimal number (C or
  // system locale) that number truncated toward zero; anything else ADefault. Not clamped.
  int ReadRowInt(const QString &AName, int ADefault) const;
  // Index of the combo item equal to the trimmed value (case ignored), or -1.
  int ReadRowCombo(const QString &AName) const;

private:
  struct TRow {
    TOptionRowDef Def;
    QString Value;
    bool ReadOnly = false;
  };
  const TRow &Row(const QString &AName) const;
  std::vector<TRow> FRows;
};
