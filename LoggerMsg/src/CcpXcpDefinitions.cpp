/*
 * Turns the textual definitions of ODT entries, DAQ lists and polling entries into lists of
 * structs, and looks up the group of an id. Apart from the bracketed polling groups, a text is
 * stripped of quotes and a version mark, then cut by SplitTerminated, whose first character names
 * the separator; ODT entries are cut once more by their own separator. The parsers append to the
 * caller's lists and stop at the first bad entry, so entries appended before a failure stay there.
 */
#include "qlv/CcpXcpDefinitions.h"

#include <cinttypes>
#include <cstdio>

#include "qlv/StringHelpers.h"
#include "qlv/Trace.h"

namespace qlv::Msg {

namespace {

constexpr uint32_t kAnyId = 0xFFFFFFFF;

std::string_view StripQuotes(std::string_view t) {
  if (!t.empty() && t.front() == '"') t.remove_prefix(1);
  if (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return t;
}

// Removes "V1" (and "V3" when accepted) and answers the version, 0 for none.
int StripVersion(std::string_view& t, bool acceptV3) {
  if (t.size() >= 2 && t[0] == 'V' && (t[1] == '1' || (acceptV3 && t[1] == '3'))) {
    const int version = t[1] - '0';
    t.remove_prefix(2);
    return version;
  }
  return 0;
}

// The items of a separator-terminated list (see the header).
std::vector<std::string_view> SplitTerminated(std::string_view t) {
  // The items are views into the caller's text, which must outlive them. Text behind the last
  // separator is dropped: ",1,2,3" gives only 1 and 2.
  std::vector<std::string_view> items;
  if (t.empty()) return items;
  const char sep = t[0];
  size_t start = 1;
  for (;;) {
    const size_t end = t.find(sep, start);
    if (end == std::string_view::npos) break;
    items.push_back(t.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

template <typename T>
bool Convert(std::string_view field, T& out, bool (*fn)(const std::string&, T*)) {
  return fn(std::string(field), &out);
}

bool ConvertId(std::string_view field, uint32_t& out) {
  // Only the first character counts, so whatever follows the asterisk is ignored.
  if (!field.empty() && field[0] == '*') {
    out = kAnyId;
    return true;
  }
  return Convert(field, out, &ToUInt32);
}

enum class EntryResult { kOk, kFailed };

// One ODT entry definition "odt, offset, id, address[, size]" with its own
// separator; traces its errors.
EntryResult ParseOdtEntry(std::string_view item, OdtEntryDef& entry) {
  // The entry's separator must differ from that of the enclosing list: ";,0,1,*,4096,2,;" holds
  // the one item ",0,1,*,4096,2,", which gives five fields here.
  const std::vector<std::string_view> fields = SplitTerminated(item);
  const std::string text(item);
  if (fields.size() > 5) {
    GetTrace().TraceError("Error to many Items in ODT-Entry-Def '%s'\n", text.c_str());
    return EntryResult::kFailed;
  }
  if (fields.size() < 4) {
    GetTrace().TraceError("Error to few Items in ODT-Entry-Def '%s'\n", text.c_str());
    return EntryResult::kFailed;
  }
  entry = OdtEntryDef{};
  entry.size = 0;  // a definition without size field
  if (!Convert(fields[0], entry.odt, &ToUInt8) || !Convert(fields[1], entry.offset, &ToUInt8) ||
      !ConvertId(fields[2], entry.id) || !Convert(fields[3], entry.address, &ToUInt64)) {
    return EntryResult::kFailed;
  }
  if (fields.size() == 5 && !Convert(fields[4], entry.size, &ToUInt8)) return EntryResult::kFailed;
  return EntryResult::kOk;
}

}  // namespace

void DecodedSignal::SetNameFromDef() {
  // Address 0x1234 with id 0x7ff becomes "0x0000001234 (7ff)"; snprintf cuts a longer name to the
  // buffer.
  std::snprintf(name.data(), name.size(), "0x%010" PRIx64 " (%" PRIx32 ")", def.address, def.id);
}

bool ParseOdtEntryDefs(const std::string& text, OdtEntryList& out) {
  // Empty text is a success without entries, whereas a non-empty text that yields no entry answers
  // false.
  if (text.empty()) return true;
  std::string_view t = StripQuotes(text);
  const int version = StripVersion(t, true);
  const std::vector<std::string_view> items = SplitTerminated(t);
  // The three header items of version 3 are skipped without being converted.
  const size_t headerItems = version == 3 ? 3 : 0;
  bool any = false;
  for (size_t i = headerItems; i < items.size(); ++i) {
    OdtEntryDef entry;
    if (ParseOdtEntry(items[i], entry) != EntryResult::kOk) return false;
    out.push_back(entry);
    any = true;
  }
  return any;
}

bool ParseDaqOdtEntryDefs(const std::string& text, std::array<OdtEntryList, kXcpDaqListCount>& lists) {
  if (text.empty()) return true;
  std::string_view t = StripQuotes(text);
  const int version = StripVersion(t, true);
  const std::vector<std::string_view> items = SplitTerminated(t);
  // Version 1 has the DAQ number as the first of two header items, version 3 as the second of
  // three. Without a version there is no header, so the number stays -1 and the first entry fails
  // the range test.
  const size_t headerItems = version == 1 ? 2 : version == 3 ? 3 : 0;
  const size_t daqItem = version == 1 ? 0 : 1;

  int64_t daq = -1;
  for (size_t i = 0; i < headerItems && i < items.size(); ++i) {
    uint32_t value = 0;
    if (!Convert(items[i], value, &ToUInt32)) return false;
    if (i == daqItem) daq = value;
  }

  // The entry this call appended last, as list and index, for the merge test.
  OdtEntryList* lastList = nullptr;
  size_t lastIndex = 0;
  bool any = false;
  for (size_t i = headerItems; i < items.size(); ++i) {
    OdtEntryDef entry;
    if (ParseOdtEntry(items[i], entry) != EntryResult::kOk) return false;
    if (daq < 0 || daq >= static_cast<int64_t>(kXcpDaqListCount)) {
      GetTrace().TraceError("Error DAQNr %d out of range for ODT entry '%s'\n", static_cast<int>(daq),
                            std::string(items[i]).c_str());
      return false;
    }
    any = true;
    if (lastList != nullptr) {
      OdtEntryDef& last = (*lastList)[lastIndex];
      // Joins a value split over two consecutive ODTs: odt 1, address 4096, size 4 followed by odt
      // 2, address 4100, size 4 becomes one entry of size 8. The merged mark limits this to two
      // parts; a third is appended as an entry of its own.
      if (last.id == kAnyId && !last.merged && entry.odt == last.odt + 1 &&
          entry.address == last.address + last.size) {
        last.size = static_cast<uint8_t>(last.size + entry.size);
        last.merged = true;
        continue;
      }
    }
    OdtEntryList& list = lists[static_cast<size_t>(daq)];
    list.push_back(entry);
    lastList = &list;
    lastIndex = list.size() - 1;
  }
  return any;
}

bool ParsePollingEntryDefs(const std::string& text, PollingEntryList& out) {
  if (text.empty()) return true;
  const std::string_view t = StripQuotes(text);
  bool any = false;
  size_t pos = 1;  // behind the first group's opening bracket
  while (pos < t.size()) {
    const size_t close = t.find(']', pos);
    // An unclosed last group is ignored, and the entries before it still count.
    if (close == std::string_view::npos) break;
    // The group with its closing bracket as one more separator: "a,b,c,".
    std::string group(t.substr(pos, close - pos));
    group += ',';
    // Needs a name of its own because the fields are views into it.
    const std::string list = "," + group;  // the fields as a separator-terminated list
    const std::vector<std::string_view> fields = SplitTerminated(list);
    if (fields.size() > 4) {
      GetTrace().TraceError("Error to many Items in Polling-Entry-Def '%s'\n", group.c_str());
      return false;
    }
    if (fields.size() < 3) {
      GetTrace().TraceError("Error to few Items in ODT-Entry-Def '%s'\n", group.c_str());
      return false;
    }
    PollingEntryDef entry;
    if (!Convert(fields[0], entry.address, &ToUInt64) || !Convert(fields[1], entry.size, &ToUInt8) ||
        !Convert(fields[2], entry.third, &ToUInt16)) {
      return false;
    }
    if (fields.size() == 4 && !ConvertId(fields[3], entry.id)) return false;
    out.push_back(entry);
    any = true;
    // Skips the closing bracket and the next opening one: in "[16,2,0][32,1,0]" the first group
    // closes at 7 and the second starts at 9.
    pos = close + 2;
  }
  return any;
}

bool FindIdGroup(const std::string& text, uint32_t wantedId, uint32_t& group) {
  if (text.empty()) return false;
  std::string_view t = StripQuotes(text);
  StripVersion(t, false);
  // For ";5(1,2);6(3);" and id 3 the answer is group 6. The group is written before its ids are
  // compared, so it is meaningful only when the result is true.
  for (std::string_view item : SplitTerminated(t)) {
    const size_t open = item.find('(');
    const size_t close = item.find(')');
    // Items without a bracket pair in order are skipped, which also keeps the length computed
    // below from wrapping.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
    uint32_t n = 0;
    if (Convert(item.substr(0, open), n, &ToUInt32)) group = n;
    std::string_view ids = item.substr(open + 1, close - open - 1);
    for (;;) {
      const size_t comma = ids.find(',');
      uint32_t id = 0;
      // Without a comma, substr takes the whole rest as the last id. An id that does not convert
      // ends the entire search, not just this group.
      if (!Convert(ids.substr(0, comma), id, &ToUInt32)) return false;
      if (id == wantedId) return true;
      if (comma == std::string_view::npos) break;
      ids.remove_prefix(comma + 1);
    }
  }
  return false;
}

}  // namespace qlv::Msg
