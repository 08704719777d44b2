#include "qlv/platform/Bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace qlv::platform {
namespace {

TEST(Bytes, RoundTripsAtTheEdges) {
  const uint64_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                             0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000ULL,
                             0x7FFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL};
  uint8_t buf[9] = {};
  for (uint64_t v : values) {
    SCOPED_TRACE(v);
    StoreBE16(buf + 1, static_cast<uint16_t>(v));
    EXPECT_EQ(LoadBE16(buf + 1), static_cast<uint16_t>(v));
    StoreLE16(buf + 1, static_cast<uint16_t>(v));
    EXPECT_EQ(LoadLE16(buf + 1), static_cast<uint16_t>(v));
    StoreBE32(buf + 1, static_cast<uint32_t>(v));
    EXPECT_EQ(LoadBE32(buf + 1), static_cast<uint32_t>(v));
    StoreLE32(buf + 1, static_cast<uint32_t>(v));
    EXPECT_EQ(LoadLE32(buf + 1), static_cast<uint32_t>(v));
    StoreBE64(buf + 1, v);
    EXPECT_EQ(LoadBE64(buf + 1), v);
    StoreLE64(buf + 1, v);
    EXPECT_EQ(LoadLE64(buf + 1), v);
  }
}

TEST(Bytes, ByteOrderIsExplicit) {
  const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(LoadBE16(b), 0x0102);
  EXPECT_EQ(LoadLE16(b), 0x0201);
  EXPECT_EQ(LoadBE32(b), 0x01020304u);
  EXPECT_EQ(LoadLE32(b), 0x04030201u);
  EXPECT_EQ(LoadBE64(b), 0x0102030405060708ULL);
  EXPECT_EQ(LoadLE64(b), 0x0807060504030201ULL);
}

TEST(Bytes, RangeFitsNeverOverflows) {
  EXPECT_TRUE(RangeFits(0, 0, 0));
  EXPECT_TRUE(RangeFits(10, 0, 10));
  EXPECT_FALSE(RangeFits(11, 0, 10));
  EXPECT_TRUE(RangeFits(2, 8, 10));
  EXPECT_FALSE(RangeFits(3, 8, 10));
  EXPECT_FALSE(RangeFits(1, UINT64_MAX, 10));
  EXPECT_FALSE(RangeFits(UINT64_MAX, 2, UINT64_MAX));
}

TEST(ByteCursor, EveryTruncatedPrefixIsRefusedWithoutTouchingTheOutput) {
  const std::vector<uint8_t> full = {1, 2, 3, 4, 5, 6, 7, 8};
  for (size_t len = 0; len < full.size(); ++len) {
    SCOPED_TRACE(len);
    ByteCursor c(full.data(), len);
    uint64_t v = 42;
    EXPECT_FALSE(c.ReadBE64(v));
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(c.Position(), 0u);
  }
  ByteCursor c(full.data(), full.size());
  uint16_t a = 0;
  uint32_t b = 0;
  ASSERT_TRUE(c.ReadBE16(a));
  ASSERT_TRUE(c.ReadLE32(b));
  EXPECT_EQ(a, 0x0102);
  EXPECT_EQ(b, 0x06050403u);
  EXPECT_EQ(c.Remaining(), 2u);
  uint8_t out[3] = {9, 9, 9};
  EXPECT_FALSE(c.ReadBytes(out, 3));
  EXPECT_EQ(out[0], 9);
  EXPECT_TRUE(c.ReadBytes(out, 2));
  EXPECT_EQ(out[1], 8);
  EXPECT_FALSE(c.Skip(1));
  EXPECT_TRUE(c.Seek(8));
  EXPECT_FALSE(c.Seek(9));
}

TEST(ByteCursor, NullDataIsEmpty) {
  ByteCursor c(nullptr, 100);
  uint8_t v;
  EXPECT_EQ(c.Size(), 0u);
  EXPECT_FALSE(c.ReadU8(v));
}

}  // namespace
}  // namespace qlv::platform
