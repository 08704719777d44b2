// Parsers of the recorded CCP and XCP definition texts.
#include <gtest/gtest.h>

#include "qlv/CcpXcpDefinitions.h"
#include "qlv/Trace.h"

namespace qlv::Msg {
namespace {

// Each call feeds one text and checks the entry field by field. An item sits between semicolons
// and its values between commas, in the order ODT, offset, id, address, size. The star given as id
// is stored as 0xFFFFFFFF, so a later comparison cannot tell it from an id written as that number.
TEST(ParseOdtEntryDefsTest, ReadsEntriesAndSkipsV3Header) {
  OdtEntryList out;
  EXPECT_TRUE(ParseOdtEntryDefs(";,1,2,*,0x100,4,;", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].odt, 1);
  EXPECT_EQ(out[0].offset, 2);
  EXPECT_EQ(out[0].id, 0xFFFFFFFFu);
  EXPECT_EQ(out[0].address, 0x100u);
  EXPECT_EQ(out[0].size, 4);
  EXPECT_FALSE(out[0].merged);

  // Emptying the list first keeps the size checks right whether the parser clears its output or
  // appends to it.
  out.clear();
  // The V3 tag and three more header items come before the first entry, and the enclosing quotes
  // are tolerated. Numbers may be decimal or hexadecimal: 16 here, 0x100 above.
  EXPECT_TRUE(ParseOdtEntryDefs("\"V3;a;b;c;,0,1,5,16,2,;\"", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].odt, 0);
  EXPECT_EQ(out[0].offset, 1);
  EXPECT_EQ(out[0].id, 5u);
  EXPECT_EQ(out[0].address, 16u);
  EXPECT_EQ(out[0].size, 2);

  // A four-field entry gets size 0.
  out.clear();
  EXPECT_TRUE(ParseOdtEntryDefs(";,3,0,9,0x20,;", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size, 0);

  out.clear();
  // An empty text is a success without entries. That differs from a text whose item is never
  // closed, which fails in the next test.
  EXPECT_TRUE(ParseOdtEntryDefs("", out));
  EXPECT_TRUE(out.empty());
}

TEST(ParseOdtEntryDefsTest, Errors) {
  // The capture has to exist before the parser runs, because the checks below search the messages
  // written during the calls.
  TraceCapture capture;
  OdtEntryList out;
  // No closing separators: no complete item.
  EXPECT_FALSE(ParseOdtEntryDefs(";,1,2,7,0x100,4", out));
  EXPECT_TRUE(out.empty());

  // Six values are one more than an entry can hold. The message quotes the item with its outer
  // commas but without the semicolons.
  EXPECT_FALSE(ParseOdtEntryDefs(";,1,2,7,0x100,4,5,;", out));
  EXPECT_TRUE(capture.Contains("Error to many Items in ODT-Entry-Def ',1,2,7,0x100,4,5,'"));

  // The good entry before the bad one stays.
  EXPECT_FALSE(ParseOdtEntryDefs(";,1,2,7,0x100,4,;,1,2,;", out));
  // Two values are too few, while four are accepted in the test above with size 0.
  EXPECT_TRUE(capture.Contains("Error to few Items in ODT-Entry-Def ',1,2,'"));
  ASSERT_EQ(out.size(), 1u);

  // A number beyond 64 bits fails the parse.
  out.clear();
  // The address is about 1.2e20, beyond the 64-bit maximum of about 1.8e19. The item is refused
  // whole and leaves no entry with a truncated address.
  EXPECT_FALSE(ParseOdtEntryDefs(";,1,2,7,123456789012345678901,4,;", out));
  EXPECT_TRUE(out.empty());
}

TEST(ParseDaqOdtEntryDefsTest, MergesAValueRunningIntoTheNextOdt) {
  std::array<OdtEntryList, kXcpDaqListCount> lists;
  // The V1 header names DAQ list 3 right after the tag. The first entry covers 0x1000 to 0x1001 in
  // ODT 0, and the second starts at 0x1002 at offset 0 of ODT 1, so both describe one value.
  EXPECT_TRUE(ParseDaqOdtEntryDefs("V1;3;0;,0,0,*,0x1000,2,;,1,0,9,0x1002,2,;", lists));
  ASSERT_EQ(lists[3].size(), 1u);
  EXPECT_EQ(lists[3][0].odt, 0);
  EXPECT_EQ(lists[3][0].id, 0xFFFFFFFFu);
  EXPECT_EQ(lists[3][0].address, 0x1000u);
  // The sizes add up, 2 + 2 = 4. ODT, address and id come from the first part, so the id 9 of the
  // second part is gone.
  EXPECT_EQ(lists[3][0].size, 4);
  EXPECT_TRUE(lists[3][0].merged);

  // The address does not continue: two entries. A merged entry is never
  // merged again, and V3 takes the DAQ number from its second header item.
  std::array<OdtEntryList, kXcpDaqListCount> apart;
  // The first part ends before 0x1002 and the second starts at 0x1003. One missing byte is enough
  // to keep them apart.
  EXPECT_TRUE(ParseDaqOdtEntryDefs("V1;3;0;,0,0,*,0x1000,2,;,1,0,9,0x1003,2,;", apart));
  EXPECT_EQ(apart[3].size(), 2u);
  std::array<OdtEntryList, kXcpDaqListCount> thrice;
  // Addresses 16, 18 and 20 follow each other without a gap. The first two join into size 4, and
  // the third stays a separate entry at 20 although 16 + 4 = 20.
  EXPECT_TRUE(ParseDaqOdtEntryDefs("V3;x;5;y;,0,0,*,16,2,;,1,0,*,18,2,;,2,0,*,20,2,;", thrice));
  ASSERT_EQ(thrice[5].size(), 2u);
  EXPECT_EQ(thrice[5][0].size, 4);
  EXPECT_EQ(thrice[5][1].address, 20u);
}

TEST(ParseDaqOdtEntryDefsTest, DaqNumberOutOfRange) {
  TraceCapture capture;
  std::array<OdtEntryList, kXcpDaqListCount> lists;
  EXPECT_FALSE(ParseDaqOdtEntryDefs("V3;0;17;0;,0,0,1,0,1,;", lists));
  EXPECT_TRUE(capture.Contains("Error DAQNr 17 out of range for ODT entry ',0,0,1,0,1,'"));
  // Without a header there is no DAQ number. It is reported as -1 and refused by the same range
  // check as 17.
  EXPECT_FALSE(ParseDaqOdtEntryDefs(";,0,0,1,0,1,;", lists));
  EXPECT_TRUE(capture.Contains("Error DAQNr -1 out of range for ODT entry ',0,0,1,0,1,'"));
  // A refused number must not leave its entry in some other list.
  for (const OdtEntryList& l : lists) EXPECT_TRUE(l.empty());
}

TEST(ParsePollingEntryDefsTest, GroupsOfThreeOrFourFields) {
  PollingEntryList out;
  // A group holds address, size, a third value and an optional id. The first address needs more
  // than 32 bits and has to survive unshortened. A star and a missing id both end up as
  // 0xFFFFFFFF.
  EXPECT_TRUE(ParsePollingEntryDefs("[0x100000020,4,0,*][0x30,2,1,12][0x40,1,7]", out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].address, 0x100000020u);
  EXPECT_EQ(out[0].size, 4);
  EXPECT_EQ(out[0].id, 0xFFFFFFFFu);
  EXPECT_EQ(out[1].address, 0x30u);
  EXPECT_EQ(out[1].size, 2);
  EXPECT_EQ(out[1].third, 1);
  EXPECT_EQ(out[1].id, 12u);
  EXPECT_EQ(out[2].id, 0xFFFFFFFFu);  // left out
  EXPECT_EQ(out[2].third, 7);

  TraceCapture capture;
  out.clear();
  EXPECT_FALSE(ParsePollingEntryDefs("[1,2]", out));
  EXPECT_TRUE(capture.Contains("Error to few Items in ODT-Entry-Def '1,2,'"));
  EXPECT_FALSE(ParsePollingEntryDefs("[1,2,3][1,2,3,4,5]", out));
  EXPECT_TRUE(capture.Contains("Error to many Items in Polling-Entry-Def '1,2,3,4,5,'"));
  // The list was not cleared after the call with two values, so this also shows that the short
  // group added nothing. The one entry is the good group [1,2,3] that preceded the group of five.
  EXPECT_EQ(out.size(), 1u);
  EXPECT_FALSE(ParsePollingEntryDefs("[1,2,3", out));  // no closing bracket: nothing
  EXPECT_TRUE(ParsePollingEntryDefs("", out));
}

TEST(FindIdGroupTest, LooksUpTheGroupOfAnId) {
  // The text lists groups as a number followed by its ids in parentheses. The result tells whether
  // the id was found, and the group number comes back through the last argument.
  uint32_t group = 0;
  EXPECT_TRUE(FindIdGroup(";1(1,2,3);2(4,5);", 5, group));
  EXPECT_EQ(group, 2u);
  group = 0;
  // The output is overwritten during the search even when nothing matches: it starts at 0 and ends
  // at 2. Callers must go by the return value and not by a changed group.
  EXPECT_FALSE(FindIdGroup(";1(1,2,3);2(4,5);", 9, group));
  EXPECT_EQ(group, 2u);  // the last group that converted
  // Quotes and the V1 tag are passed over. The x is not a number, yet it matches id 0.
  EXPECT_TRUE(FindIdGroup("\"V1;7(x);\"", 0, group));
  EXPECT_EQ(group, 7u);
  // Items without parentheses, or with them the wrong way round, are skipped.
  EXPECT_TRUE(FindIdGroup(";3;4)(;5(6);", 6, group));
  EXPECT_EQ(group, 5u);
  // The first id does not fit 64 bits, and the lookup fails although the wanted 5 stands right
  // behind it.
  EXPECT_FALSE(FindIdGroup(";1(123456789012345678901,5);", 5, group));
  // An empty text means not found here, whereas the parsers above report success for it.
  EXPECT_FALSE(FindIdGroup("", 1, group));
}

// The address is written in lower-case hexadecimal, padded to ten digits, so 0x1234 becomes
// 0x0000001234. The id is hexadecimal too but unpadded. Code that compares or looks up names
// depends on this exact form.
TEST(DecodedSignalTest, NameFromAddressAndId) {
  DecodedSignal s;
  s.def.address = 0x12345678AB;
  s.def.id = 0xFFFFFFFF;
  s.SetNameFromDef();
  EXPECT_EQ(s.Name(), "0x12345678ab (ffffffff)");
  s.def.address = 0x1234;
  s.def.id = 5;
  s.SetNameFromDef();
  EXPECT_EQ(s.Name(), "0x0000001234 (5)");
}

}  // namespace
}  // namespace qlv::Msg
