// CcpXcpDefinitions: what the measured bytes of a CCP or XCP message mean.
//
// The meaning is part of the recorded configuration, as string properties of
// the interface: "poll_cfg_1" to "poll_cfg_10" (polling entries),
// "sigdef_table" (group of each definition id) and "sigdef_<id>" (ODT
// entries). This header holds the parsed records, the parsers of those texts
// and the decoded value that the CCP and XCP readers produce.
//
// Text rules shared by the parsers:
// - one leading and one trailing double quote are removed (each on its own);
// - a version prefix "V1" or "V3" is removed where a parser accepts one;
// - separator-terminated lists: the first character is the separator, the
//   items lie between it and each following separator; text behind the last
//   separator is ignored (an item without its closing separator is no item);
// - numbers use ToUInt8/16/32/64 (automatic base, cut to the field width);
//   only a number beyond 64 bits fails the parse;
// - a field starting with "*" is the id 0xFFFFFFFF;
// - a field that a definition leaves out (the ODT entry size, the polling
//   id) gets size 0 and id 0xFFFFFFFF;
// - every error stops the parser with false; records appended before the
//   error stay in the output.
//
// The recorded texts are trusted no further than these checks. Errors are
// traced as error lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlv::Msg {

// One measured value inside the ODTs of a DAQ list.
struct OdtEntryDef {
  uint8_t odt = 0;              // ODT number within the DAQ list, from 0
  uint8_t offset = 0;           // byte offset of the value within the ODT's data
  uint8_t size = 0;             // length of the value in bytes
  uint32_t id = 0xFFFFFFFF;     // identifier; 0xFFFFFFFF for "*"
  uint64_t address = 0;         // ECU address
  bool merged = false;          // built by ParseDaqOdtEntryDefs from two definitions
};

// One value that the logger polls.
struct PollingEntryDef {
  uint64_t address = 0;      // 32-bit address, 8-bit address extension in bits 32-39
  uint8_t size = 0;          // length of the polled value in bytes
  uint16_t third = 0;        // third number of the definition; kept, not used
  uint32_t id = 0xFFFFFFFF;  // identifier; 0xFFFFFFFF for "*" or when left out
};

using OdtEntryList = std::vector<OdtEntryDef>;
using PollingEntryList = std::vector<PollingEntryDef>;
constexpr size_t kXcpDaqListCount = 16;  // DAQ numbers a "sigdef_" text may name

// One decoded value of a CCP or XCP message.
struct DecodedSignal {
  // "0x<address, at least 10 lower-case hex digits> (<id in hex>)", e.g.
  // "0x0000001234 (5)"; at most 127 characters and a terminating zero.
  std::array<char, 128> name{};
  OdtEntryDef def;     // the definition the value was read with
  uint64_t value = 0;  // the value's bytes, first byte most significant

  std::string_view Name() const { return std::string_view(name.data()); }
  // Fills `name` from the address and id of `def`.
  void SetNameFromDef();
};

// A "sigdef_" text of a CCP interface: [V1|V3 prefix; V3 has three header
// items] then entries "odt, offset, id, address[, size]", each a
// separator-terminated list with its own separator. True when at least one
// entry was read and none failed; an empty text gives true at once.
bool ParseOdtEntryDefs(const std::string& text, OdtEntryList& out);

// A "sigdef_" text of an XCP interface: with "V1" two header items, the first
// the DAQ number; with "V3" three, the second the DAQ number; without prefix
// no DAQ number, so every entry fails. Entries go to the list of the DAQ
// number (0-15). An entry whose odt follows the previous entry of this call
// and whose address continues it is merged into it when that entry has id
// 0xFFFFFFFF and is not merged yet (a value running into the next ODT).
bool ParseDaqOdtEntryDefs(const std::string& text, std::array<OdtEntryList, kXcpDaqListCount>& lists);

// A "poll_cfg_" text: groups "[address,size,third]" or
// "[address,size,third,id]" one after the other. True when at least one
// entry was read and none failed; an empty text gives true at once.
bool ParsePollingEntryDefs(const std::string& text, PollingEntryList& out);

// Looks up the group of `wantedId` in a "sigdef_table" text: a
// separator-terminated list of items "n(id,id,...)" (optional "V1" prefix).
// `group` receives each item's n as soon as it converts, so after a miss it
// holds the last n seen. False for an empty text, a miss, or an id beyond 64
// bits.
bool FindIdGroup(const std::string& text, uint32_t wantedId, uint32_t& group);

}  // namespace qlv::Msg
