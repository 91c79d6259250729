// The shared-string part (xl/sharedStrings.xml): streamed into the string table on reading
// (plain entries as text, rich entries as text plus their runs' XML), produced in chunks on
// writing.

#include "sheet/xlsx/XlsxParts.h"

#include "core/Errors.h"
#include "core/Limits.h"
#include "sheet/StringTable.h"
#include "sheet/xlsx/XlsxXml.h"

#include <algorithm>
#include <functional>
#include <pugixml.hpp>
#include <string>


namespace {

class TSharedStringsReader final : public TXmlStreamParser {
public:
  TSharedStringsReader(TStringTable &AStrings, const QString &APart, const QString &AFile, qint64 APartSize)
      : TXmlStreamParser(APart, AFile), FStrings(AStrings), FPartSize(APartSize) {}

protected:
  void StartElement(const char *AName, const char **AAttrs) override {
    const std::string_view name = XmlLocalName(AName);
    const int depth = Depth();
    if (depth == 1) {
      // The count lets the table size its index once; a lying count is capped by the part size
      // (every entry needs at least "<si/>").
      if (const char *n = XmlAttr(AAttrs, "uniqueCount")) {
        const long long count = QByteArray(n).toLongLong();
        if (count > 0) FStrings.Reserve(int(qMin<long long>(count, qMin<qint64>(FPartSize / 5 + 1, 1 << 22))));
      }
      return;
    }
    if (depth == 2 && name == "si") {
      FText.clear();
      FRich = false;
      FRaw.resize(0); // keeps the capacity for the next entry
      FInPhonetic = false;
      return;
    }
    if (depth < 3) return;
    if (depth == 3 && name != "t") FRich = true; // runs or phonetic parts: keep the XML
    AppendStart(AName, AAttrs);
    if (name == "rPh") FInPhonetic = true;
    if (name == "t" && !FInPhonetic) FCollect = true;
  }

  void EndElement(const char *AName) override {
    const int depth = Depth();
    if (depth == 2) {
      // The table is bounded by the workbook's cell budget too: a part of empty entries inflates
      // to more strings than any sheet could use.
      if (++FCount > MaxCellsPerWorkbook())
        Fail(QStringLiteral("共享字符串数量超过上限（%1 个）").arg(MaxCellsPerWorkbook()));
      const QString text = DecodeXlsxText(std::string_view(FText));
      if (FRich) FStrings.AppendRich(text, FRaw, ReadXlsxRichRuns(FRaw));
      else FStrings.Append(text);
      CheckTextBudget(FStrings.TextBytes(), FileName(), PartName());
      return;
    }
    if (depth < 3) return;
    const std::string_view name = XmlLocalName(AName);
    FRaw.append("</").append(name.data(), qsizetype(name.size())).append('>');
    if (name == "rPh") FInPhonetic = false;
    if (name == "t") FCollect = false;
  }

  void CharacterData(const char *AData, int ALen) override {
    if (Depth() < 3) return;
    if (FCollect) FText.append(AData, size_t(ALen));
    AppendEscapedUtf8(FRaw, std::string_view(AData, size_t(ALen)), false);
    // One entry may be the whole part: counted while it grows (as UTF-16 and markup).
    CheckTextBudget(FStrings.TextBytes() + qint64(FText.size()) * 2 + FRaw.size(), FileName(), PartName());
  }

private:
  // Runs are kept without namespace prefixes: the writer puts them under its own default
  // namespace, where a prefix of the source part would be undeclared.
  void AppendStart(const char *AName, const char **AAttrs) {
    const std::string_view local = XmlLocalName(AName);
    FRaw.append('<').append(local.data(), qsizetype(local.size()));
    for (int i = 0; AAttrs[i]; i += 2) {
      FRaw.append(' ').append(AAttrs[i]).append("=\"");
      AppendEscapedUtf8(FRaw, AAttrs[i + 1], true);
      FRaw.append('"');
    }
    FRaw.append('>');
  }

  TStringTable &FStrings;
  qint64 FPartSize;
  std::string FText;
  QByteArray FRaw;
  bool FRich = false, FCollect = false, FInPhonetic = false;
  qint64 FCount = 0;
};

} // namespace

