#include "qlv/ConnectParams.h"

#include <gtest/gtest.h>

namespace qlv::logger::connection {
namespace {

TEST(ConnectParamsTest, NewRecordHoldsDefaultsAndHandleOwnsIt) {
  ConnectParams::Handle handle;
  ConnectParams::New(handle);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->Kind, -1);
  EXPECT_EQ(handle->Reserved1, -1);
  EXPECT_EQ(handle->Address, "");
  EXPECT_EQ(handle->Reserved2, "");
  EXPECT_EQ(handle->Reserved3, -1);
  EXPECT_EQ(handle->ReservedFlag, 0);

  handle->Address = "/data/rec.dli";
  handle->Kind = ConnectParams::kKindFile;
  ConnectParams::New(handle);  // replaces (and frees) the old record
  EXPECT_EQ(handle->Address, "");

  handle.reset();
  handle.reset();  // destroying a null handle does nothing
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
}  // namespace qlv::logger::connection
