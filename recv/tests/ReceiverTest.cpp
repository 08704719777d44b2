// The receiver: filter levels, the generated "SYS_INFO" text, routing,
// failures and exceptions of filters, the consumer's further operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReceiverFakes.h"
#include "qlv/SdkInfo.h"
#include "qlv/Trace.h"
#include "qlv/payloads/TextPayloads.h"

namespace qlv::recv_test {
namespace {

using payloads::AsEvent;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;
using Log = std::vector<std::string>;

// The default payload 1, 2, 3 is also what the exception test looks for in the traced dump. The
// position matters to the receiver's check for implausible lengths, so a test can choose it.
CLoggerMessage Can(uint64_t timeStamp, uint64_t position = 10, Bytes payload = {1, 2, 3}) {
  CLoggerMessage m = MakeMessage(MakeId(kGen2, InterfaceType::CAN, 1), payload, 0, timeStamp);
  m.RawPosition = position;
  return m;
}

// The big-endian kind word of an event, then text.
Bytes EventPayload(uint32_t kindWord, const std::string& text = "") {
  // Kind word 5 with text "x" gives the bytes 00 00 00 05 78.
  Bytes b;
  payloads::PutBE32(b, kindWord);
  payloads::Append(b, text);
  return b;
}

std::string ExpectedSysInfoText() {
  const SdkInfo& sdk = GetSdkInfo();
  // The text ends with a line end and a zero byte. The zero is appended as a one-character string
  // because a "\0" inside the literal would end it there. Module name and build date are taken
  // from the library, so the expectation follows the build; the other lines are fixed.
  return "SYS_INFO\nVersion 2\n1 of 1\nApplication " + sdk.ModuleName + "\nSKD_Version 2.4.4\nSDK_BuildDate " +
         sdk.BuildDate + "\nRawMsgProcessing 1.0\n" + std::string(1, '\0');
}

// --- Levels -----------------------------------------------------------------------------

struct LevelCase {
  const char* levelTop;  // "" = no such property
  // The complete log in order, so a missing, doubled or misplaced call fails the row.
  Log calls;
};

// Init is due at the level given by the filter's "DCLevelTop" property, just before the Start of
// that level. The number is read from the front of the text: "20 levels" and "  20" both mean 20.
// Without a usable number ("" or "top") Init comes at 10, the first level. With 30 the levels 10
// and 20 pass without it being reached.
TEST(ReceiverTest, FilterInitialisedAtItsTopLevelAndStartedAtEveryLevel) {
  const LevelCase cases[] = {
      {"", {"A:Init", "A:Start10", "A:Start20", "A:Stop20", "A:Stop10"}},
      {"20", {"A:Start10", "A:Init", "A:Start20", "A:Stop20", "A:Stop10"}},
      {"20 levels", {"A:Start10", "A:Init", "A:Start20", "A:Stop20", "A:Stop10"}},
      {"  20", {"A:Start10", "A:Init", "A:Start20", "A:Stop20", "A:Stop10"}},
      {"top", {"A:Init", "A:Start10", "A:Start20", "A:Stop20", "A:Stop10"}},
      {"30", {"A:Start10", "A:Start20", "A:Stop20", "A:Stop10"}},  // never initialised
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levelTop);
    // A fresh receiver and log per row, so calls of one row cannot show up in the next.
    ReceiverFixture fx;
    auto a = fx.Add("A");
    a->levelTop = c.levelTop;
    fx.StartBoth();
    EXPECT_EQ(fx.recv.RxLevel(), 20);
    fx.StopBoth();
    EXPECT_EQ(fx.recv.RxLevel(), 0);
    EXPECT_EQ(*fx.log, c.calls);
  }
}

TEST(ReceiverTest, InitGetsTheLoggerAndLoggerInfoIsRefreshedAtStart) {
  ReceiverFixture fx(ConnectionType::Generation_1);
  auto a = fx.Add("A");
  LoggerInfoRecord& info = fx.recv.GetLoggerInfo();
  // Kind and type are already known before the first start, while the name is still empty.
  EXPECT_EQ(info.ConnectionKind, 3u);
  EXPECT_EQ(info.ConnectionType, ConnectionType::Generation_1);
  EXPECT_EQ(info.Name, "");

  // Changed after the receiver was built, so the new type can only show up if the start asks the
  // logger again.
  fx.ctrl.type = ConnectionType::USBStorage;
  fx.StartBoth();
  EXPECT_EQ(a->initCtrl, &fx.ctrl);
  EXPECT_EQ(info.Name, "/data/rec.dli");
  EXPECT_EQ(info.Version, "V 1.2");
  EXPECT_EQ(info.ConnectionType, ConnectionType::USBStorage);
  fx.StopBoth();

  // A logger without a name: the name is emptied, the rest stays.
  fx.ctrl.name.clear();
  // This change must not arrive: with an empty name the start leaves version and type as they
  // were, so USBStorage from the first log is still expected below.
  fx.ctrl.type = ConnectionType::Generation_2;
  fx.StartBoth();
  EXPECT_EQ(info.Name, "");
  EXPECT_EQ(info.Version, "V 1.2");
  EXPECT_EQ(info.ConnectionType, ConnectionType::USBStorage);
}

// --- The generated system-information text ---------------------------------------------

TEST(ReceiverTest, SysInfoTextPrecedesTheFirstMessageOfEveryLog) {
  struct Case {
    ConnectionType type;
    TypeId id;
  };
  const Case cases[] = {
      {ConnectionType::Generation_2, MakeId(kGen2, InterfaceType::System, 2)},
      {ConnectionType::Generation_1, MakeId(kGen1, InterfaceType::System, 2)},
      {ConnectionType::Invalid, 0u},  // no numbering for an unknown type: the bare number it yields
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    ReceiverFixture fx(c.type);
    auto a = fx.Add("A");
    fx.StartBoth();
    // The count covers the messages handed to rx and not the generated text: after two messages it
    // is 2, although the filter has seen three.
    EXPECT_EQ(fx.recv.RxCount(), 0u);
    fx.Rx(Can(1000));
    fx.Rx(Can(1001));
    ASSERT_EQ(a->seen.size(), 3u);
    const Seen& info = a->seen[0];
    EXPECT_EQ(info.Text(), ExpectedSysInfoText());
    EXPECT_EQ(info.id, c.id);
    // The text has no time of its own and takes the time stamp of the message that triggered it,
    // so the order by time is kept.
    EXPECT_EQ(info.timeStamp, 1000u);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.rawPosition, CLoggerMessage::kGeneratedPosition);
    EXPECT_EQ(a->seen[1].timeStamp, 1000u);
    EXPECT_EQ(fx.recv.RxCount(), 2u);

    // A restart at level 20 alone is the same log: no second text.
    (void)fx.recv.Stop(20);
    // The text is tied to the start at level 10. Here just level 20 was left and entered again, so
    // the filter goes from 3 to 4 messages.
    EXPECT_EQ(fx.recv.Start(20), 0);
    fx.Rx(Can(1002));
    EXPECT_EQ(a->seen.size(), 4u);

    // A new log gets its own.
    fx.StopBoth();
    fx.StartBoth();
    fx.Rx(Can(2000));
    // Four messages before, then the second text at index 4 and the new message at index 5.
    ASSERT_EQ(a->seen.size(), 6u);
    EXPECT_EQ(a->seen[4].Text(), ExpectedSysInfoText());
    EXPECT_EQ(a->seen[4].timeStamp, 2000u);
  }
}

