/*
 * Exercises a message whose payload is either owned, and freed with it, or borrowed from a
 * caller's buffer. Copying and assigning duplicate owned bytes but share a borrowed pointer, and
 * the operations that resize or refill must not write to or free memory the message does not own.
 * Errors are traced and then thrown as plain C strings. Several cases have no visible result
 * beyond correct freeing and rely on AddressSanitizer to notice a leak or double free.
 */
#include "qlv/LoggerMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qlv/Trace.h"

namespace qlv {
namespace {

// The header fields get values that differ from the defaults, so a test can tell whether they were
// copied, cleared or left alone. Callers pass at least one byte, which gives memcpy a real target.
CLoggerMessage Owned(std::initializer_list<uint8_t> bytes) {
  CLoggerMessage m(static_cast<uint32_t>(bytes.size()));
  std::memcpy(m.Payload, bytes.begin(), bytes.size());
  m.Id = 0x01000005;
  m.TimeStamp = 77;
  m.Flags = 0x40;
  m.RawPosition = 12;
  return m;
}

// Catches just the C strings these methods throw and returns the text for comparison; an exception
// of another type passes through and fails the test.
std::string Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "<nothing thrown>";
}

TEST(LoggerMessageTest, ConstructionSizes) {
  CLoggerMessage empty;
  EXPECT_EQ(empty.Payload, nullptr);
  EXPECT_EQ(empty.PayloadLen, 0u);
  EXPECT_EQ(empty.RawPosition, ~0ull);
  EXPECT_EQ(empty.Owns, 0);
  EXPECT_EQ(empty.FreeOnDestroy, 0);
  CLoggerMessage copy(empty);
  EXPECT_EQ(copy.Payload, nullptr);
  EXPECT_EQ(copy.Owns, 0);

  CLoggerMessage sized(10);
  EXPECT_NE(sized.Payload, nullptr);
  EXPECT_EQ(sized.PayloadLen, 10u);
  EXPECT_EQ(sized.AllocSize, 10u);
  EXPECT_EQ(sized.Owns, 1);
  EXPECT_EQ(sized.FreeOnDestroy, 1);
}

TEST(LoggerMessageTest, CopyDuplicatesOwnedAndSharesBorrowed) {
  CLoggerMessage a = Owned({1, 2, 3});
  CLoggerMessage b(a);
  EXPECT_NE(b.Payload, a.Payload);
  EXPECT_TRUE(b.Equal_Content(a));
  EXPECT_EQ(b.TimeStamp, 77u);
  EXPECT_EQ(b.RawPosition, 12u);
  // b owns its bytes all the same, so AllocSize cannot be used to tell whether a message has a
  // payload.
  EXPECT_EQ(b.AllocSize, 0u);  // not copied
  b[0] = 9;
  EXPECT_EQ(a[0], 1);

  uint8_t buffer[4] = {5, 6, 7, 8};
  {
    // The inner block ends the life of all three messages before the buffer is checked again.
    CLoggerMessage borrowed;
    borrowed.BorrowPayload(buffer, 4);
    CLoggerMessage copy(borrowed);
    EXPECT_EQ(copy.Payload, buffer);
    EXPECT_EQ(copy.Owns, 0);
    CLoggerMessage assigned;
    assigned = borrowed;
    EXPECT_EQ(assigned.Payload, buffer);
  }
  EXPECT_EQ(buffer[3], 8);  // destroying the copies left the buffer alone (ASan would object)

  CLoggerMessage c;
  c = a;
  EXPECT_NE(c.Payload, a.Payload);
  EXPECT_EQ(c.Owns, 1);
  EXPECT_TRUE(c.Equal_Content(a));
  // Assignment releases the old payload before copying, so without a check for self-assignment the
  // source bytes would be gone. Going through a reference avoids a compiler warning about c = c.
  CLoggerMessage& self = c;
  c = self;  // self-assignment keeps the payload
  EXPECT_TRUE(c.Equal_Content(a));
}

TEST(LoggerMessageTest, ZeroLengthPayloadPointer) {
  CLoggerMessage owner(8);
  // This leaves a state the copy constructor and assignment treat differently: the constructor
  // yields a null payload, while assignment throws.
  owner.SetPayloadSize(0, false);  // keeps the buffer, length 0
  ASSERT_NE(owner.Payload, nullptr);
  CLoggerMessage copyOfOwner(owner);
  EXPECT_EQ(copyOfOwner.Payload, nullptr);

  uint8_t buffer[2] = {};
  CLoggerMessage borrower;
  borrower.Payload = buffer;  // borrowed pointer with length 0
  CLoggerMessage copyOfBorrower(borrower);
  EXPECT_EQ(copyOfBorrower.Payload, buffer);
  EXPECT_EQ(copyOfBorrower.PayloadLen, 0u);

  TraceCapture cap;
  CLoggerMessage target = Owned({1});
  EXPECT_EQ(Thrown([&] { target = owner; }), CLoggerMessage::kCopyEmptyError);
  // The target has already given up its own payload when the throw comes, so a failed assignment
  // does not restore the old content.
  EXPECT_EQ(target.Payload, nullptr);
  EXPECT_EQ(target.PayloadLen, 0u);
  EXPECT_EQ(target.Id, 0x01000005u);  // other fields unchanged
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{CLoggerMessage::kCopyEmptyError});
}

