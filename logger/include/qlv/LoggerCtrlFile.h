// CLoggerCtrlFile: the logger-control object of a recording.
//
// A recording is driven like any logger: connect it (Connect with a file
// connection request, or ConnectFile), ask for its one receiver
// (GetDataReceiver, which also makes the receiver the file reader's message
// consumer), add filters to the receiver, then run the file commands through
// ExecuteCommand: FileRead starts the read thread, FileState polls the state
// until the end of the data. Disconnect stops reading and closes the files.
// The object is also the commands' interpreter; it has no command transport,
// so only the file commands (and a log start, taken as a read start) do
// anything.
//
// Threads: every operation runs on the caller's thread; the read thread runs
// inside the embedded file reader and reaches this object only through the
// receiver (name, version, connection kind and type). The state and the
// reader's flags and statistics are atomics, so polling them while the read
// thread runs is safe.
//
// Lifetime: create it with CreateLoggerCtrlFile and hold it by shared
// pointer. The receiver keeps a plain pointer back to this object, so an
// application that holds the receiver must not start it again after this
// object is gone. Destroying the object while the read thread runs is safe:
// the receiver is first removed from the reader (the read thread hands no
// further message to it and does not stop it), then the thread is awaited,
// and only then is the receiver released.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlv/ErrorResult.h"
#include "qlv/ILoggerCtrlFile.h"
#include "qlv/LoggerFileReader.h"
#include "qlv/cmd/CmdFramework.h"

namespace qlv {

class CLoggerDatRecvStd;

class CLoggerCtrlFile : public ILoggerCtrlFile, public logger::cmd::IInterpreter {
 public:
  // Read states (GetReadState).
  static constexpr int32_t kStateNotConnected = -1;
  static constexpr int32_t kStateConnected = 0;
  static constexpr int32_t kStateReading = 4;

  // Answer of SendRaw and Execute: a recording has no command transport.
  static constexpr int kNoTransport = logger::cmd::TE_Command;

  CLoggerCtrlFile();
  ~CLoggerCtrlFile() override;
  CLoggerCtrlFile(const CLoggerCtrlFile&) = delete;
  CLoggerCtrlFile& operator=(const CLoggerCtrlFile&) = delete;

  // --- ILoggerInfo ------------------------------------------------------------
  // Connected: the info file's interfaces; otherwise code -1, outputs untouched.
  void GetInterfaceCount(ErrorCode& code, uint32_t& count) override;
  void GetInterfaceInfo(ErrorCode& code, uint32_t index, logger::LgInterface& itf) override;
  // The path given to the last Connect, or the extracted info file of a
  // packed recording; "" before the first. Valid until the next Connect.
  const char* GetName() override;
  // 2 (3 when reading at low priority).
  uint32_t GetConnectionKind() override;
  // The info file's generation when it lies in 0..4, else Invalid.
  logger::connection::ConnectionType GetConnectionType() override;
  // "1.0".
  const char* GetVersion() override;
  // One listener of each kind: true when it was stored, false when one is
  // stored already. Removing with an empty pointer clears the stored one and
  // answers false; removing the stored one clears it and answers true.
  bool AddListener(std::shared_ptr<ILoggerListener> listener) override;
  bool AddErrorListener(std::shared_ptr<IErrorListener> listener) override;
  bool RemoveListener(std::shared_ptr<ILoggerListener> listener) override;
  bool RemoveErrorListener(std::shared_ptr<IErrorListener> listener) override;