// --- Delivery -----------------------------------------------------------------------------

TEST(ReceiverTest, PlainMessagesReachEveryFilterByReferenceAndResultsAreSummed) {
  TraceCapture capture;
  capture.SetLevel(30, 0x2000);
  ReceiverFixture fx;
  auto a = fx.Add("A");
  auto b = fx.Add("B");
  a->rxResult = 2;
  b->rxResult = 3;
  fx.StartBoth();
  CLoggerMessage msg = Can(50);
  // 2 from A plus 3 from B. Both filters returned the same values for the generated text just
  // before, but those are not added, or the sum would be 10.
  EXPECT_EQ(fx.recv.rx(msg), 5);
  ASSERT_EQ(a->seen.size(), 2u);
  ASSERT_EQ(b->seen.size(), 2u);
  // No copy on the way: both filters get the reader's own message object.
  EXPECT_EQ(a->seen[1].address, &msg);
  EXPECT_EQ(b->seen[1].address, &msg);
  EXPECT_EQ(a->seen[1].bytes, (Bytes{1, 2, 3}));
  // Delivery leaves the caller's object as it was.
  EXPECT_EQ(msg.Flags, 0u);
  EXPECT_TRUE(capture.Contains("Error 2 on rx #0 in Filter A"));  // the generated text
  // The generated text is number 0, so the first message from the reader is number 1.
  EXPECT_TRUE(capture.Contains("Error 3 on rx #1 in Filter B"));
}

