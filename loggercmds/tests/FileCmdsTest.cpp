/*
 * Checks the commands that control reading from a recording. Unlike text commands, they call the
 * file control interface of the interpreter they are given, and no command text goes through
 * Execute. The fake control object logs its calls in order and returns preset answers, which lets
 * the tests compare the complete call list. Results travel back both as the return value of DoCmd
 * and in fields of the command. An interpreter without the file control interface yields a design
 * error instead.
 */
#include "qlv/cmd/FileCmds.h"

#include <gtest/gtest.h>

#include "qlv/ILoggerCtrlFile.h"
#include "qlv/Trace.h"

namespace qlv::logger::cmd {
namespace {

// The logger-control object of a recording, reduced to what the file
// commands use; it records the order of the calls.
class FakeCtrlFile : public ILoggerCtrlFile, public IInterpreter {
 public:
  // IInterpreter: refuses every command text, as a recording does.
  int GetRawVersion() override { return 1; }
  int SendRaw(const void*, uint32_t) override { return TE_Command; }
  int Execute(const std::string&, std::vector<std::string>&, std::string&) override {
    // Logged like the reader calls, so a command that wrongly sent text would show up as an extra
    // entry in the compared list.
    calls.push_back("Execute");
    return TE_Command;
  }
  const ProtVersion& GetProtVersion() override {
    static const ProtVersion kOffered{1, 0, -1};
    return kOffered;
  }

  ErrorResult StartRead(int32_t arg) override {
    calls.push_back("StartRead(" + std::to_string(arg) + ")");
    // StartRead and ReadCount share this preset result, so a test can fail either path by setting
    // one field.
    return startResult;
  }
  ErrorResult ReadCount(uint64_t count) override {
    calls.push_back("ReadCount(" + std::to_string(count) + ")");
    return startResult;
  }
  void IsBusy(ErrorCode& code, bool& value) override {
    calls.push_back("IsBusy");
    code = ErrorCode::FromValue(-1);
    value = busy;
  }
  void IsIdle(ErrorCode& code, bool& value) override {
    calls.push_back("IsIdle");
    code = ErrorCode::FromValue(-1);
    value = idle;
  }
  void IsEndOfData(ErrorCode& code, bool& value) override {
    calls.push_back("IsEndOfData");
    code = ErrorCode::FromValue(-1);
    value = endOfData;
  }
  void GetReadState(ErrorCode& code, uint32_t& state) override {
    calls.push_back("GetReadState");
    code = ErrorCode::FromValue(-1);
    // The state is overwritten and not merely hidden: a test that sets readState to 4 but leaves
    // busy false gets 0, here and in later queries.
    if (!busy) readState = 0;  // a reader that neither consumes nor runs is stopped
    state = readState;
  }

  // Not used by the file commands.
  ErrorResult StopRead(int32_t) override { return ErrorResult(); }
  ErrorResult SeekMsg(int32_t, int64_t) override { return ErrorResult(); }
  ErrorResult SeekTime(int32_t, int64_t) override { return ErrorResult(); }
  ErrorResult SeekTimestamp(uint64_t) override { return ErrorResult(); }
  ErrorResult GetMsgCounter(uint64_t&) override { return ErrorResult(); }
  ErrorResult GetStreamPos(uint64_t&) override { return ErrorResult(); }
  ErrorCode ConnectFile(ErrorCode& code, const char*) override { return code; }
  uint64_t GetCurrentStreamPos() override { return 0; }
  uint64_t GetTotalBytes() override { return 0; }
  ErrorResult Connect(const connection::ConnectParams&) override { return ErrorResult(); }
  void Disconnect() override {}
  void StartConsumer(int32_t&, bool, int32_t) override {}
  void GetInfoText(ErrorCode&, std::string&) override {}
  bool IsReceiving() override { return false; }
  bool IsConnected() override { return true; }
  uint64_t GetStatistic(int32_t) override { return 0; }
  std::shared_ptr<CLoggerDatRecvStd> GetDataReceiver() override { return nullptr; }
  ErrorResult ExecuteCommand(IBase&) override { return ErrorResult(); }
  void GetInterfaceCount(ErrorCode&, uint32_t&) override {}
  void GetInterfaceInfo(ErrorCode&, uint32_t, LgInterface&) override {}
  const char* GetName() override { return "fake"; }
  uint32_t GetConnectionKind() override { return 3; }
  connection::ConnectionType GetConnectionType() override { return connection::ConnectionType::Generation_2; }

  std::vector<std::string> calls;
  ErrorResult startResult = Ok();
  bool busy = false;
  bool idle = true;
  bool endOfData = false;
  uint32_t readState = 0;

