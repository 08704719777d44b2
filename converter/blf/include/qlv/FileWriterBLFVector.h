// FileWriterBLFVector: the receive filter that writes a recording as a BLF
// file.
//
// A LoggerMsgDispatcher whose visitor (VectorBLFWriterVisitor) turns each
// message into BLF objects. The writer owns the output side: it binds the
// BLF library, creates the output when the receiver starts it at its top
// level ("DCLevelTop", 10 by default) and closes it when the receiver stops
// it at that level (or, at the latest, when the writer is destroyed), loads
// the logger's interface table at that start and writes the DBC side file
// (AdditionalInfoDbc.h) next to the output.
//
// The output "<Filename>.blf" is written under a temporary name beside it
// ("<Filename>.blf.<pid>.<random>.tmp", created exclusively) and replaces
// it by a rename when it is closed with its final header: when it holds
// objects, or when the recording was read to its end (a recording without
// messages). A run that stops before its first object removes its file and
// leaves an earlier output untouched; setting "Filename" only checks that
// the output can be created, by creating and removing such a file.
//
// Settings are string properties (SetProperty / GetProperty): "Filename",
// "LastWrittenFilename", "Extension", "Name", "Version", "Comment",
// "Compression", "ChnId", "WriteQLVDBC", "DCLevelTop",
// "UseCommonStartTimeStamp", "TS_CommonStartTimeStamp", "Trace", and the
// read-only "WriteErrors": the number of failed library calls on the file
// last opened (decimal); anything but "0" means the output is incomplete;
// and "ObjectsWritten": the objects of the file last closed.
//
// Threads: properties, Init and Start on the thread that starts the
// receiver, rx on the read thread, Stop on the stopping thread; never two at
// once (the receiver's rule). GetWriteErrors may be read from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binlog/binlog.h"
#include "qlv/BlfWriterConfig.h"
#include "qlv/ILoggerDataRecvFilter.h"
#include "qlv/LoggerMsgDispatcher.h"
#include "qlv/VectorBLFWriterVisitor.h"
#include "qlv/platform/OutputFiles.h"

namespace qlv {

class FileWriterBLFVector : public LoggerMsgDispatcher, public virtual ILoggerDataRecvFilter {
 public:
  FileWriterBLFVector();
  // Closes a file that is still open (with an info line), so the file gets
  // its last objects and its final header.
  ~FileWriterBLFVector() override;

  // The dispatcher's Init; keeps ctrl in the configuration when it succeeds.
  ErrorCode Init(ILoggerCtrl* ctrl) override;
  // The dispatcher's Start; at DCLevelTop opens the file, loads the
  // interface table and writes the DBC side file. -3 when the file cannot be
  // opened.
  ErrorCode Start(const int& level) override;
  // The dispatcher's Stop; at DCLevelTop closes the file. Always 0.
  ErrorCode Stop(const int& level) override;
  // 0; -1 ("Filename" that could not be created), -11..-15 ("Compression",
  // "ChnId"), -20 for an unknown name.
  ErrorCode SetProperty(const std::string& name, const std::string& value) override;
  // 0; value untouched for an unknown name.
  ErrorCode GetProperty(const std::string& name, std::string& value) override;

  // Empties the report text, then binds the BLF library (once per process).
  bool BindBinlog();
  // Creates the output's temporary file (closing an open file first).
  bool OpenBlfFile();
  // Closes the open file, if any, and puts it in the output's place or
  // removes it (see above).
  void CloseBlfFile();
  // The DBC side file next to the output; true in every case.
  bool WriteAdditionalInfoDbc();
  // Removes the side files this writer created, each only while its name
  // still holds that file.
  void RemoveAdditionalInfoDbc();
  // Formats at most 1023 characters and hands them to Report.
  void ReportFmt(bool isError, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Failed library calls on the file last opened (see "WriteErrors").
  uint64_t GetWriteErrors() const { return config_.WriteErrors.load(); }
  // Objects in the file last closed, and whether it replaced the output
  // (false: removed, or left under its temporary name when the rename
  // failed).
  uint64_t GetObjectsWritten() const { return objectsWritten_.load(); }
  bool WasPublished() const { return published_.load(); }
  bool IsFileOpen() const { return handle_ != BL_INVALID_HANDLE_VALUE; }
  const std::string& GetFilename() const { return filename_; }
  BlfWriterConfig& GetConfig() { return config_; }
  const std::shared_ptr<VectorBLFWriterVisitor>& GetBlfVisitor() const { return blfVisitor_; }

 private:
  // One "ChnId" declaration, kept by interface kind and instance so that it
  // can be numbered for the connection type of every start.
  struct ChannelDeclaration {
    InterfaceType Type = InterfaceType::None;
    uint32_t Instance = 0;
    uint16_t Channel = 0;
    std::string Token;
  };

  ErrorCode SetChnId(const std::string& value);
  ErrorCode SetChnIdToken(const std::string& token);
  // Numbers a declaration for the current connection type and adds it to
  // Config.ChnId: 0, or the token's code.
  ErrorCode AddChannel(const ChannelDeclaration& declaration);
  // Config.ChnId from every declaration, for the current connection type.
  void ResolveChannels();
  // The logger's interfaces into Config.Interfaces.
  void LoadInterfaces();
  // The steps before an open: library bound, name set, an open file
  // closed, LastWrittenFilename; false when the name cannot be used.
  bool PrepareOpen(std::string& name);
  // Creates and removes a file beside `name`: can the output be created?
  bool ProbeOutput(const std::string& name);
  // An output that cannot be created: trace, failure note, write error.
  void OpenFailed(const std::string& name, const std::string& reason);
  // Closes handle_ through the library (a failure is counted and traced),
  // then FinishOutput. askSource: the logger may be asked whether its data
  // ended (not from the destructor, when it may be gone).
  void CloseHandle(bool askSource);
  // Renames the closed temporary file to the output, or removes it when it
  // holds no object and the data did not end. objects: as the library
  // counted them, unknown when it could not tell (then the file is kept).
  void FinishOutput(std::optional<uint64_t> objects, bool askSource);
  // The logger reached the end of its data.
  bool SourceAtEnd() const;

  BLHANDLE handle_ = BL_INVALID_HANDLE_VALUE;
  std::string filename_;             // output name without extension
  std::string lastWrittenFilename_;  // filename_ + ".blf" of the last open
  std::string tempName_;             // the open file's temporary name
  std::atomic<uint64_t> objectsWritten_{0};
  std::atomic<bool> published_{false};
  // The side files this writer created: path and identity.
  std::vector<std::pair<std::string, platform::FileId>> sideFiles_;
  BlfWriterConfig config_;
  std::shared_ptr<VectorBLFWriterVisitor> blfVisitor_;
  std::vector<ChannelDeclaration> channels_;  // "ChnId" in the order given
  size_t traceStart_ = 0;  // where "Trace" begins in the report text (last BindBinlog)
};

// The writer as the application holds it.
std::shared_ptr<ILoggerDataRecvFilter> CreateFileWriterBLFVector();

}  // namespace qlv