TEST(ReceiverTest, RxWhileIdleIsRefused) {
  TraceCapture capture;
  ReceiverFixture fx;
  auto a = fx.Add("A");
  // No start has taken place, so the level is 0. The message is refused before it is counted, and
  // it does not trigger the generated text either.
  EXPECT_EQ(fx.Rx(Can(5)), CLoggerDatRecvStd::kNotReceiving);
  EXPECT_TRUE(capture.Contains("CLoggerDatRecvStd::rx not usable while in Rx-Level:0"));
  EXPECT_TRUE(capture.Contains("msg="));
  EXPECT_TRUE(a->seen.empty());
  EXPECT_EQ(fx.recv.RxCount(), 0u);
}

TEST(ReceiverTest, OutOfOrderAndSuspiciousMessagesAreTracedAndDelivered) {
  TraceCapture capture;
  ReceiverFixture fx;
  auto a = fx.Add("A");
  fx.StartBoth();
  fx.Rx(Can(100));
  fx.Rx(Can(40));
  // The difference is 40 - 100 = -60 time-stamp units, shown as -6000 nSec: one unit is 100 ns.
  // The number is that of the later message, the second one received.
  EXPECT_TRUE(capture.Contains("Invalid SortOrder Msg #2  TimeStamp: New 40 < Last 100 (D:-6000nSec)"));
  EXPECT_TRUE(capture.Contains(
      "Msg: Id:" + std::to_string(MakeId(kGen2, InterfaceType::CAN, 1)) + " TimeStamp:40 Payload-Len:3 Flags:0"));
  // The generated text and both messages: a step back in time is reported, but the message is
  // neither dropped nor moved.
  EXPECT_EQ(a->seen.size(), 3u);

  // The same 3000 bytes are suspicious at position 10 and at the generated position but not at
  // position 5, so the check depends on where the message stands and not on its length alone.
  const Bytes big(3000, 0xAB);
  struct Case {
    uint64_t position;
    bool traced;
  };
  for (const Case c : {Case{10, true}, Case{5, false}, Case{CLoggerMessage::kGeneratedPosition, true}}) {
    SCOPED_TRACE(c.position);
    capture.Clear();
    fx.Rx(Can(200, c.position, big));
    EXPECT_EQ(capture.Contains("message at raw position " + std::to_string(c.position) +
                               " has probably a wrong data length (3000)"),
              c.traced);
    // Reported or not, the payload arrives uncut.
    EXPECT_EQ(a->seen.back().bytes.size(), 3000u);
  }
}

