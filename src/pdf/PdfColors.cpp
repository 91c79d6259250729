/*
 * Turns a workbook's colour references into drawn colours, using twelve theme slots that hold
 * built-in values until an xlsx theme part overrides them. The constructor seeds the slots and
 * reads the first part named like xl/theme/theme*. Resolve serves cell colours: direct RGB, the
 * 64-entry indexed table, or a theme slot, then applies the tint. Scheme serves the names drawings
 * use by mapping them onto the same slots. ApplyTint and Mix are static and use no theme state.
 */
#include "pdf/PdfColors.h"

#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxExtras.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

namespace {

// Looked up only by Resolve, for palette indexes 0 to 63; any index outside that range falls back
// to the caller's default.
const std::uint32_t KIndexedColors[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

} // namespace

// Theme colours by the index cells use: light 1, dark 1, light 2, dark 2, six accents, links.
TColorResolver::TColorResolver(const TWorkbook &AWorkbook) {
  // These stay in effect for any slot the theme part does not set, and for every slot when the
  // workbook has no xlsx extras or no theme part.
  const std::uint32_t defaults[12] = {0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
                                      0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};
  std::copy(std::begin(defaults), std::end(defaults), FTheme);
  // dynamic_cast yields null for extras of another type, so those workbooks keep the defaults;
  // only the first matching part is read.
  if (auto *extras = dynamic_cast<const TXlsxWorkbookExtras *>(AWorkbook.Extras.get()))
    for (const TXlsxPart &part : extras->Parts)
      if (part.Name.startsWith(QLatin1String("xl/theme/theme"), Qt::CaseInsensitive)) {
        ReadTheme(part.Data);
        break;
      }
}

QColor TColorResolver::Resolve(const TColor &AColor, const QColor &ADefault) const {
  std::uint32_t rgb = 0;
  switch (AColor.Kind) {
  // The alpha byte is dropped, so 0x80FF0000 is drawn as opaque 0xFF0000.
  case TColor::ckRgb: rgb = AColor.Argb & 0xFFFFFF; break;
  case TColor::ckIndexed:
    if (AColor.Index >= 0 && AColor.Index < 64) rgb = KIndexedColors[AColor.Index];
    else return ADefault; // 64/65: the system's window text and background
    break;
  case TColor::ckTheme:
    if (AColor.Index < 0 || AColor.Index >= 12) return ADefault;
    rgb = FTheme[AColor.Index];
    break;
  default: return ADefault;
  }
  QColor c = QColor::fromRgb(rgb);
  // Zero skips the HSL round trip, so an untinted colour comes back exactly as stored.
  if (AColor.Tint != 0) c = ApplyTint(c, AColor.Tint);
  return c;
}

QColor TColorResolver::Scheme(const QString &AName) const {
  static const char *const names[][2] = {{"bg1", "lt1"}, {"tx1", "dk1"}, {"bg2", "lt2"}, {"tx2", "dk2"}};
  QString name = AName;
  for (const auto &alias : names)
    if (name == QLatin1String(alias[0])) name = QLatin1String(alias[1]);
  static const char *const order[12] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                        "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  for (int i = 0; i < 12; ++i)
    if (name == QLatin1String(order[i])) return QColor::fromRgb(FTheme[i]);
  // phClr resolves to slot 4, the first accent.
  if (name == QLatin1String("phClr")) return QColor::fromRgb(FTheme[4]);
  // A default-constructed QColor is invalid, which is how callers tell an unknown name.
  return {};
}

QColor TColorResolver::ApplyTint(const QColor &AColor, double ATint) {
  float h, s, l, a;
  AColor.getHslF(&h, &s, &l, &a);
  // Only the lightness moves: with l = 0.5, a tint of 0.4 gives 0.5 × 0.6 + 0.4 = 0.7, and a tint
  // of -0.25 gives 0.375.
  l = ATint < 0 ? static_cast<float>(l * (1.0 + ATint)) : static_cast<float>(l * (1.0 - ATint) + ATint);
  return QColor::fromHslF(h, s, std::clamp(l, 0.0f, 1.0f));
}

QColor TColorResolver::Mix(const QColor &AFrom, const QColor &ATo, double AShare) {
  // With a share of 0.25 from black to white, each channel becomes 0.25. A share above 1 gives
  // ATo, and the result is always opaque.
  const double t = std::clamp(AShare, 0.0, 1.0);
  return QColor::fromRgbF(static_cast<float>(AFrom.redF() + (ATo.redF() - AFrom.redF()) * t),
                          static_cast<float>(AFrom.greenF() + (ATo.greenF() - AFrom.greenF()) * t),
                          static_cast<float>(AFrom.blueF() + (ATo.blueF() - AFrom.blueF()) * t));
}

void TColorResolver::ReadTheme(const QByteArray &AXml) {
  pugi::xml_document doc;
  // An unparsable part leaves every slot at its default.
  if (!doc.load_buffer(AXml.constData(), static_cast<size_t>(AXml.size()))) return;
  static const char *const order[12] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                        "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
  // Matched by local name anywhere in the tree, so the namespace prefix does not matter; only the
  // first clrScheme is read.
  pugi::xpath_node scheme = doc.select_node("//*[local-name()='clrScheme']");
  if (!scheme) return;
  for (pugi::xml_node slot : scheme.node().children()) {
    // The text up to the first colon is stripped, so "a:accent1" is compared as "accent1".
    const char *name = std::strchr(slot.name(), ':') ? std::strchr(slot.name(), ':') + 1 : slot.name();
    for (int i = 0; i < 12; ++i) {
      if (std::strcmp(name, order[i]) != 0) continue;
      pugi::xml_node value = slot.first_child();
      const char *vname = std::strchr(value.name(), ':') ? std::strchr(value.name(), ':') + 1 : value.name();
      // A system colour carries its value in lastClr, any other colour element in val; a missing
      // attribute gives an empty string.
      const char *hex = std::strcmp(vname, "sysClr") == 0 ? value.attribute("lastClr").value()
                                                           : value.attribute("val").value();
      bool ok = false;
      // The text is parsed as hexadecimal. A missing or non-hex value leaves ok false and the slot
      // unchanged.
      const uint v = QByteArray(hex).toUInt(&ok, 16);
      if (ok) FTheme[i] = v & 0xFFFFFF;
    }
  }
}
