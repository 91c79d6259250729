/*
 * Implements the shared trimming and case-insensitive comparisons. Every comparison goes through
 * CaseKey, so lookups, sets and SameText always agree.
 */
#include "TextUtils.h"

QString TrimText(const QString &AText) {
  qsizetype begin = 0;
  qsizetype end = AText.size();
  while (begin < end && AText.at(begin).unicode() <= 32)
    ++begin;
  while (end > begin && AText.at(end - 1).unicode() <= 32)
    --end;
  // When there is nothing to trim, the argument itself is returned. An all-blank text ends with
  // begin == end and yields an empty string.
  if (begin == 0 && end == AText.size())
    return AText;
  return AText.mid(begin, end - begin);
}

QString CaseKey(const QString &AText) { return AText.toCaseFolded(); }

bool SameText(const QString &A, const QString &B) { return CaseKey(A) == CaseKey(B); }

// Folds every entry on each call, so each lookup is linear; TCaseInsensitiveSet serves repeated
// tests.
qsizetype IndexOfText(const QStringList &AList, const QString &AText) {
  const QString key = CaseKey(AText);
  for (qsizetype i = 0; i < AList.size(); ++i)
    if (CaseKey(AList.at(i)) == key)
      return i;
  return -1;
}

TCaseInsensitiveSet::TCaseInsensitiveSet(const QStringList &AList) {
  FKeys.reserve(AList.size());
  for (const QString &s : AList)
    Insert(s);
}

bool TCaseInsensitiveSet::InsertNew(const QString &AText) {
  const QString key = CaseKey(AText);
  if (FKeys.contains(key))
    return false;
  FKeys.insert(key);
  return true;
}

QString AreaSizeText(qint64 ARows, qint64 ACols) {
  return QString::number(ARows) + QStringLiteral("行×") + QString::number(ACols) + QStringLiteral("列");
}
