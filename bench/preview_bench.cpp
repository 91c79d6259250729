// Times the preview pane on a large workbook through the real main window: from selecting the
// row in the file list to the first painted grid, then frame times while the grid scrolls from the
// top to the bottom of the sheet (rendered offscreen). Prints milliseconds and peak memory.
//
//   preview_bench WORKBOOK.xlsx [--png OUT.png]   (workload: sheet_workload big OUT.xlsx)
// With --png the preview pane as first painted is written to OUT.png.

#include "mainwindow/MainFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/SpreadSheetControl.h"
#include "widgets/SpreadSheetView.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void PrintFrames(const char *AName, std::vector<double> AFrames) {
  std::sort(AFrames.begin(), AFrames.end());
  const auto at = [&](double AQuantile) { return AFrames[size_t(AQuantile * double(AFrames.size() - 1))]; };
  double sum = 0;
  for (double f : AFrames)
    sum += f;
  std::printf("%-36s frames %6zu  mean %6.2f ms  median %6.2f  p95 %6.2f  p99 %6.2f  max %6.2f\n", AName,
              AFrames.size(), sum / double(AFrames.size()), at(0.5), at(0.95), at(0.99), AFrames.back());
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: preview_bench WORKBOOK.xlsx [--png OUT.png]\n");
    return 2;
  }
  const QString file = QFileInfo(args[1]).absoluteFilePath();
  const int png = int(args.indexOf(QStringLiteral("--png")));
  TMessageBoxes::SetTestMode(true);
  QTemporaryDir tmp;
  TMainForm form(TMainFormPlaces{tmp.filePath(QStringLiteral("Tabulyx.ini")), tmp.filePath(QStringLiteral("logs"))});
  form.resize(1600, 900);
  form.show();
  form.Action(QStringLiteral("actPreview"))->trigger();
  form.AddFiles({file});
  QApplication::processEvents();
  auto *list = form.findChild<QTreeView *>(QStringLiteral("lstFile"));
  TSpreadSheetControl *control = form.PreviewControl();
  TSpreadSheetView *view = control->View();

  QElapsedTimer timer;
  timer.start();
  list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  const double loaded = double(timer.nsecsElapsed()) / 1e6;
  view->viewport()->repaint();
  const double painted = double(timer.nsecsElapsed()) / 1e6;
  std::printf("%-36s %10.1f ms\n", "select row -> document loaded", loaded);
  std::printf("%-36s %10.1f ms  (grid %dx%d px, %d rows)  peak %ld KB\n", "select row -> first painted grid", painted,
              view->viewport()->width(), view->viewport()->height(), view->RowAxis().Count(), PeakRssKb());
  if (form.PreviewFilePath() != file) {
    std::fprintf(stderr, "preview_bench: the workbook did not load\n");
    return 1;
  }
  if (png > 0 && png + 1 < args.size())
    control->grab().save(args[png + 1]);

  QScrollBar *bar = view->verticalScrollBar();
  std::vector<double> frames;
  // Top to bottom in page steps.
  for (int value = 0;; value += bar->pageStep()) {
    timer.restart();
    bar->setValue(std::min(value, bar->maximum()));
    view->viewport()->repaint();
    frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    if (value >= bar->maximum())
      break;
  }
  PrintFrames("scroll top->bottom, page steps", frames);
  // Three rows per step, as a mouse wheel scrolls, over the first and the last 2,000 rows.
  frames.clear();
  for (int start : {0, std::max(0, view->RowAxis().Count() - 2100)}) {
    view->SetTopRow(start);
    for (int step = 0; step < 2000 / 3; ++step) {
      timer.restart();
      view->SetTopRow(view->TopRow() + 3);
      view->viewport()->repaint();
      frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
  }
  PrintFrames("wheel steps of 3 rows", frames);
  std::printf("%-36s %10ld KB\n", "peak memory", PeakRssKb());
  return 0;
}
