/*
 * Builds the option dialogs' property grid: a two-column tree whose top-level items are bold
 * category rows and whose editor rows carry a caption in column 0 and a TPropertyRow's editor
 * widget in column 1. Each TPropertyRow owns one editor chosen by its kind and reports user edits
 * through Changed, while an FSilent counter keeps values set by the program from being reported.
 * TPropertyGrid adds rows, relays their Changed and ButtonClicked signals, and filters every
 * editor's events so the wheel scrolls the grid, focus updates the current item, and Up/Down and
 * F2 navigate between and within rows.
 */
#include "PropertyGrid.h"

#include "MessageBoxes.h"
#include "core/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <limits>

namespace {
// Item data role that marks a top-level item as a category and holds its name, so captions can
// differ from the names looked up.
constexpr int KCategoryRole = Qt::UserRole + 1;
}

// ---------------------------------------------------------------------------------------------
// TPropertyRow

TPropertyRow::TPropertyRow(const QString &AName, TPropertyEditor AEditor, QWidget *AEditorParent)
    : QObject(AEditorParent), FKind(AEditor) {
  // The row's name is its objectName, which Row() searches; the container and editor get derived
  // names.
  setObjectName(AName);
  FContainer = new QWidget(AEditorParent);
  FContainer->setObjectName(AName + QStringLiteral("_editor"));
  auto *layout = new QHBoxLayout(FContainer);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Captures layout by reference, so it is only called inside this constructor; it also records
  // the last button made in FButton.
  auto addButton = [&](const QString &AText) {
    auto *button = new QToolButton(FContainer);
    button->setText(AText);
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
    FButton = button;
    // The click is ignored for read-only rows; a folder row browses first, and every kind then
    // also emits ButtonClicked.
    connect(button, &QToolButton::clicked, this, [this] {
      if (FReadOnly)
        return;
      if (FKind == TPropertyEditor::peFolder)
        BrowseFolder();
      emit ButtonClicked(this);
    });
  };
  switch (AEditor) {
  case TPropertyEditor::peText:
  case TPropertyEditor::peEllipsis: {
    auto *edit = new QLineEdit(FContainer);
    edit->setFrame(false);
    // textEdited fires only for user typing, not setText, so SetText never reports here.
    connect(edit, &QLineEdit::textEdited, this, [this] { EmitChanged(); });
    FEditor = edit;
    layout->addWidget(edit);
    if (AEditor == TPropertyEditor::peEllipsis)
      addButton(QStringLiteral("..."));
    break;
  }
  case TPropertyEditor::peMemo: {
    auto *memo = new QPlainTextEdit(FContainer);
    memo->setTabChangesFocus(true);
    memo->setFixedHeight(54);
    connect(memo, &QPlainTextEdit::textChanged, this, [this] { EmitChanged(); });
    FEditor = memo;
    layout->addWidget(memo);
    break;
  }
  case TPropertyEditor::peSpin: {
    auto *spin = new QSpinBox(FContainer);
    spin->setFrame(false);
    // Spans the whole int range until SetLimits narrows it.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spin->setKeyboardTracking(true); // posts each keystroke
    spin->setFocusPolicy(Qt::StrongFocus); // a wheel over it does not take the focus
    connect(spin, &QSpinBox::valueChanged, this, [this] { EmitChanged(); });
    FEditor = spin;
    layout->addWidget(spin);
    break;
  }
  case TPropertyEditor::peCombo:
  case TPropertyEditor::peFolder: {
    auto *combo = new QComboBox(FContainer);
    combo->setFrame(false);
    combo->setEditable(AEditor == TPropertyEditor::peFolder);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setFocusPolicy(Qt::StrongFocus);
    // activated fires only when the user picks an item; typed text in an editable combo is
    // reported by the next handler, but only while its line edit has the focus, so setEditText
    // from the program stays quiet.
    connect(combo, &QComboBox::activated, this, [this] { EmitChanged(); });
    connect(combo, &QComboBox::editTextChanged, this, [this, combo] {
      if (combo->lineEdit() && combo->lineEdit()->hasFocus())
        EmitChanged();
    });
    FEditor = combo;
    layout->addWidget(combo);
    if (AEditor == TPropertyEditor::peFolder)
      addButton(QStringLiteral("浏览..."));
    break;
  }
  case TPropertyEditor::peCheck: {
    auto *check = new QCheckBox(FContainer);
    // clicked, unlike toggled, is not raised by setChecked.
    connect(check, &QCheckBox::clicked, this, [this] { EmitChanged(); });
    FEditor = check;
    layout->addWidget(check);
    layout->addStretch(); // the box keeps its own size, so a click beside it does not count
    break;
  }
  }
  // Every enumerator sets FEditor above, so it is never null here.
  FEditor->setObjectName(AName + QStringLiteral("_edit"));
}

