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
// ("<Filename>.blf.<pid>.<random>.tmp", created exclusively; when that
// would be longer than the folder allows a name to be, a shortened
// "<start of the name>.<tag>.<random>.tmp", the tag standing for the whole
// name: TemporaryNameTag) and replaces it by a rename when it
// is closed with its final header: when an object of a recording's message
// reached the file (as the library counts the objects once it is closed,
// not as it accepted them; the log's start objects alone are no result), or
// when the recording was read to its end without a failure (a recording
// without messages). The file is synced before the
// rename and its folder after it, so that a power cut leaves either the
// earlier output or the new one whole (a folder that cannot be synced is
// told: GetFolderSyncError). A file into which no message made it is
// removed and an earlier output stays untouched; one whose rename fails
// keeps its objects for the user (GetKeptFilename), marked so that no later
// run removes it: renamed to "<temporary name without .tmp>.blf" without
// replacing anything, or, where the folder refuses that too, left at its
// temporary name and made read-only (KeptWhole tells whether it holds every
// object). Setting "Filename" only checks that
// the output can be created and replaced, by creating and removing such a
// file. Where the folder refuses every removal (append-only), the name
// check makes no file at all and the side file is not written: a run makes
// nothing there it could not remove again.
//
// A failed sync of the finished file is a failed write: the file may not
// be on the disk whole, so it is kept under a name of its own but never
// called whole (KeptWhole false). When the temporary file was moved away
// meanwhile, only the file the writer still holds is named (where it is
// now, GetKeptFilename, or MovedAway when that cannot be told) and nothing
// at its temporary name is changed.
//
// A stop request of the process (platform::InterruptRequested: SIGINT,
// SIGTERM, SIGHUP) ends the writing at once: no message handed on after it
// is written (StoppedByRequest), and a file into which no message made it
// then never replaces the output, whether the data reached its end or not.
//
// The writer holds its temporary file and side file (platform::HeldFile):
// locked from their creation until they are renamed or removed. Opening
// the output removes, in its folder, the temporary files of the same
// output that runs left when they died, finished or not: a temporary name
// of this output, a regular file of this user with one name, writable,
// on the folder's own mount, whose lock is free and that begins with what
// the BLF library writes there (its creation header or a part of it, or
// the header its close completed for exactly the file's size); writing
// the side file removes a side file such a run left, and the files it is
// written under (AdditionalInfoDbc.h). Neither waits for a lock another
// run holds: a file whose lock is held is a live run's.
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
  // The dispatcher's rx, unless a stop was requested: then the message is
  // passed over (StoppedByRequest). Always 0 then.
  ErrorCode rx(const CLoggerMessage& msg) override;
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
  // Objects in the file last closed (those that reached it), and whether
  // it replaced the output (false: removed, or left under its temporary
  // name when the rename failed).
  uint64_t GetObjectsWritten() const { return objectsWritten_.load(); }
  bool WasPublished() const { return published_.load(); }
  // Where the file last closed was kept with its objects because it could
  // not replace the output (its name of its own, or its temporary name);
  // empty otherwise. Read it once the closing thread is done (e.g. after
  // the receiver stopped).
  const std::string& GetKeptFilename() const { return keptFilename_; }
  // The file kept there holds every object: nothing failed but putting it
  // in the output's place (its rename; a failed sync leaves the data's
  // fate unknown, so such a file never counts as whole).
  bool KeptWhole() const { return keptWhole_; }
  // The file last closed could not replace the output and was moved away
  // from its temporary name meanwhile, to where it cannot be named (removed,
  // or moved to another file system): its objects are not where the run
  // can tell. Read it as GetKeptFilename.
  bool MovedAway() const { return movedAway_; }
  // A message was passed over because a stop was requested since the file
  // was opened: the file does not hold the recording to its end, whatever
  // the reader reached. May be read from any thread.
  bool StoppedByRequest() const { return stoppedByRequest_.load(); }
  // The error of the folder's sync after the file replaced the output (the
  // replacement may not survive a power cut); 0 when it was synced.
  int GetFolderSyncError() const { return folderSyncError_; }
  // What has the side file's name and was left as it is, though it is no
  // live run's side file (a file of the user's, a link, one a run left
  // that cannot be told for a dead run's): its path, for the user; empty
  // when the side file was written or is a live run's. Set by the start.
  const std::string& GetSideFileLeftAlone() const { return sideFileLeftAlone_; }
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
  // Creates and removes a file beside `name`: can the output be created
  // and replaced? In a folder that refuses removals only what can be told
  // without creating a file is checked.
  bool ProbeOutput(const std::string& name);
  // What can be told of `name` before a file is made beside it: not a
  // folder, not longer than the folder allows; false after OpenFailed.
  bool CheckName(const std::string& name);
  // Whether the rename would be allowed to replace `name`; false after
  // OpenFailed.
  bool CheckReplaceable(const std::string& name);
  // Creates the temporary file beside `name` into temp_ and checks that it
  // can replace `name`; false after OpenFailed.
  bool CreateTemporary(const std::string& name);
  // An output that cannot be created: trace, failure note (the line),
  // write error.
  void OpenFailed(const std::string& name, const std::string& note);
  // Removes the temporary files that dead runs writing `name` left.
  void RemoveAbandonedOutputs(const std::string& name);
  // Closes handle_ through the library (a failure is counted and traced,
  // the system's reason noted), then FinishOutput. askSource: the logger
  // may be asked whether its data ended (not from the destructor, when it
  // may be gone).
  void CloseHandle(bool askSource);
  // The closed temporary file that could not replace the output, kept
  // with its objects and marked as the user's (keptFilename_); when it was
  // moved away meanwhile, only named where it is now.
  void KeepForUser();
  // The held temporary file is no longer at its temporary name: names where
  // it is (keptFilename_, or movedAway_), changing nothing, and lets it go.
  void NameMovedAway();
  // Syncs and renames the closed temporary file to the output, or removes
  // it when no object reached it and the data did not end without a
  // failure. objects: those in the file; closed: the close succeeded.
  void FinishOutput(uint64_t objects, bool closed, bool askSource);
  // The objects a closed file's header counts, read back through the
  // library (for a library that cannot tell them at its close); 0 when it
  // cannot be read.
  uint64_t ObjectsInClosedFile(const std::string& path) const;
  // The logger reached the end of its data.
  bool SourceAtEnd() const;

  BLHANDLE handle_ = BL_INVALID_HANDLE_VALUE;
  std::string filename_;             // output name without extension
  std::string lastWrittenFilename_;  // filename_ + ".blf" of the last open
  platform::HeldFile temp_;          // the open file under its temporary name
  std::string keptFilename_;         // see GetKeptFilename
  bool keptWhole_ = false;           // see KeptWhole
  bool movedAway_ = false;           // see MovedAway
  std::atomic<bool> stoppedByRequest_{false};  // see StoppedByRequest
  int folderSyncError_ = 0;          // see GetFolderSyncError
  std::atomic<uint64_t> objectsWritten_{0};
  std::atomic<bool> published_{false};
  // The side files this writer created, held until removed.
  std::vector<platform::HeldFile> sideFiles_;
  std::string sideFileLeftAlone_;  // see GetSideFileLeftAlone
  BlfWriterConfig config_;
  std::shared_ptr<VectorBLFWriterVisitor> blfVisitor_;
  std::vector<ChannelDeclaration> channels_;  // "ChnId" in the order given
  size_t traceStart_ = 0;  // where "Trace" begins in the report text (last BindBinlog)
};

// The tag a shortened temporary name carries for the output whose last
// part is `outputLeaf` (16 lower-case hex digits, the same in every run):
// it tells apart the files of outputs whose names begin alike.
std::string TemporaryNameTag(const std::string& outputLeaf);

// The writer as the application holds it.
std::shared_ptr<ILoggerDataRecvFilter> CreateFileWriterBLFVector();

}  // namespace qlv
