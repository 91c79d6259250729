/*
 * Reads package XML in two ways: streamed through expat in TXmlStreamParser, or whole through
 * pugixml, with lookup helpers that match elements and attributes by local name and ignore
 * prefixes. TXmlStreamParser routes expat callbacks into its StartElement, EndElement and
 * CharacterData members. It captures exceptions and failures raised inside a callback and throws
 * them from Feed or Finish once expat has returned, and callers make any number of Feed calls
 * followed by one Finish. The writing side escapes text for XML, and AppendXlsxString first
 * encodes characters XML 1.0 cannot carry into _xHHHH_ escapes, which DecodeXlsxText reverses when
 * reading.
 */
#include "sheet/xlsx/XlsxXml.h"

#include "core/Errors.h"

#include <charconv>
#include <expat.h>

namespace {
// Real sheet parts nest a dozen levels; anything deeper is hostile or broken.
constexpr int KMaxDepth = 256;
} // namespace

// The parser keeps this as user data, so the object must stay at the same address while it parses.
// Parameter entities are never parsed, and any doctype or entity declaration aborts the parse
// through OnDoctype.
TXmlStreamParser::TXmlStreamParser(const QString &APartName, const QString &AFile)
    : FPart(APartName), FFile(AFile) {
  FParser = XML_ParserCreate(nullptr); // the encoding the part declares (UTF-16 parts exist)
  XML_SetUserData(FParser, this);
  XML_SetElementHandler(FParser, &TXmlStreamParser::OnStart, &TXmlStreamParser::OnEnd);
  XML_SetCharacterDataHandler(FParser, &TXmlStreamParser::OnChars);
  XML_SetStartDoctypeDeclHandler(FParser, &TXmlStreamParser::OnDoctype);
  XML_SetEntityDeclHandler(FParser, &TXmlStreamParser::OnEntityDecl);
  XML_SetParamEntityParsing(FParser, XML_PARAM_ENTITY_PARSING_NEVER);
}

TXmlStreamParser::~TXmlStreamParser() { XML_ParserFree(FParser); }

// Always throws a TFileFormatError naming the part and the file.
void TXmlStreamParser::Fail(const QString &AWhy) {
  throw TFileFormatError(
      QStringLiteral("工作簿文件已损坏，部件 %1 的内容无效：%2（%3）").arg(FPart, AWhy, FFile), FFile, FPart);
}

// Runs one handler on the parser; an exception stops expat and is rethrown by Check, since it
// must not unwind through expat's C frames.
template <typename F> void TXmlStreamParser::Guard(void *AUser, F &&AHandler) {
  auto *self = static_cast<TXmlStreamParser *>(AUser);
  // After the first failure, any callbacks expat still delivers are ignored.
  if (self->FFailed) return;
  try {
    AHandler(*self);
  } catch (...) {
    self->FFailed = true;
    self->FPending = std::current_exception();
    XML_StopParser(self->FParser, XML_FALSE);
  }
}

void TXmlStreamParser::OnStart(void *AUser, const char *AName, const char **AAttrs) {
  Guard(AUser, [&](TXmlStreamParser &AParser) {
    // Depth is counted before StartElement, so the 257th nested open element fails.
    if (++AParser.FDepth > KMaxDepth)
      AParser.Fail(QStringLiteral("XML 嵌套层数过深"));
    AParser.StartElement(AName, AAttrs);
  });
}

void TXmlStreamParser::OnEnd(void *AUser, const char *AName) {
  Guard(AUser, [&](TXmlStreamParser &AParser) {
    AParser.EndElement(AName);
    // Decremented after EndElement, so EndElement sees the same depth its StartElement saw.
    --AParser.FDepth;
  });
}

void TXmlStreamParser::OnChars(void *AUser, const char *AData, int ALen) {
  Guard(AUser, [&](TXmlStreamParser &AParser) { AParser.CharacterData(AData, ALen); });
}

// Package parts never carry a document type; refusing it shuts out entity expansion tricks.
void TXmlStreamParser::OnDoctype(void *AUser, const char *, const char *, const char *, int) {
  // Records the reason instead of throwing; Check turns it into a TFileFormatError after XML_Parse
  // returns.
  auto *self = static_cast<TXmlStreamParser *>(AUser);
  if (self->FFailed) return;
  self->FFailed = true;
  self->FFailure = QStringLiteral("含有不允许的 DTD 声明");
  XML_StopParser(self->FParser, XML_FALSE);
}

