#pragma once
// A small XML scanner that works in place on a writable buffer of complete elements (the rows of
// a worksheet): tags and attributes are found by a plain walk, entity and character references
// are decoded where they stand, and the names and values handed out point into the buffer. It
// builds no tree and allocates nothing per element, which makes it several times faster than a
// DOM on the bulk of a sheet. What it refuses (unclosed or mismatched tags, a '<' in an attribute
// value, unknown entities, references to characters XML cannot hold, nesting beyond the depth
// limit) ends in TXmlSyntaxError; comments, processing instructions and CDATA sections are
// understood. Literal line breaks come out as XML defines them: "\r\n" and "\r" as "\n" in text,
// and tabs and line breaks as spaces in attribute values.
//
// Usage:
//   TInPlaceXml x(data, data + size);
//   TInPlaceXml::TTag tag;
//   while (x.NextTag(tag)) {            // text between tags is passed over
//     if (tag.IsEnd) ...;               // an end tag of the caller's element: the caller checks it
//     x.Attributes(attrs);              // or x.SkipAttributes(); then, unless tag.SelfClosing:
//     x.Content(text) / x.SkipContent(tag.Name) / the caller's own loop of NextTag
//   }

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

struct TXmlSyntaxError {
  const char *What; // a short Chinese description
};

class TInPlaceXml {
public:
  // Real sheet parts nest a dozen levels; anything deeper is hostile or broken.
  static constexpr int KMaxDepth = 256;

  TInPlaceXml(char *ABegin, char *AEnd) : FP(ABegin), FEnd(AEnd) {}

  struct TTag {
    std::string_view Name; // as written, prefix included
    bool IsEnd = false;    // "</name>": the '>' is consumed
    bool SelfClosing = false; // set by Attributes/SkipAttributes
  };

  // The local part of a name ("x:row" -> "row").
  static std::string_view LocalName(std::string_view AName) {
    const size_t colon = AName.rfind(':');
    return colon == std::string_view::npos ? AName : AName.substr(colon + 1);
  }

