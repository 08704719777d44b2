// Joining of DLT, camera, XCP and system fragment sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../src/Reassembly.h"
#include "qlv/Trace.h"
#include "qlv/payloads/FurtherPayloads.h"
#include "qlv/payloads/TextPayloads.h"

namespace qlv::recv {
namespace {

using payloads::Bytes;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;
using logger::connection::ConnectionType;

// Checks how fragments of one message are put back together, and what reaches the sink and the
// trace when a set is whole, broken, replaced or dropped. The fixture builds messages, feeds them
// to Collect, and then compares three things: the call's result, the messages the recording sink
// kept, and the captured trace lines. Tests reuse the rows of one table of kinds, so they share
// the fixed time stamps and positions that the expected trace texts quote. Where a test loops over
// cases, the sink and often the trace are cleared first, because the reassembly object and both
// recorders live for the whole test.
constexpr uint32_t kFrag = CLoggerMessage::kFlagFragment;
constexpr uint32_t kMarked = CLoggerMessage::kFlagCorrupted;

// What a filter saw: the message's fields and a copy of its bytes.
struct Seen {
  TypeId id;
  uint64_t timeStamp;
  uint32_t flags;
  uint64_t rawPosition;
  Bytes bytes;
  std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

// Stands in for the receiver behind the reassembly. It copies the payload bytes instead of keeping
// the pointer, so a record can be examined after Deliver has returned and the message's buffer has
// been reused or freed.
class RecordingSink : public IMessageSink {
 public:
  int32_t Deliver(const CLoggerMessage& msg) override {
    Seen s{msg.Id, msg.TimeStamp, msg.Flags, msg.RawPosition, {}};
    // A message without payload leaves the byte vector empty; the pointer is tested before any
    // arithmetic is done on it.
    if (msg.Payload != nullptr) s.bytes.assign(msg.Payload, msg.Payload + msg.PayloadLen);
    seen.push_back(std::move(s));
    return result;
  }
  std::vector<Seen> seen;
  // Differs from the 0 that Collect returns for a fragment it merely stores, so a 7 in a test
  // shows that the sink's result was passed through.
  int32_t result = 7;
};

// One row ties together what a fragment of a kind needs: the interface goes into the message id,
// the type word into the fragment header, and the kind into the Collect call. `what` labels the
// test case and may differ from `name`, as in the Video row, which traces as Camera.
struct KindCase {
  const char* what;
  const char* name;  // the kind in trace lines
  FragmentKind kind;
  InterfaceType iface;
  uint32_t typeWord;
  ConnectionType generation = kGen2;
};

// Tests pick rows by index: 0 is DLT, 1 the Video row, 2 XCP and 3 System(T2). Add new rows at the
// end, or those tests will run with another kind.
const KindCase kKinds[] = {
    {"DLT", "DLT", FragmentKind::DLT, InterfaceType::DLT, payloads::kFragmentTypeDltSystem},
    // Video and camera interfaces carry the camera kind's fragment sets.
    {"Video", "Camera", FragmentKind::Camera, InterfaceType::Video, payloads::kFragmentTypeCameraVideoXcp},
    {"XCP", "XCP", FragmentKind::XCP, InterfaceType::DiagXCP, payloads::kFragmentTypeCameraVideoXcp},
    {"System(T2)", "System(T2)", FragmentKind::System, InterfaceType::System, payloads::kFragmentTypeDltSystem},
    {"Camera", "Camera", FragmentKind::Camera, InterfaceType::Camera, payloads::kFragmentTypeCameraVideoXcp},
    {"generation-1 Camera", "Camera", FragmentKind::Camera, InterfaceType::Camera,
     payloads::kFragmentTypeCameraVideoXcp, kGen1},
};

// Makes repeatable test data whose neighbouring bytes differ, so lost or shifted bytes show up in
// a comparison. Pattern(3, 5) gives 5, 12, 19; values wrap at 256.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

class FragmentReassemblyTest : public ::testing::Test {
 protected:
  // One fragment of `kc`'s kind: header with first time stamp `firstTs`,
  // the message's own time stamp `ts` and position `raw`.
  CLoggerMessage Fragment(const KindCase& kc, uint16_t number, uint16_t count, const Bytes& data, uint64_t ts,
                          uint64_t firstTs, uint64_t raw, uint32_t instance = 1, uint32_t extraFlags = 0) {
    // The fragment flag is set on all messages built here; `extraFlags` comes on top of it. The
    // fragment number, count and first time stamp travel in the payload's header, not in message
    // fields.
    CLoggerMessage m = MakeMessage(MakeId(kc.generation, kc.iface, instance),
                                   payloads::BuildFragment(kc.typeWord, firstTs, number, count, data),
                                   kFrag | extraFlags, ts);
    m.RawPosition = raw;
    return m;
  }