void TXmlStreamParser::OnEntityDecl(void *AUser, const char *, int, const char *, int, const char *,
                                    const char *, const char *, const char *) {
  // An entity declaration fails the parse in the same way a doctype does.
  OnDoctype(AUser, nullptr, nullptr, nullptr, 0);
}

// The order matters: an exception captured in a handler is rethrown unchanged, before a recorded
// doctype failure and before expat's own error. FPending is cleared first, so the exception is
// rethrown only once.
void TXmlStreamParser::Check(int AStatus) {
  if (FPending) {
    std::exception_ptr p = FPending;
    FPending = nullptr;
    std::rethrow_exception(p);
  }
  if (FFailed) Fail(FFailure);
  if (AStatus == XML_STATUS_ERROR)
    Fail(QStringLiteral("XML 格式错误（第 %1 行：%2）")
             .arg(XML_GetCurrentLineNumber(FParser))
             .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(FParser)))));
}

void TXmlStreamParser::Feed(const char *AData, qsizetype ASize) {
  while (ASize > 0) {
    // XML_Parse takes an int length, so the input goes in chunks of at most 2^30 bytes; e.g. 3 GiB
    // is fed as three 1 GiB calls.
    const int n = int(qMin<qsizetype>(ASize, 1 << 30));
    Check(XML_Parse(FParser, AData, n, XML_FALSE));
    AData += n;
    ASize -= n;
  }
}

// The empty final call with isFinal set makes expat report a document that ends inside an open
// element.
void TXmlStreamParser::Finish() { Check(XML_Parse(FParser, "", 0, XML_TRUE)); }

// expat's attribute array alternates name and value and ends with a null name. The first attribute
// whose local name matches wins, whatever its prefix.
const char *XmlAttr(const char **AAttrs, std::string_view ALocal) {
  for (int i = 0; AAttrs[i]; i += 2)
    if (XmlLocalName(AAttrs[i]) == ALocal) return AAttrs[i + 1];
  return nullptr;
}

// Only prefixed names count, e.g. r:id matches "id" but a bare id does not.
const char *XmlPrefixedAttr(const char **AAttrs, std::string_view ALocal) {
  for (int i = 0; AAttrs[i]; i += 2)
    if (std::strchr(AAttrs[i], ':') && XmlLocalName(AAttrs[i]) == ALocal) return AAttrs[i + 1];
  return nullptr;
}

void LoadXmlDocument(pugi::xml_document &ADoc, const QByteArray &AData, const QString &APart,
                     const QString &AFile) {
  // Default options skip any DOCTYPE and expand only the predefined entities.
  const pugi::xml_parse_result r =
      ADoc.load_buffer(AData.constData(), size_t(AData.size()), pugi::parse_default | pugi::parse_ws_pcdata_single,
                       pugi::encoding_auto);
  // Malformed input throws TFileFormatError with pugixml's description and leaves the document as
  // load_buffer left it.
  if (!r)
    throw TFileFormatError(QStringLiteral("工作簿文件已损坏，部件 %1 不是有效的 XML：%2（%3）")
                               .arg(APart, QString::fromUtf8(r.description()), AFile),
                           AFile, APart);
}

// Only element children are matched by local name; when none matches, a null pugixml node is
// returned.
pugi::xml_node XmlChild(pugi::xml_node ANode, std::string_view ALocal) {
  for (pugi::xml_node c = ANode.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && XmlLocalName(c.name()) == ALocal) return c;
  return {};
}

pugi::xml_attribute XmlAttribute(pugi::xml_node ANode, std::string_view ALocal) {
  for (pugi::xml_attribute a = ANode.first_attribute(); a; a = a.next_attribute())
    if (XmlLocalName(a.name()) == ALocal) return a;
  return {};
}

pugi::xml_attribute XmlPrefixedAttribute(pugi::xml_node ANode, std::string_view ALocal) {
  for (pugi::xml_attribute a = ANode.first_attribute(); a; a = a.next_attribute())
    if (std::strchr(a.name(), ':') && XmlLocalName(a.name()) == ALocal) return a;
  return {};
}

// ---------------------------------------------------------------- writing