  // --- ILoggerCtrl ------------------------------------------------------------
  // Connection kinds 1, 2 and 4 are refused with Connection/Invalid "Address
  // is no File"; any other kind connects the address as a recording path
  // (Connection/Invalid "Invalid Filename/Content" on failure; the trace
  // says why).
  ErrorResult Connect(const logger::connection::ConnectParams& params) override;
  // Stops reading (waiting for the read thread) and closes the recording.
  void Disconnect() override;
  // value: the reader's StartConsumer answer (-1 without a receiver).
  void StartConsumer(int32_t& value, bool start, int32_t arg) override;
  // Empties text; code -1 (a recording has no information text).
  void GetInfoText(ErrorCode& code, std::string& text) override;
  // Connected and reading (consuming or the thread still running).
  bool IsReceiving() override;
  bool IsConnected() override;
  // The reader's statistics: 0 position, 1 total bytes, 3 message number,
  // 4 total messages, 5 start time, 6 end time, 7 running, 8 busy, 9 level
  // 10 held; other kinds 0.
  uint64_t GetStatistic(int32_t kind) override;
  // The one receiver, created on the first call (with ForwardGenerated set)
  // and installed as the reader's consumer.
  std::shared_ptr<CLoggerDatRecvStd> GetDataReceiver() override;
  // Runs a command with this object as its interpreter. Refusals: a command
  // of another raw version (CommandObj/NotSupported), any command but a log
  // start while not connected (CommandObj/NoConnection). A log start is
  // taken as StartRead (after an assertion report). Otherwise the command's
  // run result, which for FileRead carries a failed start.
  ErrorResult ExecuteCommand(logger::cmd::IBase& command) override;

  // --- ILoggerCtrlFile --------------------------------------------------------
  // Starts continuous reading from the first message; the read state is 4
  // afterwards, whatever the outcome. Success: CommandObj, code 0. Failure:
  // FileReader/Internal; then nothing reads on its behalf.
  ErrorResult StartRead(int32_t arg) override;
  // Stops reading; read state 0 when the stop answered 0, else
  // FileReader/Internal and the state unchanged.
  ErrorResult StopRead(int32_t arg) override;
  // Step mode: count further messages; read state 4 when ok.
  ErrorResult ReadCount(uint64_t count) override;
  void IsBusy(ErrorCode& code, bool& value) override;
  void IsIdle(ErrorCode& code, bool& value) override;
  void IsEndOfData(ErrorCode& code, bool& value) override;
  // A reader that has stopped by itself (end of data) is stopped here too,
  // which sets the state back to 0. State: -1 not connected, 0 not reading,
  // 4 reading (as unsigned).
  void GetReadState(ErrorCode& code, uint32_t& state) override;
  ErrorResult SeekMsg(int32_t origin, int64_t offset) override;
  ErrorResult SeekTime(int32_t origin, int64_t offset) override;
  ErrorResult SeekTimestamp(uint64_t ts) override;
  ErrorResult GetMsgCounter(uint64_t& value) override;
  ErrorResult GetStreamPos(uint64_t& value) override;
  // code and the answer: 0 connected (read state 0), -1 failed.
  ErrorCode ConnectFile(ErrorCode& code, const char* path) override;
  // Both 0 while not connected.
  uint64_t GetCurrentStreamPos() override;
  uint64_t GetTotalBytes() override;

  // --- IInterpreter -----------------------------------------------------------
  int GetRawVersion() override { return 1; }
  int SendRaw(const void* data, uint32_t length) override;
  int Execute(const std::string& cmdText, std::vector<std::string>& answerLines, std::string& answerText) override;
  // {1, 0, -1}, one object for the process.
  const logger::cmd::ProtVersion& GetProtVersion() override;

  // The current read state (kState...).
  int32_t GetState() const { return state_.load(); }
  // The embedded reader, for tests and diagnostics.
  CLoggerFileReader& Reader() { return reader_; }

 private:
  CLoggerFileReader reader_;
  std::shared_ptr<CLoggerDatRecvStd> receiver_;  // guarded by the reader's data lock
  std::atomic<int32_t> state_{kStateNotConnected};
  bool lowPriority_ = false;  // nothing sets it; kept for the connection kind
  std::shared_ptr<IErrorListener> errorListener_;
  std::shared_ptr<ILoggerListener> listener_;
};

// Creates a logger-control object for recordings.
std::shared_ptr<ILoggerCtrlFile> CreateLoggerCtrlFile();

}  // namespace qlv