TEST(LoggerMessageTest, NullPayloadWithLengthFails) {
  TraceCapture cap;
  CLoggerMessage broken;
  // A length without a pointer cannot be copied; both the constructor and the assignment refuse
  // it.
  broken.PayloadLen = 3;
  EXPECT_EQ(Thrown([&] { CLoggerMessage copy(broken); }), CLoggerMessage::kCopyError);
  CLoggerMessage target = Owned({1, 2});
  EXPECT_EQ(Thrown([&] { target = broken; }), CLoggerMessage::kCopyError);
  EXPECT_EQ(target.Payload, nullptr);
  EXPECT_EQ(cap.Count(CLoggerMessage::kCopyError), 2u);
  broken.PayloadLen = 0;
}

TEST(LoggerMessageTest, IndexBounds) {
  TraceCapture cap;
  CLoggerMessage m = Owned({1, 2, 3});
  EXPECT_EQ(m[2], 3);
  EXPECT_EQ(Thrown([&] { (void)m[3]; }), CLoggerMessage::kIndexError);
  // The trace line carries the index and the length, while the thrown text is a constant.
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Internal Error in CLoggerMessage::operator[](size_t nIdx=3 >= 3)"});
  const CLoggerMessage empty;
  EXPECT_EQ(Thrown([&] { (void)empty[0]; }), CLoggerMessage::kIndexError);
}

TEST(LoggerMessageTest, SetPayloadSize) {
  CLoggerMessage m(10);
  for (uint8_t i = 0; i < 10; ++i) m[i] = i;
  uint8_t* old = m.Payload;
  m.SetPayloadSize(4, false);
  EXPECT_EQ(m.Payload, old);
  EXPECT_EQ(m.PayloadLen, 4u);
  EXPECT_EQ(m[3], 3);

  // The comparison is with the current length 4, not with the 10 bytes once allocated, so growing
  // back does not reuse the buffer.
  m.SetPayloadSize(10, false);  // not smaller: a new buffer
  EXPECT_EQ(m.PayloadLen, 10u);
  EXPECT_EQ(m.Owns, 1);
  m.SetPayloadSize(0, true);
  EXPECT_EQ(m.Payload, nullptr);
  EXPECT_EQ(m.PayloadLen, 0u);
}

TEST(LoggerMessageTest, GrowPayloadCopiesAndOwns) {
  uint8_t buffer[3] = {4, 5, 6};
  CLoggerMessage m;
  m.BorrowPayload(buffer, 3);
  // Grows by one byte: three borrowed bytes move into an owned buffer of four, and the caller's
  // buffer is left as it was.
  m.GrowPayload();
  ASSERT_EQ(m.PayloadLen, 4u);
  EXPECT_NE(m.Payload, buffer);
  EXPECT_EQ(m.Owns, 1);
  EXPECT_EQ(m.FreeOnDestroy, 1);
  EXPECT_EQ(std::memcmp(m.Payload, buffer, 3), 0);
  m[3] = 7;
  m.GrowPayload();  // owned -> the old buffer is released (ASan checks)
  EXPECT_EQ(m[3], 7);

  CLoggerMessage empty;
  empty.GrowPayload();
  EXPECT_EQ(empty.PayloadLen, 1u);
}

// The read thread refills one message for every recorded message.
TEST(LoggerMessageTest, AssignPayloadReusesItsOwnBuffer) {
  // 301 bytes, because the loop below copies up to 300 starting at the second one.
  const uint8_t bytes[301] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  CLoggerMessage m;
  m.AssignPayload(bytes, 16);
  ASSERT_NE(m.Payload, nullptr);
  EXPECT_EQ(m.PayloadLen, 16u);
  EXPECT_EQ(m.Owns, 1);
  EXPECT_EQ(m.FreeOnDestroy, 1);
  EXPECT_EQ(std::memcmp(m.Payload, bytes, 16), 0);
  uint8_t* buffer = m.Payload;

  // A copy owns its bytes: refilling the original leaves it alone.
  CLoggerMessage copy(m);
  // Filled with 16 bytes, the buffer still takes 17, so it is allocated with room to spare; 300
  // bytes need a new one. After the empty fill Payload is null, yet the 3 byte fill gets the same
  // address back, so the buffer was kept aside.
  struct Step {
    uint32_t length;
    bool newBuffer;
  } steps[] = {{8, false}, {0, false}, {3, false}, {17, false}, {300, true}, {16, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.length);
    m.AssignPayload(bytes + 1, s.length);
    EXPECT_EQ(m.PayloadLen, s.length);
    if (s.length == 0) {
      // No payload pointer with length 0: the message stays assignable.
      EXPECT_EQ(m.Payload, nullptr);
      CLoggerMessage target = copy;
      EXPECT_NO_THROW(target = m);
      continue;
    }
    EXPECT_EQ(std::memcmp(m.Payload, bytes + 1, s.length), 0);
    EXPECT_EQ(m.Payload != buffer, s.newBuffer);
    buffer = m.Payload;
  }
  EXPECT_EQ(copy.PayloadLen, 16u);
  EXPECT_EQ(copy[0], 1);

  // Bytes from the message's own payload.
  m.AssignPayload(bytes, 10);
  // Source and target overlap here: bytes 3 to 10 move down by two places, so the copy must
  // tolerate overlap.
  m.AssignPayload(m.Payload + 2, 8);
  EXPECT_EQ(m[0], 3);
  EXPECT_EQ(m[7], 10);
}