void AppendEscapedUtf8(QByteArray &AOut, std::string_view AText, bool AAttribute) {
  const char *p = AText.data();
  const char *end = p + AText.size();
  // run marks the start of bytes not yet copied; they are flushed in one piece before each
  // replacement and at the end.
  const char *run = p;
  auto flush = [&](const char *upto) { if (upto > run) AOut.append(run, upto - run); };
  for (; p < end; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    // Every byte that needs escaping is at most '>', so larger bytes, including every byte of a
    // multibyte UTF-8 sequence, pass straight through.
    if (ch > '>') continue;
    const char *rep = nullptr;
    switch (ch) {
    case '&': rep = "&amp;"; break;
    case '<': rep = "&lt;"; break;
    case '>': rep = "&gt;"; break;
    // Quote, newline and tab are escaped only in attributes, where XML attribute normalization
    // would otherwise turn newline and tab into spaces. \r is escaped everywhere so that line-end
    // normalization keeps it.
    case '"': if (AAttribute) rep = "&quot;"; break;
    case '\n': if (AAttribute) rep = "&#10;"; break;
    case '\r': rep = "&#13;"; break;
    case '\t': if (AAttribute) rep = "&#9;"; break;
    default:
      // Control characters are not allowed in XML 1.0; Excel writes them as _xHHHH_.
      if (ch < 0x20 && ch != '\n' && ch != '\t') {
        flush(p);
        char buf[16];
        std::snprintf(buf, sizeof buf, "_x%04X_", ch);
        AOut.append(buf);
        run = p + 1;
      }
      continue;
    }
    if (!rep) continue;
    flush(p);
    AOut.append(rep);
    run = p + 1;
  }
  flush(end);
}

void AppendEscaped(QByteArray &AOut, QStringView AText, bool AAttribute) {
  const QByteArray utf8 = AText.toUtf8();
  AppendEscapedUtf8(AOut, std::string_view(utf8.constData(), size_t(utf8.size())), AAttribute);
}

void AppendDouble(QByteArray &AOut, double AValue) {
  char buf[32];
  // std::to_chars without a format gives the shortest text that reads back to the same double,
  // e.g. 0.1 as "0.1".
  const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  AOut.append(buf, r.ptr - buf);
}

TXmlWriter &TXmlWriter::Text(const QString &A) { AppendEscaped(Data, A, false); return *this; }
TXmlWriter &TXmlWriter::Text(QStringView A) { AppendEscaped(Data, A, false); return *this; }

TXmlWriter &TXmlWriter::Attr(const char *AName, const QString &AValue) {
  Data.append(' ').append(AName).append("=\"");
  AppendEscaped(Data, AValue, true);
  Data.append('"');
  return *this;
}

TXmlWriter &TXmlWriter::Attr(const char *AName, long long AValue) {
  Data.append(' ').append(AName).append("=\"").append(QByteArray::number(AValue)).append('"');
  return *this;
}

TXmlWriter &TXmlWriter::AttrNum(const char *AName, double AValue) {
  Data.append(' ').append(AName).append("=\"");
  AppendDouble(Data, AValue);
  Data.append('"');
  return *this;
}

TXmlWriter &TXmlWriter::Number(double AValue) { AppendDouble(Data, AValue); return *this; }

// ---------------------------------------------------------------- _xHHHH_ escapes

namespace {

int HexDigit(char16_t A) {
  if (A >= u'0' && A <= u'9') return A - u'0';
  if (A >= u'a' && A <= u'f') return A - u'a' + 10;
  if (A >= u'A' && A <= u'F') return A - u'A' + 10;
  return -1;
}

// The code an escape at AText[AAt] ("_x0001_") stands for, or -1.
int EscapeAt(QStringView AText, qsizetype AAt) {
  // Seven characters are needed from AAt, and hex digits may be either case; e.g. "_x0041_" gives
  // 0x41.
  if (AAt + 6 >= AText.size() || AText[AAt] != u'_' || AText[AAt + 1] != u'x' || AText[AAt + 6] != u'_')
    return -1;
  int code = 0;
  for (int k = 2; k < 6; ++k) {
    const int d = HexDigit(AText[AAt + k].unicode());
    if (d < 0) return -1;
    code = code * 16 + d;
  }
  return code;
}

bool NeedsEscape(QStringView AText, qsizetype AAt) {
  const char16_t c = AText[AAt].unicode();
  // A character is encoded when XML 1.0 cannot carry it: a control character other than tab, LF or
  // CR, U+FFFE, U+FFFF, or an unpaired surrogate.
  if (c < 0x20) return c != u'\t' && c != u'\n' && c != u'\r';
  if (c == 0xFFFE || c == 0xFFFF) return true;
  if (QChar::isHighSurrogate(c))
    return AAt + 1 >= AText.size() || !QChar::isLowSurrogate(AText[AAt + 1].unicode());
  if (QChar::isLowSurrogate(c))
    return AAt == 0 || !QChar::isHighSurrogate(AText[AAt - 1].unicode());
  // An underscore that starts something readable as an escape is itself encoded as _x005F_, so
  // text like "_x0041_" survives a round trip.
  return c == u'_' && EscapeAt(AText, AAt) >= 0;
}

} // namespace

