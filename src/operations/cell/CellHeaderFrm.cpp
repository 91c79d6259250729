/*
 * Builds the base dialog for header-row cell engines. Before handing the engine to
 * TBatchDialogForm, it installs a rescan runner that shows a progress window owned by this form
 * while the scan reports to it.
 */
#include "CellHeaderFrm.h"

#include "CellHeader.h"
#include "widgets/ProgressFrm.h"

#include <QHash>

namespace {

std::unique_ptr<TBatchEngine> WithRescanProgress(std::unique_ptr<TCellHeaderEngine> AEngine, QWidget *AOwner) {
  AEngine->SetRescanRunner([AOwner](const QString &AText, const std::function<void(TProgressSink *)> &AScan) {
    TProgressGuard progress(AText, AOwner);
    TProgressWindowSink sink;
    AScan(&sink);
  });
  return AEngine;
}

} // namespace

TCellHeaderForm::TCellHeaderForm(std::unique_ptr<TCellHeaderEngine> AEngine, QWidget *AParent)
    : TBatchDialogForm(WithRescanProgress(std::move(AEngine), this), AParent) {}

QString TCellHeaderForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowHeaderRow"),
       QStringLiteral("表头所在的行号（从 1 开始）；按表头名找列时在这一行中查找，这一行以下才是数据。")},
  };
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
