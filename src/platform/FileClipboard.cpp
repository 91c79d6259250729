/*
 * Turns a list of local files into clipboard mime data and back, so that file managers on Windows
 * and on freedesktop systems see it as a copy or a cut. MakeFileListMimeData always sets the URI
 * list and plain text with native separators. It then adds the drop-effect value on Windows, or
 * GNOME's action list and, for a cut, KDE's marker on freedesktop systems. ReadFileListMimeData
 * tries GNOME's form first, then Nautilus's text form, then bare URLs, and the first two go
 * through ReadActionAndUris.
 */
#include "FileClipboard.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>

namespace Platform {

namespace {

const QString KUriList = QStringLiteral("text/uri-list");
// GNOME, Xfce, MATE and Cinnamon file managers: "copy" or "cut", then one URI per line.
const QString KGnomeFiles = QStringLiteral("x-special/gnome-copied-files");
// KDE's Dolphin: "1" when the files were cut.
const QString KKdeCut = QStringLiteral("application/x-kde-cutselection");
// Nautilus of GNOME 3.30 to 42 puts its list into plain text behind this first line.
const QString KNautilusText = QStringLiteral("x-special/nautilus-clipboard");
// The shell's wish on Windows, a 32-bit value: 1 copy, 2 move (5, copy or link, from Explorer).
const QString KDropEffect = QStringLiteral("application/x-qt-windows-mime;value=\"Preferred DropEffect\"");
constexpr quint32 KDropEffectCopy = 1;
constexpr quint32 KDropEffectMove = 2;

QUrl UrlOf(const QString &APath) { return QUrl::fromLocalFile(QDir::fromNativeSeparators(APath)); }

// "copy"/"cut" followed by URIs, one per line, as GNOME's forms hold them.
bool ReadActionAndUris(const QByteArray &AText, TClipboardFiles &AFiles) {
  QList<QByteArray> lines = AText.split('\n');
  if (lines.isEmpty())
    return false;
  // After trimming, the first line must be exactly the action word; anything else is not this
  // form, and the caller goes on to its next form.
  const QByteArray action = lines.takeFirst().trimmed();
  if (action != "copy" && action != "cut")
    return false;
  QStringList paths;
  for (const QByteArray &line : lines) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty())
      continue;
    const QUrl url = QUrl::fromEncoded(trimmed);
    // Remote and malformed URIs are dropped; only when none is left does the read fail, and AFiles
    // is then left untouched.
    if (url.isLocalFile())
      paths << QDir::toNativeSeparators(url.toLocalFile());
  }
  if (paths.isEmpty())
    return false;
  AFiles.Paths = paths;
  AFiles.Cut = action == "cut";
  return true;
}

} // namespace

TClipboardStyle NativeClipboardStyle() {
#ifdef Q_OS_WIN
  return TClipboardStyle::csWindows;
#else
  return TClipboardStyle::csFreedesktop;
#endif
}

QMimeData *MakeFileListMimeData(const TClipboardFiles &AFiles, TClipboardStyle AStyle) {
  auto *data = new QMimeData;
  QList<QUrl> urls;
  QByteArray gnome = AFiles.Cut ? QByteArray("cut") : QByteArray("copy");
  QString text;
  for (const QString &path : AFiles.Paths) {
    const QUrl url = UrlOf(path);
    urls << url;
    gnome += '\n' + url.toEncoded();
    // Newlines go between paths only, so the text has no trailing newline.
    text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QDir::toNativeSeparators(path);
  }
  data->setUrls(urls);
  data->setText(text);
  if (AStyle == TClipboardStyle::csWindows) {
    QByteArray effect(4, '\0');
    // Four bytes, little-endian, the layout ReadFileListMimeData decodes.
    qToLittleEndian<quint32>(AFiles.Cut ? KDropEffectMove : KDropEffectCopy, effect.data());
    data->setData(KDropEffect, effect);
  } else {
    data->setData(KGnomeFiles, gnome);
    if (AFiles.Cut)
      data->setData(KKdeCut, QByteArray("1"));
  }
  return data;
}

bool ReadFileListMimeData(const QMimeData *AData, TClipboardFiles &AFiles) {
  if (!AData)
    return false;
  if (AData->hasFormat(KGnomeFiles) && ReadActionAndUris(AData->data(KGnomeFiles), AFiles))
    return true;
  if (AData->hasText()) {
    const QByteArray text = AData->text().toUtf8();
    // The header is cut off and the rest trimmed, so the action word comes first for
    // ReadActionAndUris.
    if (text.startsWith(KNautilusText.toUtf8()) &&
        ReadActionAndUris(text.mid(KNautilusText.size()).trimmed(), AFiles))
      return true;
  }
  if (!AData->hasUrls())
    return false;
  QStringList paths;
  for (const QUrl &url : AData->urls())
    if (url.isLocalFile())
      paths << QDir::toNativeSeparators(url.toLocalFile());
  if (paths.isEmpty())
    return false;
  AFiles.Paths = paths;
  // KDE's marker sets Cut first; a drop effect of at least four bytes then overrides it.
  AFiles.Cut = AData->data(KKdeCut).trimmed() == "1";
  const QByteArray effect = AData->data(KDropEffect);
  if (effect.size() >= 4) {
    const quint32 value = qFromLittleEndian<quint32>(effect.constData());
    // Cut only when the move bit is set without the copy bit: 2 gives cut, while 1, 3 and 5 give
    // copy.
    AFiles.Cut = (value & KDropEffectMove) != 0 && (value & KDropEffectCopy) == 0;
  }
  return true;
}

} // namespace Platform
