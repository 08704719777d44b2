/*
 * Covers error values made of group, code, severity, text and detail, the result object that holds
 * one, and the packed numeric error code. A result starts empty and creates its error object on
 * first access, for reading as well as writing. Plain copies share that object, while Clone and
 * construction from another error make a separate one.
 */
#include "qlv/ErrorResult.h"

#include <gtest/gtest.h>

namespace qlv {
namespace {

TEST(ErrorResultTest, EmptyResultReadsUndefinedAndIsNotOk) {
  ErrorResult r;
  EXPECT_TRUE(r.IsEmpty());
  const IError& e = r.GetError();
  EXPECT_FALSE(r.IsEmpty());  // reading created the default error object
  EXPECT_EQ(e.GetSeverity(), -2);
  EXPECT_EQ(e.GetGroup(), -2);
  EXPECT_EQ(e.GetCode(), -2);
  EXPECT_STREQ(e.GetText(), "");
  EXPECT_STREQ(e.GetDetail(), "");
  EXPECT_EQ(e.GetPayload(), nullptr);
  EXPECT_FALSE(r.IsOk());
  EXPECT_EQ(r.ToString(), "Undefined Undefined/Undefined ''");
}

TEST(ErrorResultTest, IsOkAndToStringTable) {
  struct Case {
    int32_t group, code, severity;
    const char* text;
    bool ok;
    const char* printed;
  };
  // Code 0 is ok at any severity; any other code is ok only at severity 0 or 1, so negative
  // severities fail as well. Code names depend on the group: 2 prints InvalidArgument in group 6
  // but NotImplemented in group 5. In the unknown group 9 the code prints as Unknown too.
  const Case cases[] = {
      {7, 0, 2, "", true, "Error CommandObj/None ''"},
      {7, 0, 3, "", true, "Fatal Error CommandObj/None ''"},
      {6, 6, 2, "End", false, "Error FileReader/EndOfFile 'End'"},
      {7, 4, 1, "w", true, "Warning CommandObj/ProtocollErr 'w'"},
      {7, 4, 0, "", true, "Info CommandObj/ProtocollErr ''"},
      {7, 4, -1, "", false, "Unknown CommandObj/ProtocollErr ''"},
      {7, 4, -2, "", false, "Undefined CommandObj/ProtocollErr ''"},
      {7, 4, 3, "", false, "Fatal Error CommandObj/ProtocollErr ''"},
      {7, 7, 2, "", false, "Error CommandObj/InvalidArgument ''"},
      {7, 11, 2, "", false, "Error CommandObj/NotImplemented ''"},
      {6, 2, 2, "", false, "Error FileReader/InvalidArgument ''"},
      {5, 2, 2, "", false, "Error SystemDesign/NotImplemented ''"},
      {9, 5, 2, "", false, "Error Unknown/Unknown ''"},
      {-2, 0, 2, "", true, "Error Undefined/None ''"},
      {0, 7, 2, "", false, "Error Connection/Invalid Name ''"},
      {8, 1, 2, "", false, "Error Pipeline/No space ''"},
      {8, 2, 2, "", false, "Error Pipeline/Unknown ''"},
      {6, 12, 2, "", false, "Error FileReader/Unknown ''"},
      {6, -2, 2, "", false, "Error FileReader/Undefined ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    ErrorResult r;
    // The result is still empty here; GetErrorStd creates the object that Set then fills.
    r.GetErrorStd().Set(c.group, c.code, c.text, c.severity);
    EXPECT_EQ(r.IsOk(), c.ok);
    EXPECT_EQ(r.ToString(), c.printed);
  }
}

TEST(ErrorResultTest, ErrorStdToStringAddsDetailOnlyWhenSet) {
  ErrorStd e(6, 6, "End");
  // The constructor was given no severity, so 2, printed as "Error", is the default.
  EXPECT_EQ(e.GetSeverity(), 2);
  EXPECT_EQ(e.ToString(), "Error FileReader/EndOfFile 'End'");
  e.SetDetail("a.cpp", 7);
  EXPECT_STREQ(e.GetDetail(), "a.cpp:7");
  EXPECT_EQ(e.ToString(), "Error FileReader/EndOfFile 'End' a.cpp:7");
  // Set empties the detail again; SetText touches nothing else.
  e.SetText("x");
  EXPECT_STREQ(e.GetDetail(), "a.cpp:7");
  e.Set(7, 2, "y", 1);
  EXPECT_STREQ(e.GetDetail(), "");
  EXPECT_EQ(e.ToString(), "Warning CommandObj/Failed 'y'");
}

TEST(ErrorResultTest, CopiesShareOneErrorObjectUntilReset) {
  ErrorResult a;
  a.GetErrorStd().Set(6, 3, "read", 2);
  ErrorResult b(a);
  ErrorResult c;
  c = a;
  EXPECT_EQ(&b.GetError(), &a.GetError());
  // Writing through one copy changes what all three see, because the object is shared and not
  // copied on write.
  b.GetErrorStd().Set(6, 6, "end", 2);
  EXPECT_EQ(a.GetError().GetCode(), 6);
  EXPECT_EQ(c.GetError().GetCode(), 6);

  // Reset detaches only this holder; the object lives on as long as b or c refers to it.
  a.Reset();
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_STREQ(b.GetError().GetText(), "end");  // earlier copies keep it
  ErrorResult& self = a;
  a = self;  // self-assignment is harmless
  EXPECT_TRUE(a.IsEmpty());

  // An empty source leaves the target empty.
  c = ErrorResult();
  EXPECT_TRUE(c.IsEmpty());
}

TEST(ErrorResultTest, CloneIsIndependent) {
  ErrorResult a;
  a.GetErrorStd().Set(4, 2, "parse", 1);
  a.GetErrorStd().SetDetail("f.cpp", 9);
  ErrorResult clone = a.Clone();
  EXPECT_NE(&clone.GetError(), &a.GetError());
  EXPECT_STREQ(clone.GetError().GetDetail(), "f.cpp:9");
  EXPECT_EQ(clone.GetError().GetSeverity(), 1);
  clone.GetErrorStd().SetText("changed");
  EXPECT_STREQ(a.GetError().GetText(), "parse");

  // Cloning an empty result gives both their own default objects.
  ErrorResult empty;
  ErrorResult emptyClone = empty.Clone();
  // Clone reads its source, and that read creates the default object in the source as well.
  EXPECT_FALSE(empty.IsEmpty());
  EXPECT_NE(&empty.GetError(), &emptyClone.GetError());
  EXPECT_EQ(emptyClone.GetError().GetCode(), -2);
}

TEST(ErrorResultTest, ConstructFromIErrorCopiesValues) {
  ErrorStd src(0, 6, "Address is no File");
  src.SetDetail("c.cpp", 1);
  ErrorResult r(src);
  // The result keeps its own object and does not refer to src. The cast turns both sides into the
  // same pointer type, so the addresses can be compared.
  EXPECT_NE(&r.GetError(), static_cast<const IError*>(&src));
  EXPECT_EQ(r.ToString(), "Error Connection/Invalid 'Address is no File'");
  EXPECT_STREQ(r.GetError().GetDetail(), "c.cpp:1");
}

TEST(ErrorCodeTest, MakeAndNoError) {
  // The packed value is group * 1000 + code, so (6, 6) gives 6006. A negative group is left out:
  // (-2, -20) gives -20, not -2020.
  EXPECT_EQ(ErrorCode(-2, -20).Value(), -20);
  EXPECT_EQ(ErrorCode(6, 6).Value(), 6006);
  EXPECT_EQ(ErrorCode::Make(4, 1).Value(), 4001);
  EXPECT_EQ(ErrorCode(0, 0), ErrorCode::NoError());
  EXPECT_EQ(&ErrorCode::NoError(), &ErrorCode::NoError());
  // A plain integer is taken over unchanged, without any group arithmetic.
  ErrorCode raw = -1;
  EXPECT_EQ(raw.Value(), -1);
  EXPECT_TRUE(raw != 0);
  ErrorCode c;
  EXPECT_TRUE(c.IsNoError());
  // Assign changes c itself and also hands back the new value, so both read 5001.
  ErrorCode copy = c.Assign(ErrorCode(5, 1));
  EXPECT_EQ(c.Value(), 5001);
  EXPECT_EQ(copy.Value(), 5001);
}

}  // namespace
}  // namespace qlv
