/*
 * Drives the command framework against a scripted interpreter. DoCmd resets the command, runs its
 * Init, compares protocol versions and then alternates between BuildCmd and Execute until BuildCmd
 * returns false or an exchange fails. The fake records what was executed, so the tests can tell an
 * error raised before the first exchange from one raised by it. The result DoCmd returns and the
 * one stored in the command are separate and may differ. The last part checks the step-based text
 * command base without an interpreter.
 */
#include "qlv/cmd/CmdFramework.h"

#include <gtest/gtest.h>

#include "qlv/Trace.h"
#include "qlv/cmd/Cmd2Base.h"

namespace qlv::logger::cmd {
namespace {

// An interpreter that answers every command text with a fixed code and lines.
class FakeInterpreter : public IInterpreter {
 public:
  int GetRawVersion() override { return 1; }
  int SendRaw(const void*, uint32_t) override { return TE_Command; }
  // Records the text before answering, so failed exchanges are counted as well. A nonzero rc makes
  // the exchange fail, and the text then ends up in the error message.
  int Execute(const std::string& cmdText, std::vector<std::string>& lines, std::string& text) override {
    ++executed;
    lastCmd = cmdText;
    lines = answerLines;
    text = answerText;
    return rc;
  }
  const ProtVersion& GetProtVersion() override { return offered; }