QString DecodeXlsxText(const QString &AText) {
  // Text without "_x" cannot hold an escape and is returned unchanged.
  if (!AText.contains(QLatin1String("_x"))) return AText;
  QString out;
  out.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const int code = EscapeAt(AText, i);
    if (code >= 0) {
      out += QChar(char16_t(code));
      // Skips the rest of the seven-character escape. Decoded output is not scanned again, so
      // "_x005F_x0041_" gives the literal text "_x0041_".
      i += 6;
    } else {
      out += AText[i];
    }
  }
  return out;
}

QString XlsxUtf8Text(std::string_view AUtf8) {
  static constexpr std::string_view KBom = "\xEF\xBB\xBF";
  QString out;
  // Each leading UTF-8 byte order mark becomes a U+FEFF character in the result, e.g. two leading
  // marks give two U+FEFF characters before the decoded rest.
  while (AUtf8.substr(0, KBom.size()) == KBom) {
    out += QChar(char16_t(0xFEFF));
    AUtf8.remove_prefix(KBom.size());
  }
  return out + QString::fromUtf8(AUtf8.data(), qsizetype(AUtf8.size()));
}

QString DecodeXlsxText(std::string_view AUtf8) { return DecodeXlsxText(XlsxUtf8Text(AUtf8)); }

QString EncodeXlsxText(QStringView AText) {
  qsizetype i = 0;
  while (i < AText.size() && !NeedsEscape(AText, i)) ++i;
  if (i == AText.size()) return AText.toString();
  QString out = AText.left(i).toString();
  out.reserve(AText.size() + 16);
  for (; i < AText.size(); ++i) {
    if (NeedsEscape(AText, i)) {
      static const char KHex[] = "0123456789ABCDEF";
      const char16_t c = AText[i].unicode();
      out += QLatin1String("_x");
      // Writes the UTF-16 code unit as four upper-case hex digits, e.g. U+0001 gives _x0001_ and
      // an unpaired U+D800 gives _xD800_.
      for (int shift = 12; shift >= 0; shift -= 4) out += QLatin1Char(KHex[(c >> shift) & 0xF]);
      out += u'_';
    } else {
      out += AText[i];
    }
  }
  return out;
}

void AppendXlsxString(QByteArray &AOut, QStringView AText, bool AAttribute) {
  bool plain = true;
  // Only text that has something to encode pays for the copy made by EncodeXlsxText.
  for (qsizetype i = 0; i < AText.size() && plain; ++i)
    if (NeedsEscape(AText, i)) plain = false;
  if (plain) AppendEscaped(AOut, AText, AAttribute);
  else AppendEscaped(AOut, EncodeXlsxText(AText), AAttribute);
}

QByteArray StrictToTransitional(const QByteArray &AXml) {
  // Text without the strict namespace prefix is returned unchanged. Otherwise each strict URI in
  // the table is replaced by its transitional one at the byte level, and the conformance="strict"
  // attribute is removed.
  if (!AXml.contains("purl.oclc.org/ooxml/")) return AXml;
  static const char *const KPairs[][2] = {
      {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
      {"http://purl.oclc.org/ooxml/officeDocument/relationships", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
      {"http://purl.oclc.org/ooxml/drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
      {"http://purl.oclc.org/ooxml/officeDocument/sharedTypes", "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes"},
  };
  QByteArray out = AXml;
  for (const auto &pair : KPairs) out.replace(pair[0], pair[1]);
  out.replace(" conformance=\"strict\"", "");
  return out;
}
