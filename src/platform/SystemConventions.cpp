/*
 * Returns operating-system conventions fixed at compile time by preprocessor tests, so each
 * function gives one constant answer for the platform it was built for. No function depends on
 * another and none keeps state. TuneMemoryAllocator alone changes process-wide settings, glibc's
 * malloc parameters, and does nothing with other C libraries.
 */
#include "platform/SystemConventions.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace SystemConventions {

QString NativeLineBreak() {
#ifdef Q_OS_WIN
  return QStringLiteral("\r\n");
#else
  return QStringLiteral("\n");
#endif
}

// On Windows the later of '/' and '\\' wins, and the result is -1 only when neither occurs. For
// "C:\\a/b\\c" the slash is at 4 and the backslash at 6, so the result is 6.
qsizetype LastPathSeparator(QStringView APath) {
  const qsizetype slash = APath.lastIndexOf(u'/');
#ifdef Q_OS_WIN
  return std::max(slash, APath.lastIndexOf(u'\\'));
#else
  return slash;
#endif
}

QStringList CalculatorPrograms() {
#ifdef Q_OS_WIN
  return {QStringLiteral("calc.exe")};
#else
  // The order is the order callers are expected to try the programs in.
  return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),        QStringLiteral("mate-calc"),
          QStringLiteral("galculator"),       QStringLiteral("qalculate-qt"), QStringLiteral("qalculate-gtk"),
          QStringLiteral("xfce4-calculator"), QStringLiteral("xcalc")};
#endif
}

QStringList TextEditorPrograms() {
#ifdef Q_OS_WIN
  return {QStringLiteral("notepad.exe")};
#else
  return {QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"),  QStringLiteral("kate"),
          QStringLiteral("kwrite"),            QStringLiteral("mousepad"), QStringLiteral("pluma"),
          QStringLiteral("xed"),               QStringLiteral("featherpad"), QStringLiteral("leafpad"),
          QStringLiteral("geany")};
#endif
}

} // namespace SystemConventions

void SystemConventions::TuneMemoryAllocator() {
#if defined(__GLIBC__)
  // Blocks below 32 MiB come from the heap rather than their own mapping. The heap top is trimmed
  // back to the system only when more than 64 MiB is free, and each time the heap grows it takes 4
  // MiB extra.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
#endif
}
