// The clipboard's file lists through the real QClipboard: what we write is read back by the forms
// file managers use, and what file managers write is read by us.

#include "platform/FileClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QtEndian>

using Platform::TClipboardFiles;
using Platform::TClipboardStyle;

class TFileClipboardTest : public QObject {
  Q_OBJECT

private:
  // The names hold a CJK name with a space, '#' and '%' (which must be percent-encoded in a URI),
  // and a space inside a folder name.
  static QStringList Paths() {
    return {QStringLiteral("/tmp/报表 一.xlsx"), QStringLiteral("/tmp/a#b%c.xls"), QStringLiteral("/data/x y/z.xlsx")};
  }
  // The clipboard takes ownership of AData. The pointer returned is what the clipboard now
  // reports, so every read goes through the real clipboard and not through the object built here.
  static const QMimeData *Put(QMimeData *AData) {
    QGuiApplication::clipboard()->setMimeData(AData);
    return QGuiApplication::clipboard()->mimeData();
  }

private slots:
  // Our list read back through the clipboard, and each desktop's own format on its own.
  void WrittenFormats_data() {
    QTest::addColumn<int>("Style");
    QTest::addColumn<bool>("Cut");
    QTest::newRow("desktop copy") << int(TClipboardStyle::csFreedesktop) << false;
    QTest::newRow("desktop cut") << int(TClipboardStyle::csFreedesktop) << true;
    QTest::newRow("windows copy") << int(TClipboardStyle::csWindows) << false;
    QTest::newRow("windows cut") << int(TClipboardStyle::csWindows) << true;
  }
  void WrittenFormats() {
    QFETCH(int, Style);
    QFETCH(bool, Cut);
    // Writes the list in the chosen style, then checks that our reader gets the same paths and cut
    // flag back, and which formats other programs would see.
    const QMimeData *data = Put(Platform::MakeFileListMimeData({Paths(), Cut}, TClipboardStyle(Style)));
    QVERIFY(data);

    TClipboardFiles back;
    QVERIFY(Platform::ReadFileListMimeData(data, back));
    QCOMPARE(back.Paths, Paths());
    QCOMPARE(back.Cut, Cut);

    // The URI list every file manager reads, percent-encoded.
    QList<QUrl> urls = data->urls();
    QCOMPARE(urls.size(), 3);
    // The second path's '#' is encoded as %23 and its '%' as %25; left bare, the '#' would start a
    // URL fragment.
    QCOMPARE(urls[1].toEncoded(), QByteArray("file:///tmp/a%23b%25c.xls"));
    // The plain-text form is the bare paths joined by '\n', with no trailing newline.
    QCOMPARE(data->text(), Paths().join(QLatin1Char('\n')));

    if (TClipboardStyle(Style) == TClipboardStyle::csFreedesktop) {
      const QList<QByteArray> gnome = data->data(QStringLiteral("x-special/gnome-copied-files")).split('\n');
      // The GNOME format is an action line followed by one URI per line, so three paths give four
      // lines, with no empty fifth line.
      QCOMPARE(gnome.size(), 4);
      QCOMPARE(gnome[0], Cut ? QByteArray("cut") : QByteArray("copy"));
      QCOMPARE(gnome[3], QByteArray("file:///data/x%20y/z.xlsx"));
      // The KDE marker holds "1" only for a cut and is empty for a copy.
      QCOMPARE(data->data(QStringLiteral("application/x-kde-cutselection")), Cut ? QByteArray("1") : QByteArray());
    } else {
      const QByteArray effect = data->data(QStringLiteral("application/x-qt-windows-mime;value=\"Preferred DropEffect\""));
      QCOMPARE(effect.size(), 4);
      // The drop effect is a 32-bit little-endian value: 2 (move) for a cut, 1 for a copy.
      QCOMPARE(qFromLittleEndian<quint32>(effect.constData()), Cut ? 2u : 1u);
      QVERIFY(!data->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    }
  }

  // Lists as other programs put them on the clipboard.
  void ForeignFormats_data() {
    QTest::addColumn<QString>("Format");
    QTest::addColumn<QByteArray>("Bytes");
    QTest::addColumn<QStringList>("Expected"); // empty: not a file list
    QTest::addColumn<bool>("Cut");
    const QStringList ab = {QStringLiteral("/home/u/a.xlsx"), QStringLiteral("/home/u/中 文.xls")};
    const QByteArray abUris = "file:///home/u/a.xlsx\nfile:///home/u/%E4%B8%AD%20%E6%96%87.xls";
    QTest::newRow("nautilus cut") << "x-special/gnome-copied-files" << QByteArray("cut\n" + abUris) << ab << true;
    QTest::newRow("caja copy, trailing newline")
        << "x-special/gnome-copied-files" << QByteArray("copy\n" + abUris + "\n") << ab << false;
    QTest::newRow("nautilus 3 text form")
        << "text/plain" << QByteArray("x-special/nautilus-clipboard\ncut\n" + abUris + "\n") << ab << true;
    // A line starting with '#' is a comment and is skipped, and CRLF line ends are accepted.
    QTest::newRow("uri list with comment")
        << "text/uri-list" << QByteArray("# from a browser\r\nfile:///home/u/a.xlsx\r\n") << QStringList{ab[0]}
        << false;
    // A URI that is not a local file gives no paths, so the read reports no file list.
    QTest::newRow("remote only") << "text/uri-list" << QByteArray("https://example.com/a.xlsx\r\n") << QStringList()
                                 << false;
    // A bare path in text/plain without the nautilus marker line is not taken as a file list.
    QTest::newRow("plain text") << "text/plain" << QByteArray("/home/u/a.xlsx") << QStringList() << false;
    // Any action other than cut or copy rejects the whole list.
    QTest::newRow("gnome unknown action")
        << "x-special/gnome-copied-files" << QByteArray("link\n" + abUris) << QStringList() << false;
  }
  void ForeignFormats() {
    QFETCH(QString, Format);
    QFETCH(QByteArray, Bytes);
    QFETCH(QStringList, Expected);
    QFETCH(bool, Cut);
    auto *source = new QMimeData;
    source->setData(Format, Bytes);
    TClipboardFiles files;
    // The reader succeeds exactly when the row expects paths. For rejected rows the default
    // TClipboardFiles must come back unchanged: no paths and not cut.
    QCOMPARE(Platform::ReadFileListMimeData(Put(source), files), !Expected.isEmpty());
    QCOMPARE(files.Paths, Expected);
    QCOMPARE(files.Cut, Cut);
  }

  // Dolphin writes a URI list and marks a cut separately; Explorer's "copy or link" is a copy.
  void CutMarkers() {
    auto *kde = new QMimeData;
    kde->setUrls({QUrl::fromLocalFile(QStringLiteral("/a.xlsx"))});
    kde->setData(QStringLiteral("application/x-kde-cutselection"), "1");
    TClipboardFiles files;
    QVERIFY(Platform::ReadFileListMimeData(Put(kde), files));
    // The URL list carries no cut flag of its own, so only the separate KDE marker can set Cut
    // here.
    QVERIFY(files.Cut);

    auto *explorer = new QMimeData;
    explorer->setUrls({QUrl::fromLocalFile(QStringLiteral("/a.xlsx"))});
    QByteArray effect(4, '\0');
    // 5 combines the copy bit (1) with the link bit (4). Without the move bit (2) it must read as
    // a copy.
    qToLittleEndian<quint32>(5, effect.data());
    explorer->setData(QStringLiteral("application/x-qt-windows-mime;value=\"Preferred DropEffect\""), effect);
    // files still holds Cut = true from the KDE read, so this also shows that each read resets the
    // flag.
    QVERIFY(Platform::ReadFileListMimeData(Put(explorer), files));
    QVERIFY(!files.Cut);
  }
};

QTEST_MAIN(TFileClipboardTest)
#include "FileClipboardTest.moc"