namespace {

// Parts up to this size are parsed in one piece with pugixml, several times faster than streaming
// them through expat; larger ones stream, since a document costs a few times its text.
constexpr qint64 KDomSharedStringsMax = 48ll << 20;

std::string_view LocalName(const char *AName) { return XmlLocalName(AName); }

// A plain entry's text into the table: escapes decoded, ASCII widened without a string of its own.
void AppendPlain(TStringTable &AStrings, std::string_view AText, std::u16string &AWide) {
  if (AText.find("_x") != std::string_view::npos) {
    AStrings.Append(DecodeXlsxText(AText));
  } else if (std::all_of(AText.begin(), AText.end(), [](char c) { return (c & 0x80) == 0; })) {
    AWide.resize(AText.size()); // keeps the buffer
    std::copy(AText.begin(), AText.end(), AWide.begin());
    AStrings.Append(QStringView(AWide.data(), qsizetype(AWide.size())));
  } else {
    AStrings.Append(XlsxUtf8Text(AText));
  }
}

// The inner XML of a rich entry as the streaming reader keeps it: local names, attributes and
// text escaped again, empty elements written out in full.
void AppendInnerXml(QByteArray &AOut, pugi::xml_node ANode, int ADepth, const std::function<void()> &ATooDeep) {
  if (ADepth > 64) ATooDeep();
  for (pugi::xml_node k = ANode.first_child(); k; k = k.next_sibling()) {
    if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) {
      if (ADepth > 0) AppendEscapedUtf8(AOut, k.value(), false); // blanks between runs are not kept
      continue;
    }
    if (k.type() != pugi::node_element) continue;
    const std::string_view local = LocalName(k.name());
    AOut.append('<').append(local.data(), qsizetype(local.size()));
    for (pugi::xml_attribute a = k.first_attribute(); a; a = a.next_attribute()) {
      AOut.append(' ').append(a.name()).append("=\"");
      AppendEscapedUtf8(AOut, a.value(), true);
      AOut.append('"');
    }
    AOut.append('>');
    AppendInnerXml(AOut, k, ADepth + 1, ATooDeep);
    AOut.append("</").append(local.data(), qsizetype(local.size())).append('>');
  }
}

// The text of every <t> below ANode outside phonetic runs, in document order.
void AppendEntryText(std::string &AOut, pugi::xml_node ANode, bool AInText, int ADepth) {
  if (ADepth > 64) return; // AppendInnerXml has refused the entry already
  for (pugi::xml_node k = ANode.first_child(); k; k = k.next_sibling()) {
    if (k.type() == pugi::node_pcdata || k.type() == pugi::node_cdata) {
      if (AInText) AOut += k.value();
    } else if (k.type() == pugi::node_element) {
      const std::string_view local = LocalName(k.name());
      if (local == "rPh") continue;
      AppendEntryText(AOut, k, AInText || local == "t", ADepth + 1);
    }
  }
}

} // namespace

void CheckTextBudget(qint64 ABytes, const QString &AFile, const QString &APart) {
  if (ABytes <= MaxTextBytesPerWorkbook()) return;
  const qint64 limit = MaxTextBytesPerWorkbook();
  const QString shown = limit >= (1 << 20) ? QStringLiteral("%1 MB").arg(limit >> 20) : QStringLiteral("%1 字节").arg(limit);
  throw TLimitExceededError(
      QStringLiteral("工作簿中的文本超过上限（%1），为避免耗尽内存已停止读取：%2").arg(shown, AFile), AFile, APart);
}

