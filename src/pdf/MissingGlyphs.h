#pragma once
// Keeps characters that no installed font has in a PDF's text layer. Qt draws such a character
// as the font's empty-box glyph and names that glyph by no character at all, and it names glyphs
// only by characters of the Basic Multilingual Plane, so a rare CJK ideograph of the extension
// planes would vanish from copy, search and screen readers. Here each such character is drawn
// instead as a box glyph of a small font made at run time, reached through a private-use stand-in
// character; when the document is complete, the text map of that font is written again to name
// each box by the character it stands for.
//
// Usage:
//   TMissingGlyphs missing;
//   TMissingGlyphs::TRewriteDevice out(target, missing);   // what QPdfWriter writes into
//   QFont f = ...; missing.AddBoxFamily(f);
//   painter.drawText(rect, flags, missing.Stand(text, f));
//   ...; painter.end(); out.Finish();                      // false when writing failed
//
// Caveats: up to 1024 distinct characters per document get a box of their own; further ones keep
// Qt's empty glyph.

#include <QFont>
#include <QHash>
#include <QIODevice>
#include <QString>

class TMissingGlyphs {
public:
  // Adds the box font behind AFont's own family (no change when the box font is unavailable).
  void AddBoxFamily(QFont &AFont) const;
  // AText with every character outside the BMP that no installed font draws replaced by its
  // private-use stand-in; AText itself when it has none.
  QString Stand(const QString &AText, const QFont &AFont);
  bool Empty() const { return FStandIns.isEmpty(); }

  // Passes a PDF through to ATarget, holding back the fonts and the cross-reference table at its
  // end, so that Finish can give the box font's text map the real characters (lengths change;
  // the stream length and every offset after it are corrected).
  class TRewriteDevice final : public QIODevice {
  public:
    TRewriteDevice(QIODevice &ATarget, const TMissingGlyphs &AGlyphs);
    bool isSequential() const override { return true; }
    bool Finish();

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *AData, qint64 ALength) override;

  private:
    QIODevice &FTarget;
    const TMissingGlyphs &FGlyphs;
    QByteArray FPending;
    qint64 FFlushed = 0;   // bytes passed on before FPending
    bool FHolding = false; // the fonts have begun: everything is held until Finish
    bool FPassing = false; // the fonts have begun and nothing needs rewriting
  };

  // Rewrites the text maps of the box font in a complete PDF; the document unchanged when there
  // is nothing to rewrite or it is not one Qt wrote.
  QByteArray RewriteTail(const QByteArray &ATail, qint64 ATailOffset) const;

private:
  QHash<char32_t, char16_t> FStandIns;  // character -> private-use stand-in
  QHash<char16_t, char32_t> FStandsFor; // stand-in -> character
  QHash<char32_t, bool> FDrawable;      // installed fonts asked, per character
};
