#pragma once
// Colours as a workbook names them (automatic, ARGB, palette index, theme slot with a tint, and
// the scheme names drawings use) turned into the colours drawn, with the workbook's own theme.

#include <QColor>
#include <QString>
#include <cstdint>

class TWorkbook;
struct TColor;

class TColorResolver {
public:
  explicit TColorResolver(const TWorkbook &AWorkbook);
  // ADefault for automatic and unset colours and for system palette entries.
  QColor Resolve(const TColor &AColor, const QColor &ADefault) const;
  // A drawing's scheme colour ("accent1", "tx1", "bg2", "dk1", "hlink", ...); invalid when unknown.
  QColor Scheme(const QString &AName) const;
  // Excel's tint: toward white for a positive tint, toward black for a negative one.
  static QColor ApplyTint(const QColor &AColor, double ATint);
  // A mixed AShare of the way from AFrom to ATo.
  static QColor Mix(const QColor &AFrom, const QColor &ATo, double AShare);

private:
  void ReadTheme(const QByteArray &AXml);
  std::uint32_t FTheme[12];
};