TEST(ReceiverTest, RoutingDropsSystemEventsOneAndPassesConfigurationEventsDirectly) {
  ReceiverFixture fx;
  auto a = fx.Add("A");
  fx.StartBoth();
  // Brings the generated text out first, so that the count taken next changes just through the
  // messages under test.
  fx.Rx(Can(1));
  const size_t before = a->seen.size();

  // A System event of kind 0x80000001 reaches nobody.
  fx.Rx(MakeMessage(AsEvent(MakeId(kGen2, InterfaceType::System, 1)), EventPayload(0x80000001u, "x"), 0, 2));
  // Unchanged: neither the event itself nor anything made from it was delivered.
  EXPECT_EQ(a->seen.size(), before);

  // Configuration events (kind 1 and 5) are never collected, also on
  // interfaces whose other messages are.
  for (InterfaceType type : {InterfaceType::DiagCCP, InterfaceType::DLT, InterfaceType::Camera}) {
    for (uint32_t kind : {1u, 5u}) {
      SCOPED_TRACE(static_cast<int>(type) * 10 + static_cast<int>(kind));
      // The fragment flag is set on purpose: on these interfaces it could send a message into a
      // collecting stage, and the event kind has to win over it. The message is a named object so
      // that it can be found again by its address.
      CLoggerMessage m = MakeMessage(AsEvent(MakeId(kGen2, type, 1)), EventPayload(kind, "|a|string|undefined|1"),
                                     CLoggerMessage::kFlagFragment, 3);
      (void)fx.recv.rx(m);
      const Seen* direct = nullptr;
      for (const Seen& s : a->seen) {
        if (s.address == &m) direct = &s;
      }
      // An update also produces its generated event (not forwarded here).
      ASSERT_NE(direct, nullptr);
      // The flag is still there, so the event was handed on as it came and not rebuilt.
      EXPECT_EQ(direct->flags, CLoggerMessage::kFlagFragment);
    }
  }
}

TEST(ReceiverTest, MessageOfUnknownGenerationPassesUnrouted) {
  TraceCapture capture;
  ReceiverFixture fx;
  auto a = fx.Add("A");
  fx.StartBoth();
  fx.Rx(Can(1));
  // Drops the lines written so far, so the count of "Assert" below covers this one message.
  capture.Clear();
  // Generation byte 5: no id test can classify it; it goes to the filters
  // as it is, without a report from every test on the way.
  CLoggerMessage odd = MakeMessage(0x05000080u, Bytes(3000, 1), CLoggerMessage::kFlagFragment, 2);
  odd.RawPosition = 9;
  EXPECT_EQ(fx.recv.rx(odd), 0);
  ASSERT_EQ(a->seen.size(), 3u);
  // Index 0 is the generated text and 1 the CAN message. The address shows that the object was
  // passed on without a copy, despite its fragment flag.
  EXPECT_EQ(a->seen[2].address, &odd);
  EXPECT_EQ(capture.Count("Assert"), 0u);
  // The length check does not need the id, so it still applies to a message that cannot be
  // classified.
  EXPECT_TRUE(capture.Contains("has probably a wrong data length (3000)"));
}

