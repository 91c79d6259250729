#pragma once
// The vertical property grid of the option dialogs: collapsible category rows, and editor rows
// with a caption column (width settable) and a value column holding the row's editor, always
// shown. Editors: text, text with an ellipsis button, memo, spin (limits; its value is posted at
// once), combo box (items, optionally typed text), check box, folder chooser (recent folders and
// a browse button). Each row is a TPropertyRow whose objectName is the row's name, so
//   grid->Row("rowSaveMode")->SetText("另存为副本");
// finds it. Every keystroke or click that changes a row's value emits RowChanged once with the
// row; values set by the program emit nothing.
//
// Mouse wheel: it scrolls the grid; a spin box takes it only while it has the focus, a combo box
// only through its opened list, so scrolling over the rows never changes a value.
//
// Keyboard: Tab/Shift+Tab and Up/Down (outside spin and combo editors) move between rows, F2 puts
// the caret into the focused row's editor and selects its text, Space toggles a check box.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

enum class TPropertyEditor { peText, peEllipsis, peMemo, peSpin, peCombo, peCheck, peFolder };

class TPropertyRow : public QObject {
  Q_OBJECT
public:
  TPropertyRow(const QString &AName, TPropertyEditor AEditor, QWidget *AEditorParent);

  QString Name() const { return objectName(); }
  TPropertyEditor EditorKind() const { return FKind; }
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &ACaption);
  // Combo and folder rows: the item list (cleared first); the current text stays.
  void SetItems(const QStringList &AItems);
  QStringList Items() const;
  // Combo rows: whether text may be typed beyond the items.
  void SetComboTyped(bool ATyped);
  // Spin rows.
  void SetLimits(int AMin, int AMax);
  // A short explanation shown with the full caption as the row's tooltip, followed by what the
  // editor takes (range, choices).
  void SetHint(const QString &AHint);
  QString Hint() const { return FHint; }
  QString ToolTip() const;

  // The value as text: the text of text, memo, combo and folder editors, the number of a spin,
  // "True"/"False" of a check box.
  QString Text() const;
  // Sets the value without emitting Changed. A check box takes RowValueToBool's reading of AText.
  void SetText(const QString &AText);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AReadOnly);

  // The value column's widget and the editor inside it that takes the keyboard.
  QWidget *EditorWidget() const { return FContainer; }
  QWidget *FocusWidget() const { return FEditor; }
  QTreeWidgetItem *Item() const { return FItem; }

signals:
  void Changed(TPropertyRow *ARow);
  void ButtonClicked(TPropertyRow *ARow); // ellipsis and folder rows

private:
  friend class TPropertyGrid;
  void EmitChanged();
  void BrowseFolder();
  void UpdateToolTip();

  TPropertyEditor FKind;
  QString FCaption;
  QString FHint;
  bool FReadOnly = false;
  int FSilent = 0;
  QWidget *FContainer = nullptr;
  QWidget *FEditor = nullptr;
  QWidget *FButton = nullptr;
  QTreeWidgetItem *FItem = nullptr;
};

class TPropertyGrid : public QWidget {
  Q_OBJECT
public:
  explicit TPropertyGrid(QWidget *AParent = nullptr);

  // A collapsible category row; rows added under its name sit beneath it. Adding an existing
  // category returns without change.
  void AddCategory(const QString &AName, const QString &ACaption);
  // An editor row at the end of ACategory (or at the top level when empty or unknown).
  TPropertyRow *AddRow(const QString &AName, TPropertyEditor AEditor, const QString &ACaption = QString(),
                       const QString &ACategory = QString());
  TPropertyRow *Row(const QString &AName) const;
  QList<TPropertyRow *> Rows() const; // in display order
  TPropertyRow *FocusedRow() const;
  void SetFocusedRow(TPropertyRow *ARow);
  void SetCategoryExpanded(const QString &AName, bool AExpanded);
  bool CategoryExpanded(const QString &AName) const;

  // Width of the caption column; the user can drag the border in the header too.
  static constexpr int KDefaultHeaderWidth = 258;
  int HeaderWidth() const;
  void SetHeaderWidth(int AWidth);
  QTreeWidget *Tree() const { return FTree; }

signals:
  void RowChanged(TPropertyRow *ARow);
  void RowButtonClick(TPropertyRow *ARow);

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  QTreeWidgetItem *CategoryItem(const QString &AName) const;
  void MoveFocus(TPropertyRow *AFrom, int AStep);

  QTreeWidget *FTree = nullptr;
  QList<TPropertyRow *> FRows;
  TPropertyRow *FFocused = nullptr;
};
