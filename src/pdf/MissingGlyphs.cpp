/*
 * Keeps characters that the text's font cannot draw from vanishing in a PDF, while leaving them
 * extractable. Stand swaps each undrawable supplementary character for a private-use code drawn by
 * a built-in font of hollow boxes, and records the pair in FStandIns and FStandsFor. AddBoxFamily
 * adds that font after the drawn family. TRewriteDevice sits between the PDF writer and the real
 * output: once any code is assigned, it holds back everything from the first font descriptor on.
 * Finish then has RewriteTail replace the box font's text map so those glyphs extract as the
 * original characters, and shift the cross-reference offsets to match.
 */
#include "pdf/MissingGlyphs.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int KBoxes = 1024;         // glyphs 1..KBoxes
constexpr char16_t KFirstStandIn = 0xE000;
const char *const KPostScriptName = "TabulyxMissingGlyphs";

// ---- a TrueType font of empty boxes, one glyph per private-use stand-in

void Put16(QByteArray &AOut, int AValue) {
  // Writes big-endian, with negative values as their two's complement, so -740 becomes the bytes
  // FD 1C.
  AOut.append(char((AValue >> 8) & 0xFF));
  AOut.append(char(AValue & 0xFF));
}

void Put32(QByteArray &AOut, quint32 AValue) {
  Put16(AOut, int(AValue >> 16));
  Put16(AOut, int(AValue & 0xFFFF));
}