  // Names are a few bytes long: a plain loop beats a call to memcmp per tag.
  static bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
      if (A[i] != B[i]) return false;
    return true;
  }

  // True when AName's local part is ALocal.
  static bool LocalNameIs(std::string_view AName, std::string_view ALocal) {
    if (SameName(AName, ALocal)) return true;
    return AName.size() > ALocal.size() && AName[AName.size() - ALocal.size() - 1] == ':' &&
           SameName(AName.substr(AName.size() - ALocal.size()), ALocal);
  }

  // Moves to the next start or end tag, passing over text, comments, processing instructions and
  // CDATA sections; false at the end of the buffer. After a start tag the attributes follow:
  // the caller reads or skips them next.
  bool NextTag(TTag &ATag) {
    for (;;) {
      if (FP >= FEnd) return false;
      if (*FP != '<') {
        char *lt = static_cast<char *>(std::memchr(FP, '<', size_t(FEnd - FP)));
        if (!lt) {
          FP = FEnd;
          return false;
        }
        FP = lt;
      }
      if (FEnd - FP < 2) Fail("标记未结束");
      const char c = FP[1];
      FTagStart = FP;
      if (c == '/') {
        FP += 2;
        ATag.Name = ReadName();
        SkipSpace();
        Expect('>');
        ATag.IsEnd = true;
        ATag.SelfClosing = false;
        return true;
      }
      if (c == '!' || c == '?') {
        SkipSpecial(nullptr);
        continue;
      }
      ++FP;
      ATag.Name = ReadName();
      ATag.IsEnd = false;
      ATag.SelfClosing = false;
      return true;
    }
  }

  // Reads the attributes of the start tag just met into AOut as (name, value, ..., null), each
  // a terminated string in the buffer with its references decoded; sets ATag.SelfClosing.
  void Attributes(TTag &ATag, std::vector<const char *> &AOut) {
    AOut.clear();
    for (;;) {
      const bool space = SkipSpace();
      if (FP >= FEnd) Fail("标记未结束");
      if (*FP == '>') {
        ++FP;
        break;
      }
      if (*FP == '/') {
        ++FP;
        Expect('>');
        ATag.SelfClosing = true;
        break;
      }
      if (!space) Fail("属性之间缺少空白");
      char *name = FP;
      const std::string_view n = ReadName();
      char *nameEnd = name + n.size();
      SkipSpace();
      Expect('=');
      *nameEnd = 0; // the byte after the name ('=' or a space) is read already
      SkipSpace();
      AOut.push_back(name);
      AOut.push_back(ReadValue());
    }
    AOut.push_back(nullptr);
  }

  void SkipAttributes(TTag &ATag) {
    for (;;) {
      SkipSpace();
      if (FP >= FEnd) Fail("标记未结束");
      if (*FP == '>') {
        ++FP;
        return;
      }
      if (*FP == '/') {
        ++FP;
        Expect('>');
        ATag.SelfClosing = true;
        return;
      }
      if (*FP == '"' || *FP == '\'') {
        const char q = *FP++;
        char *close = static_cast<char *>(std::memchr(FP, q, size_t(FEnd - FP)));
        if (!close) Fail("属性值未结束");
        if (std::memchr(FP, '<', size_t(close - FP))) Fail("属性值中含有“<”");
        FP = close + 1;
      } else if (*FP == '<') {
        Fail("标记未结束");
      } else {
        ++FP;
      }
    }
  }

  // The text of the element whose start tag (named AName) was just read, up to its end tag:
  // text and CDATA sections joined and decoded in place; child elements are passed over.
  std::string_view Content(std::string_view AName, int ADepth) {
    char *const start = FP;
    char *w = FP;
    for (;;) {
      if (FP >= FEnd) Fail("元素未结束");
      char *lt = static_cast<char *>(std::memchr(FP, '<', size_t(FEnd - FP)));
      if (!lt) Fail("元素未结束");
      w = DecodeText(w, lt);
      FP = lt;
      if (FEnd - FP < 2) Fail("标记未结束");
      const char c = FP[1];
      if (c == '/') {
        FP += 2;
        const std::string_view name = ReadName();
        SkipSpace();
        Expect('>');
        if (!SameName(name, AName)) Fail("结束标记与开始标记不符");
        return std::string_view(start, size_t(w - start));
      }
      if (c == '!' || c == '?') {
        w = SkipSpecial(w);
        continue;
      }
      ++FP;
      TTag tag;
      tag.Name = ReadName();
      SkipAttributes(tag);
      if (!tag.SelfClosing) SkipContent(tag.Name, ADepth + 1);
    }
  }

  // Passes over the rest of the element named AName whose start tag was just read, checking that
  // its tags nest; ADepth is its depth.
  void SkipContent(std::string_view AName, int ADepth) {
    FStack.clear();
    FStack.push_back(AName);
    for (;;) {
      if (ADepth + int(FStack.size()) > KMaxDepth) Fail("XML 嵌套层数过深");
      char *lt = static_cast<char *>(std::memchr(FP, '<', size_t(FEnd - FP)));
      if (!lt) Fail("元素未结束");
      FP = lt;
      if (FEnd - FP < 2) Fail("标记未结束");
      const char c = FP[1];
      if (c == '/') {
        FP += 2;
        const std::string_view name = ReadName();
        SkipSpace();
        Expect('>');
        if (!SameName(name, FStack.back())) Fail("结束标记与开始标记不符");
        FStack.pop_back();
        if (FStack.empty()) return;
        continue;
      }
      if (c == '!' || c == '?') {
        SkipSpecial(nullptr);
        continue;
      }
      ++FP;
      TTag tag;
      tag.Name = ReadName();
      SkipAttributes(tag);
      if (!tag.SelfClosing) FStack.push_back(tag.Name);
    }
  }

  // Where the tag NextTag returned last begins (its '<').
  const char *TagStart() const { return FTagStart; }

  [[noreturn]] static void Fail(const char *AWhat) { throw TXmlSyntaxError{AWhat}; }

