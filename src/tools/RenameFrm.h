#pragma once
// The batch rename dialog: prefix, suffix, the old name kept or dropped and a running number; the
// old and new name of every file shown as the options change; rows reordered by dragging, which
// changes the numbers they get. "确定" renames through the rename engine.

#include "tools/RenameEngine.h"
#include "widgets/BaseDialogFrm.h"

#include <QStringList>

class QTreeWidgetItem;
class TPropertyGrid;
class TPropertyRow;

class TRenameForm : public TBaseDialogForm {
  Q_OBJECT
public:
  explicit TRenameForm(QWidget *AParent = nullptr);
  ~TRenameForm() override;

  QString GetIniSectionName() const override { return QStringLiteral("RenameForm"); }

  // Appends a file (called in list order before the dialog is shown; AIndex counts from 1).
  void AddFile(const QString &AFilePath, int AIndex);
  // The files whose path changed: old and new paths, parallel.
  void GetRenamedFiles(QStringList &AOldPaths, QStringList &ANewPaths) const;

  // The options as the rows hold them: prefix and suffix untrimmed, the numbers as whole or
  // decimal numbers truncated toward zero (0 when neither, or negative), the position by its
  // caption (anything unknown is "前缀后").
  TRenameOptions ReadOptions() const;
  // Recomputes the "新文件名" column.
  void Preview();

  // Dragging rows: the drag starts on the first selected row; dropping on row ATarget (-1: no row
  // under the point, the last row then) puts the dragged row in front of it.
  void lstBookStartDrag();
  void lstBookDragDrop(int ATarget);

  void btnOKClick();
  void edRowChange();

  TPropertyGrid *Grid() const { return FGrid; }

protected:
  void FormCreate() override;
  void FormDestroy() override;
  void showEvent(QShowEvent *AEvent) override;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
  TPropertyGrid *FGrid = nullptr;
  QStringList FPaths;     // where each file is now, in row order
  QStringList FOrigPaths; // each file as handed in, in row order
  QTreeWidgetItem *FDragItem = nullptr;
  bool FInitializing = false;
};