// FSilent is a depth count, so nested silenced calls (SetItems calling SetText) only report again
// once all have returned.
void TPropertyRow::EmitChanged() {
  if (FSilent == 0)
    emit Changed(this);
}

void TPropertyRow::BrowseFolder() {
  // An empty result is taken as a cancelled dialog and changes nothing.
  const QString dir = TFileDialogs::GetExistingDirectory(FContainer->window(), QStringLiteral("选择文件夹"), Text());
  if (dir.isEmpty())
    return;
  // SetText is silent, so the chosen folder is reported once by the explicit EmitChanged.
  SetText(dir);
  EmitChanged();
}

void TPropertyRow::SetCaption(const QString &ACaption) {
  FCaption = ACaption;
  // FItem is null until AddRow assigns it, so a caption set before that only updates the tooltip.
  if (FItem)
    FItem->setText(0, ACaption);
  UpdateToolTip();
}

void TPropertyRow::SetHint(const QString &AHint) {
  FHint = AHint;
  UpdateToolTip();
}

QString TPropertyRow::ToolTip() const {
  // What the editor takes: the line after the explanation (a check box's needs none once it has one).
  QString hint;
  switch (FKind) {
  case TPropertyEditor::peSpin:
    if (auto *spin = qobject_cast<QSpinBox *>(FEditor))
      hint = QStringLiteral("整数，范围 %1 – %2").arg(spin->minimum()).arg(spin->maximum());
    break;
  case TPropertyEditor::peCombo: {
    const QStringList items = Items();
    if (!items.isEmpty())
      hint = QStringLiteral("可选：") + items.join(QStringLiteral(" / "));
    auto *combo = qobject_cast<QComboBox *>(FEditor);
    if (combo && combo->isEditable())
      hint += (hint.isEmpty() ? QString() : QStringLiteral("；")) + QStringLiteral("也可直接输入");
    break;
  }
  case TPropertyEditor::peCheck:
    if (FHint.isEmpty())
      hint = QStringLiteral("勾选表示启用");
    break;
  case TPropertyEditor::peEllipsis:
    hint = QStringLiteral("可直接输入，或点击“...”选择");
    break;
  case TPropertyEditor::peFolder:
    hint = QStringLiteral("可直接输入文件夹路径，或点击“浏览...”选择");
    break;
  case TPropertyEditor::peMemo:
    hint = QStringLiteral("可输入多行");
    break;
  case TPropertyEditor::peText:
    break;
  }
  // The tip is the caption, then the row's hint, then the editor line, each non-empty one on its
  // own line; e.g. a spin with hint "X" and range 0..10 gives "Caption\nX\n" plus the range line
  // reading 0 – 10.
  QString tip = FCaption;
  for (const QString &line : {FHint, hint})
    if (!line.isEmpty())
      tip += u'\n' + line;
  return tip;
}

void TPropertyRow::UpdateToolTip() {
  const QString tip = ToolTip();
  if (FItem)
    FItem->setToolTip(0, tip);
  FContainer->setToolTip(tip);
}

