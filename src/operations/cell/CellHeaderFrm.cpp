#include "CellHeaderFrm.h"

#include "CellHeader.h"
#include "widgets/ProgressFrm.h"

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
