// Conditional formats of a worksheet read from the elements the sheet reader keeps as they are
// (<conditionalFormatting>), with the differential formats of the styles part they point at.

#include "sheet/ConditionalFormat.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxXml.h"

namespace {

// Returns nullopt when the child element is absent, true when it is present without a val
// attribute, and false only for val "0", "false" or "none". For example, <b/> gives true, <u
// val="none"/> gives false, and a font with no <i> leaves Italic unset.
std::optional<bool> Flag(pugi::xml_node AParent, const char *AName) {
  pugi::xml_node n = XmlChild(AParent, AName);
  if (!n) return std::nullopt;
  pugi::xml_attribute v = XmlAttribute(n, "val");
  if (!v) return true;
  const std::string_view s = v.value();
  return !(s == "0" || s == "false" || s == "none");
}

// Collects every <dxf> under <dxfs> in document order, so position i in the result is the style a
// rule's dxfId of i points at. An empty or unparsable styles part yields an empty vector.
std::vector<TCondDiffStyle> ReadDxfs(const QByteArray &AStylesXml) {
  std::vector<TCondDiffStyle> out;
  pugi::xml_document doc;
  if (AStylesXml.isEmpty() ||
      !doc.load_buffer(AStylesXml.constData(), static_cast<size_t>(AStylesXml.size()),
                       pugi::parse_default & ~pugi::parse_doctype))
    return out;
  pugi::xml_node dxfs = XmlChild(doc.document_element(), "dxfs");
  for (pugi::xml_node dxf : dxfs.children()) {
    // Only <dxf> elements count toward the index; other children are skipped without taking a
    // position.
    if (XmlNodeName(dxf) != "dxf") continue;
    TCondDiffStyle d;
    if (pugi::xml_node font = XmlChild(dxf, "font")) {
      d.Bold = Flag(font, "b");
      d.Italic = Flag(font, "i");
      d.Strike = Flag(font, "strike");
      d.Underline = Flag(font, "u");
      d.FontColor = ReadXlsxColor(XmlChild(font, "color"));
    }
    if (pugi::xml_node pattern = XmlChild(XmlChild(dxf, "fill"), "patternFill")) {
      const std::string_view type = XmlAttribute(pattern, "patternType").value();
      // A differential solid fill names its colour as the background; a pattern as the foreground.
      const TColor bg = ReadXlsxColor(XmlChild(pattern, "bgColor"));
      const TColor fg = ReadXlsxColor(XmlChild(pattern, "fgColor"));
      // patternType "none" leaves Fill unset. A solid or untyped fill takes bgColor when it is
      // set; otherwise fgColor is preferred and bg is the last resort. For example, patternType
      // "gray125" with both colours set gives fg.
      if (type != "none") d.Fill = (type.empty() || type == "solid") && bg.IsSet() ? bg : fg.IsSet() ? fg : bg;
    }
    // Pushed even when nothing was read, so the indexes stay aligned with dxfId values.
    out.push_back(d);
  }
  return out;
}

// Linear lookup of the rule's type attribute; a missing or unlisted name gives crUnsupported.
TCondRuleType RuleType(std::string_view AType) {
  static const std::pair<const char *, TCondRuleType> types[] = {
      {"cellIs", TCondRuleType::crCellIs},           {"expression", TCondRuleType::crExpression},
      {"top10", TCondRuleType::crTop10},             {"aboveAverage", TCondRuleType::crAboveAverage},
      {"duplicateValues", TCondRuleType::crDuplicates}, {"uniqueValues", TCondRuleType::crUnique},
      {"containsText", TCondRuleType::crContainsText}, {"notContainsText", TCondRuleType::crNotContainsText},
      {"beginsWith", TCondRuleType::crBeginsWith},   {"endsWith", TCondRuleType::crEndsWith},
      {"containsBlanks", TCondRuleType::crBlanks},   {"notContainsBlanks", TCondRuleType::crNoBlanks},
      {"containsErrors", TCondRuleType::crErrors},   {"notContainsErrors", TCondRuleType::crNoErrors},
      {"colorScale", TCondRuleType::crColorScale},   {"dataBar", TCondRuleType::crDataBar},
      {"iconSet", TCondRuleType::crIconSet}};
  for (const auto &[name, type] : types)
    if (AType == name) return type;
  return TCondRuleType::crUnsupported;
}

// An absent attribute gives ADefault; a present one is true only for "1" or "true", so "yes" or
// "TRUE" read as false.
bool BoolAttr(pugi::xml_node ANode, const char *AName, bool ADefault) {
  pugi::xml_attribute a = XmlAttribute(ANode, AName);
  if (!a) return ADefault;
  const std::string_view v = a.value();
  return v == "1" || v == "true";
}

// Appends cfvo thresholds and colour elements in document order, so for a colour scale
// Thresholds[i] pairs with Colors[i] by position. gte defaults to true when absent.
void ReadThresholds(pugi::xml_node AParent, TCondRule &ARule) {
  for (pugi::xml_node n : AParent.children()) {
    const std::string_view name = XmlNodeName(n);
    if (name == "cfvo") {
      TCondThreshold t;
      t.Type = XmlText(XmlAttribute(n, "type").value());
      t.Value = XmlText(XmlAttribute(n, "val").value());
      t.GreaterOrEqual = BoolAttr(n, "gte", true);
      ARule.Thresholds.push_back(t);
    } else if (name == "color") {
      ARule.Colors.push_back(ReadXlsxColor(n));
    }
  }
}

TCondRule ReadRule(pugi::xml_node ANode) {
  TCondRule r;
  r.Type = RuleType(XmlAttribute(ANode, "type").value());
  // The attribute defaults here are priority 0, rank 10, aboveAverage true and stdDev 0.
  r.Priority = XmlAttribute(ANode, "priority").as_int(0);
  r.StopIfTrue = BoolAttr(ANode, "stopIfTrue", false);
  // DxfId is touched only when the attribute exists, so a rule without one keeps TCondRule's own
  // default.
  if (pugi::xml_attribute dxf = XmlAttribute(ANode, "dxfId")) r.DxfId = dxf.as_int(-1);
  r.Operator = XmlText(XmlAttribute(ANode, "operator").value());
  r.Text = XmlText(XmlAttribute(ANode, "text").value());
  r.Rank = XmlAttribute(ANode, "rank").as_int(10);
  r.Percent = BoolAttr(ANode, "percent", false);
  r.Bottom = BoolAttr(ANode, "bottom", false);
  r.AboveAverage = BoolAttr(ANode, "aboveAverage", true);
  r.EqualAverage = BoolAttr(ANode, "equalAverage", false);
  r.StdDev = XmlAttribute(ANode, "stdDev").as_int(0);
  // Formulas are appended in order, and colorScale, dataBar and iconSet all add to the same
  // Thresholds and Colors lists.
  for (pugi::xml_node n : ANode.children()) {
    const std::string_view name = XmlNodeName(n);
    if (name == "formula") {
      r.Formulas << XmlText(n.child_value());
    } else if (name == "colorScale") {
      ReadThresholds(n, r);
    } else if (name == "dataBar") {
      ReadThresholds(n, r);
      r.ShowValue = BoolAttr(n, "showValue", true);
    } else if (name == "iconSet") {
      ReadThresholds(n, r);
      if (pugi::xml_attribute set = XmlAttribute(n, "iconSet")) r.IconSet = XmlText(set.value());
      r.Reverse = BoolAttr(n, "reverse", false);
      r.ShowValue = BoolAttr(n, "showValue", true);
    }
  }
  // A text rule without its text attribute: nothing to compare against.
  if ((r.Type == TCondRuleType::crContainsText || r.Type == TCondRuleType::crNotContainsText ||
       r.Type == TCondRuleType::crBeginsWith || r.Type == TCondRuleType::crEndsWith) &&
      r.Text.isEmpty())
    r.Type = TCondRuleType::crUnsupported;
  return r;
}

} // namespace