TEST(ReceiverTest, PendingFragmentSetsAreDroppedAtLevelTen) {
  TraceCapture capture;
  ReceiverFixture fx;
  auto a = fx.Add("A");
  const TypeId video = MakeId(kGen2, InterfaceType::Video, 2);  // joined by the camera stage
  // Makes a part of a two-part set whose other part is not sent, so the set stays pending. The raw
  // position is what the trace lines name, #11 or #12, and tells the two attempts apart.
  auto fragment = [&](uint64_t position) {
    CLoggerMessage m = MakeMessage(
        video, payloads::BuildFragment(payloads::kFragmentTypeCameraVideoXcp, 500, 1, 2, Bytes(10, 1)),
        CLoggerMessage::kFlagFragment, 500);
    m.RawPosition = position;
    return m;
  };

  fx.StartBoth();
  fx.Rx(fragment(11));
  EXPECT_EQ(a->seen.size(), 1u);  // only the generated text
  fx.StopBoth();
  // Compared letter by letter with the receiver's line, so the spelling "discared" has to stay the
  // same in both places.
  EXPECT_TRUE(capture.Contains("Pending Camera-Fragment #11 ts:500 at Stop discared"));

  // Between Stop(20) and Start(10) nothing is dropped; Start(10) drops.
  fx.StartBoth();
  fx.Rx(fragment(12));
  (void)fx.recv.Stop(20);
  // Leaving level 20 keeps the pending part; the drop belongs to level 10.
  EXPECT_FALSE(capture.Contains("#12"));
  // Level 10 is started again without a Stop(10) before it. The start succeeds and clears what the
  // previous log left pending.
  EXPECT_EQ(fx.recv.Start(10), 0);
  EXPECT_TRUE(capture.Contains("Pending Camera-Fragment #12 ts:500 at LogStart discared"));
}

TEST(ReceiverTest, SystemFragmentsOfGenerationOneReachNobody) {
  ReceiverFixture fx(ConnectionType::Generation_1);
  auto a = fx.Add("A");
  fx.StartBoth();
  // Part 1 of 1 is a complete set, so its absence is not a matter of waiting for more. It still
  // triggers the generated text, the one message the filter sees.
  fx.Rx(MakeMessage(MakeId(kGen1, InterfaceType::System, 2),
                    payloads::BuildFragment(payloads::kFragmentTypeDltSystem, 7, 1, 1, Bytes(8, 2)),
                    CLoggerMessage::kFlagFragment, 7));
  ASSERT_EQ(a->seen.size(), 1u);
  EXPECT_EQ(a->seen[0].Text(), ExpectedSysInfoText());
}

// --- Failing filters ---------------------------------------------------------------------

TEST(ReceiverTest, FilterFailingInitOrStartIsLeftOutOfThatLogOnly) {
  TraceCapture capture;
  ReceiverFixture fx;
  auto handler = std::make_shared<RecordingHandler>();
  EXPECT_TRUE(fx.recv.SetErrorHandler(handler));
  auto a = fx.Add("A");
  auto b = fx.Add("B");
  // With no top level set, A is initialised at level 10 and fails there with 7.
  a->initResult = 7;

  fx.StartBoth();  // B started: the receiver's start succeeds
  fx.Rx(Can(1));
  // A accepted its start at level 20, yet stays without messages, the generated text included: a
  // failure at 10 holds for the whole log.
  EXPECT_TRUE(a->seen.empty());
  EXPECT_EQ(b->seen.size(), 2u);
  EXPECT_FALSE(a->Enabled);
  // One failure gives one error; the later start at level 20 adds none.
  ASSERT_EQ(handler->errors.size(), 1u);
  EXPECT_EQ(handler->errors[0].group, 4);
  EXPECT_EQ(handler->errors[0].code, 3);
  EXPECT_EQ(handler->errors[0].severity, 2);
  EXPECT_EQ(handler->errors[0].text, "Error 7 starting MsgConsumer:'A' on Level:10");
  // The detail is a fixed text naming a source place. It is compared as it stands, so a change of
  // it in the receiver has to be made here too.
  EXPECT_EQ(handler->errors[0].detail, "LoggerDataRecvStd:378");
  EXPECT_TRUE(capture.Contains("Error 7 starting Filter:'A' on Level 10"));
  // A disabled filter is still stopped.
  fx.StopBoth();
  // A failed its Init at 10, so it was not started at 10; at 20 its Init is
  // not due and it is started, but stays disabled.
  EXPECT_EQ(*fx.log, (Log{"A:Init", "B:Init", "B:Start10", "A:Start20", "B:Start20", "A:Stop20", "B:Stop20",
                          "A:Stop10", "B:Stop10"}));

  // The next log initialises and enables it again.
  a->initResult = 0;
  fx.StartBoth();
  fx.Rx(Can(2));
  EXPECT_TRUE(a->Enabled);
  // The generated text and message 2 of the second log. Nothing was kept back for A from the
  // first.
  EXPECT_EQ(a->seen.size(), 2u);
}