  // Splits `whole` into `parts` fragments of instance 1 (first time stamp
  // 1000, own time stamps 1000, 1001, ...) and feeds them; the results of
  // each call. `setInstance` 0: the set is that of the id's instance;
  // otherwise the set of that instance.
  std::vector<int32_t> FeedSet(const KindCase& kc, const Bytes& whole, uint16_t parts, uint32_t setInstance = 0) {
    std::vector<int32_t> results;
    // Rounds up, so the last fragment takes the shorter rest: 1000 bytes in 3 parts give a step of
    // 334 and sizes 334, 334 and 332. `parts` must not be 0.
    const size_t step = (whole.size() + parts - 1) / parts;
    for (uint16_t n = 1; n <= parts; ++n) {
      // Both ends are clamped to the size, because rounding up can use up the data early: 5 bytes
      // in 4 parts give 2, 2, 1 and an empty fragment.
      const size_t from = std::min(whole.size(), step * (n - 1));
      const size_t to = std::min(whole.size(), step * n);
      // Of three fragments the last has position 53 and time stamp 1002, of two it has 52 and
      // 1001. Expected trace lines quote these numbers, so changing the base values breaks them.
      CLoggerMessage m = Fragment(kc, n, parts, Bytes(whole.begin() + from, whole.begin() + to), 1000 + n - 1, 1000,
                                  50 + n);
      results.push_back(setInstance == 0 ? reasm.Collect(kc.kind, m, kc.generation)
                                         : reasm.Collect(kc.kind, setInstance, m, kc.generation));
    }
    return results;
  }

  // Must be declared before `reasm`, which is constructed with a reference to it; members are
  // built in declaration order and destroyed in reverse.
  RecordingSink sink;
  FragmentReassembly reasm{sink};
  TraceCapture trace;
};

// --- Complete sets ------------------------------------------------------------

TEST_F(FragmentReassemblyTest, CompleteSetOfEachKindIsHandedOnOnceAsOneMessage) {
  // The set of the id's own instance (1), and of instance 32, the highest
  // the tables hold.
  for (const KindCase& kc : kKinds) {
    // The 0 makes FeedSet use the Collect overload that takes the instance from the id; the other
    // value passes the instance explicitly.
    for (const uint32_t setInstance : {0u, FragmentReassembly::kMaxInstance}) {
      SCOPED_TRACE(testing::Message() << kc.what << " instance " << (setInstance == 0 ? 1 : setInstance));
      sink.seen.clear();
      trace.Clear();
      // DLT data needs a real message, because the joining reads the announced length from its
      // start. The builder adds 4 bytes, so 296 become 300, and the announced length is met.
      const Bytes whole = kc.kind == FragmentKind::DLT ? payloads::BuildDltMessage(Pattern(296, 3)) : Pattern(1000, 5);

      const std::vector<int32_t> results = FeedSet(kc, whole, 3, setInstance);

      EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 7}));  // the sink's result, only at the end
      // No line per fragment; the only line a complete set may give is the
      // size check of its kind.
      EXPECT_EQ(trace.Lines().size(), trace.Count("Invalid Calculation of"));
      ASSERT_EQ(sink.seen.size(), 1u);
      const Seen& joined = sink.seen[0];
      // The id stays that of the fragments, with instance 1, even when the set was collected under
      // instance 32.
      EXPECT_EQ(joined.id, MakeId(kc.generation, kc.iface, 1));
      EXPECT_EQ(joined.rawPosition, 51u);   // of fragment 1
      EXPECT_EQ(joined.timeStamp, 1000u);   // the first-fragment time stamp
      EXPECT_EQ(joined.flags & kFrag, 0u);
      EXPECT_EQ(joined.bytes, whole);
      EXPECT_FALSE(reasm.IsPending(kc.kind, setInstance == 0 ? 1 : setInstance));
    }
  }
}