// Returns null when the sheet has no xlsx extras or when no usable format was found. Each kept
// <conditionalFormatting> element is parsed on its own, and an unparsable one is skipped without
// affecting the rest.
std::shared_ptr<const TSheetCondFormats> ReadXlsxConditionalFormats(const TSheet &ASheet) {
  const auto *extras = dynamic_cast<const TXlsxSheetExtras *>(ASheet.Extras.get());
  if (!extras) return nullptr;
  auto out = std::make_shared<TSheetCondFormats>();
  for (const TXlsxSheetExtras::TItem &item : extras->Items) {
    if (item.Name != "conditionalFormatting" || item.Xml.isEmpty()) continue;
    pugi::xml_document doc;
    if (!doc.load_buffer(item.Xml.constData(), static_cast<size_t>(item.Xml.size()),
                         pugi::parse_default & ~pugi::parse_doctype))
      continue;
    const pugi::xml_node root = doc.document_element();
    TCondFormat f;
    // sqref is a space-separated list: "A1:B5 D3" gives two ranges, and parts that ParseRangeRef
    // rejects are dropped.
    for (const QString &part : XmlText(XmlAttribute(root, "sqref").value()).split(u' ', Qt::SkipEmptyParts)) {
      TCellRange r;
      if (ParseRangeRef(part, r)) f.Ranges.push_back(r);
    }
    for (pugi::xml_node rule : root.children())
      if (XmlNodeName(rule) == "cfRule") f.Rules.push_back(ReadRule(rule));
    // A format is kept only with at least one parsed range and one rule.
    if (!f.Ranges.empty() && !f.Rules.empty()) out->Formats.push_back(std::move(f));
  }
  // Returning early means the styles part is only parsed when some format exists.
  if (out->Formats.empty()) return nullptr;
  // Without xlsx workbook extras, Styles stays empty and no rule's DxfId resolves to a style.
  if (const auto *book = dynamic_cast<const TXlsxWorkbookExtras *>(ASheet.Workbook().Extras.get()))
    out->Styles = ReadDxfs(book->StylesXml);
  return out;
}