// One started filter is enough for success. If all fail, the code of the last one in list order is
// returned, and an empty list counts as success.
TEST(ReceiverTest, StartAnswersTheLastFailureOnlyWhenNoFilterStarted) {
  {
    ReceiverFixture fx;
    auto a = fx.Add("A");
    auto b = fx.Add("B");
    a->start10Result = 5;
    // B started, so A's 5 does not come back to the caller.
    EXPECT_EQ(fx.recv.Start(10), 0);
  }
  {
    ReceiverFixture fx;
    auto a = fx.Add("A");
    auto b = fx.Add("B");
    a->start10Result = 5;
    b->initResult = 6;
    // A fails in Start with 5, then B in Init with 6. The later code wins, and a failed Init
    // counts like a failed Start.
    EXPECT_EQ(fx.recv.Start(10), 6);
  }
  {
    ReceiverFixture fx;  // no filter at all
    EXPECT_EQ(fx.recv.Start(10), 0);
  }
}

// The receiver traces place, filter and message, then lets the filter's own exception through to
// the caller. The caller therefore has to expect exceptions from rx, Stop and Start.
TEST(ReceiverTest, FilterExceptionsAreTracedAndThrownOn) {
  TraceCapture capture;
  {
    ReceiverFixture fx;
    auto a = fx.Add("A");
    auto b = fx.Add("B");
    fx.StartBoth();
    fx.Rx(Can(1));
    a->throwOnRx = true;
    CLoggerMessage msg = Can(2);
    try {
      (void)fx.recv.rx(msg);
      // Reached if rx returns normally. The try block is written out because the code of the
      // exception is checked as well, which EXPECT_THROW cannot do.
      ADD_FAILURE() << "no exception";
    } catch (const FilterThrow& e) {
      EXPECT_EQ(e.code, 2);
    }
    EXPECT_TRUE(capture.Contains("Unexcepted Execption at LoggerDataRecvStd:713"));
    EXPECT_TRUE(capture.Contains("Fatal Error on rx #2 in Filter A"));
    EXPECT_EQ(capture.Count("_000000] 01 02 03"), 1u);  // the payload dump
    EXPECT_EQ(b->seen.size(), 2u);  // B comes after A: the throw left it out for that message
    // The next message goes through as usual.
    a->throwOnRx = false;
    fx.Rx(Can(3));
    // The generated text and messages 1 and 3. The exception left the receiver at its level, so no
    // restart is needed.
    EXPECT_EQ(b->seen.size(), 3u);

    a->throwOnStop = true;
    EXPECT_THROW((void)fx.recv.Stop(20), FilterThrow);
    EXPECT_TRUE(capture.Contains("Unexcepted Execption at LoggerDataRecvStd:787"));
    EXPECT_TRUE(capture.Contains("Fatal Error on stop in Filter A"));
  }
  {
    // A new receiver, because the first one was left in the middle of a stop. Init is due at level
    // 10 here, so Start(10) is the call that throws.
    ReceiverFixture fx;
    auto a = fx.Add("A");
    a->throwOnInit = true;
    EXPECT_THROW((void)fx.recv.Start(10), FilterThrow);
    EXPECT_TRUE(capture.Contains("Unexcepted Execption at LoggerDataRecvStd:349"));
    EXPECT_TRUE(capture.Contains("Fatal Error on init/start in Filter A"));
  }
}

// --- Filter list and errors ------------------------------------------------------------

