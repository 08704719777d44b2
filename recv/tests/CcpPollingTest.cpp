// Joining of one-byte CCP poll answers into configured memory ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../src/Reassembly.h"
#include "qlv/LgInterface.h"
#include "qlv/LoggerProperty.h"
#include "qlv/Trace.h"
#include "qlv/payloads/CcpPayloads.h"

namespace qlv::recv {
namespace {

using logger::DataProperties;
using logger::LgInterface;
using logger::LoggerProperty;
using payloads::Bytes;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;

constexpr uint32_t kHeader = 32;  // polling header; its last two bytes count the data

// Holds copies of a delivered message's fields and bytes, so the checks don't depend on the
// payload buffer after Deliver returns. The raw payload pointer is kept only to be compared, which
// shows whether the very same message was passed on.
struct Seen {
  TypeId id;
  uint64_t timeStamp;
  uint32_t flags;
  uint64_t rawPosition;
  Bytes bytes;
  const uint8_t* payload;
  // Reads the count high byte first from offsets 30 and 31, so 0x00 0x04 gives 4. Count and Data
  // both need at least kHeader recorded bytes; the short pass-through message must not be read
  // with them.
  uint16_t Count() const { return static_cast<uint16_t>(bytes[kHeader - 2] << 8 | bytes[kHeader - 1]); }
  Bytes Data() const { return Bytes(bytes.begin() + kHeader, bytes.end()); }
};

class RecordingSink : public IMessageSink {
 public:
  int32_t Deliver(const CLoggerMessage& msg) override {
    Seen s{msg.Id, msg.TimeStamp, msg.Flags, msg.RawPosition, {}, msg.Payload};
    if (msg.Payload != nullptr) s.bytes.assign(msg.Payload, msg.Payload + msg.PayloadLen);
    seen.push_back(std::move(s));
    return result;
  }
  std::vector<Seen> seen;
  // Differs from the 0 that Collect and Flush return when they deliver nothing, so a 3 in a test
  // shows that the sink was reached and its result handed back.
  int32_t result = 3;
};

LoggerProperty Prop(const std::string& name, const UniValue& value) {
  LoggerProperty p;
  p.SetName(name);
  p.SetValue(value);
  p.SetDestination(kGen2);
  return p;
}

// Interface properties of DiagCCP instances, as a published set holds them.
struct CcpConfig {
  uint32_t instance = 1;
  // Without bytes_only=1 the instance's answers are not collected. An empty string leaves the cfg
  // property out altogether.
  std::string cfg = "mode=poll;bytes_only=1";
  // The number becomes the suffix of the property name, here poll_cfg_1. The text starts with
  // address and length, so this range covers 0x100 to 0x103 and needs four answers.
  std::vector<std::pair<int, std::string>> pollCfg = {{1, "[0x100,4,0]"}};
  // The spy property is added only when this is set; setting spy alone changes nothing.
  bool withSpy = false;
  bool spy = false;
};

class CcpPollingTest : public ::testing::Test {
 protected:
  // A failing ASSERT in here leaves only this helper, before BuildConfig runs; the calling test
  // still goes on with whatever configuration polling had.
  void Configure(const std::vector<CcpConfig>& configs) {
    DataProperties props;
    for (const CcpConfig& c : configs) {
      LgInterface iface;
      iface.SetId(MakeId(kGen2, InterfaceType::DiagCCP, c.instance));
      if (!c.cfg.empty()) {
        ASSERT_TRUE(props.AddInterfaceProp(iface, Prop("cfg", UniValue(c.cfg))));
      }
      for (const auto& [n, text] : c.pollCfg) {
        ASSERT_TRUE(props.AddInterfaceProp(iface, Prop("poll_cfg_" + std::to_string(n), UniValue(text))));
      }
      if (c.withSpy) {
        ASSERT_TRUE(props.AddInterfaceProp(iface, Prop("spy", UniValue::FromBool(c.spy))));
      }
    }
    polling.BuildConfig(props);
  }

  static CLoggerMessage Answer(uint32_t address, uint8_t value, uint64_t ts, uint8_t extension = 0,
                               uint32_t instance = 1) {
    payloads::PollingMsg f;
    f.t1 = f.t2 = ts;
    f.address = address;
    f.extension = extension;
    f.data = {value};
    CLoggerMessage m = MakeMessage(MakeId(kGen2, InterfaceType::DiagCCP, instance), payloads::BuildPollingMsg(f), 0, ts);
    // Position and time stamp get the same number, so a joined message shows which answer each of
    // the two was taken from.
    m.RawPosition = ts;
    return m;
  }