private:
  static bool IsSpace(char A) { return A == ' ' || A == '\n' || A == '\t' || A == '\r'; }
  static bool EndsName(char A) {
    return IsSpace(A) || A == '>' || A == '/' || A == '=' || A == '<' || A == '"' || A == '\'';
  }

  bool SkipSpace() {
    const char *from = FP;
    while (FP < FEnd && IsSpace(*FP)) ++FP;
    return FP != from;
  }

  void Expect(char A) {
    if (FP >= FEnd || *FP != A) Fail("标记格式错误");
    ++FP;
  }

  std::string_view ReadName() {
    char *from = FP;
    while (FP < FEnd && !EndsName(*FP)) ++FP;
    if (FP == from) Fail("缺少名称");
    if (FP >= FEnd) Fail("标记未结束");
    return std::string_view(from, size_t(FP - from));
  }

  // An attribute value in quotes, decoded in place and terminated.
  const char *ReadValue() {
    if (FP >= FEnd || (*FP != '"' && *FP != '\'')) Fail("属性值缺少引号");
    const char q = *FP++;
    char *close = static_cast<char *>(std::memchr(FP, q, size_t(FEnd - FP)));
    if (!close) Fail("属性值未结束");
    char *value = FP;
    char *w = value;
    for (char *r = value; r < close;) {
      const char c = *r;
      if (c == '&') {
        r = DecodeReference(r, close, w);
      } else if (c == '<') {
        Fail("属性值中含有“<”");
      } else if (c == '\r') {
        *w++ = ' ';
        r += (r + 1 < close && r[1] == '\n') ? 2 : 1;
      } else {
        *w++ = (c == '\n' || c == '\t') ? ' ' : c;
        ++r;
      }
    }
    *w = 0;
    FP = close + 1;
    return value;
  }

  // Decodes the text [FP, AEnd) to AOut (at or before FP); returns the new end of the output.
  char *DecodeText(char *AOut, char *AEnd) {
    char *r = FP;
    // The usual text (a number, a formula without '&') needs no change.
    if (AOut == r && !std::memchr(r, '&', size_t(AEnd - r)) && !std::memchr(r, '\r', size_t(AEnd - r)))
      return AEnd;
    while (r < AEnd) {
      const char c = *r;
      if (c == '&') {
        r = DecodeReference(r, AEnd, AOut);
      } else if (c == '\r') {
        *AOut++ = '\n';
        r += (r + 1 < AEnd && r[1] == '\n') ? 2 : 1;
      } else {
        *AOut++ = c;
        ++r;
      }
    }
    return AOut;
  }

  // "&amp;", "&#20013;", "&#x4E2D;" at AAt (before ALimit) written to AOut as UTF-8; returns the
  // position after the ';'.
  static char *DecodeReference(char *AAt, char *ALimit, char *&AOut) {
    char *semi = AAt + 1;
    while (semi < ALimit && semi - AAt <= 12 && *semi != ';') ++semi;
    if (semi >= ALimit || *semi != ';') Fail("实体引用未结束");
    const std::string_view ref(AAt + 1, size_t(semi - AAt - 1));
    char one = 0;
    if (ref == "amp") one = '&';
    else if (ref == "lt") one = '<';
    else if (ref == "gt") one = '>';
    else if (ref == "quot") one = '"';
    else if (ref == "apos") one = '\'';
    if (one) {
      *AOut++ = one;
      return semi + 1;
    }
    if (ref.size() < 2 || ref[0] != '#') Fail("未定义的实体");
    std::uint32_t cp = 0;
    const bool hex = ref[1] == 'x';
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) Fail("字符引用无效");
    for (const char d : digits) {
      int v;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      else Fail("字符引用无效");
      cp = cp * (hex ? 16 : 10) + std::uint32_t(v);
    }
    // The characters XML can hold: no NUL, no other control character but tab and line breaks,
    // no surrogate, nothing past U+10FFFF and not U+FFFE/U+FFFF.
    const bool allowed = (cp >= 0x20 || cp == 0x9 || cp == 0xA || cp == 0xD) && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                         cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
    if (!allowed) Fail("字符引用无效");
    // The longest UTF-8 form (4 bytes) is never longer than the shortest reference ("&#1;" is 4).
    if (cp < 0x80) {
      *AOut++ = char(cp);
    } else if (cp < 0x800) {
      *AOut++ = char(0xC0 | (cp >> 6));
      *AOut++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *AOut++ = char(0xE0 | (cp >> 12));
      *AOut++ = char(0x80 | ((cp >> 6) & 0x3F));
      *AOut++ = char(0x80 | (cp & 0x3F));
    } else {
      *AOut++ = char(0xF0 | (cp >> 18));
      *AOut++ = char(0x80 | ((cp >> 12) & 0x3F));
      *AOut++ = char(0x80 | ((cp >> 6) & 0x3F));
      *AOut++ = char(0x80 | (cp & 0x3F));
    }
    return semi + 1;
  }

  // Passes over "<!--...-->", "<?...?>" or "<![CDATA[...]]>" at FP. A CDATA section's text is
  // copied to AOut when given (text content), else dropped; returns the new end of the output.
  char *SkipSpecial(char *AOut) {
    const std::string_view rest(FP, size_t(FEnd - FP));
    auto find = [&](const char *AWhat, size_t AFrom) -> size_t {
      const size_t hit = rest.find(AWhat, AFrom);
      if (hit == std::string_view::npos) Fail("注释或 CDATA 段未结束");
      return hit;
    };
    if (rest.substr(0, 4) == "<!--") {
      FP += find("-->", 4) + 3;
    } else if (rest.substr(0, 2) == "<?") {
      FP += find("?>", 2) + 2;
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      const size_t end = find("]]>", 9);
      if (AOut) {
        // CDATA text is taken as it stands, line breaks aside.
        for (char *r = FP + 9, *e = FP + end; r < e;) {
          if (*r == '\r') {
            *AOut++ = '\n';
            r += (r + 1 < e && r[1] == '\n') ? 2 : 1;
          } else {
            *AOut++ = *r++;
          }
        }
      }
      FP += end + 3;
    } else {
      Fail("不允许的标记"); // a document type or other declaration among the rows
    }
    return AOut;
  }

  char *FP, *FEnd;
  const char *FTagStart = nullptr;
  std::vector<std::string_view> FStack;
};
