// The logger used from several threads at once: every line arrives whole, once, in the view and
// in the file in the same order, while another thread changes the logger's settings; a pop-up
// asked for on another thread is shown on the logger's own thread. Also run under
// ThreadSanitizer (label "threads").

#include "core/LogImpl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int KThreads = 4;
constexpr int KLines = 200;

// A plain sink: called on the thread that logs, under the logger's lock.
struct TRecordingView : TLogViewSink {
  QStringList Lines;
  void AppendLogLine(const QString &ALine, TLogLevel) override { Lines << ALine; }
  void ClearLog() override {}
};

struct TThreadPopup : TLogPopupSink {
  std::mutex Lock;
  std::vector<std::thread::id> Threads;
  void ShowLogPopup(const QString &, TLogLevel) override {
    const std::lock_guard guard(Lock);
    Threads.push_back(std::this_thread::get_id());
  }
};

} // namespace

TEST(LoggerThreads, LinesFromSeveralThreadsArriveWholeAndInOneOrder) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  TRecordingView view;
  TLogger logger(&view, tmp.path());
  logger.SetClock([] { return QDateTime(QDate(2025, 5, 1), QTime(9, 0)); });
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < KLines; ++i) {
        logger.Log(TLogLevel::llInfo, QStringLiteral("线程%1 第%2行").arg(t).arg(i), TLogPopup::lpNo);
        logger.Debug(QStringLiteral("调试 %1").arg(i)); // shown only while debug lines are on
        if (t == 0) logger.SetDebugEnabled(i % 2 == 0);
      }
    });
  for (std::thread &t : threads) t.join();

  QFile file(QDir(tmp.path()).filePath(QStringLiteral("20250501.log")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QStringList fileLines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
  ASSERT_EQ(fileLines.takeLast(), QString());
  EXPECT_EQ(fileLines, view.Lines);
  // Each thread's lines once and in its own order.
  std::vector<int> next(KThreads, 0);
  int infos = 0;
  for (const QString &line : view.Lines) {
    ASSERT_TRUE(line.startsWith(QStringLiteral("2025-05-01 09:00:00 ["))) << line.toStdString();
    if (!line.contains(QStringLiteral("[消息] 线程"))) continue;
    ++infos;
    const QString rest = line.section(QStringLiteral("线程"), 1);
    const int t = rest.section(u' ', 0, 0).toInt();
    ASSERT_EQ(rest, QStringLiteral("%1 第%2行").arg(t).arg(next[size_t(t)])) << line.toStdString();
    ++next[size_t(t)];
  }
  EXPECT_EQ(infos, KThreads * KLines);
}

TEST(LoggerThreads, PopupsAskedForOnOtherThreadsShowOnTheLoggersThread) {
  int argc = 1;
  char name[] = "test";
  char *argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TRecordingView view;
  TThreadPopup popup;
  TLogger logger(&view, QString());
  logger.SetPopupSink(&popup);
  std::thread worker([&] { logger.Error(QStringLiteral("读取失败")); });
  worker.join();
  EXPECT_TRUE(popup.Threads.empty()); // queued, not shown on the worker
  QCoreApplication::processEvents();
  ASSERT_EQ(popup.Threads.size(), 1u);
  EXPECT_EQ(popup.Threads[0], std::this_thread::get_id());
  EXPECT_EQ(view.Lines.size(), 1);
}
