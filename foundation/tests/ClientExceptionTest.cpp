/*
 * Checks the text, code, ownership and catching of the client exception, and its override as seen
 * through the base. Objects are built from file, line and message, or thrown by the macro, and the
 * text is read back as "[file:line] message".
 */
#include "qlv/ClientException.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>

namespace qlv {
namespace {

TEST(ClientExceptionTest, TextsAndCode) {
  CClientException e("a.cpp", 7, "x", 0);
  EXPECT_STREQ(e.GetText(), "[a.cpp:7] x");
  EXPECT_EQ(e.GetCode(), 0);
  CExceptionBase base("a.cpp", 7);
  EXPECT_STREQ(base.GetText(), "[a.cpp:7]");
  // Through the base the override is used.
  const CExceptionBase& asBase = e;
  EXPECT_STREQ(asBase.GetText(), "[a.cpp:7] x");
}

TEST(ClientExceptionTest, LongMessageIsCutTo199Characters) {
  CClientException e("a.cpp", 7, std::string(300, 'm').c_str(), 0);
  // The limit covers the prefix too: "[a.cpp:7] " takes 10 characters, which leaves room for 189
  // of the 300.
  EXPECT_EQ(std::string(e.GetText()).size(), 199u);
}

TEST(ClientExceptionTest, CopyOwnsItsMessage) {
  auto* original = new CClientException("b.cpp", 3, "Property Name not set", 0);
  CClientException copy(*original);
  delete original;  // the copy must not point into the freed original
  EXPECT_STREQ(copy.GetText(), "[b.cpp:3] Property Name not set");
  EXPECT_EQ(copy.GetCode(), 0);
}

TEST(ClientExceptionTest, TextsAreNotSharedBetweenObjectsOrThreads) {
  CClientException a("a.cpp", 1, "first", 0);
  CClientException b("b.cpp", 2, "second", 0);
  const char* ta = a.GetText();
  // join() ends b's call before ta is read again, so a buffer shared between the objects would
  // already hold b's text.
  std::thread([&] { b.GetText(); }).join();
  EXPECT_STREQ(ta, "[a.cpp:1] first");
}

TEST(ClientExceptionTest, OnlyCatchAllCatchesIt) {
  bool byStd = false, byAll = false;
  try {
    try {
      QLV_THROW_CLIENT("Property Value not set");
    } catch (const std::exception&) {
      byStd = true;
    }
  } catch (...) {
    byAll = true;
  }
  EXPECT_FALSE(byStd);
  EXPECT_TRUE(byAll);
  try {
    QLV_THROW_CLIENT("Property Value not set");
  } catch (const CClientException& e) {
    // rfind with position 0 matches only at the start, so the text must begin with the bare file
    // name; the line number stays free.
    EXPECT_EQ(std::string(e.GetText()).rfind("[ClientExceptionTest.cpp:", 0), 0u);
  }
}

}  // namespace
}  // namespace qlv