  // Equals the version that TestCmd_Impl requires, so the version check passes unless a test
  // lowers it.
  ProtVersion offered{1, 0, -1};
  int rc = 0;
  std::vector<std::string> answerLines;
  std::string answerText;
  int executed = 0;
  std::string lastCmd;
};

// A command that builds `texts` command texts ("c0", "c1", ...) and whose
// Init answers `initResult`.
class TestCmd_Impl : public Cmd_Impl_Base, public Depends_ProtVers<1, 0> {
 public:
  ErrorResult Init(IInterpreter* interpreter) override {
    // The default group of -1 means no forced failure, and Init goes to the base class. A test
    // sets a group of 0 or more to make Init fail.
    if (initGroup >= 0) {
      ErrorResult r;
      r.Set(initGroup, initCode, "init failed", kSeverityError);
      return r;
    }
    return IRaw1::Init(interpreter);
  }
  bool BuildCmd(std::string& cmdText, unsigned index) override {
    // Returning false ends the run. With texts = 3 the indexes 0, 1 and 2 give "c0" to "c2", and
    // index 3 stops.
    if (index >= texts) return false;
    cmdText = "c" + std::to_string(index);
    return true;
  }
  unsigned texts = 0;
  int initGroup = -1;
  int initCode = 0;
};

class TestCmd : public CmdBase<TestCmd_Impl> {};

ErrorResult RunCmd(TestCmd& cmd, FakeInterpreter& interp) { return cmd.GetRaw()->GetRaw1()->DoCmd(&interp); }

TEST(ProtVersionTest, NumberAndCompatibility) {
  // The number fits major * 100000 + minor * 1000 + patch. A patch of -1 therefore lands one below
  // the release: 100000 + 0 - 1 = 99999.
  EXPECT_EQ((ProtVersion{1, 0, -1}.Number()), 99999u);
  EXPECT_EQ((ProtVersion{2, 0, 0}.Number()), 200000u);
  struct Case {
    ProtVersion offered, required;
    bool ok;
  } const cases[] = {
      {{1, 0, -1}, {1, 0, -1}, true}, {{0, 9, 0}, {1, 0, -1}, false}, {{2, 0, 0}, {1, 5, 0}, false},
      {{1, 0, 5}, {1, -1, 5}, true},  {{3, 7, 6}, {1, -1, 5}, true},  {{1, 0, 4}, {1, -1, 5}, false},
      {{1, 0, -1}, {1, -1, 5}, false}, {{-1, -1, -1}, {-1, 3, 3}, true}, {{1, -1, 0}, {1, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // Parts are compared one by one rather than as a single number: 2.0.0 does not satisfy 1.5.0,
    // because minor 0 is below 5. A required part of -1 is met by anything, and a required major
    // of -1 accepts even an offer of -1.-1.-1.
    EXPECT_EQ(IsCompatible(c.offered, c.required), c.ok)
        << c.offered.major << c.offered.minor << c.offered.patch << " vs " << c.required.major << c.required.minor
        << c.required.patch;
  }
}

TEST(DoCmdTest, CommandWithoutTextReturnsItsStoredResult) {
  TraceCapture capture;
  FakeInterpreter interp;
  TestCmd cmd;
  // With texts = 0 the first BuildCmd call already returns false, so no exchange takes place.
  ErrorResult r = RunCmd(cmd, interp);
  // Init succeeded but nothing stored a result: the stored "Undefined" of Reset.
  EXPECT_EQ(r.GetError().GetCode(), -2);
  EXPECT_EQ(interp.executed, 0);
  EXPECT_EQ(capture.Count("Set BaseErr 7/-2:'' by Cmd ''"), 1u);
}

TEST(DoCmdTest, VersionMismatchNamesBothVersions) {
  FakeInterpreter interp;
  interp.offered = {0, 9, 0};
  TestCmd cmd;
  // One text is available, so executed == 0 proves that the version check stopped the run and not
  // a lack of commands.
  cmd->texts = 1;
  ErrorResult r = RunCmd(cmd, interp);
  EXPECT_EQ(r.GetError().GetGroup(), 7);
  EXPECT_EQ(r.GetError().GetCode(), 2);
  EXPECT_STREQ(r.GetError().GetText(), "Error Cmd '' requests Protversion 99999, Version 9000 is available");
  EXPECT_EQ(interp.executed, 0);
}

TEST(DoCmdTest, InitFailureStopsBeforeVersionCheck) {
  TraceCapture capture;
  FakeInterpreter interp;
  // This version would fail the check too. Getting 5/1 instead of the version error 7/2 proves
  // that Init is run first.
  interp.offered = {0, 0, 0};
  TestCmd cmd;
  cmd->initGroup = 5;
  cmd->initCode = 1;
  ErrorResult r = RunCmd(cmd, interp);
  EXPECT_EQ(r.GetError().GetGroup(), 5);
  EXPECT_EQ(r.GetError().GetCode(), 1);
  EXPECT_TRUE(capture.Contains("Error 5/1:'init failed' by Init of Cmd"));
}

TEST(DoCmdTest, ExchangeLimit) {
  TraceCapture capture;
  FakeInterpreter interp;
  TestCmd cmd;
  cmd->texts = 2000;
  ErrorResult r = RunCmd(cmd, interp);
  // The limit stops the run only after the exchange that exceeds it, so indexes 0 to 1000 are
  // sent, which makes 1001.
  EXPECT_EQ(interp.executed, 1001);
  EXPECT_EQ(r.GetError().GetCode(), 1);
  EXPECT_STREQ(r.GetError().GetText(),
               "Max CmdCount(1000) reached. Canceled Execution of Cmd 'qlv::logger::cmd::IRaw1::DoCmd'");
}

TEST(DoCmdTest, UnexpectedAnswerLinesFailTheFirstExchange) {
  FakeInterpreter interp;
  // The command does not override the answer parsing, so any data line is unexpected. The error
  // names the number of lines and quotes the first.
  interp.answerLines = {"x", "y", "z"};
  TestCmd cmd;
  cmd->texts = 5;
  ErrorResult r = RunCmd(cmd, interp);
  EXPECT_EQ(interp.executed, 1);
  EXPECT_EQ(r.GetError().GetCode(), 4);
  EXPECT_STREQ(r.GetError().GetText(), "Error : Got unexpected 3 Answer-Parameters Sending Msg. [0]='x'");
  // The default parser leaves the stored result alone.
  EXPECT_EQ(cmd.GetResult().GetError().GetCode(), -2);
}

TEST(DoCmdTest, TransportErrors) {
  {
    FakeInterpreter interp;
    interp.rc = TE_ConnectionClosed;
    TestCmd cmd;
    cmd->texts = 1;
    ErrorResult r = RunCmd(cmd, interp);
    EXPECT_EQ(r.GetError().GetCode(), 6);
    EXPECT_STREQ(r.GetError().GetText(), "No Connection. No Cmd-Execution possible");
    // Transport errors are also stored in the command, unlike the unexpected answer lines above,
    // which appear only in the returned result.
    EXPECT_EQ(cmd.GetResult().GetError().GetCode(), 6);
  }
  {
    FakeInterpreter interp;
    interp.rc = TE_Command;
    interp.answerText = "busy";
    TestCmd cmd;
    cmd->texts = 1;
    ErrorResult r = RunCmd(cmd, interp);
    EXPECT_EQ(r.GetError().GetCode(), 4);
    EXPECT_STREQ(r.GetError().GetText(), "Error:'busy' on Command:'c0'");
    EXPECT_STREQ(cmd.GetResult().GetError().GetText(), "Error:'busy' on Command:'c0'");
  }
}

TEST(DoCmdTest, SuccessfulExchangesAndRerun) {
  FakeInterpreter interp;
  TestCmd cmd;
  cmd->texts = 3;
  EXPECT_TRUE(RunCmd(cmd, interp).IsOk());
  EXPECT_EQ(interp.executed, 3);
  EXPECT_EQ(interp.lastCmd, "c2");
  // The index counts the texts that were built; the refused fourth request does not advance it.
  EXPECT_EQ(cmd->Index(), 3u);
  EXPECT_TRUE(RunCmd(cmd, interp).IsOk());  // every run starts with Reset
  EXPECT_EQ(interp.executed, 6);
}

TEST(RawAdapterTest, FirstGenerationFace) {
  TestCmd cmd;
  IRaw* raw = cmd.GetRaw();
  EXPECT_TRUE(raw->SupportsRawVersion(1));
  EXPECT_FALSE(raw->SupportsRawVersion(2));
  // The cast matters because a base class subobject may have a different address than the whole
  // object; both sides must point to the same IRaw1 part.
  EXPECT_EQ(raw->GetRaw1(), static_cast<IRaw1*>(&cmd.Impl()));
  EXPECT_EQ(raw->GetRaw2(), nullptr);
  EXPECT_EQ(raw->GetRawExt(), nullptr);
  EXPECT_FALSE(raw->GetRaw1()->NoConnectionNeeded());
}

// --- Text command base ------------------------------------------------------

struct CountingData {
  // Sets a flag so that the test can see whether Reset reached the data object.
  void Clear() { cleared = true; }
  bool cleared = false;
};

class TwoStepCmd : public Cmd_Impl2_Base<CountingData> {
 public:
  ErrorResult Init(IInterpreter*) override { return ErrorResult(); }
  ErrorResult ParseAnswer(const Answer&) override { return ErrorResult(); }
  ErrorResult OnEndCode(const int&) override { return ErrorResult(); }
  bool BuildCommand(std::string& cmdText, unsigned step) override {
    // Two steps, 0 and 1, give "s0" and "s1"; step 2 ends the command.
    if (step > 1) return false;
    cmdText = "s" + std::to_string(step);
    return true;
  }
};

TEST(Cmd2BaseTest, StepsResetAndEndCodes) {
  CountingData data;
  TwoStepCmd cmd;
  // The command works on a data object owned by the test. It must be attached before Reset, which
  // clears it, and it is declared first so that it outlives the command.
  cmd.SetData(&data);
  std::string text;
  EXPECT_TRUE(cmd.NextCmd(text));
  EXPECT_TRUE(cmd.NextCmd(text));
  EXPECT_EQ(text, "s1");
  EXPECT_FALSE(cmd.NextCmd(text));
  // The refused third call leaves the step at 2.
  EXPECT_EQ(cmd.Step(), 2u);
  cmd.Reset();
  EXPECT_EQ(cmd.Step(), 0u);
  EXPECT_TRUE(data.cleared);
  EXPECT_EQ(cmd.GetResult().GetError().GetGroup(), 7);
  EXPECT_EQ(cmd.GetResult().GetError().GetCode(), -2);
  EXPECT_FALSE(cmd.IsAsync());

  TraceCapture capture;
  ErrorResult bad = cmd.OnBadEndCode(500);
  EXPECT_EQ(bad.GetError().GetCode(), 4);
  EXPECT_STREQ(bad.GetError().GetText(), "Error : Got Result 500 to last Command!");
  EXPECT_FALSE(capture.Contains("Assert:"));
  (void)cmd.OnBadEndCode(200);
  EXPECT_TRUE(capture.Contains("Assert:'!Answer.Prefix().isEnd_Ok()' BaseCmd_Impl:79"));
  EXPECT_FALSE(cmd.OnUnexpected(Answer()).IsOk());
  EXPECT_TRUE(capture.Contains("Assert:'0' BaseCmd_Impl:69"));
}

}  // namespace
}  // namespace qlv::logger::cmd