TEST(LoggerMessageTest, AssignPayloadNeverWritesABorrowedBuffer) {
  uint8_t borrowed[4] = {1, 2, 3, 4};
  const uint8_t bytes[3] = {7, 8, 9};
  CLoggerMessage m;
  m.BorrowPayload(borrowed, 4);
  m.AssignPayload(bytes, 3);
  EXPECT_NE(m.Payload, borrowed);
  EXPECT_EQ(m.Owns, 1);
  EXPECT_EQ(m[2], 9);
  EXPECT_EQ(borrowed[0], 1);

  // Length 0 on a borrowed payload drops it and keeps not owning.
  CLoggerMessage b;
  b.BorrowPayload(borrowed, 4);
  b.AssignPayload(bytes, 0);
  EXPECT_EQ(b.Payload, nullptr);
  EXPECT_EQ(b.Owns, 0);

  // A buffer kept through an empty fill is released with the message, by
  // Clear and by the other payload operations (ASan's leak check).
  CLoggerMessage kept;
  kept.AssignPayload(bytes, 3);
  kept.AssignPayload(nullptr, 0);
  CLoggerMessage cleared = kept;
  cleared.AssignPayload(bytes, 3);
  cleared.AssignPayload(nullptr, 0);
  cleared.Clear();
  EXPECT_EQ(cleared.Payload, nullptr);
  CLoggerMessage replaced;
  replaced.AssignPayload(bytes, 3);
  replaced.AssignPayload(nullptr, 0);
  // Each operation from here on starts with a null Payload and a buffer still kept aside, which it
  // must release or reuse.
  replaced.SetPayloadSize(2, true);
  EXPECT_EQ(replaced.PayloadLen, 2u);
  replaced.AssignPayload(nullptr, 0);
  replaced.GrowPayload();
  EXPECT_EQ(replaced.PayloadLen, 1u);
  replaced.AssignPayload(nullptr, 0);
  replaced.BorrowPayload(borrowed, 4);
  EXPECT_EQ(replaced.Payload, borrowed);
}

TEST(LoggerMessageTest, ClearAndEqualContent) {
  CLoggerMessage a = Owned({1, 2, 3});
  CLoggerMessage b = Owned({1, 2, 3});
  b.TimeStamp = 1;
  b.RawPosition = 2;
  b.Flags = 0;
  {
    TraceCapture cap;
    cap.SetLevel(30, 0x1);
    // Time stamp, position and flags do not count; differing flags are merely traced, here 0x40 as
    // 64 against 0.
    EXPECT_TRUE(a.Equal_Content(b));
    EXPECT_TRUE(cap.Contains("Equal_Content is eq except Flags:64/0"));
  }
  b[1] = 0;
  EXPECT_FALSE(a.Equal_Content(b));
  b = Owned({1, 2});
  EXPECT_FALSE(a.Equal_Content(b));

  a.Clear();
  EXPECT_EQ(a.Payload, nullptr);
  EXPECT_EQ(a.PayloadLen, 0u);
  EXPECT_EQ(a.TimeStamp, 0u);
  EXPECT_EQ(a.Id, 0u);
  EXPECT_EQ(a.Flags, 0u);
  EXPECT_EQ(a.RawPosition, ~0ull);
}

TEST(LoggerMessageTest, CopyAndDestroyAreTracedAtLevel30) {
  TraceCapture cap;
  cap.SetLevel(30, 0x1);
  {
    CLoggerMessage a = Owned({1});
    CLoggerMessage b(a);
    b = a;
  }
  EXPECT_EQ(cap.Count(" LMsg(LMsg "), 1u);
  EXPECT_EQ(cap.Count(" LMsg=(LMsg "), 1u);
  // One destruction each for a and b. The count holds only while the message returned by Owned is
  // built directly in a; a separate local would add a destruction line.
  EXPECT_EQ(cap.Count(" ~LMsg() "), 2u);
  cap.Clear();
  cap.SetLevel(29, 0x1);
  { CLoggerMessage quiet(1); }
  EXPECT_TRUE(cap.Lines().empty());
}

}  // namespace
}  // namespace qlv