TEST_F(FragmentReassemblyTest, SizeCheckLinesOfTheKindsThatHaveOne) {
  struct Case {
    size_t kindIndex;
    const char* line;  // null: no size line
  };
  // The quoted position and time stamp are those of the third fragment, which completes the set
  // and so triggers the check.
  const Case cases[] = {
      {0, nullptr},  // a DLT set of exactly its announced length
      {1, nullptr},
      {2, "XCP-Msg#53 ts:1002 : Invalid Calculation of XCPMsgSize (Collected 1000 Bytes, predict 524288"},
      {3, "System(T2)-Msg#53 ts:1002 : Invalid Calculation of SysT2MsgSize (Collected 1000 Bytes, predict 524288"},
  };
  for (const Case& c : cases) {
    const KindCase& kc = kKinds[c.kindIndex];
    SCOPED_TRACE(kc.name);
    trace.Clear();
    // 996 bytes plus the 4 the builder adds make 1000, so all kinds collect the same amount and
    // the DLT set matches its own announcement.
    const Bytes whole = kc.kind == FragmentKind::DLT ? payloads::BuildDltMessage(Pattern(996, 1)) : Pattern(1000, 1);
    FeedSet(kc, whole, 3);
    EXPECT_EQ(trace.Count("Invalid Calculation of"), c.line ? 1u : 0u);
    if (c.line != nullptr) {
      EXPECT_TRUE(trace.Contains(c.line));
    }
  }
}

TEST_F(FragmentReassemblyTest, FlagsOfAllFragmentsAreJoined) {
  const KindCase& xcp = kKinds[2];
  CLoggerMessage f1 = Fragment(xcp, 1, 2, Pattern(10, 0), 500, 500, 1);
  CLoggerMessage f2 = Fragment(xcp, 2, 2, Pattern(10, 0), 501, 500, 2, 1, CLoggerMessage::kFlagOverrun);
  reasm.Collect(xcp.kind, f1, kGen2);
  reasm.Collect(xcp.kind, f2, kGen2);
  ASSERT_EQ(sink.seen.size(), 1u);
  // The overrun flag came with the second fragment alone and still reaches the joined message,
  // while the fragment flag that both carried is taken off.
  EXPECT_EQ(sink.seen[0].flags, CLoggerMessage::kFlagOverrun);
}

TEST_F(FragmentReassemblyTest, CameraSetFillingItsBufferExactlyIsHandedOnIntact) {
  const KindCase& cam = kKinds[1];
  // The limit is inclusive: a set may total exactly the buffer size. A full buffer is an error
  // when a further fragment follows, as a case of the failure test below shows.
  const Bytes whole = Pattern(FragmentReassembly::kCameraBufferSize, 9);
  FeedSet(cam, whole, 8);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].bytes, whole);
}

TEST_F(FragmentReassemblyTest, SetsOfDifferentInstancesAndKindsAreIndependent) {
  const KindCase& xcp = kKinds[2];
  const KindCase& cam = kKinds[1];
  // The three sets overlap in pairs: a and b share the kind but not the instance, a and c the
  // instance but not the kind. If sets were looked up by just one of the two, bytes would mix.
  CLoggerMessage a1 = Fragment(xcp, 1, 2, {1, 1, 1}, 10, 10, 1, 1);
  CLoggerMessage b1 = Fragment(xcp, 1, 2, {2, 2, 2}, 11, 11, 2, 2);
  CLoggerMessage c1 = Fragment(cam, 1, 2, {3, 3, 3}, 12, 12, 3, 1);
  CLoggerMessage a2 = Fragment(xcp, 2, 2, {4}, 13, 10, 4, 1);
  CLoggerMessage b2 = Fragment(xcp, 2, 2, {5}, 14, 11, 5, 2);
  CLoggerMessage c2 = Fragment(cam, 2, 2, {6}, 15, 12, 6, 1);
  for (CLoggerMessage* m : {&a1, &b1, &c1, &a2, &b2}) {
    // The kind is an argument of Collect, so the loop has to tell the one camera message from the
    // XCP ones by its address.
    reasm.Collect(m == &c1 ? cam.kind : xcp.kind, *m, kGen2);
  }
  reasm.Collect(cam.kind, c2, kGen2);
  ASSERT_EQ(sink.seen.size(), 3u);
  EXPECT_EQ(sink.seen[0].bytes, (Bytes{1, 1, 1, 4}));
  EXPECT_EQ(sink.seen[1].bytes, (Bytes{2, 2, 2, 5}));
  EXPECT_EQ(sink.seen[2].bytes, (Bytes{3, 3, 3, 6}));
}