void TPropertyRow::SetItems(const QStringList &AItems) {
  if (auto *combo = qobject_cast<QComboBox *>(FEditor)) {
    // The current text is saved first because clear() empties the combo; it is put back
    // afterwards, and a non-editable combo with no matching item is left with no selection.
    const QString keep = Text();
    ++FSilent;
    combo->clear();
    combo->addItems(AItems);
    --FSilent;
    SetText(keep);
  }
  UpdateToolTip();
}

QStringList TPropertyRow::Items() const {
  QStringList items;
  if (auto *combo = qobject_cast<QComboBox *>(FEditor))
    for (int i = 0; i < combo->count(); ++i)
      items << combo->itemText(i);
  return items;
}

// A folder row stays editable whatever ATyped says.
void TPropertyRow::SetComboTyped(bool ATyped) {
  if (auto *combo = qobject_cast<QComboBox *>(FEditor)) {
    const QString keep = Text();
    ++FSilent;
    combo->setEditable(ATyped || FKind == TPropertyEditor::peFolder);
    // Becoming editable creates a new line edit, which must follow the row's read-only state.
    if (combo->lineEdit())
      combo->lineEdit()->setReadOnly(FReadOnly);
    --FSilent;
    SetText(keep);
  }
}

void TPropertyRow::SetLimits(int AMin, int AMax) {
  if (auto *spin = qobject_cast<QSpinBox *>(FEditor)) {
    // setRange may clamp the current value and raise valueChanged, which must not count as an
    // edit.
    ++FSilent;
    spin->setRange(AMin, AMax);
    --FSilent;
  }
  UpdateToolTip();
}

QString TPropertyRow::Text() const {
  if (auto *edit = qobject_cast<QLineEdit *>(FEditor))
    return edit->text();
  if (auto *memo = qobject_cast<QPlainTextEdit *>(FEditor))
    return memo->toPlainText();
  if (auto *spin = qobject_cast<QSpinBox *>(FEditor))
    return QString::number(spin->value());
  if (auto *combo = qobject_cast<QComboBox *>(FEditor))
    return combo->currentText();
  if (auto *check = qobject_cast<QCheckBox *>(FEditor))
    return check->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
  return QString();
}

void TPropertyRow::SetText(const QString &AText) {
  ++FSilent;
  if (auto *edit = qobject_cast<QLineEdit *>(FEditor)) {
    edit->setText(AText);
  } else if (auto *memo = qobject_cast<QPlainTextEdit *>(FEditor)) {
    memo->setPlainText(AText);
  } else if (auto *spin = qobject_cast<QSpinBox *>(FEditor)) {
    bool ok = false;
    // Text that is not an integer after trimming, e.g. "abc", falls back to the minimum, while " 7
    // " gives 7; values out of range are clamped by QSpinBox.
    const int value = AText.trimmed().toInt(&ok);
    spin->setValue(ok ? value : spin->minimum());
  } else if (auto *combo = qobject_cast<QComboBox *>(FEditor)) {
    // Matching is case-insensitive; an editable combo takes the text as typed even when no item
    // matches.
    const int at = combo->findText(AText, Qt::MatchFixedString);
    if (combo->isEditable())
      combo->setEditText(AText);
    else
      combo->setCurrentIndex(at);
    if (at >= 0 && !combo->isEditable())
      combo->setCurrentIndex(at);
  } else if (auto *check = qobject_cast<QCheckBox *>(FEditor)) {
    check->setChecked(RowValueToBool(AText));
  }
  --FSilent;
}

void TPropertyRow::SetReadOnly(bool AReadOnly) {
  FReadOnly = AReadOnly;
  if (auto *edit = qobject_cast<QLineEdit *>(FEditor))
    edit->setReadOnly(AReadOnly);
  else if (auto *memo = qobject_cast<QPlainTextEdit *>(FEditor))
    memo->setReadOnly(AReadOnly);
  else if (auto *spin = qobject_cast<QSpinBox *>(FEditor))
    spin->setReadOnly(AReadOnly);
  else
    FEditor->setEnabled(!AReadOnly); // combo and check boxes have no read-only state of their own
  // The ellipsis or browse button follows the read-only state, matching the guard in its click
  // handler.
  if (FButton)
    FButton->setEnabled(!AReadOnly);
}