  // Feeds answers at `addresses` with value = low address byte + 0x40 and
  // time stamps 10, 11, ...; the results of each call.
  std::vector<int32_t> Feed(const std::vector<uint32_t>& addresses, uint64_t firstTs = 10) {
    std::vector<int32_t> results;
    uint64_t ts = firstTs;
    for (uint32_t a : addresses) {
      // The cast keeps the low byte only: address 0x100 gives 0x140, stored as 0x40, and 0x70
      // gives 0xB0.
      results.push_back(polling.Collect(Answer(a, static_cast<uint8_t>(a + 0x40), ts++)));
    }
    return results;
  }

  // Must stay declared before polling, which is constructed with a reference to it; members are
  // initialised in declaration order.
  RecordingSink sink;
  CcpPollingReassembly polling{sink};
  TraceCapture trace;
};

TEST_F(CcpPollingTest, AnswersOfAConfiguredRangeBecomeOneMessageInAddressOrder) {
  struct Case {
    const char* what;
    std::vector<uint32_t> addresses;
  };
  const Case cases[] = {
      {"ascending", {0x100, 0x101, 0x102, 0x103}},
      {"descending", {0x103, 0x102, 0x101, 0x100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.seen.clear();
    Configure({CcpConfig{}});
    const CLoggerMessage first = Answer(c.addresses[0], static_cast<uint8_t>(c.addresses[0] + 0x40), 10);

    // The first three answers are held back with 0. The fourth fills the four-byte range, so the
    // joined message goes out within that call and the sink's 3 comes back.
    EXPECT_EQ(Feed(c.addresses), (std::vector<int32_t>{0, 0, 0, 3}));

    ASSERT_EQ(sink.seen.size(), 1u);
    const Seen& joined = sink.seen[0];
    EXPECT_EQ(joined.Count(), 4);
    EXPECT_EQ(joined.Data(), (Bytes{0x40, 0x41, 0x42, 0x43}));
    // The header is the first answer's, apart from the count.
    EXPECT_TRUE(std::equal(first.Payload, first.Payload + kHeader - 2, joined.bytes.begin()));
    EXPECT_EQ(joined.timeStamp, 13u);    // the last answer's
    EXPECT_EQ(joined.rawPosition, 10u);  // the first answer's
    EXPECT_EQ(joined.id, first.Id);
    EXPECT_FALSE(polling.IsPending(1));
  }
}

// After 0x100 and 0x101 the collection runs upwards and only 0x102 with extension 0 continues it.
// Each breaker violates one part of that: the address, the extension or the direction.
TEST_F(CcpPollingTest, AnswerThatDoesNotContinueHandsOnTheCollectionAndStartsAnother) {
  struct Case {
    const char* what;
    CLoggerMessage breaker;
  };
  const Case cases[] = {
      {"address jump", Answer(0x200, 0x77, 20)},
      {"other extension", Answer(0x102, 0x77, 20, 1)},
      {"turning back", Answer(0x100, 0x77, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.seen.clear();
    Configure({CcpConfig{}});
    Feed({0x100, 0x101});

    // The 3 belongs to the two bytes collected before. The breaker's own 0x77 is not in that
    // message; it stays pending until the Flush below.
    EXPECT_EQ(polling.Collect(c.breaker), 3);

    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].Count(), 2);
    EXPECT_EQ(sink.seen[0].Data(), (Bytes{0x40, 0x41}));
    EXPECT_EQ(sink.seen[0].timeStamp, 20u);  // the answer that ended it
    EXPECT_TRUE(polling.IsPending(1));       // the new collection

    // The second argument becomes the time stamp of the message handed on, since no further answer
    // is there to supply one.
    EXPECT_EQ(polling.Flush(1, 99), 3);
    ASSERT_EQ(sink.seen.size(), 2u);
    EXPECT_EQ(sink.seen[1].Data(), Bytes{0x77});
    EXPECT_EQ(sink.seen[1].timeStamp, 99u);
  }
}

TEST_F(CcpPollingTest, RangesCompleteByAddressLengthAndExtension) {
  CcpConfig config;
  // The extension sits above the 32 address bits: 0x100000050 matches address 0x50 with extension
  // 1. One text may list several ranges, and the numbers may have gaps, as from 1 to 10 here.
  config.pollCfg = {{1, "[0x100000050,1,0]"}, {10, "[0x60,1,0][0x70,2,0]"}};
  Configure({config});

  // A one-byte range completes with its single answer; the extension counts.
  EXPECT_EQ(polling.Collect(Answer(0x50, 1, 10, 1)), 3);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].Data(), Bytes{1});
  EXPECT_EQ(polling.Collect(Answer(0x50, 1, 11, 0)), 0);  // extension 0: no range
  EXPECT_TRUE(polling.IsPending(1));

  // poll_cfg_10 is read too.
  EXPECT_EQ(polling.Collect(Answer(0x60, 2, 12)), 3);  // hands on the 0x50 answer, completes 0x60
  // One Collect call delivered twice: message two is the pending 0x50 answer that 0x60 did not
  // continue, message three is the completed one-byte range at 0x60.
  ASSERT_EQ(sink.seen.size(), 3u);
  EXPECT_EQ(sink.seen[2].Data(), Bytes{2});
  Feed({0x70, 0x71});
  ASSERT_EQ(sink.seen.size(), 4u);
  EXPECT_EQ(sink.seen[3].Data(), (Bytes{0xB0, 0xB1}));
}

// The default range of four bytes at 0x100 is still configured, yet the fourth answer does not
// complete it: with spy on, range ends are ignored and Flush ends the run.
TEST_F(CcpPollingTest, SpyCollectsUntilTheRunEnds) {
  CcpConfig config;
  config.withSpy = true;
  config.spy = true;
  Configure({config});

  EXPECT_EQ(Feed({0x100, 0x101, 0x102, 0x103}), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(sink.seen.empty());
  EXPECT_EQ(polling.Flush(1, 500), 3);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].Count(), 4);
  EXPECT_EQ(sink.seen[0].timeStamp, 500u);
  EXPECT_EQ(polling.Flush(1, 501), 0);  // nothing pending any more
  EXPECT_EQ(sink.seen.size(), 1u);
}

TEST_F(CcpPollingTest, FlushPutsADescendingCollectionInOrder) {
  CcpConfig config;
  // With no ranges nothing completes by itself. The answers arrive as 0x62, 0x61, 0x60, and Flush
  // has to reverse them into address order.
  config.pollCfg = {};
  Configure({config});
  Feed({0x22, 0x21, 0x20});
  EXPECT_EQ(polling.Flush(1, 40), 3);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].Data(), (Bytes{0x60, 0x61, 0x62}));
}

