// CCP data and event readers.
#include <gtest/gtest.h>

#include "qlv/DiagnoseCCPEventReader.h"
#include "qlv/DiagnoseCCPReader.h"
#include "qlv/Trace.h"
#include "qlv/payloads/CcpPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

// Data message id for the CCP tests; the event test turns it into an event id with AsEvent.
const TypeId kCcp = MakeId(payloads::kGen2, InterfaceType::DiagCCP, 1);

// The first word gives the format and, for format 2, the second word tells DAQ from polling.
// Format 1 is recognised in both byte orders. An unknown combination leaves the reader without an
// implementation, so callers have to test the pointer before using it.
TEST(DiagnoseCCPReaderTest, ImplementationChosenByFormatWords) {
  struct Case {
    Bytes head;
    int kind;  // 0 none, 1 format 1, 2 format 2 DAQ, 3 polling
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, 1},
      {{1, 0, 0, 0}, 1},
      {{0, 0, 0, 2, 0, 0, 0, 2}, 2},
      {{0, 0, 0, 2, 0, 0, 0, 3}, 3},
      {{0, 0, 0, 2, 0, 0, 0, 4}, 0},
      {{0, 0, 0, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Bytes payload = c.head;
    // Nine bytes are the least that get an implementation; the eight-byte message at the end of
    // this test gets none even with a good format word.
    payload.resize(9, 0);
    CLoggerMessage msg = MakeMessage(kCcp, payload);
    DiagnoseCCPReader r(msg);
    DiagnoseCCPReader::Implementation* impl = r.GetImplementation();
    ASSERT_EQ(impl != nullptr, c.kind != 0);
    if (impl == nullptr) {
      EXPECT_FALSE(r.IsValid());
      continue;
    }
    EXPECT_EQ(impl->IsPolling(), c.kind == 3);
    // Format 1 and polling share a 32-byte header, and format 2 DAQ has four bytes more.
    EXPECT_EQ(impl->GetHeaderSize(), c.kind == 2 ? 36u : 32u);
  }
  CLoggerMessage eight = MakeMessage(kCcp, Bytes{0, 0, 0, 1, 0, 0, 0, 0});
  EXPECT_EQ(DiagnoseCCPReader(eight).GetImplementation(), nullptr);
}

// Supplies a two-entry definition list and a matching two-ODT message, so that each test varies
// one thing: the format, the DAQ number, the payload length or the list.
class CcpDaqTest : public testing::Test {
 protected:
  CcpDaqTest() {
    defs_.push_back(Def(0, 0, 4, 0x1000, 1));
    defs_.push_back(Def(1, 2, 2, 0x12345678AB, 0xFFFFFFFF));
  }
  // The parameter order differs from the definition texts, where the id comes third and the size
  // last.
  static OdtEntryDef Def(uint8_t odt, uint8_t offset, uint8_t size, uint64_t address, uint32_t id) {
    OdtEntryDef d;
    d.odt = odt;
    d.offset = offset;
    d.size = size;
    d.address = address;
    d.id = id;
    return d;
  }
  // Each ODT has eight bytes, and the first one is an identifier. Definition offsets count from
  // the byte after it, so offset 0 of the first ODT is 0x11.
  static payloads::CcpDaq Daq(int format, uint8_t daq) {
    payloads::CcpDaq f;
    f.format = format;
    f.daq = daq;
    f.headerByte = 0x5A;
    f.t1 = 0x0102030405060708;
    f.t2 = 2;
    f.t3 = 3;
    f.odts = {{0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, {0xF1, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}};
    return f;
  }
  OdtEntryList defs_;
  OdtEntryList other_{Def(0, 0, 1, 0, 0)};
};

TEST_F(CcpDaqTest, Format1DecodesValuesOfTheInstalledList) {
  CLoggerMessage msg = MakeMessage(kCcp, payloads::BuildCcpDaq(Daq(1, 3)));
  ASSERT_EQ(msg.PayloadLen, 48u);
  DiagnoseCCPReader r(msg);
  // The list has to be installed under the DAQ number of the message, and before IsValid is asked,
  // because validation fails without definitions.
  r.GetImplementation()->SetSignalDefs(3, &defs_);
  ASSERT_TRUE(r.IsValid());
  DiagnoseCCPReader::Implementation& impl = *r.GetImplementation();
  ASSERT_EQ(impl.GetSignalCount(msg), 2u);
  DecodedSignal s;
  ASSERT_TRUE(impl.GetSignal(0, msg, s));
  EXPECT_EQ(s.value, 0x11223344u);
  EXPECT_EQ(s.Name(), "0x0000001000 (1)");
  ASSERT_TRUE(impl.GetSignal(1, msg, s));
  // ODT 1 starts at 32 + 8 = 40 and its data at 41, so offset 2 leads to 43.
  EXPECT_EQ(s.value, 0x8384u);  // payload bytes 43 and 44
  EXPECT_EQ(s.Name(), "0x12345678ab (ffffffff)");
  // One past the last signal answers false, which lets callers loop until the first failure.
  EXPECT_FALSE(impl.GetSignal(2, msg, s));
  uint64_t t1 = 0, t2 = 0, t3 = 0;
  EXPECT_TRUE(impl.GetHeaderTimes(msg, t1, t2, t3));
  EXPECT_EQ(t1, 0x0102030405060708u);
  EXPECT_EQ(t3, 3u);
  EXPECT_EQ(impl.GetOdtCount(msg), 2u);
  EXPECT_EQ(impl.GetDaqNumber(msg), 3u);
  EXPECT_EQ(impl.GetHeaderByte(msg), 0x5Au);
  // A DAQ message has no polling address and answers all ones.
  EXPECT_EQ(impl.GetPollAddress(), 0xFFFFFFFFu);
  // The address 0x12345678AB of the second signal is handed out in two parts: the low 32 bits here
  // and the remaining 0x12 through the 16-bit getter.
  EXPECT_EQ(r.GetValueU32(1), 0x345678ABu);
  EXPECT_EQ(r.GetValueU16(1), 0x12u);
  EXPECT_EQ(r.GetValueU8(), 4u);
}

TEST_F(CcpDaqTest, Format1NeedsItsOdtsAndSomeDefinitions) {
  Bytes payload = payloads::BuildCcpDaq(Daq(1, 3));
  payload.resize(46);  // two ODTs need 47 bytes
  CLoggerMessage cut = MakeMessage(kCcp, payload);
  DiagnoseCCPReader rCut(cut);
  rCut.GetImplementation()->SetSignalDefs(3, &defs_);
  EXPECT_FALSE(rCut.IsValid());

  CLoggerMessage msg = MakeMessage(kCcp, payloads::BuildCcpDaq(Daq(1, 3)));
  DiagnoseCCPReader bare(msg);
  EXPECT_FALSE(bare.IsValid());
  // The message carries two ODTs, but an invalid reader reports 0.
  EXPECT_EQ(bare.GetImplementation()->GetOdtCount(msg), 0u);

  // A DAQ number without a list (13 and above have none) is valid, without values.
  CLoggerMessage high = MakeMessage(kCcp, payloads::BuildCcpDaq(Daq(1, 13)));
  DiagnoseCCPReader rHigh(high);
  // The list is installed for DAQ 3 while the message belongs to 13. Validity needs some
  // definitions to be present, not a list for this very number.
  rHigh.GetImplementation()->SetSignalDefs(3, &defs_);
  EXPECT_TRUE(rHigh.IsValid());
  EXPECT_EQ(rHigh.GetImplementation()->GetSignalCount(high), 0u);
}

TEST_F(CcpDaqTest, Format2TracesItsFailures) {
  TraceCapture capture;
  // Set before any reader is made, since the checks look for messages these readers write.
  capture.SetLevel(40, 1);

  // Format 2 refuses DAQ 12, while format 1 accepted 13 in the test above.
  CLoggerMessage msg12 = MakeMessage(kCcp, payloads::BuildCcpDaq(Daq(2, 12)));
  DiagnoseCCPReader r12(msg12);
  r12.GetImplementation()->SetSignalDefs(3, &defs_);
  EXPECT_FALSE(r12.IsValid());
  EXPECT_TRUE(capture.Contains("Invalid DAQNr 12 at "));

  // DAQ 11 is the highest number accepted. Nothing is installed for it, so the message is valid
  // and has no signals.
  CLoggerMessage msg11 = MakeMessage(kCcp, payloads::BuildCcpDaq(Daq(2, 11)));
  DiagnoseCCPReader r11(msg11);
  r11.GetImplementation()->SetSignalDefs(3, &defs_);
  EXPECT_TRUE(r11.IsValid());
  EXPECT_EQ(r11.GetImplementation()->GetSignalCount(msg11), 0u);

  CLoggerMessage bare = MakeMessage(kCcp, payloads::BuildCcpDaq(Daq(2, 3)));
  EXPECT_FALSE(DiagnoseCCPReader(bare).IsValid());
  EXPECT_TRUE(capture.Contains("Have no Sigdefs at "));

  Bytes shortPayload = payloads::BuildCcpDaq(Daq(2, 3));
  // Twenty bytes are enough to choose an implementation but fewer than its 36-byte header. The
  // message prints the needed size first and the actual one second.
  shortPayload.resize(20);
  CLoggerMessage shortMsg = MakeMessage(kCcp, shortPayload);
  DiagnoseCCPReader rShort(shortMsg);
  rShort.GetImplementation()->SetSignalDefs(3, &defs_);
  EXPECT_FALSE(rShort.IsValid());
  EXPECT_TRUE(capture.Contains("Payload to short 36<20 at "));
}

TEST_F(CcpDaqTest, DefinitionBeyondThePayloadInvalidatesTheMessage) {
  OdtEntryList defs = defs_;
  defs.push_back(Def(1, 6, 2, 0x2000, 2));  // bytes 47 and 48 of a 48-byte payload
  CLoggerMessage msg1 = MakeMessage(kCcp, payloads::BuildCcpDaq(Daq(1, 3)));
  DiagnoseCCPReader r(msg1);
  r.GetImplementation()->SetSignalDefs(3, &defs);
  EXPECT_FALSE(r.IsValid());
  EXPECT_EQ(r.GetImplementation()->GetSignalCount(msg1), 0u);
  DecodedSignal s;
  // Signal 0 lies fully inside the payload, yet it is withheld too: one definition that does not
  // fit makes the whole message unreadable.
  EXPECT_FALSE(r.GetImplementation()->GetSignal(0, msg1, s));
}

// The extension forms the upper part of the address: 1 and 0x20 give 0x100000020. Both definitions
// have that address, but the message carries four data bytes, so the one of size 2 does not match.
TEST(CcpPollingTest, MatchesDefinitionsByFullAddressAndSize) {
  payloads::PollingMsg f;
  f.t1 = 0x1122334455667788;
  f.t2 = 0x99;
  f.address = 0x20;
  f.extension = 1;
  f.data = {0xDE, 0xAD, 0xBE, 0xEF};
  CLoggerMessage msg = MakeMessage(kCcp, payloads::BuildPollingMsg(f));
  // Checks the test data itself: the low word 0x55667788 of the first time is stored ahead of the
  // high word. The reader has to swap them back, which the check of t1 below confirms.
  ASSERT_EQ(msg.Payload[8], 0x55);  // low word first

  PollingEntryList defs(2);
  defs[0].address = 0x100000020;
  defs[0].size = 4;
  defs[0].id = 7;
  defs[1].address = 0x100000020;
  defs[1].size = 2;
  DiagnoseCCPReader r(msg);
  DiagnoseCCPReader::Implementation& impl = *r.GetImplementation();
  impl.SetPollDefs(&defs);
  ASSERT_TRUE(r.IsValid());
  ASSERT_EQ(impl.GetSignalCount(msg), 1u);
  DecodedSignal s;
  ASSERT_TRUE(impl.GetSignal(0, msg, s));
  EXPECT_EQ(s.value, 0xDEADBEEFu);
  EXPECT_EQ(s.def.address, 0x100000020u);
  EXPECT_EQ(s.def.id, 7u);
  EXPECT_EQ(s.def.size, 4);
  uint64_t t1 = 0, t2 = 0, t3 = 0;
  EXPECT_TRUE(impl.GetHeaderTimes(msg, t1, t2, t3));
  EXPECT_EQ(t1, 0x1122334455667788u);
  // The second time given to the builder comes back as the third one here.
  EXPECT_EQ(t3, 0x99u);
  // Polling has no DAQ number and answers all ones, but it counts as one ODT.
  EXPECT_EQ(impl.GetDaqNumber(msg), 0xFFFFFFFFu);
  EXPECT_EQ(impl.GetOdtCount(msg), 1u);
  EXPECT_EQ(impl.GetPollFullAddress(), 0x100000020u);
  // For a matched signal the three getters give the low address word, the upper address part and
  // the size.
  EXPECT_EQ(r.GetValueU32(0), 0x20u);
  EXPECT_EQ(r.GetValueU16(0), 1u);
  EXPECT_EQ(r.GetValueU8(), 4u);
}

TEST(CcpPollingTest, InvalidMessageAnswersTheHeaderTriple) {
  TraceCapture capture;
  capture.SetLevel(40, 1);
  payloads::PollingMsg f;
  f.address = 0x1234;
  f.extension = 2;
  f.data = {1};
  CLoggerMessage msg = MakeMessage(kCcp, payloads::BuildPollingMsg(f));
  DiagnoseCCPReader r(msg);
  EXPECT_FALSE(r.IsValid());
  EXPECT_TRUE(capture.Contains("Have no Sigdefs/PolDefs at "));
  // Without a valid signal the getters fall back to the header, giving address, extension and data
  // length. Index 1 has no such fallback and answers 0.
  EXPECT_EQ(r.GetValueU32(0), 0x1234u);
  EXPECT_EQ(r.GetValueU16(0), 2u);
  EXPECT_EQ(r.GetValueU8(), 1u);
  EXPECT_EQ(r.GetValueU32(1), 0u);

  // One default entry is enough to get past the check for missing definitions, so the next failure
  // comes from the length.
  PollingEntryList defs(1);
  // The header takes 32 bytes and one data byte follows, 33 in all, while the claimed length asks
  // for 32 + 8 = 40.
  f.dataLength = 8;  // more than the message holds
  CLoggerMessage cut = MakeMessage(kCcp, payloads::BuildPollingMsg(f));
  DiagnoseCCPReader rCut(cut);
  rCut.GetImplementation()->SetPollDefs(&defs);
  EXPECT_FALSE(rCut.IsValid());
  EXPECT_TRUE(capture.Contains("Invalid data length for Payload 40>33 at "));
}

TEST(DiagnoseCCPEventReaderTest, KindsAndRecordLists) {
  using payloads::EventRecord;
  struct Case {
    const char* what;
    Bytes payload;
    bool valid;
  };
  // Kinds 1 and 2 need at least 12 bytes. Kind 3 holds a list of records, needs at least one, and
  // refuses a type 2 record with two data bytes while type 1 may have three. The 9 in one record
  // is a claimed length larger than its four bytes.
  const Case cases[] = {
      {"kind 1 complete", payloads::BuildCcpEvent(1, 4, Bytes(12, 0)), true},
      {"kind 1 short", payloads::BuildCcpEvent(1, 4, Bytes(11, 0)), false},
      {"kind 2 complete", payloads::BuildCcpEvent(2, 0xFFFF, Bytes(12 + 0xFFFF, 0)), true},
      {"kind 2 short", payloads::BuildCcpEvent(2, 0, Bytes(11, 0)), false},
      {"kind 3 type 2 len 4", payloads::BuildCcpEvent(3, 0, payloads::BuildEventRecords({{2, Bytes(4, 1)}})), true},
      {"kind 3 type 2 len 2", payloads::BuildCcpEvent(3, 0, payloads::BuildEventRecords({{2, Bytes(2, 1)}})), false},
      {"kind 3 two records", payloads::BuildCcpEvent(3, 0, payloads::BuildEventRecords({{1, Bytes(3, 1)}, {3, Bytes(4, 0)}})), true},
      {"kind 3 header only", payloads::BuildCcpEvent(3, 0, Bytes(4, 0)), false},
      {"kind 3 record past end", payloads::BuildCcpEvent(3, 0, payloads::BuildEventRecords({{1, Bytes(4, 0), 9}})), false},
      {"kind 4", payloads::BuildCcpEvent(4, 0, Bytes(16, 0)), false},
      {"7 bytes", Bytes(7, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(payloads::AsEvent(kCcp), c.payload);
    DiagnoseCCPEventReader r(msg);
    EXPECT_EQ(r.IsValid(), c.valid);
    EXPECT_EQ(r.IsValid(), c.valid);  // answered again from the kept result
  }
}

}  // namespace
}  // namespace qlv::Msg