TEST(ReceiverTest, FiltersAreAddedAndClearedOnlyWhileIdle) {
  TraceCapture capture;
  ReceiverFixture fx;
  auto a = fx.Add("A");
  fx.StartBoth();
  // Built by hand, since Add of the fixture expects the receiver to accept the filter.
  auto b = std::make_shared<RecordingFilter>("B", fx.log);
  EXPECT_EQ(fx.recv.AddFilter(b), ErrorCode(4, 1));
  EXPECT_TRUE(capture.Contains("AddFilter(B) not usable while in Rx-Level:20"));
  std::shared_ptr<ILoggerDataRecvFilter> out;
  // The refused filter is not in the list: A is at index 0 and index 1 is empty.
  EXPECT_FALSE(fx.recv.GetFilter(1, out));
  EXPECT_EQ(fx.recv.ClearFilter(), ErrorCode(4, 1));
  EXPECT_TRUE(capture.Contains("ClearFilter not usable while in Rx-Level:20"));
  // The refused clearing removed nothing.
  EXPECT_TRUE(fx.recv.GetFilter(0, out));
  EXPECT_EQ(out, a);
  fx.StopBoth();

  // Stopping does not cut the link to the receiver; ClearFilter does, as the end of this test
  // shows.
  EXPECT_EQ(a->GetRecv(), &fx.recv);
  EXPECT_EQ(fx.recv.AddFilter(a), 0);  // the same filter twice is listed twice
  EXPECT_TRUE(fx.recv.GetFilter(1, out));
  EXPECT_EQ(out, a);
  EXPECT_NE(fx.recv.AddFilter(nullptr), 0);

  EXPECT_EQ(fx.recv.ClearFilter(), 0);
  EXPECT_FALSE(fx.recv.GetFilter(0, out));
  // A failed GetFilter empties the output; it still held A from the call before.
  EXPECT_EQ(out, nullptr);
  capture.Clear();
  // A detached filter gets null and an assert line in the trace, so code that may run without a
  // receiver has to check the result.
  EXPECT_EQ(a->GetRecv(), nullptr);
  EXPECT_TRUE(capture.Contains("Assert:'pRecv' LoggerDataRecvFilter_if:47"));
}

TEST(ReceiverTest, FilterOutlivingItsReceiverIsDetached) {
  // The filter is created outside the inner block, so it lives on when the receiver is destroyed
  // at the end of that block.
  auto log = std::make_shared<Log>();
  auto a = std::make_shared<RecordingFilter>("A", log);
  {
    FakeCtrl ctrl;
    CLoggerDatRecvStd recv(&ctrl);
    EXPECT_EQ(recv.AddFilter(a), 0);
  }
  TraceCapture capture;
  EXPECT_EQ(a->GetRecv(), nullptr);
  // The answer false tells the filter that nobody took the error.
  EXPECT_FALSE(a->RaiseError(ErrorStd(6, 1, "late")));  // reaches no destroyed receiver
}

TEST(ReceiverTest, FilterErrorsReachTheHandler) {
  TraceCapture capture;
  ReceiverFixture fx;
  auto a = fx.Add("A");
  auto b = fx.Add("B");
  EXPECT_FALSE(fx.recv.AnyFilterHasError());
  a->Report(true, "disk full");  // without a handler: only traced
  EXPECT_TRUE(capture.Contains("Recv raised an Error C6I0S2 'disk full'"));
  // Set by the error report even though no handler was there to take it.
  EXPECT_TRUE(fx.recv.AnyFilterHasError());

  auto handler = std::make_shared<RecordingHandler>();
  EXPECT_TRUE(fx.recv.SetErrorHandler(handler));
  EXPECT_TRUE(b->RaiseError(ErrorStd(6, 4, "range")));
  // One entry: the earlier "disk full" is not delivered later to a handler that was set after it.
  ASSERT_EQ(handler->errors.size(), 1u);
  EXPECT_EQ(handler->errors[0].text, "range");

  // Removal goes by identity. A different handler is refused and the current one stays in place
  // until it is named itself.
  EXPECT_FALSE(fx.recv.RemoveErrorHandler(std::make_shared<RecordingHandler>()));
  EXPECT_TRUE(fx.recv.RemoveErrorHandler(handler));
  // With the handler gone, the error is answered with false and the old handler sees nothing more.
  EXPECT_FALSE(fx.recv.OnError(ErrorStd(6, 4, "again")));
  EXPECT_EQ(handler->errors.size(), 1u);
}