// --- Sets that break ----------------------------------------------------------

TEST_F(FragmentReassemblyTest, OutOfOrderFragmentIsMarkedAndTheSetStaysPending) {
  const KindCase& dlt = kKinds[0];
  const Bytes whole = payloads::BuildDltMessage(Pattern(26, 0));  // 30 bytes
  CLoggerMessage f1 = Fragment(dlt, 1, 3, Bytes(whole.begin(), whole.begin() + 10), 100, 100, 1);
  CLoggerMessage f2 = Fragment(dlt, 2, 3, Bytes(whole.begin() + 10, whole.begin() + 20), 101, 100, 2);
  CLoggerMessage f3 = Fragment(dlt, 3, 3, Bytes(whole.begin() + 20, whole.end()), 102, 100, 3);
  // Taken before the first call, so the later offer starts from the flags as built, whatever
  // Collect does to `f3`.
  CLoggerMessage f3again = f3;

  reasm.Collect(dlt.kind, f1, kGen2);
  // The refused fragment goes straight to the sink, hence the sink's 7 and not the 0 of a stored
  // fragment.
  EXPECT_EQ(reasm.Collect(dlt.kind, f3, kGen2), 7);

  EXPECT_TRUE(trace.Contains("DLT-Msg#3 ts:102 != got Fragment #3 expected 2"));
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].flags, kFrag | kMarked);
  // The refused fragment keeps its whole payload, fragment header included; headers are stripped
  // when a set is joined.
  EXPECT_EQ(sink.seen[0].bytes, (Bytes(f3.Payload, f3.Payload + f3.PayloadLen)));
  EXPECT_TRUE(reasm.IsPending(dlt.kind, 1));

  // The set goes on with the fragment it waited for.
  reasm.Collect(dlt.kind, f2, kGen2);
  reasm.Collect(dlt.kind, f3again, kGen2);
  // The first entry is the refused fragment, the second the joined message. Fragment 3 is
  // therefore seen twice, once marked and once as part of the whole.
  ASSERT_EQ(sink.seen.size(), 2u);
  EXPECT_EQ(sink.seen[1].bytes, whole);
}