TEST_F(CcpPollingTest, MessagesOutsideTheCollectionPassUnchangedWithoutCopy) {
  CcpConfig noBytesOnly;
  noBytesOnly.cfg = "bytes_only=0";
  CcpConfig collecting;
  collecting.instance = 2;
  Configure({noBytesOnly, collecting});

  payloads::PollingMsg two;
  two.address = 0x100;
  two.data = {1, 2};
  payloads::CcpDaq daq;
  daq.odts = {{1, 2, 3}};
  struct Case {
    const char* what;
    CLoggerMessage msg;
  };
  // Each row misses one condition for collecting: the bytes_only setting, a configured instance,
  // exactly one data byte, the polling message type, or a complete header (the last message has 9
  // bytes, not 32).
  const Case cases[] = {
      {"instance without bytes_only=1", Answer(0x100, 1, 10, 0, 1)},
      {"instance without configuration", Answer(0x100, 1, 10, 0, 3)},
      {"two data bytes", MakeMessage(MakeId(kGen2, InterfaceType::DiagCCP, 2), payloads::BuildPollingMsg(two))},
      {"DAQ message", MakeMessage(MakeId(kGen2, InterfaceType::DiagCCP, 2), payloads::BuildCcpDaq(daq))},
      {"short message", MakeMessage(MakeId(kGen2, InterfaceType::DiagCCP, 2), Bytes{0, 0, 0, 2, 0, 0, 0, 3, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.seen.clear();
    EXPECT_EQ(polling.Collect(c.msg), 3);
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].payload, c.msg.Payload);  // the message itself
  }
  EXPECT_FALSE(polling.IsPending(1));
  EXPECT_FALSE(polling.IsPending(2));
}

TEST_F(CcpPollingTest, ConfigurationIsRebuiltWhole) {
  Configure({CcpConfig{}});
  CcpConfig other;
  other.instance = 2;
  Configure({other});  // instance 1 loses its configuration
  const CLoggerMessage a = Answer(0x100, 1, 10, 0, 1);
  polling.Collect(a);
  // Had the old four-byte range survived, this single answer would be held back and nothing
  // delivered.
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].payload, a.Payload);
}

// The count field is 16 bits wide; a run of consecutive answers beyond it
// used to wrap the count, so the message claimed fewer bytes than it held.
TEST_F(CcpPollingTest, CollectionEndsWhenTheCountFieldIsFull) {
  CcpConfig config;
  config.withSpy = true;
  config.spy = true;
  Configure({config});
  // Feeds 65536 consecutive answers, one more than the count can express. The first message takes
  // addresses 0 to 0xFFFE, hence its last byte 0xFE, and the answer at 0xFFFF opens the next
  // collection. The counter must be wider than 16 bits or the loop would not end.
  for (uint32_t a = 0; a <= 0xFFFF; ++a) polling.Collect(Answer(a, static_cast<uint8_t>(a), 10 + a));
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].Count(), 0xFFFF);
  EXPECT_EQ(sink.seen[0].bytes.size(), kHeader + 0xFFFFu);
  EXPECT_EQ(sink.seen[0].bytes.back(), 0xFE);
  polling.Flush(1, 0);
  ASSERT_EQ(sink.seen.size(), 2u);
  EXPECT_EQ(sink.seen[1].Data(), Bytes{0xFF});
}

}  // namespace
}  // namespace qlv::recv