// ---------------------------------------------------------------------------------------------
// TPropertyGrid

TPropertyGrid::TPropertyGrid(QWidget *AParent) : QWidget(AParent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FTree = new QTreeWidget(this);
  FTree->setObjectName(QStringLiteral("PropertyTree"));
  FTree->setColumnCount(2);
  // The header is there for its border: dragging it sets the width of the caption column.
  FTree->setHeaderLabels({QStringLiteral("选项"), QStringLiteral("值")});
  FTree->setRootIsDecorated(true);
  FTree->setSelectionMode(QAbstractItemView::SingleSelection);
  // The tree itself never holds the focus, so the keyboard always reaches an editor and the
  // eventFilter.
  FTree->setFocusPolicy(Qt::NoFocus); // the editors take the keyboard
  FTree->header()->setStretchLastSection(true);
  FTree->header()->setSectionsMovable(false);
  FTree->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  FTree->header()->setMinimumSectionSize(60);
  FTree->setColumnWidth(0, KDefaultHeaderWidth);
  layout->addWidget(FTree);
}

// Linear search over top-level items by KCategoryRole; an empty name always yields null, which
// places rows at the top level.
QTreeWidgetItem *TPropertyGrid::CategoryItem(const QString &AName) const {
  if (AName.isEmpty())
    return nullptr;
  for (int i = 0; i < FTree->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = FTree->topLevelItem(i);
    if (item->data(0, KCategoryRole).toString() == AName)
      return item;
  }
  return nullptr;
}

void TPropertyGrid::AddCategory(const QString &AName, const QString &ACaption) {
  // A repeated name keeps the existing category and its first caption.
  if (CategoryItem(AName))
    return;
  auto *item = new QTreeWidgetItem(FTree);
  item->setText(0, ACaption);
  item->setData(0, KCategoryRole, AName);
  item->setFirstColumnSpanned(true);
  QFont font = item->font(0);
  font.setBold(true);
  item->setFont(0, font);
  item->setExpanded(true);
}

TPropertyRow *TPropertyGrid::AddRow(const QString &AName, TPropertyEditor AEditor, const QString &ACaption,
                                    const QString &ACategory) {
  QTreeWidgetItem *parent = CategoryItem(ACategory);
  auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FTree);
  // The row object and its widgets are parented to the tree's viewport, so they live as long as
  // the tree.
  auto *row = new TPropertyRow(AName, AEditor, FTree->viewport());
  row->FItem = item;
  row->SetCaption(ACaption);
  FTree->setItemWidget(item, 1, row->FContainer);
  // Leaves room for the memo's fixed height of 54.
  if (AEditor == TPropertyEditor::peMemo)
    item->setSizeHint(1, QSize(0, 56));
  FRows << row;
  // A user edit also makes the row the focused one before RowChanged goes out.
  connect(row, &TPropertyRow::Changed, this, [this](TPropertyRow *ARow) {
    FFocused = ARow;
    emit RowChanged(ARow);
  });
  connect(row, &TPropertyRow::ButtonClicked, this, &TPropertyGrid::RowButtonClick);
  // The combo's line edit gets the filter too, because an editable combo's keys and focus go to
  // that child.
  row->FEditor->installEventFilter(this);
  if (auto *combo = qobject_cast<QComboBox *>(row->FEditor))
    if (combo->lineEdit())
      combo->lineEdit()->installEventFilter(this);
  // Chains the previous row's editor to this one in the Tab order; the first row has no
  // predecessor and passes its own editor twice.
  setTabOrder(FRows.size() > 1 ? FRows.at(FRows.size() - 2)->FEditor : row->FEditor, row->FEditor);
  return row;
}

TPropertyRow *TPropertyGrid::Row(const QString &AName) const {
  // Linear search by name; with duplicate names the row added first wins.
  for (TPropertyRow *row : FRows)
    if (row->objectName() == AName)
      return row;
  return nullptr;
}