// --- Consumer operations -------------------------------------------------------------------

class RawFilter : public RecordingFilter, public Files::RxRawData_If {
 public:
  using RecordingFilter::RecordingFilter;
  ErrorCode rxRaw(const uint8_t* data, uint32_t length) override {
    // Replaces the previous block, so raw holds the last one and not the sum.
    raw.assign(data, data + length);
    return rawResult;
  }
  Bytes raw;
  ErrorCode rawResult = 0;
};

TEST(ReceiverTest, PropertiesReportsAndRawDataGoToTheFilters) {
  ReceiverFixture fx;
  auto raw = std::make_shared<RawFilter>("R", fx.log);
  EXPECT_EQ(fx.recv.AddFilter(raw), 0);
  auto handler = std::make_shared<RecordingHandler>();
  (void)fx.recv.SetErrorHandler(handler);

  UniValue value;
  ASSERT_TRUE(fx.recv.GetProperty("FullDataParse", value));
  EXPECT_EQ(value.GetType(), UniValue::Type::Bool);
  EXPECT_TRUE(value.asBool());
  // Preset to 4 to show that an unknown property leaves the caller's value alone.
  UniValue untouched = UniValue::FromInt32(4);
  EXPECT_FALSE(fx.recv.GetProperty("Other", untouched));
  EXPECT_EQ(untouched.asInt32(), 4);

  // The only filter takes raw data: no full parse.
  fx.StartBoth();
  // Before the start the same receiver with the same filter answered true. The answer turns false
  // once the raw filter is running, so it has to be asked after the start.
  ASSERT_TRUE(fx.recv.GetProperty("FullDataParse", value));
  EXPECT_FALSE(value.asBool());
  const uint8_t bytes[] = {9, 8, 7};
  raw->rawResult = 5;
  // The filter's 5 is not returned. It goes to the error handler as code 5, and the caller sees 0.
  EXPECT_EQ(fx.recv.rxRawData(bytes, 3), 0);
  EXPECT_EQ(raw->raw, (Bytes{9, 8, 7}));
  ASSERT_EQ(handler->errors.size(), 1u);
  EXPECT_EQ(handler->errors[0].group, 3);
  EXPECT_EQ(handler->errors[0].code, 5);
  EXPECT_EQ(handler->errors[0].text, "Error '5 rx-Data in RawWriter");
  EXPECT_EQ(handler->errors[0].detail, "LoggerDataRecvStd:202");

  // True although RecordingFilter answers -1 to each property it is given.
  EXPECT_TRUE(fx.recv.SetProperty("LinkedFile", "b.dlf"));
  fx.recv.Report(false, "note");
  fx.StopBoth();

  // With a second filter the data are parsed in full again.
  auto a = fx.Add("A");
  fx.StartBoth();
  ASSERT_TRUE(fx.recv.GetProperty("FullDataParse", value));
  EXPECT_TRUE(value.asBool());
  EXPECT_TRUE(fx.recv.SetProperty("LinkedFile", "c.dlf"));

  const Log& log = *fx.log;
  // Looks for an entry anywhere in the log; the order is not checked here.
  auto has = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) != log.end(); };
  EXPECT_TRUE(has("R:Set LinkedFile=b.dlf"));
  EXPECT_TRUE(has("R:Info note"));
  EXPECT_TRUE(has("R:Set LinkedFile=c.dlf"));
  EXPECT_TRUE(has("A:Set LinkedFile=c.dlf"));
}

}  // namespace
}  // namespace qlv::recv_test
