#include "qlv/platform/DynLib.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

namespace {

using qlv::platform::DynLib;

// The C math library is on every system and exports cos.
TEST(DynLib, LoadsASystemLibraryAndFindsItsSymbols) {
  DynLib lib;
  ASSERT_TRUE(lib.Load("libm.so.6")) << lib.LastErrorText();
  EXPECT_TRUE(lib.IsLoaded());
  auto* cosine = reinterpret_cast<double (*)(double)>(lib.Symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_NE(lib.Path().find("libm"), std::string::npos) << lib.Path();
  EXPECT_EQ(lib.Path().front(), '/');

  EXPECT_EQ(lib.Symbol("no_such_function_here"), nullptr);
  EXPECT_EQ(lib.LastError(), static_cast<uint32_t>(ENOENT));
  EXPECT_FALSE(lib.LastErrorText().empty());
}

TEST(DynLib, MissingLibraryReportsAnError) {
  DynLib lib;
  EXPECT_FALSE(lib.Load("libqlv-does-not-exist.so"));
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_NE(lib.LastError(), 0u);
  EXPECT_NE(lib.LastErrorText().find("libqlv-does-not-exist.so"), std::string::npos);
  EXPECT_EQ(lib.Symbol("cos"), nullptr);
  EXPECT_TRUE(lib.Path().empty());
}

}  // namespace