  static ErrorResult Ok() {
    ErrorResult r;
    // Code 0 in the file reader's own group, so a test can see whether a command passes the
    // reader's result on or replaces it.
    r.Set(kGroupFileReader, 0, "", kSeverityError);
    return r;
  }
};

// An interpreter that is no logger-control object.
class PlainInterpreter : public IInterpreter {
 public:
  int GetRawVersion() override { return 1; }
  int SendRaw(const void*, uint32_t) override { return 0; }
  // Reports success for any text, so an error in a test using this class cannot come from a failed
  // exchange.
  int Execute(const std::string&, std::vector<std::string>&, std::string&) override { return 0; }
  const ProtVersion& GetProtVersion() override {
    static const ProtVersion kOffered{1, 0, -1};
    return kOffered;
  }
};

template <class Cmd>
ErrorResult RunOn(Cmd& cmd, IInterpreter* interp) {
  // The pointer is passed as a plain IInterpreter, so the command itself has to find out whether a
  // file control object is behind it.
  return cmd.GetRaw()->GetRaw1()->DoCmd(interp);
}

TEST(FileReadTest, CountSelectsStartOrStep) {
  // -1 is the one special count and starts continuous reading through StartRead. Any other value
  // goes to ReadCount as an unsigned 64-bit number, so -2 arrives as 2^64 - 2 =
  // 18446744073709551614.
  struct Case {
    int64_t count;
    const char* call;
  } const cases[] = {
      {-1, "StartRead(0)"},
      {0, "ReadCount(0)"},
      {-2, "ReadCount(18446744073709551614)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    FakeCtrlFile ctrl;
    FileRead cmd;
    cmd->Count = c.count;
    ErrorResult r = RunOn(cmd, &ctrl);
    EXPECT_TRUE(r.IsOk());
    // On success the group is that of the command object, although the reader answered in its own
    // group; only a failure keeps the reader's group.
    EXPECT_EQ(r.GetError().GetGroup(), kGroupCommandObj);
    EXPECT_EQ(ctrl.calls, std::vector<std::string>{c.call});  // and no command text was sent
  }
}

TEST(FileReadTest, FailedStartReachesTheCaller) {
  FakeCtrlFile ctrl;
  // The text is left empty, so the failure has to be recognised by its group and code alone.
  ctrl.startResult.Set(kGroupFileReader, 11, "", kSeverityError);
  FileRead cmd;
  ErrorResult r = RunOn(cmd, &ctrl);
  EXPECT_FALSE(r.IsOk());
  EXPECT_EQ(r.GetError().GetGroup(), kGroupFileReader);
  EXPECT_EQ(r.GetError().GetCode(), 11);
  // The failure is kept in three places: the returned result, the stored result of the command and
  // LastStartResult.
  EXPECT_EQ(cmd.GetResult().GetError().GetCode(), 11);
  EXPECT_EQ(cmd->LastStartResult.GetError().GetCode(), 11);

  // A later successful run starts clean, and the failure handed out by the
  // first run stays a failure.
  ctrl.startResult = FakeCtrlFile::Ok();
  // The same command object is run again, so a leftover of the first failure would show here.
  EXPECT_TRUE(RunOn(cmd, &ctrl).IsOk());
  EXPECT_EQ(cmd->LastStartResult.GetError().GetCode(), 0);
  // r was returned by the first run and must not share state with the command, or the second run
  // would turn it into a success.
  EXPECT_EQ(r.GetError().GetGroup(), kGroupFileReader);
  EXPECT_EQ(r.GetError().GetCode(), 11);
  EXPECT_FALSE(r.IsOk());
}

TEST(FileStateTest, AsksInOrderAndKeepsTheAnswers) {
  FileState fresh;
  // All bits set marks a state that was never asked for, which keeps it apart from the real answer
  // 0.
  EXPECT_EQ(fresh->State, 0xFFFFFFFFu);
  EXPECT_FALSE(fresh->EndOfData);
  EXPECT_FALSE(fresh->Idle);
  EXPECT_FALSE(fresh->Busy);

  FakeCtrlFile ctrl;
  // A nonzero start value makes the reset visible: busy is false, so the query has to bring back 0
  // and not 4.
  ctrl.readState = 4;
  ctrl.endOfData = true;
  FileState cmd;
  EXPECT_TRUE(RunOn(cmd, &ctrl).IsOk());
  // The whole list is compared, so an additional, missing or reordered query fails the test.
  EXPECT_EQ(ctrl.calls, (std::vector<std::string>{"IsBusy", "GetReadState", "IsIdle", "IsEndOfData"}));
  EXPECT_FALSE(cmd->Busy);
  EXPECT_EQ(cmd->State, 0u);  // the reader was not busy, so its state was reset
  EXPECT_TRUE(cmd->Idle);
  EXPECT_TRUE(cmd->EndOfData);
}

TEST(FileCommandsTest, InterpreterThatIsNoCtrlFileObject) {
  PlainInterpreter interp;
  FileRead read;
  FileState state;
  // Both commands run before the loop body starts, and each result is checked for the same error.
  // The plain interpreter offers the same version as the fake control object, so the version check
  // is not what stops them.
  for (ErrorResult r : {RunOn(read, &interp), RunOn(state, &interp)}) {
    EXPECT_EQ(r.GetError().GetGroup(), kGroupSystemDesign);
    EXPECT_EQ(r.GetError().GetCode(), 1);
    EXPECT_STREQ(r.GetError().GetText(), "Invalid Object: Interpreter is no CtrFile-Obj");
  }
}

TEST(FileCommandsTest, LogStartIsRecognisedByItsType) {
  LogStart start;
  FileRead read;
  // Both commands are seen through the common base, as code that receives any command would see
  // them. The cast must succeed for LogStart and give null for FileRead, so LogStart has to remain
  // a type of its own and not an alias.
  IBase* commands[] = {&start, &read};
  EXPECT_NE(dynamic_cast<LogStart*>(commands[0]), nullptr);
  EXPECT_EQ(dynamic_cast<LogStart*>(commands[1]), nullptr);
}

}  // namespace
}  // namespace qlv::logger::cmd
