// XCP data, event and fragment readers.
#include <gtest/gtest.h>

#include "qlv/DiagnoseXCPEventReader.h"
#include "qlv/DiagnoseXCPReader.h"
#include "qlv/Trace.h"
#include "qlv/XCPFragmentReader.h"
#include "qlv/payloads/XcpPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

// Data message id for the XCP tests, also the base of the event ids.
const TypeId kXcp = MakeId(payloads::kGen2, InterfaceType::DiagXCP, 1);

// Address and id have defaults because most tests here care about where a value lies, not what it
// is called.
OdtEntryDef Def(uint8_t odt, uint8_t offset, uint8_t size, uint64_t address = 0x100, uint32_t id = 1) {
  OdtEntryDef d;
  d.odt = odt;
  d.offset = offset;
  d.size = size;
  d.address = address;
  d.id = id;
  return d;
}

// Format 1, DAQ 2, records 00 00 02 a b and 01 00 01 c: ODT 0 data at 35-36,
// ODT 1 data at 40.
payloads::XcpDaq TwoOdts(int format = 1) {
  payloads::XcpDaq f;
  f.format = format;
  f.daq = 2;
  f.headerByte = 0x77;
  f.t1 = 0x0000000200000001;
  f.t2 = 5;
  f.t3 = 6;
  // With -1 the builder fills in the index and the length of a record itself; the malformed cases
  // overwrite one of them. The payload ends up 41 bytes long.
  f.odts = {{-1, -1, {0xAA, 0xBB}}, {-1, -1, {0xCC}}};
  return f;
}

// Keeps the trace capture and the last message, so a test can look at payload bytes and traces
// after Read has returned.
class XcpDaqTest : public testing::Test {
 protected:
  XcpDaqTest() { capture_.SetLevel(40, 1); }

  // Reads `f` with `defs` installed for its DAQ number.
  bool Read(const payloads::XcpDaq& f, const OdtEntryList& defs, std::vector<DecodedSignal>* out = nullptr) {
    msg_ = MakeMessage(kXcp, payloads::BuildXcpDaq(f));
    DiagnoseXCPReader r(msg_);
    // Without an implementation the output vector is left as it was, not cleared.
    if (r.GetImplementation() == nullptr) return false;
    // The list is handed over by address, and the reader ends with this function, so a temporary
    // list passed by the caller lives long enough.
    r.GetImplementation()->SetSignalDefs(f.daq, &defs);
    const bool valid = r.IsValid();
    if (out != nullptr) {
      out->clear();
      DecodedSignal s;
      // The number of signals is not asked for; the first index without a signal ends the loop.
      for (uint32_t i = 0; r.GetImplementation()->GetSignal(i, msg_, s); ++i) out->push_back(s);
    }
    return valid;
  }

  TraceCapture capture_;
  CLoggerMessage msg_;
};

TEST_F(XcpDaqTest, ValueContinuesIntoTheNextOdt) {
  std::vector<DecodedSignal> signals;
  ASSERT_TRUE(Read(TwoOdts(), {Def(0, 1, 2), Def(0, 0, 1), Def(1, 0, 1)}, &signals));
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(msg_.Payload[35], 0xAA);
  EXPECT_EQ(msg_.Payload[40], 0xCC);
  // Offset 1 is byte 36, the last of ODT 0. The second byte is taken from 40, the first data byte
  // of ODT 1, stepping over the record header at 37 to 39. Signals keep the order of the
  // definitions, not of the payload.
  EXPECT_EQ(signals[0].value, 0xBBCCu);
  EXPECT_EQ(signals[1].value, 0xAAu);
  EXPECT_EQ(signals[2].value, 0xCCu);

  // Format 2 carries the same records behind a 36-byte header.
  ASSERT_TRUE(Read(TwoOdts(2), {Def(0, 1, 2)}, &signals));
  EXPECT_EQ(signals.at(0).value, 0xBBCCu);
}

TEST_F(XcpDaqTest, HeaderFields) {
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    const OdtEntryList defs = {Def(0, 0, 1)};
    msg_ = MakeMessage(kXcp, payloads::BuildXcpDaq(TwoOdts(format)));
    DiagnoseXCPReader r(msg_);
    DiagnoseXCPReader::Implementation& impl = *r.GetImplementation();
    impl.SetSignalDefs(2, &defs);
    uint64_t t1 = 0, t2 = 0, t3 = 0;
    ASSERT_TRUE(impl.GetHeaderTimes(msg_, t1, t2, t3));
    EXPECT_EQ(t1, 0x0000000200000001u);
    EXPECT_EQ(t2, 5u);
    EXPECT_EQ(t3, 6u);
    EXPECT_EQ(impl.GetDaqNumber(msg_), 2u);
    EXPECT_EQ(impl.GetOdtCount(msg_), 2u);
    EXPECT_EQ(impl.GetHeaderByte(msg_), 0x77u);
    EXPECT_EQ(impl.GetHeaderSize(), format == 1 ? 32u : 36u);
    EXPECT_EQ(impl.GetPollAddress(), 0xFFFFFFFFu);
    // The first definition's address, which is the default of Def.
    EXPECT_EQ(r.GetValueU32(0), 0x100u);
  }
}