void ReadSharedStrings(const TZipReader &AZip, const QString &APart, TStringTable &AStrings, qint64 AInOnePieceUpTo) {
  const qint64 size = AZip.UncompressedSize(APart);
  const qint64 whole = AInOnePieceUpTo < 0 ? KDomSharedStringsMax : AInOnePieceUpTo;
  if (size >= 0 && size <= whole) {
    QByteArray xml = AZip.Read(APart, whole);
    // A document type declaration is refused by the streaming reader (entity expansion); it
    // stays the one place that decides.
    if (!xml.contains("<!DOCTYPE") && !xml.contains("<!doctype")) {
      auto fail = [&](const QString &AWhy) {
        throw TFileFormatError(
            QStringLiteral("工作簿文件已损坏，部件 %1 的内容无效：%2（%3）").arg(APart, AWhy, AZip.Path()), AZip.Path(),
            APart);
      };
      pugi::xml_document doc;
      const pugi::xml_parse_result ok = doc.load_buffer_inplace(
          xml.data(), size_t(xml.size()),
          pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_ws_pcdata);
      if (!ok)
        fail(QStringLiteral("XML 格式错误（第 %1 字节：%2）").arg(ok.offset).arg(QString::fromUtf8(ok.description())));
      const pugi::xml_node root = doc.document_element();
      if (const pugi::xml_attribute n = root.attribute("uniqueCount")) {
        const long long count = n.as_llong();
        if (count > 0) AStrings.Reserve(int(qMin<long long>(count, qMin<qint64>(xml.size() / 5 + 1, 1 << 22))));
      }
      const auto tooDeep = [&] { fail(QStringLiteral("XML 嵌套层数过深")); };
      std::string text;
      std::u16string wide;
      QByteArray raw;
      qint64 count = 0;
      for (pugi::xml_node si = root.first_child(); si; si = si.next_sibling()) {
        if (si.type() != pugi::node_element || LocalName(si.name()) != "si") continue;
        // The table is bounded by the workbook's cell budget too: a part of empty entries
        // inflates to more strings than any sheet could use.
        if (++count > MaxCellsPerWorkbook())
          fail(QStringLiteral("共享字符串数量超过上限（%1 个）").arg(MaxCellsPerWorkbook()));
        // The common entry: one <t> holding the text.
        const pugi::xml_node first = si.first_child();
        if (first && !first.next_sibling() && first.type() == pugi::node_element && LocalName(first.name()) == "t" &&
            (!first.first_child() || (!first.first_child().next_sibling() &&
                                      (first.first_child().type() == pugi::node_pcdata ||
                                       first.first_child().type() == pugi::node_cdata)))) {
          AppendPlain(AStrings, first.child_value(), wide);
          CheckTextBudget(AStrings.TextBytes(), AZip.Path(), APart);
          continue;
        }
        text.clear();
        AppendEntryText(text, si, false, 0);
        bool rich = false;
        for (pugi::xml_node k = si.first_child(); k && !rich; k = k.next_sibling())
          rich = k.type() == pugi::node_element && LocalName(k.name()) != "t";
        if (!rich) {
          AppendPlain(AStrings, text, wide);
          CheckTextBudget(AStrings.TextBytes(), AZip.Path(), APart);
          continue;
        }
        raw.resize(0);
        AppendInnerXml(raw, si, 0, tooDeep);
        AStrings.AppendRich(DecodeXlsxText(std::string_view(text)), raw, ReadXlsxRichRuns(raw));
        CheckTextBudget(AStrings.TextBytes(), AZip.Path(), APart);
      }
      return;
    }
  }
  TSharedStringsReader reader(AStrings, APart, AZip.Path(), size);
  AZip.Stream(APart, [&](const char *AData, qsizetype ASize) { reader.Feed(AData, ASize); });
  reader.Finish();
}

namespace {

// Text that needs xml:space="preserve": leading/trailing blanks or line breaks.
bool NeedsPreserve(QStringView AText) {
  if (AText.isEmpty()) return false;
  auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  return blank(AText.front()) || blank(AText.back()) || AText.contains(u'\n');
}

} // namespace

// Appends <t>text</t> with the package's escapes.
void AppendXlsxText(QByteArray &AOut, QStringView AText) {
  AOut.append(NeedsPreserve(AText) ? "<t xml:space=\"preserve\">" : "<t>");
  AppendXlsxString(AOut, AText, false);
  AOut.append("</t>");
}

TZipWriter::TProducer SharedStringsProducer(const TStringTable &AStrings, std::vector<int> AUsed,
                                            long long ARefCount) {
  struct TState {
    const TStringTable *Strings;
    std::vector<int> Used;
    size_t Next = 0;
    QByteArray Buffer;
    qsizetype Pos = 0;
    bool Header = false, Footer = false;
  };
  auto st = std::make_shared<TState>();
  st->Strings = &AStrings;
  st->Used = std::move(AUsed);
  const long long refs = ARefCount;
  return [st, refs](char *AOut, qsizetype ASize) -> qsizetype {
    while (st->Pos >= st->Buffer.size()) {
      st->Buffer.resize(0); // keeps the capacity
      st->Pos = 0;
      if (!st->Header) {
        st->Header = true;
        st->Buffer.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"");
        st->Buffer.append(QByteArray::number(refs)).append("\" uniqueCount=\"");
        st->Buffer.append(QByteArray::number(qulonglong(st->Used.size()))).append("\">");
      } else if (st->Next < st->Used.size()) {
        while (st->Next < st->Used.size() && st->Buffer.size() < (1 << 18)) {
          const int i = st->Used[st->Next++];
          st->Buffer.append("<si>");
          if (st->Strings->IsRich(i) && !st->Strings->RichBlob(i).isEmpty())
            st->Buffer.append(st->Strings->RichBlob(i));
          else if (st->Strings->IsRich(i))
            AppendXlsxRichRuns(st->Buffer, st->Strings->View(i), st->Strings->RichRuns(i));
          else
            AppendXlsxText(st->Buffer, st->Strings->View(i));
          st->Buffer.append("</si>");
        }
      } else if (!st->Footer) {
        st->Footer = true;
        st->Buffer.append("</sst>");
      } else {
        return 0;
      }
    }
    const qsizetype n = qMin(ASize, st->Buffer.size() - st->Pos);
    std::memcpy(AOut, st->Buffer.constData() + st->Pos, size_t(n));
    st->Pos += n;
    return n;
  };
}