QList<TPropertyRow *> TPropertyGrid::Rows() const { return FRows; }

TPropertyRow *TPropertyGrid::FocusedRow() const { return FFocused; }

void TPropertyGrid::SetFocusedRow(TPropertyRow *ARow) {
  FFocused = ARow;
  // A null row only clears the record; no item or focus changes.
  if (!ARow)
    return;
  FTree->setCurrentItem(ARow->FItem);
  FTree->scrollToItem(ARow->FItem);
  ARow->FEditor->setFocus(Qt::OtherFocusReason);
}

void TPropertyGrid::SetCategoryExpanded(const QString &AName, bool AExpanded) {
  if (QTreeWidgetItem *item = CategoryItem(AName))
    item->setExpanded(AExpanded);
}

bool TPropertyGrid::CategoryExpanded(const QString &AName) const {
  QTreeWidgetItem *item = CategoryItem(AName);
  return item && item->isExpanded();
}

int TPropertyGrid::HeaderWidth() const { return FTree->columnWidth(0); }
void TPropertyGrid::SetHeaderWidth(int AWidth) { FTree->setColumnWidth(0, AWidth); }

// Walks the rows in the order they were added, skipping rows under a collapsed category, and stops
// without wrapping at either end; e.g. from row 0 with step +1 and row 1 collapsed, row 2 gets the
// focus.
void TPropertyGrid::MoveFocus(TPropertyRow *AFrom, int AStep) {
  const int at = static_cast<int>(FRows.indexOf(AFrom));
  for (int i = at + AStep; i >= 0 && i < FRows.size(); i += AStep) {
    TPropertyRow *row = FRows.at(i);
    if (row->FItem->parent() && !row->FItem->parent()->isExpanded())
      continue;
    SetFocusedRow(row);
    return;
  }
}

bool TPropertyGrid::eventFilter(QObject *AWatched, QEvent *AEvent) {
  TPropertyRow *row = nullptr;
  for (TPropertyRow *r : FRows)
    if (r->FEditor == AWatched || r->FEditor->isAncestorOf(qobject_cast<QWidget *>(AWatched))) {
      row = r;
      break;
    }
  if (!row)
    return QWidget::eventFilter(AWatched, AEvent);
  if (AEvent->type() == QEvent::Wheel) {
    // The wheel scrolls the grid unless the row's spin box has the focus; a closed combo box never
    // takes it (its opened list is a window of its own and scrolls by itself).
    const bool takes = row->FKind == TPropertyEditor::peSpin && row->FEditor->hasFocus();
    if (!takes) {
      // Handing the event to the vertical scroll bar and returning true scrolls the grid without
      // letting the editor change its value.
      QCoreApplication::sendEvent(FTree->verticalScrollBar(), AEvent);
      return true;
    }
  } else if (AEvent->type() == QEvent::FocusIn) {
    // Records the row without SetFocusedRow, which would set the focus again from within a focus
    // event.
    FFocused = row;
    FTree->setCurrentItem(row->FItem);
  } else if (AEvent->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(AEvent);
    // Spin, combo and memo editors use Up/Down themselves; folder rows, though combos, are not
    // listed, so arrows move between rows there.
    const bool arrowsOwned = row->FKind == TPropertyEditor::peSpin || row->FKind == TPropertyEditor::peCombo ||
                             row->FKind == TPropertyEditor::peMemo;
    if (!arrowsOwned && key->modifiers() == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
      MoveFocus(row, key->key() == Qt::Key_Up ? -1 : 1);
      return true;
    }
    if (key->key() == Qt::Key_F2) {
      if (auto *edit = qobject_cast<QLineEdit *>(AWatched))
        edit->selectAll();
      else if (auto *spin = qobject_cast<QSpinBox *>(row->FEditor))
        spin->selectAll();
      else if (auto *combo = qobject_cast<QComboBox *>(row->FEditor); combo && !combo->isEditable())
        combo->showPopup();
      // F2 is consumed in every case, including check and memo rows where nothing else happens.
      return true;
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}