quint32 TableChecksum(const QByteArray &ATable) {
  quint32 sum = 0;
  // Sums the table as big-endian 32-bit words with wraparound, zero-padding a final partial word.
  for (qsizetype i = 0; i < ATable.size(); i += 4) {
    quint32 word = 0;
    for (int k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < ATable.size() ? static_cast<unsigned char>(ATable[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

// A hollow box: an outer contour clockwise, an inner one counter-clockwise (units of 1000/em).
QByteArray BoxGlyph() {
  QByteArray g;
  // The outer box runs from (100,0) to (900,760), and the inner one is inset by 60 on every side.
  const int xs[8] = {100, 100, 900, 900, 160, 840, 840, 160};
  const int ys[8] = {0, 760, 760, 0, 60, 60, 700, 700};
  Put16(g, 2);                                  // contours
  Put16(g, 100); Put16(g, 0); Put16(g, 900); Put16(g, 760);
  Put16(g, 3); Put16(g, 7);                     // last point of each contour
  Put16(g, 0);                                  // no instructions
  for (int i = 0; i < 8; ++i) g.append(char(0x01)); // on curve, 16-bit coordinates
  int last = 0;
  // Each coordinate is stored as its difference from the previous point, so x gives 100, 0, 800,
  // 0, -740, 680, 0, -680.
  for (int x : xs) { Put16(g, x - last); last = x; }
  last = 0;
  for (int y : ys) { Put16(g, y - last); last = y; }
  return g;
}

QByteArray NameTable() {
  const QString names[4] = {QStringLiteral("Tabulyx Missing Glyphs"), QStringLiteral("Regular"),
                            QStringLiteral("Tabulyx Missing Glyphs"), QString::fromLatin1(KPostScriptName)};
  const int ids[4] = {1, 2, 4, 6};
  QByteArray strings, t;
  Put16(t, 0);
  Put16(t, 4);
  // The string block starts after the 6-byte header and four 12-byte records, at byte 54.
  Put16(t, 6 + 4 * 12);
  for (int i = 0; i < 4; ++i) {
    QByteArray utf16;
    // Names are stored as 16-bit big-endian code units, and each record points at its own slice of
    // the string block.
    for (QChar ch : names[i]) Put16(utf16, ch.unicode());
    Put16(t, 3); Put16(t, 1); Put16(t, 0x409); Put16(t, ids[i]);
    Put16(t, int(utf16.size())); Put16(t, int(strings.size()));
    strings += utf16;
  }
  return t + strings;
}

QByteArray BoxFontData() {
  // Glyph 0 is the empty default glyph, and glyphs 1 to KBoxes are the boxes.
  const int glyphs = KBoxes + 1;
  // std::map keeps the tables sorted by tag, which is the order the table directory is written in.
  std::map<QByteArray, QByteArray> tables;
  QByteArray &head = tables["head"];
  Put32(head, 0x00010000); Put32(head, 0x00010000); Put32(head, 0); Put32(head, 0x5F0F3CF5);
  Put16(head, 0x000B); Put16(head, 1000);
  for (int i = 0; i < 4; ++i) Put32(head, 0); // created, modified
  Put16(head, 100); Put16(head, 0); Put16(head, 900); Put16(head, 760);
  Put16(head, 0); Put16(head, 8); Put16(head, 2); Put16(head, 1); Put16(head, 0);
  QByteArray &hhea = tables["hhea"];
  Put32(hhea, 0x00010000); Put16(hhea, 880); Put16(hhea, 0x10000 - 120); Put16(hhea, 0); Put16(hhea, 1000);
  Put16(hhea, 0); Put16(hhea, 100); Put16(hhea, 900); Put16(hhea, 1); Put16(hhea, 0); Put16(hhea, 0);
  for (int i = 0; i < 4; ++i) Put16(hhea, 0);
  Put16(hhea, 0); Put16(hhea, glyphs);
  QByteArray &maxp = tables["maxp"];
  Put32(maxp, 0x00010000); Put16(maxp, glyphs); Put16(maxp, 8); Put16(maxp, 2);
  Put16(maxp, 0); Put16(maxp, 0); Put16(maxp, 2);
  for (int i = 0; i < 8; ++i) Put16(maxp, 0);
  QByteArray &os2 = tables["OS/2"];
  Put16(os2, 3); Put16(os2, 1000); Put16(os2, 400); Put16(os2, 5); Put16(os2, 0); // fsType 0: embeddable
  for (int i = 0; i < 10; ++i) Put16(os2, 0);  // sub/superscript, strikeout, family class
  os2.append(QByteArray(10, '\0'));            // panose
  for (int i = 0; i < 4; ++i) Put32(os2, 0);   // unicode ranges
  os2.append("TBLX");
  Put16(os2, 0x40); Put16(os2, KFirstStandIn); Put16(os2, KFirstStandIn + KBoxes - 1);
  Put16(os2, 880); Put16(os2, 0x10000 - 120); Put16(os2, 0); Put16(os2, 880); Put16(os2, 120);
  Put32(os2, 1); Put32(os2, 0);
  Put16(os2, 500); Put16(os2, 700); Put16(os2, 0); Put16(os2, 0x20); Put16(os2, 1);
  QByteArray &hmtx = tables["hmtx"];
  // Every glyph advances a full em of 1000 units, and the box glyphs start at x 100 like their
  // outline.
  for (int i = 0; i < glyphs; ++i) { Put16(hmtx, 1000); Put16(hmtx, i == 0 ? 0 : 100); }
  QByteArray &cmap = tables["cmap"];
  Put16(cmap, 0); Put16(cmap, 1); Put16(cmap, 3); Put16(cmap, 1); Put32(cmap, 12);
  // Format 4, two segments: the stand-ins and the closing 0xFFFF.
  Put16(cmap, 4); Put16(cmap, 16 + 2 * 4 * 2); Put16(cmap, 0);
  Put16(cmap, 4); Put16(cmap, 4); Put16(cmap, 1); Put16(cmap, 0);
  Put16(cmap, KFirstStandIn + KBoxes - 1); Put16(cmap, 0xFFFF); Put16(cmap, 0);
  Put16(cmap, KFirstStandIn); Put16(cmap, 0xFFFF);
  // The delta maps each private-use code to its glyph: KFirstStandIn plus the delta wraps to 1, so
  // KFirstStandIn + 5 maps to glyph 6.
  Put16(cmap, (1 - KFirstStandIn) & 0xFFFF); Put16(cmap, 1);
  Put16(cmap, 0); Put16(cmap, 0);
  const QByteArray box = BoxGlyph();
  QByteArray &glyf = tables["glyf"];
  QByteArray &loca = tables["loca"];
  // The offsets are 32-bit. The first two are both 0, so glyph 0 has no outline, and glyph i spans
  // the i-th copy of the box.
  Put32(loca, 0);
  for (int i = 1; i < glyphs; ++i) {
    Put32(loca, quint32(glyf.size()));
    glyf += box;
  }
  Put32(loca, quint32(glyf.size()));
  tables["name"] = NameTable();
  QByteArray &post = tables["post"];
  Put32(post, 0x00030000); Put32(post, 0); Put16(post, 0x10000 - 100); Put16(post, 50);
  for (int i = 0; i < 5; ++i) Put32(post, 0);

  QByteArray font;
  const int n = int(tables.size());
  // The directory header is followed by 16 bytes per table, so table data starts at 12 + 16n.
  Put32(font, 0x00010000); Put16(font, n); Put16(font, 128); Put16(font, 3); Put16(font, n * 16 - 128);
  quint32 offset = 12 + 16 * quint32(n);
  QByteArray body;
  for (auto &[tag, data] : tables) {
    font.append(tag.leftJustified(4, ' '));
    Put32(font, TableChecksum(data));
    // Offsets count from the file start. Padding each table to four bytes with zeros leaves its
    // checksum unchanged.
    Put32(font, offset + quint32(body.size()));
    Put32(font, quint32(data.size()));
    body += data;
    while (body.size() % 4) body.append('\0');
  }
  return font + body;
}

// The family of the box font, registered once per process; empty when Qt refused it.
const QString &BoxFamily() {
  // The lambda runs once per process, the first time any caller needs the family. If registration
  // is refused the name stays empty, and every caller then leaves fonts and text as they are.
  static const QString family = [] {
    const int id = QFontDatabase::addApplicationFontFromData(BoxFontData());
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.front();
  }();
  return family;
}

} // namespace

// ---- stand-ins

void TMissingGlyphs::AddBoxFamily(QFont &AFont) const {
  if (BoxFamily().isEmpty()) return;
  // The family actually drawn comes first (a name that is not installed, "Calibri", would let the
  // box font match in its place); the box font then serves only what it alone has.
  const QString drawn = QFontInfo(AFont).family();
  // When the box font is itself what resolves, the families are left unchanged.
  if (drawn != BoxFamily()) AFont.setFamilies({drawn, BoxFamily()});
}

QString TMissingGlyphs::Stand(const QString &AText, const QFont &AFont) {
  // Only surrogate pairs, which are characters beyond the 16-bit range, can be replaced. Text
  // without a high surrogate, or with no box font registered, comes back as it is.
  if (std::none_of(AText.begin(), AText.end(), [](QChar c) { return c.isHighSurrogate(); }) || BoxFamily().isEmpty())
    return AText;
  QString out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar ch = AText[i];
    // An unpaired surrogate is copied unchanged.
    if (!ch.isHighSurrogate() || i + 1 >= AText.size() || !AText[i + 1].isLowSurrogate()) {
      out += ch;
      continue;
    }
    const char32_t code = QChar::surrogateToUcs4(ch, AText[i + 1]);
    auto drawable = FDrawable.constFind(code);
    if (drawable == FDrawable.constEnd()) {
      // Drawability is tested against the family alone and cached per code in FDrawable, so each
      // character is checked only once.
      QFont plain(AFont.family());
      drawable = FDrawable.insert(code, QFontMetricsF(plain).inFontUcs4(code));
    }
    auto stand = FStandIns.constFind(code);
    // A new undrawable character takes the next private-use code: KFirstStandIn, then
    // KFirstStandIn + 1, and so on. Once KBoxes codes are in use, further characters keep their
    // original pair.
    if (!*drawable && stand == FStandIns.constEnd() && FStandIns.size() < KBoxes) {
      const char16_t next = char16_t(KFirstStandIn + FStandIns.size());
      stand = FStandIns.insert(code, next);
      FStandsFor.insert(next, code);
    }
    if (!*drawable && stand != FStandIns.constEnd()) {
      out += QChar(*stand);
    } else {
      out += ch;
      out += AText[i + 1];
    }
    // Skips the low surrogate just consumed.
    ++i;
  }
  return out;
}

// ---- rewriting the box font's text map

namespace {

// "<XXXX>" tokens of one CMap line: the source code(s) and the destination(s).
std::vector<uint> HexTokens(const QByteArray &ALine) {
  std::vector<uint> out;
  qsizetype at = 0;
  while ((at = ALine.indexOf('<', at)) >= 0) {
    const qsizetype end = ALine.indexOf('>', at);
    if (end < 0) break;
    bool ok = false;
    // A token that does not parse as hex yields 0.
    const uint v = ALine.mid(at + 1, end - at - 1).toUInt(&ok, 16);
    out.push_back(ok ? v : 0);
    at = end + 1;
  }
  return out;
}

QByteArray Hex16(uint AValue) { return QByteArray::number(AValue, 16).toUpper().rightJustified(4, '0'); }

} // namespace

QByteArray TMissingGlyphs::RewriteTail(const QByteArray &ATail, qint64 ATailOffset) const {
  // Nothing is rewritten when no private-use code was handed out.
  if (FStandsFor.isEmpty()) return ATail;
  QByteArray out;
  std::vector<std::pair<qint64, qint64>> shifts; // original offset -> bytes added before it
  qsizetype pos = 0;
  const QByteArray baseFont = QByteArray("/BaseFont /") + KPostScriptName;
  qsizetype font = 0;
  while ((font = ATail.indexOf(baseFont, font)) >= 0) {
    // The font's text map is the next stream: "<< /Length N >>\nstream\n" CMap "\nendstream".
    // Only the CID font names it right before its text map (the Type 0 font names it too).
    const bool cidFont = ATail.mid(std::max<qsizetype>(0, font - 40), 40).contains("CIDFontType2");
    const qsizetype endobj = ATail.indexOf("endobj", font);
    const qsizetype cmap = endobj < 0 ? -1 : ATail.indexOf("begincmap", endobj);
    const qsizetype header = cmap < 0 ? -1 : ATail.lastIndexOf("<< /Length ", cmap);
    const qsizetype streamAt = header < 0 ? -1 : ATail.indexOf("stream\n", header);
    const qsizetype end = streamAt < 0 ? -1 : ATail.indexOf("\nendstream", streamAt);
    // The text map must start within 40 bytes after the CID font's endobj and must end with
    // endstream; otherwise this match is skipped.
    if (!cidFont || header < endobj || header - endobj > 40 || end < 0) {
      font += baseFont.size();
      continue;
    }
    const qsizetype bodyAt = streamAt + 7;
    // Every mapping of the font, glyph -> stand-in, rewritten as glyph -> character.
    QByteArray entries;
    int count = 0;
    for (const QByteArray &line : ATail.mid(bodyAt, end - bodyAt).split('\n')) {
      const std::vector<uint> t = HexTokens(line);
      auto add = [&](uint AGlyph, uint ACode) {
        const auto it = FStandsFor.constFind(char16_t(ACode));
        // Mappings to codes that are not private-use codes, and mappings of glyph 0, are dropped.
        if (it == FStandsFor.constEnd() || AGlyph == 0) return;
        const QString text = QString::fromUcs4(&*it, 1);
        // The destination is written as the character's two UTF-16 units in one token.
        entries += '<' + Hex16(AGlyph) + "> <" + Hex16(text[0].unicode()) + Hex16(text[1].unicode()) + ">\n";
        ++count;
      };
      if (line.contains('[')) {
        // In the array form "<first> <last> [<d1> <d2> ...]", glyph first + j maps to the (j+1)-th
        // destination.
        for (size_t k = 2; k < t.size(); ++k) add(t[0] + uint(k - 2), t[k]);
      } else if (t.size() == 2) {
        add(t[0], t[1]);
      } else if (t.size() == 3 && t[0] <= t[1] && t[1] - t[0] < 0x10000)
        for (uint g = t[0]; g <= t[1]; ++g) add(g, t[2] + (g - t[0]));
    }
    QByteArray body = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const QList<QByteArray> lines = entries.split('\n');
    // Entries are written in bfchar blocks of at most 100, so 250 entries become blocks of 100,
    // 100 and 50.
    for (int first = 0; first < count; first += 100) {
      const int n = std::min(100, count - first);
      body += QByteArray::number(n) + " beginbfchar\n";
      for (int k = first; k < first + n; ++k) body += lines[k] + '\n';
      body += "endbfchar\n";
    }
    body += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
    out += ATail.mid(pos, header - pos);
    // The new header and body replace the old ones from the header onward. Because pos is set to
    // end, the original "\nendstream" is kept.
    out += "<< /Length " + QByteArray::number(body.size()) + " >>\nstream\n" + body;
    pos = end;
    // Records how far the bytes from this stream's end move: their new position in out minus their
    // old one in ATail. The value is cumulative over earlier rewrites.
    shifts.emplace_back(ATailOffset + end, out.size() - pos);
    font = end;
  }
  if (shifts.empty()) return ATail;
  out += ATail.mid(pos);
  auto moved = [&](qint64 AOffset) {
    qint64 add = 0;
    for (const auto &[at, delta] : shifts)
      if (AOffset >= at) add = delta;
    return AOffset + add;
  };
  // The cross-reference table: fixed-width entries, so only the digits change.
  const qsizetype xref = out.lastIndexOf("\nxref\n");
  const qsizetype startxref = out.lastIndexOf("startxref\n");
  // Without a readable cross-reference table, the tail is returned unchanged.
  if (xref < 0 || startxref < xref) return ATail;
  qsizetype line = out.indexOf('\n', xref + 6) + 1;
  // Each entry is 20 bytes with a 10-digit offset. Only in-use entries at or after the tail's
  // start are renumbered.
  while (line > 0 && line + 20 <= startxref && out.at(line + 10) == ' ') {
    bool ok = false;
    const qint64 offset = out.mid(line, 10).toLongLong(&ok);
    if (ok && out.at(line + 17) == 'n' && offset >= ATailOffset)
      out.replace(line, 10, QByteArray::number(moved(offset)).rightJustified(10, '0'));
    line += 20;
  }
  const qsizetype numberAt = startxref + 10;
  const qsizetype numberEnd = out.indexOf('\n', numberAt);
  bool ok = false;
  const qint64 start = out.mid(numberAt, numberEnd - numberAt).toLongLong(&ok);
  // The startxref number moves too, since the table itself may sit after a rewritten stream.
  if (ok) out.replace(numberAt, numberEnd - numberAt, QByteArray::number(moved(start)));
  return out;
}

// ---- the device

TMissingGlyphs::TRewriteDevice::TRewriteDevice(QIODevice &ATarget, const TMissingGlyphs &AGlyphs)
    : FTarget(ATarget), FGlyphs(AGlyphs) {
  // The device opens for writing at once, so the writer can use it immediately.
  open(QIODevice::WriteOnly);
}

qint64 TMissingGlyphs::TRewriteDevice::writeData(const char *AData, qint64 ALength) {
  // Once passing, bytes go straight through, and a short write reports failure.
  if (FPassing) return FTarget.write(AData, ALength) == ALength ? ALength : -1;
  FPending.append(AData, static_cast<qsizetype>(ALength));
  if (FHolding) return ALength;
  // Fonts are written after the last page: from the first one on, everything is held when a
  // stand-in was drawn, else passed straight on.
  const qsizetype fonts = FPending.indexOf("/Type /FontDescriptor");
  if (fonts >= 0) (FGlyphs.Empty() ? FPassing : FHolding) = true;
  // Before any descriptor is seen, the last 64 bytes are kept back so that a marker split across
  // two writes is still found. Bytes before a descriptor are flushed either way.
  const qsizetype keep = FPassing ? FPending.size() : fonts >= 0 ? fonts : std::max<qsizetype>(0, FPending.size() - 64);
  if (keep > 0) {
    if (FTarget.write(FPending.constData(), keep) != keep) return -1;
    FPending.remove(0, keep);
    // FFlushed is the file offset of FPending's first byte, which RewriteTail uses to match
    // cross-reference offsets.
    FFlushed += keep;
  }
  return ALength;
}

bool TMissingGlyphs::TRewriteDevice::Finish() {
  const QByteArray tail = FGlyphs.RewriteTail(FPending, FFlushed);
  FPending.clear();
  // An empty tail counts as success.
  return tail.isEmpty() || FTarget.write(tail) == tail.size();
}