TEST_F(FragmentReassemblyTest, FailureInsideASetGivesSkippedTextThenTheFragment) {
  // These failures end the set, unlike a wrong fragment number, which leaves it waiting. The sink
  // then gets a readable notice followed by the failing fragment itself.
  const KindCase& xcp = kKinds[2];
  struct Case {
    const char* what;
    std::vector<CLoggerMessage> before;  // accepted first
    CLoggerMessage failing;
    const char* line;
    const char* text;
  };
  std::vector<Case> cases;
  // In fragment 1 the header's first time stamp must equal the message's own, here 99 against 100.
  // For later fragments it must equal that of the pending set, 90 against 100 in the next case.
  cases.push_back({"first fragment references another time stamp",
                   {},
                   Fragment(xcp, 1, 3, {1, 2}, 100, 99, 8),
                   "XCP-Msg#8 ts:100 != First Fragment references ts:99",
                   "Skipped Fragment 1/3"});
  cases.push_back({"later fragment of another set",
                   {Fragment(xcp, 1, 3, {1, 2}, 100, 100, 8)},
                   Fragment(xcp, 2, 3, {3}, 101, 90, 9),
                   "XCP-Msg#9 ts:101 != last Fragment 100 #[0..1]",
                   "Skipped Fragment 2/3"});
  // The first fragment leaves 4 bytes free and the second brings 5, one too many.
  cases.push_back({"more bytes than the buffer holds",
                   {Fragment(xcp, 1, 3, Pattern(FragmentReassembly::kXcpBufferSize - 4, 0), 100, 100, 8)},
                   Fragment(xcp, 2, 3, Pattern(5, 0), 101, 100, 9),
                   "XCP-Msg#9 ts:101 : Invalid internal Space free",
                   "Skipped Fragment 2/3"});
  // The second fragment carries no data, so it cannot overflow anything; it is refused because the
  // buffer has no room left at all.
  cases.push_back({"buffer already full",
                   {Fragment(xcp, 1, 3, Pattern(FragmentReassembly::kXcpBufferSize, 0), 100, 100, 8)},
                   Fragment(xcp, 2, 3, {}, 101, 100, 9),
                   "XCP-Msg#9 ts:101 : Invalid internal PayloadSize",
                   "Skipped Fragment 2/3"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink.seen.clear();
    trace.Clear();
    for (CLoggerMessage& m : c.before) reasm.Collect(xcp.kind, m, kGen2);
    // Copied before the call, so the comparison does not depend on what Collect leaves in the
    // message.
    const Bytes failingBytes(c.failing.Payload, c.failing.Payload + c.failing.PayloadLen);

    EXPECT_EQ(reasm.Collect(xcp.kind, c.failing, kGen2), 7);

    EXPECT_TRUE(trace.Contains(c.line));
    // Two entries also prove that the fragments accepted earlier were not handed on; their bytes
    // are dropped with the set.
    ASSERT_EQ(sink.seen.size(), 2u);
    const Seen& notice = sink.seen[0];
    EXPECT_EQ(notice.Text(), c.text);
    EXPECT_EQ(notice.id, MakeId(kGen2, InterfaceType::Debug, 2));
    EXPECT_EQ(notice.timeStamp, c.failing.TimeStamp);
    EXPECT_EQ(notice.flags, 0u);
    EXPECT_EQ(notice.rawPosition, CLoggerMessage::kGeneratedPosition);
    const Seen& fragment = sink.seen[1];
    EXPECT_EQ(fragment.flags, kFrag);  // handed on unchanged, not marked
    EXPECT_EQ(fragment.bytes, failingBytes);
    // The set is gone after the failure, which also lets the next case start afresh on the same
    // instance.
    EXPECT_FALSE(reasm.IsPending(xcp.kind, 1));
  }
}

TEST_F(FragmentReassemblyTest, FragmentsThatAreNotValidAreMarkedAndHandedOn) {
  struct Case {
    const char* what;
    size_t kindIndex;
    Bytes payload;
    const char* line;
    uint32_t setInstance = 0;  // 0: the id's instance
  };
  // Two kinds of refusal meet here. Some payloads fail the validity check; others pass it but read
  // as fragment #0, which is out of order because an idle instance expects #1. A wrong type word
  // falls in the first group for DLT and in the second for camera.
  const Case cases[] = {
      {"XCP of 4 bytes", 2, Bytes(4, 0), "XCP-Fragment Msg#4 ts:40 is not valid"},
      {"system of 0 bytes", 3, {}, "System(T2)-Fragment Msg#4 ts:40 is not valid"},
      {"DLT with camera type word", 0, payloads::BuildFragment(1, 40, 1, 1, {0x35, 0, 0, 4}),
       "DLT-Fragment Msg#4 ts:40 is not valid"},
      // Valid by length, but too short for a fragment header: fragment #0.
      {"XCP of 10 bytes", 2, Bytes(10, 0), "XCP-Msg#4 ts:40 != got Fragment #0 expected 1"},
      {"camera with DLT type word", 1, payloads::BuildFragment(0, 40, 1, 1, {1}),
       "Camera-Msg#4 ts:40 != got Fragment #0 expected 1"},
      // A whole one-fragment set, but past the highest instance of the tables.
      {"camera set of instance 33", 1, payloads::BuildFragment(1, 40, 1, 1, {1}),
       "Camera-Msg#4 ts:40 : Instance 33 out of range, handed on unjoined", FragmentReassembly::kMaxInstance + 1},
  };
  for (const Case& c : cases) {
    const KindCase& kc = kKinds[c.kindIndex];
    SCOPED_TRACE(c.what);
    sink.seen.clear();
    trace.Clear();
    // Built without the Fragment helper, since that would put a proper header before these
    // deliberately malformed payloads. Time stamp 40 and position 4 are the numbers in the
    // expected lines.
    CLoggerMessage m = MakeMessage(MakeId(kGen2, kc.iface, 1), c.payload, kFrag, 40);
    m.RawPosition = 4;
    if (c.setInstance == 0) {
      reasm.Collect(kc.kind, m, kGen2);
    } else {
      reasm.Collect(kc.kind, c.setInstance, m, kGen2);
    }
    EXPECT_TRUE(trace.Contains(c.line));
    ASSERT_EQ(sink.seen.size(), 1u);
    // Marked and without a notice text, in contrast to a failure inside a set, where a notice
    // comes first and the fragment stays unmarked.
    EXPECT_EQ(sink.seen[0].flags, kFrag | kMarked);
    EXPECT_EQ(sink.seen[0].bytes, c.payload);
  }
}

TEST_F(FragmentReassemblyTest, DltFirstFragmentWithoutLengthIsSkipped) {
  const KindCase& dlt = kKinds[0];
  // Its own and its first time stamp are both 70, so the time stamp check passes and the missing
  // length is what fails.
  CLoggerMessage f1 = Fragment(dlt, 1, 2, {0x35, 0x00}, 70, 70, 6);  // too short for the DLT length
  reasm.Collect(dlt.kind, f1, kGen2);
  EXPECT_TRUE(trace.Contains("DLT-Msg#6 ts:70 != First Fragment invalid size -1"));
  ASSERT_EQ(sink.seen.size(), 2u);
  EXPECT_EQ(sink.seen[0].Text(), "Skipped Fragment 1/2");
}

// A set that fell short of its announced DLT length used to be handed on
// with the announced length, its tail never written.
TEST_F(FragmentReassemblyTest, JoinedDltMessageHasTheLengthCollected) {
  const KindCase& dlt = kKinds[0];
  // 56 bytes plus 4 make the 60 collected, split 30 and 30. The announced 100 appears as the
  // prediction in the trace but does not set the length handed on.
  const Bytes whole = payloads::BuildDltMessage(Pattern(56, 2), 1, 100);  // announces 100, holds 60
  FeedSet(dlt, whole, 2);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].bytes, whole);
  EXPECT_TRUE(trace.Contains("DLT-Msg#52 ts:1001 : Invalid Calculation of DLTMsgSize (Collected 60 Bytes, predict 100"));
}

