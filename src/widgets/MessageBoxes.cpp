/*
 * Wraps message boxes, the text input box and the file dialogs behind one test seam held in a
 * function-local static. Queued answers (buttons, texts, file lists) are used first, in the order
 * they were queued, even outside test mode. In test mode with nothing queued, no dialog appears
 * and a default result is returned; otherwise the real Qt dialog runs. Calls are appended to Shown
 * only while test mode is on, so a test can check the kind, caption and text of each box in order.
 */
#include "MessageBoxes.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <algorithm>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QQueue>

namespace {

// Answers, Texts and FileNames are FIFO queues consumed by Question, TInputBox::GetText and the
// file dialogs respectively.
struct TSeamState {
  bool TestMode = false;
  QList<TShownBox> Shown;
  QQueue<QMessageBox::StandardButton> Answers;
  QQueue<std::pair<QString, bool>> Texts;
  QQueue<QStringList> FileNames;
};

TSeamState &Seam() {
  // Built on first use, so its construction never depends on the order of static initialisation
  // across files.
  static TSeamState state;
  return state;
}

void ShowBox(QMessageBox::Icon AIcon, TBoxKind AKind, QWidget *AParent, const QString &AText,
             const QString &ACaption) {
  // In test mode a plain box only records itself with Ok as its answer.
  if (Seam().TestMode) {
    TMessageBoxes::Record({AKind, ACaption, AText, QString(), QMessageBox::Ok});
    return;
  }
  QMessageBox box(AIcon, ACaption, AText, QMessageBox::Ok, AParent);
  box.exec();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Message boxes

void TMessageBoxes::Information(QWidget *AParent, const QString &AText, const QString &ACaption) {
  ShowBox(QMessageBox::Information, TBoxKind::bkInformation, AParent, AText, ACaption);
}

void TMessageBoxes::Warning(QWidget *AParent, const QString &AText, const QString &ACaption) {
  ShowBox(QMessageBox::Warning, TBoxKind::bkWarning, AParent, AText, ACaption);
}

void TMessageBoxes::Error(QWidget *AParent, const QString &AText, const QString &ACaption) {
  ShowBox(QMessageBox::Critical, TBoxKind::bkError, AParent, AText, ACaption);
}

QMessageBox::StandardButton TMessageBoxes::Question(QWidget *AParent, const QString &AText,
                                                    const QString &ACaption,
                                                    QMessageBox::StandardButtons AButtons,
                                                    QMessageBox::StandardButton ADefault) {
  TSeamState &seam = Seam();
  QMessageBox::StandardButton answer = ADefault;
  // A queued answer wins even outside test mode, and then no box is shown.
  if (!seam.Answers.isEmpty()) {
    answer = seam.Answers.dequeue();
  } else if (!seam.TestMode) {
    QMessageBox box(QMessageBox::Question, ACaption, AText, AButtons, AParent);
    box.setDefaultButton(ADefault);
    // Without a cancel-like button Escape would do nothing; let it choose the default instead.
    if (!(AButtons & (QMessageBox::Cancel | QMessageBox::No | QMessageBox::Close | QMessageBox::Abort)))
      box.setEscapeButton(ADefault);
    const int result = box.exec();
    answer = static_cast<QMessageBox::StandardButton>(result);
    // An exec result of NoButton is mapped to ADefault, so callers always get a concrete button.
    if (answer == QMessageBox::NoButton)
      answer = ADefault;
  }
  // Recorded after answering, so Shown holds the button that was chosen; in test mode with an
  // empty queue, that is ADefault.
  Record({TBoxKind::bkQuestion, ACaption, AText, QString(), answer});
  return answer;
}

void TMessageBoxes::SetTestMode(bool AOn) { Seam().TestMode = AOn; }
bool TMessageBoxes::TestMode() { return Seam().TestMode; }
void TMessageBoxes::SetNextAnswer(QMessageBox::StandardButton AAnswer) { Seam().Answers.enqueue(AAnswer); }

// Empties only the answer queues; Shown and the test mode are left as they are.
void TMessageBoxes::ClearAnswers() {
  Seam().Answers.clear();
  Seam().Texts.clear();
  Seam().FileNames.clear();
}

const QList<TShownBox> &TMessageBoxes::Shown() { return Seam().Shown; }
void TMessageBoxes::ClearShown() { Seam().Shown.clear(); }

void TMessageBoxes::Record(const TShownBox &ABox) {
  // Outside test mode nothing is kept, so Shown does not grow in normal use.
  if (Seam().TestMode)
    Seam().Shown.append(ABox);
}

// ---------------------------------------------------------------------------------------------
// Input box

bool TInputBox::GetText(QWidget *AParent, const QString &ACaption, const QString &APrompt,
                        const QString &ADefault, QString &AText) {
  TSeamState &seam = Seam();
  // Recorded before answering, with the prompt in the text field and NoButton as its answer.
  TMessageBoxes::Record({TBoxKind::bkInput, ACaption, APrompt, QString(), QMessageBox::NoButton});
  QString text;
  bool accepted = false;
  if (!seam.Texts.isEmpty()) {
    // Each queued entry pairs the text with whether the box counts as accepted.
    std::tie(text, accepted) = seam.Texts.dequeue();
  } else if (!seam.TestMode) {
    // Wide enough for the whole default text (a long file name) up to most of the screen.
    QInputDialog dialog(AParent);
    dialog.setWindowTitle(ACaption);
    dialog.setLabelText(APrompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(ADefault);
    const QFontMetrics metrics(dialog.font());
    // Used only when no screen is available.
    int screenWidth = 1920;
    if (const QScreen *screen = AParent ? AParent->screen() : QGuiApplication::primaryScreen())
      screenWidth = screen->availableGeometry().width();
    // For example, a default text of 300 px with an average character width of 7 wants 300 + 84 +
    // 60 = 444. The clamp keeps this between 360 and four fifths of the screen (1536 on a
    // 1920-wide screen).
    const int wanted = metrics.horizontalAdvance(ADefault) + metrics.averageCharWidth() * 12 + 60;
    if (auto *edit = dialog.findChild<QLineEdit *>())
      edit->setMinimumWidth(std::clamp(wanted, 360, screenWidth * 4 / 5));
    accepted = dialog.exec() == QDialog::Accepted;
    text = dialog.textValue();
  }
  // On cancel, AText is left untouched, so the caller's value survives. In test mode with nothing
  // queued, the input box counts as cancelled.
  if (accepted)
    AText = text;
  return accepted;
}

void TInputBox::SetNextText(const QString &AText, bool AAccepted) { Seam().Texts.enqueue({AText, AAccepted}); }

// ---------------------------------------------------------------------------------------------
// File dialogs

namespace {

// Takes the queued answer, if any; AHasAnswer tells a queued (possibly empty) answer from none.
QStringList TakeFileNames(TBoxKind AKind, const QString &ACaption, const QString &ADir,
                          const QString &AFilter, bool &AHasAnswer) {
  TSeamState &seam = Seam();
  // Records the start folder in the text field and the filter in the fourth field.
  TMessageBoxes::Record({AKind, ACaption, ADir, AFilter, QMessageBox::NoButton});
  // Test mode counts as answered even with an empty queue, so no real dialog opens, and the result
  // is an empty list or an empty name.
  AHasAnswer = !seam.FileNames.isEmpty() || seam.TestMode;
  return seam.FileNames.isEmpty() ? QStringList() : seam.FileNames.dequeue();
}

QString First(const QStringList &ANames) { return ANames.isEmpty() ? QString() : ANames.first(); }

} // namespace

QString TFileDialogs::GetOpenFileName(QWidget *AParent, const QString &ACaption, const QString &ADir,
                                      const QString &AFilter) {
  bool answered = false;
  const QStringList names = TakeFileNames(TBoxKind::bkOpenFile, ACaption, ADir, AFilter, answered);
  if (answered)
    return First(names);
  return QFileDialog::getOpenFileName(AParent, ACaption, ADir, ToQtFilter(AFilter));
}

QStringList TFileDialogs::GetOpenFileNames(QWidget *AParent, const QString &ACaption,
                                           const QString &ADir, const QString &AFilter) {
  bool answered = false;
  const QStringList names = TakeFileNames(TBoxKind::bkOpenFiles, ACaption, ADir, AFilter, answered);
  if (answered)
    return names;
  return QFileDialog::getOpenFileNames(AParent, ACaption, ADir, ToQtFilter(AFilter));
}

QString TFileDialogs::GetSaveFileName(QWidget *AParent, const QString &ACaption, const QString &ADir,
                                      const QString &AFilter) {
  bool answered = false;
  const QStringList names = TakeFileNames(TBoxKind::bkSaveFile, ACaption, ADir, AFilter, answered);
  if (answered)
    return First(names);
  return QFileDialog::getSaveFileName(AParent, ACaption, ADir, ToQtFilter(AFilter));
}

QString TFileDialogs::GetExistingDirectory(QWidget *AParent, const QString &ACaption,
                                           const QString &ADir) {
  bool answered = false;
  const QStringList names = TakeFileNames(TBoxKind::bkDirectory, ACaption, ADir, QString(), answered);
  if (answered)
    return First(names);
  return QFileDialog::getExistingDirectory(AParent, ACaption, ADir);
}

// Turns "Excel|*.xlsx;*.xls|All|*.*" into "Excel (*.xlsx *.xls);;All (*.*)"; a filter without '|'
// is passed on unchanged.
QString TFileDialogs::ToQtFilter(const QString &AFilter) {
  if (!AFilter.contains(QLatin1Char('|')))
    return AFilter;
  const QStringList parts = AFilter.split(QLatin1Char('|'));
  QStringList filters;
  // Reads description and pattern pairs; a trailing description without patterns is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

// Each call queues one answer, and each file dialog call takes one answer.
void TFileDialogs::SetNextFileNames(const QStringList &ANames) { Seam().FileNames.enqueue(ANames); }