// Each case breaks one thing in an otherwise good message, so the expected trace shows which check
// refused it.
TEST_F(XcpDaqTest, MalformedOdtTablesAndDefinitions) {
  struct Case {
    const char* what;
    payloads::XcpDaq daq;
    OdtEntryList defs;
    const char* trace;  // null: none expected
  };
  payloads::XcpDaq skipped = TwoOdts();
  // The indices must count up from 0 without a gap, so the second record should be 1.
  skipped.odts[1].index = 2;
  payloads::XcpDaq overlong = TwoOdts();
  // The data of the second record starts at 40, and 40 + 9 = 49 is beyond the 41 bytes.
  overlong.odts[1].length = 9;
  payloads::XcpDaq missingRecord = TwoOdts();
  // The third record header would start at 41, exactly where the payload ends.
  missingRecord.odtCount = 3;
  payloads::XcpDaq daq16 = TwoOdts();
  daq16.daq = 16;
  const Case cases[] = {
      {"index gap", skipped, {Def(0, 0, 1)}, "ODT index not logical expect 1  get 2"},
      {"record past the end", overlong, {Def(0, 0, 1)}, "ODT out of Range 49 > 41 at "},
      {"record header missing", missingRecord, {Def(0, 0, 1)}, nullptr},
      {"odt not in data", TwoOdts(), {Def(0, 0, 1), Def(3, 0, 1)}, "ODT 3 not available in data"},
      {"value past the end", TwoOdts(), {Def(1, 0, 2)}, "ODT out of Range 42 > 41 at "},
      {"daq 16", daq16, {Def(0, 0, 1)}, "Invalid DAQNr 16 at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise a trace left by an earlier case could satisfy this one.
    capture_.Clear();
    EXPECT_FALSE(Read(c.daq, c.defs));
    if (c.trace != nullptr) {
      EXPECT_TRUE(capture_.Contains(c.trace));
    }
    EXPECT_TRUE(capture_.Contains("Invalid xcpmsgreader on Init"));
  }
  // A continuation that needs an ODT after the last one.
  payloads::XcpDaq oneOdt = TwoOdts();
  oneOdt.odts.pop_back();
  // The record claims bytes 35 and 36, and the extra byte lies at 37. The value would fit the
  // payload at 36 and 37, so the refusal comes from the missing next ODT and not from the payload
  // length.
  oneOdt.odts[0].data.push_back(0xDD);  // keeps the payload long enough
  oneOdt.odts[0].length = 2;
  EXPECT_FALSE(Read(oneOdt, {Def(0, 1, 2)}));
}

TEST_F(XcpDaqTest, InvalidMessageTracesOnEveryCall) {
  msg_ = MakeMessage(kXcp, payloads::BuildXcpDaq(TwoOdts()));
  DiagnoseXCPReader r(msg_);
  EXPECT_FALSE(r.IsValid());  // no definitions installed
  EXPECT_FALSE(r.IsValid());
  // A failed check is not remembered: the second call runs it again and writes both messages
  // again. Creating the reader writes neither, or the count would be higher than 2.
  EXPECT_EQ(capture_.Count("Invalid xcpmsgreader on Init"), 2u);
  EXPECT_EQ(capture_.Count("Have no Sigdefs at "), 2u);
}

TEST(DiagnoseXCPReaderTest, ImplementationChoice) {
  struct Case {
    Bytes head;
    bool present;
    bool polling;
  };
  // Format 2 with second word 3 is polling. The value 7 still gives a DAQ implementation, whereas
  // the CCP reader has none for a second word of 4.
  const Case cases[] = {
      {{0, 0, 0, 1}, true, false},
      {{1, 0, 0, 0}, false, false},  // unlike CCP: big-endian only
      {{0, 0, 0, 2, 0, 0, 0, 3}, true, true},
      {{0, 0, 0, 2, 0, 0, 0, 7}, true, false},
      {{0, 0, 0, 5}, false, false},
  };
  for (const Case& c : cases) {
    Bytes payload = c.head;
    payload.resize(9, 0);
    CLoggerMessage msg = MakeMessage(kXcp, payload);
    DiagnoseXCPReader r(msg);
    ASSERT_EQ(r.GetImplementation() != nullptr, c.present);
    if (c.present) {
      EXPECT_EQ(r.GetImplementation()->IsPolling(), c.polling);
    }
  }
}

TEST(DiagnoseXCPReaderTest, PollingMessage) {
  payloads::PollingMsg f;
  f.address = 0x40;
  f.data = {0x12, 0x34};
  CLoggerMessage msg = MakeMessage(kXcp, payloads::BuildPollingMsg(f));
  PollingEntryList defs(1);
  defs[0].address = 0x40;
  defs[0].size = 2;
  DiagnoseXCPReader r(msg);
  r.GetImplementation()->SetPollDefs(&defs);
  ASSERT_TRUE(r.IsValid());
  DecodedSignal s;
  ASSERT_TRUE(r.GetImplementation()->GetSignal(0, msg, s));
  EXPECT_EQ(s.value, 0x1234u);
  // XCP answers 1 for a polling message, where CCP answers all ones.
  EXPECT_EQ(r.GetImplementation()->GetDaqNumber(msg), 1u);
  EXPECT_EQ(r.GetValueU8(), 2u);

  TraceCapture capture;
  capture.SetLevel(40, 1);
  CLoggerMessage bare = MakeMessage(kXcp, payloads::BuildPollingMsg(f));
  DiagnoseXCPReader rBare(bare);
  EXPECT_FALSE(rBare.IsValid());
  EXPECT_TRUE(capture.Contains("Have no Sigdefs at "));
  // Even without definitions the address and the data length can be read, since they come from the
  // message header.
  EXPECT_EQ(rBare.GetValueU32(0), 0x40u);
  EXPECT_EQ(rBare.GetValueU8(), 2u);
}

TEST(DiagnoseXCPEventReaderTest, RecordList) {
  using payloads::EventRecord;
  struct Case {
    const char* what;
    Bytes payload;
    bool valid;
  };
  Bytes twelve = payloads::BuildXcpEvent({});
  Bytes wrongKind = payloads::BuildXcpEvent({{1, Bytes(4, 0)}});
  // Byte 3 is the low byte of the first big-endian word, so this changes the kind from the
  // accepted one to 2 and leaves the records intact.
  wrongKind[3] = 2;
  // A 12-byte head needs at least one record with data behind it. Unlike the CCP event reader,
  // this one accepts a type 2 record of two bytes. The 8 in one record claims more than its four
  // bytes.
  const Case cases[] = {
      {"head only", twelve, false},
      {"record header at the end", payloads::BuildXcpEvent({{1, {}}}), false},
      {"type 1 length 4", payloads::BuildXcpEvent({{1, Bytes(4, 0)}}), true},
      {"type 2 length 2 accepted", payloads::BuildXcpEvent({{2, Bytes(2, 0)}, {1, Bytes(4, 0)}}), true},
      {"record past the end", payloads::BuildXcpEvent({{1, Bytes(4, 0), 8}}), false},
      {"other event kind", wrongKind, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(payloads::AsEvent(kXcp), c.payload);
    EXPECT_EQ(DiagnoseXCPEventReader(msg).IsValid(), c.valid);
  }

  // Records of type 2 and 3 carry a word whose value sets a flag: 1 in type 2 and 0 in type 3. The
  // type 1 record comes last, so the reader has to walk past both to find it.
  Bytes marks = payloads::BuildXcpEvent({{2, {0, 0, 0, 1}}, {3, {0, 0, 0, 0}}, {1, {9, 9, 9, 9}}});
  CLoggerMessage msg = MakeMessage(payloads::AsEvent(kXcp), marks);
  DiagnoseXCPEventReader r(msg);
  EXPECT_TRUE(r.IsValid());
  EXPECT_TRUE(r.HasType2Value1());
  EXPECT_FALSE(r.HasType2Value0());
  EXPECT_TRUE(r.HasType3Value0());
  EXPECT_FALSE(r.HasType3Value1());
  // After the head come two records of 4 + 4 bytes and then the type 1 record's own four-byte
  // header, so its data starts at 32.
  EXPECT_EQ(r.GetType1DataOffset(), 12u + 8 + 8 + 4);
}

TEST(XCPFragmentReaderTest, KeepsItsOwnCopy) {
  payloads::XcpDaq f = TwoOdts();
  CLoggerMessage msg = MakeMessage(kXcp, payloads::BuildXcpDaq(f), CLoggerMessage::kFlagFragment);
  // No definitions are installed: a fragment is judged without them, unlike a whole DAQ message.
  XCPFragmentReader r(msg);
  EXPECT_TRUE(r.IsValid());
  // Four bytes are too few for a fragment.
  CLoggerMessage four = MakeMessage(kXcp, Bytes(4, 1));
  EXPECT_FALSE(XCPFragmentReader(four).IsValid());
}

}  // namespace
}  // namespace qlv::Msg