TEST_F(FragmentReassemblyTest, PlainMessageDiscardsThePendingSetAndIsHandedOn) {
  const KindCase& dlt = kKinds[0];
  // The fragment holds 16 + 4 = 20 bytes of an announced 40, which are the two sizes in the
  // discard line. Fragments 2 and 3 are left out to keep the set pending.
  CLoggerMessage f1 = Fragment(dlt, 1, 3, payloads::BuildDltMessage(Pattern(16, 0), 1, 40), 100, 100, 1);
  reasm.Collect(dlt.kind, f1, kGen2);
  CLoggerMessage plain = MakeMessage(MakeId(kGen2, InterfaceType::DLT, 1), payloads::BuildDltMessage({1, 2}), 0, 105);
  plain.RawPosition = 2;

  EXPECT_EQ(reasm.Collect(dlt.kind, plain, kGen2), 7);

  EXPECT_TRUE(trace.Contains(
      "DLT-Msg#2 ts:105 : Incomplete pending Fragment discarded (TS:100 Parts 1, Collected 20 from 40 Bytes)"));
  // A discarded set leaves a trace line but no notice in the sink, so the plain message is the one
  // entry.
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].flags, 0u);
  EXPECT_EQ(sink.seen[0].bytes, payloads::BuildDltMessage({1, 2}));
  EXPECT_FALSE(reasm.IsPending(dlt.kind, 1));
}

// A lost last fragment used to block its instance: every later first
// fragment was refused as out of order until a plain message came by.
TEST_F(FragmentReassemblyTest, FirstFragmentWhilePendingStartsANewSet) {
  for (const KindCase& kc : kKinds) {
    SCOPED_TRACE(kc.what);
    sink.seen.clear();
    trace.Clear();
    const Bytes lost = kc.kind == FragmentKind::DLT ? payloads::BuildDltMessage(Pattern(36, 0)) : Pattern(40, 0);
    // Fragment 2 of this set is not sent, so the instance is still waiting for it when FeedSet
    // begins with a new fragment 1.
    CLoggerMessage orphan = Fragment(kc, 1, 2, Bytes(lost.begin(), lost.begin() + 20), 100, 100, 1);
    reasm.Collect(kc.kind, orphan, kc.generation);

    const Bytes whole = kc.kind == FragmentKind::DLT ? payloads::BuildDltMessage(Pattern(26, 4)) : Pattern(30, 4);
    FeedSet(kc, whole, 2);

    // The text stops before the expected total, so one string serves all kinds. It names the new
    // fragment, position 51 at 1000, and then the old set's time stamp 100.
    const std::string line = std::string(kc.name) +
                             "-Msg#51 ts:1000 : Incomplete pending Fragment discarded (TS:100 Parts 1, Collected 20";
    EXPECT_TRUE(trace.Contains(line));
    // The new fragment 1 must not be treated as out of order, although the old set was expecting
    // number 2.
    EXPECT_FALSE(trace.Contains("!= got Fragment"));
    ASSERT_EQ(sink.seen.size(), 1u);
    EXPECT_EQ(sink.seen[0].bytes, whole);
    EXPECT_EQ(sink.seen[0].timeStamp, 1000u);
  }
}

// --- Generation 1 and dropping ----------------------------------------------------

TEST_F(FragmentReassemblyTest, SystemMessagesOfGenerationOneReachNoFilter) {
  const TypeId sys = MakeId(kGen1, InterfaceType::System, 1);
  // Fragment 1 of 1 is a complete set, which other kinds hand on at once. Here the result 0 and
  // the empty sink show that it is swallowed, just like the plain message after it.
  CLoggerMessage fragment = MakeMessage(sys, payloads::BuildFragment(0, 5, 1, 1, {1, 2, 3, 4, 5}), kFrag, 5);
  CLoggerMessage plain = MakeMessage(sys, payloads::BuildSystemRecord(1, "SYS_START"), 0, 6);
  EXPECT_EQ(reasm.Collect(FragmentKind::System, fragment, kGen1), 0);
  EXPECT_EQ(reasm.Collect(FragmentKind::System, plain, kGen1), 0);
  EXPECT_TRUE(sink.seen.empty());
  EXPECT_FALSE(reasm.IsPending(FragmentKind::System, 1));
}

TEST_F(FragmentReassemblyTest, DropPendingTracesAndForgetsTheSet) {
  const KindCase& cam = kKinds[1];
  CLoggerMessage f1 = Fragment(cam, 1, 2, {1, 2, 3}, 300, 300, 12, 2);
  reasm.Collect(cam.kind, f1, kGen2);

  reasm.DropPending(cam.kind, 1, "Stop");  // another instance: nothing
  reasm.DropPending(FragmentKind::XCP, 2, "Stop");  // another kind: nothing
  EXPECT_EQ(trace.Count("Pending "), 0u);

  reasm.DropPending(cam.kind, 2, "LogStart");
  // The line names the position and time stamp of the pending fragment, followed by the reason
  // text the caller passed.
  EXPECT_TRUE(trace.Contains("Pending Camera-Fragment #12 ts:300 at LogStart discared"));
  EXPECT_FALSE(reasm.IsPending(cam.kind, 2));
  reasm.DropPending(cam.kind, 2, "Stop");
  // The count is still 1: dropping an instance with nothing pending adds no line.
  EXPECT_EQ(trace.Count("Pending "), 1u);

  reasm.DropPending(cam.kind, 0, "Stop");   // outside the tables: ignored
  reasm.DropPending(cam.kind, 33, "Stop");
  EXPECT_TRUE(sink.seen.empty());

  // The instance takes a new set at once.
  CLoggerMessage g1 = Fragment(cam, 1, 1, {9}, 400, 400, 13, 2);
  // A set of one fragment is complete on arrival. The single byte 9 shows that nothing of the
  // dropped 1, 2, 3 was left over.
  reasm.Collect(cam.kind, g1, kGen2);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0].bytes, Bytes{9});
}

TEST_F(FragmentReassemblyTest, SkippedTextNeedsANumberedConnectionType) {
  const KindCase& xcp = kKinds[2];
  CLoggerMessage bad = Fragment(xcp, 1, 2, {1, 2}, 100, 99, 8);
  // The id inside the message is still generation 2; it is the connection type passed to Collect
  // that suppresses the notice. The fragment itself is handed on unmarked, as in other failures
  // inside a set.
  reasm.Collect(xcp.kind, bad, logger::connection::ConnectionType::Invalid);
  ASSERT_EQ(sink.seen.size(), 1u);  // only the fragment
  EXPECT_EQ(sink.seen[0].flags, kFrag);
}

}  // namespace
}  // namespace qlv::recv
