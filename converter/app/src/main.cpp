// VarnelConverter: converts one recording into one BLF file.
//
// The two names come from the current user's registry key
// "Software\Kestrova\7.0\VarnelConverter": "qlvInFile", the recording (a
// ".dli" path, or "archive.zip?folder/rec.dli" for a packed one), and
// "qlvOutFile", the output path without ".blf". The program takes no
// arguments. It connects the recording as a logger, installs the BLF writer
// filter in the logger's receiver, starts the read thread with a FileRead
// command and polls a FileState command until the end of the data, printing
// the progress once a second. The whole conversion runs on the read thread.
//
// Exit code 0 after a complete conversion; -1 when the names are missing,
// the recording cannot be connected, reading cannot start, the reader stops
// before the end of the data, the BLF file could not be written whole or
// put in place, or the folder it was put in could not be synced.
// After each failure line, standard error names the cause where it is known
// and the trace log file.
//
// The BLF file replaces an earlier one only when it is closed whole (see
// FileWriterBLFVector.h). SIGINT, SIGTERM and SIGHUP stop the conversion in
// order: reading stops, the BLF file is closed with what was written, the
// side file and the unpacked recording are removed, one "Interrupted" line
// is printed and the program ends by that signal (status 130, 143, 129).
// The run looks for a stop at every step before reading starts, and the
// writer passes over every message once a stop was asked for: a stop that
// comes before the first message reached the file leaves an earlier
// output as it was, whenever it comes.
// The first write failure stops reading too. SIGPIPE and SIGXFSZ are
// ignored from the very start: a console that went away never stops a
// conversion, and a file-size limit is a write failure like any other.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <unistd.h>

#include "qlv/ConnectParams.h"
#include "qlv/ErrorResult.h"
#include "qlv/FailureNotes.h"
#include "qlv/FileWriterBLFVector.h"
#include "qlv/HiResDateTime.h"
#include "qlv/LoggerCtrlFile.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/SdkInfo.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchive.h"
#include "qlv/cmd/FileCmds.h"
#include "qlv/platform/Files.h"
#include "qlv/platform/Interrupt.h"
#include "qlv/platform/OutputFiles.h"
#include "qlv/platform/Registry.h"
#include "qlv/platform/Time.h"

namespace {

using qlv::ErrorResult;
namespace platform = qlv::platform;

constexpr const char* kRegistryKey = "Software\\Kestrova\\7.0\\VarnelConverter";
// Each name is read into a buffer of this many characters (MAX_PATH).
constexpr uint32_t kNameBufferSize = 260;

// Statistic kinds of the logger-control object.
constexpr int32_t kStatPosition = 0;
constexpr int32_t kStatTotalBytes = 1;
constexpr int32_t kStatTotalMessages = 4;
constexpr int32_t kStatStartTime = 5;
constexpr int32_t kStatEndTime = 6;

// Progress is printed once a second; in between the loop looks every
// millisecond whether the reader has stopped, so the program does not idle
// after the last message: a short recording converts in a few tens of
// milliseconds, of which a coarser check would add up to its own period.
constexpr uint32_t kPollIntervalMs = 1000;
constexpr uint32_t kStopCheckMs = 1;

// Console output goes out at once: the progress line is rewritten in place
// and a caller reading a pipe sees each line when it happens.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

// Waits for one key press: one byte from standard input, or its end (a
// program run without a console must not hang here).
void WaitForKey() {
  char c = 0;
  ssize_t n = 0;
  do {
    n = ::read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
}

// Reads one string value into a cleared buffer of kNameBufferSize
// characters; prints errFormat with the system error on failure, and why
// on standard error.
bool ReadName(platform::RegKey key, const char* valueName, const char* errFormat, std::string& out) {
  char buffer[kNameBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  uint32_t size = sizeof buffer;
  const int32_t rc = platform::RegQueryValueEx(key, valueName, nullptr, nullptr, buffer, &size);
  if (rc != platform::kErrorSuccess) {
    Print(errFormat, static_cast<unsigned>(rc));
    if (rc == platform::kErrorMoreData) {
      // size is what the value needs, its terminating zero included; the
      // buffer counts bytes, which are characters for the usual ASCII path.
      std::fprintf(stderr, "%s in registry file '%s' is %u characters long; at most %u fit\n", valueName,
                   platform::RegistryFilePath().c_str(), static_cast<unsigned>(size - 1),
                   static_cast<unsigned>(kNameBufferSize - 1));
    } else if (const std::string why = platform::LastRegistryFailure(); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());  // the registry file and what is missing
    }
    return false;
  }
  buffer[kNameBufferSize - 1] = '\0';
  out = buffer;
  return true;
}

// Both names, or false after the error lines of the values that failed.
bool ReadNames(std::string& inFile, std::string& outFile) {
  platform::RegKey key = platform::RegKey::kNone;
  if (platform::RegOpenKeyEx(platform::RegKey::kCurrentUser, kRegistryKey, 0, platform::kKeyQueryValue, &key) !=
      platform::kErrorSuccess) {
    // The registry file and why it could not be read, parsed, or has no key.
    if (const std::string why = platform::LastRegistryFailure(); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
    }
    return false;
  }
  const bool haveIn = ReadName(key, "qlvInFile", "InFile err = 0x%X\n", inFile);
  const bool haveOut = ReadName(key, "qlvOutFile", "OutFile err = 0x%X\n", outFile);
  (void)platform::RegCloseKey(key);  // a key that was just opened closes
  return haveIn && haveOut;
}

// A recording time (100 ns since 1970) as local "yyyy-mm-dd hh:mm:ss".
std::string LocalTimeText(uint64_t ticks) {
  const qlv::HiResDateTime time(ticks);
  char buffer[64] = {};
  if (time.ToString(buffer, sizeof buffer, qlv::HiResDateTime::kFormDateTime) < 0) buffer[0] = '\0';
  return buffer;
}

// What the places that know have told of a failure (FailureNotes.h), on
// standard error.
void PrintFailureNotes() {
  for (const std::string& line : qlv::TakeFailureNotes()) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// After a failure line: why it failed, as far as the places that know have
// told, and where the trace log is, on standard error.
void PrintFailureDetails() {
  PrintFailureNotes();
  (void)qlv::GetTrace();  // opens the log if nothing has been traced yet
  const std::string log = qlv::CXTraceFile::LogPath();
  const std::string problem = qlv::CXTraceFile::LogProblem();
  const std::string none = "none (the trace log could not be opened" + (problem.empty() ? "" : ": " + problem) + ")";
  std::fprintf(stderr, "Trace log: %s\n", log.empty() ? none.c_str() : log.c_str());
  std::fflush(stderr);
}

// How the polling loop ended.
enum class ReadEnd { kEndOfData, kStopped, kInterrupted, kWriteFailed };

// Polls the reading state until the end of the data, printing the progress
// once a second. Ends early when the reader has stopped without reaching the
// end of the data (nothing would ever report the end then), when a stop
// signal arrived, or at the first failed write of the BLF file (the rest of
// the recording could not be written anyway). A reader that got to the end
// of the data after the writer passed over messages for a stop signal ends
// an interrupted run, not a complete one.
ReadEnd PollUntilEnd(qlv::ILoggerCtrlFile& ctrl, uint64_t totalBytes, const qlv::FileWriterBLFVector* writer) {
  const auto cutShort = [writer] {
    return platform::InterruptRequested() || (writer != nullptr && writer->GetWriteErrors() != 0);
  };
  const auto atEnd = [writer] {
    return writer != nullptr && writer->StoppedByRequest() ? ReadEnd::kInterrupted : ReadEnd::kEndOfData;
  };
  const uint64_t startMicros = platform::SteadyMicros();
  for (;;) {
    qlv::logger::cmd::FileState state;
    const ErrorResult result = ctrl.ExecuteCommand(state);
    if (!result.IsOk()) {
      Print("\nError getting State! %s\n", result.ToString().c_str());
      // Polling goes on while the reader reads; once it has stopped, its own
      // flag tells whether it got to the end.
      if (!ctrl.IsReceiving()) {
        qlv::ErrorCode code;
        bool end = false;
        ctrl.IsEndOfData(code, end);
        if (end) return atEnd();
        if (!cutShort()) return ReadEnd::kStopped;
      }
    } else {
      // The state asks "busy" before "end of data", and the reader sets the
      // end before it stops being busy: a reader found idle here that has not
      // reached the end has stopped for another reason.
      if (state->EndOfData) return atEnd();
      if (!state->Busy && !cutShort()) return ReadEnd::kStopped;
    }
    // A run that reached the end of the data is complete, whatever came
    // after; otherwise a stop signal or a failed write ends it here.
    if (platform::InterruptRequested()) return ReadEnd::kInterrupted;
    if (cutShort()) return ReadEnd::kWriteFailed;
    for (uint32_t waited = 0; waited < kPollIntervalMs && ctrl.IsReceiving() && !cutShort();
         waited += kStopCheckMs) {
      platform::SleepMs(kStopCheckMs);
    }
    if (cutShort()) continue;  // the next pass ends the loop, without a progress line
    const uint64_t position = ctrl.GetStatistic(kStatPosition);
    const double elapsed = static_cast<double>(platform::SteadyMicros() - startMicros) / 1e6;
    if (elapsed != 0) {
      const uint64_t todo = totalBytes > position ? totalBytes - position : 0;
      Print("\rTodo %" PRIu64 " Bytes,  %.0lf Bytes per second/s", todo, static_cast<double>(position) / elapsed);
    }
  }
}

// Damaged places of the recording that the reader passed over.
qlv::DLFileSet::DamageFigures Damage(qlv::ILoggerCtrlFile& ctrl) {
  auto* file = dynamic_cast<qlv::CLoggerCtrlFile*>(&ctrl);
  return file != nullptr ? file->Reader().GetDamage() : qlv::DLFileSet::DamageFigures{};
}

// "Skipped ..." with the bytes passed over and the messages missing, as far
// as the index tells them, then the data files the places lie in (the first
// few with their places, then how many more). Counts that differ from the
// index's or a part head's (whole messages copied in or cut out) follow,
// each with both counts, then what the failure notes hold.
void PrintDamage(const qlv::DLFileSet::DamageFigures& d) {
  const auto printCounts = [&d] {
    for (const std::string& line : d.countLines) Print("%s\n", line.c_str());
    if (d.countDifferences > d.countLines.size())
      Print("and %" PRIu64 " more\n", d.countDifferences - static_cast<uint64_t>(d.countLines.size()));
  };
  // A logger that stopped (a power cut) leaves its last part cut inside a
  // message: the recording's end, said once, no damage.
  if (!d.cutEndFile.empty())
    Print("The last data file '%s' ends inside a message, which is not converted (%" PRIu64 " bytes)\n",
          d.cutEndFile.c_str(), d.cutEndBytes);
  if (d.places == 0) {
    printCounts();
    return;
  }
  Print("Skipped %" PRIu64 " damaged place(s) of the recording (read errors): %" PRIu64 " bytes passed over",
        d.places, d.bytes);
  if (d.placesWithoutCount == 0) {
    Print(", %" PRIu64 " messages missing.\n", d.messages);
  } else if (d.messages != 0) {
    Print(", at least %" PRIu64 " messages missing.\n", d.messages);
  } else {
    Print("; their messages are missing.\n");
  }
  for (const auto& part : d.parts)
    Print("%" PRIu64 " damaged place(s) in data file '%s'\n", part.places, part.name.c_str());
  if (d.moreParts != 0) Print("and %" PRIu64 " more data files\n", d.moreParts);
  printCounts();
  // A part passed over whole (it could not be opened when reading reached
  // it) is named with its reason, on standard error.
  PrintFailureNotes();
}

// What Convert tells main.
constexpr int kInterruptedExit = -2;  // ended by a stop signal: main ends by that signal

// Whichever way a conversion ends (an exception included), the reader is
// stopped, which closes the BLF file and puts it in the output's place or
// removes it, the unpacked recording is removed (the disconnect releases
// the archive, which removes its folder), and the side file this run
// created is removed.
class Finisher {
 public:
  Finisher(qlv::ILoggerCtrlFile& ctrl, qlv::FileWriterBLFVector* writer) : ctrl_(ctrl), writer_(writer) {}
  ~Finisher() {
    try {
      Finish();
    } catch (...) {  // nothing more can be done at this point
    }
  }
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;

  void Finish() {
    if (finished_) return;
    finished_ = true;
    ctrl_.Disconnect();
    if (writer_ != nullptr) writer_->RemoveAdditionalInfoDbc();
  }

 private:
  qlv::ILoggerCtrlFile& ctrl_;
  qlv::FileWriterBLFVector* writer_;
  bool finished_ = false;
};

// The new file replaced the output but its folder could not be synced: a
// power cut may undo the replacement. Says so (true), naming the folder.
bool ReportFolderNotSynced(const qlv::FileWriterBLFVector* writer) {
  if (writer == nullptr || !writer->WasPublished() || writer->GetFolderSyncError() == 0) return false;
  const std::string blfName = writer->GetFilename() + ".blf";
  Print("Error: The folder '%s' could not be synced (%s): the new '%s' may not survive a power cut, and the "
        "earlier file may come back\n",
        platform::FolderOf(blfName).c_str(), platform::ErrorText(writer->GetFolderSyncError()).c_str(),
        blfName.c_str());
  return true;
}

// The line a run prints when the writer left what has the side file's name
// as it was (a file of the user's, a link): where it is.
void ReportSideFileLeftAlone(const qlv::FileWriterBLFVector* writer) {
  if (writer == nullptr || writer->GetSideFileLeftAlone().empty()) return;
  Print("The side file '%s' is not written: something else has that name and is left as it is\n",
        writer->GetSideFileLeftAlone().c_str());
}

// The line of a run stopped by a signal, once everything is closed: the
// objects that reached the file and where they are.
int Interrupted(Finisher& finisher, const qlv::FileWriterBLFVector* writer, const std::string& outFile) {
  finisher.Finish();
  const std::string blfName = outFile + ".blf";
  if (writer != nullptr && writer->WasPublished()) {
    Print("\nInterrupted: %" PRIu64 " objects written to '%s'\n", writer->GetObjectsWritten(), blfName.c_str());
    if (ReportFolderNotSynced(writer)) PrintFailureDetails();
  } else if (writer != nullptr && !writer->GetKeptFilename().empty()) {
    Print("\nInterrupted: %" PRIu64 " objects written to '%s'; '%s' left as it was\n", writer->GetObjectsWritten(),
          writer->GetKeptFilename().c_str(), blfName.c_str());
    PrintFailureDetails();  // why the file could not take the output's place
  } else {
    Print("\nInterrupted: nothing written; '%s' left as it was\n", blfName.c_str());
  }
  PrintFailureNotes();  // what the clean-up could not remove
  return kInterruptedExit;
}

// A write or close that failed leaves a file that holds only what was
// written before the failure: says so (true), once the file is closed.
bool ReportIncomplete(qlv::ILoggerDataRecvFilter& writer, const qlv::FileWriterBLFVector* blfWriter,
                      const std::string& outFile) {
  std::string writeErrors = "0";
  (void)writer.GetProperty("WriteErrors", writeErrors);
  if (writeErrors == "0") return false;
  std::string blfName = outFile + ".blf";
  (void)writer.GetProperty("LastWrittenFilename", blfName);
  if (blfWriter != nullptr && blfWriter->KeptWhole() && !blfWriter->GetKeptFilename().empty()) {
    // Every object is in the file; only putting it in place failed.
    Print("Error: The BLF file '%s' could not be put in place; it is complete (%" PRIu64 " objects) and kept as "
          "'%s'\n",
          blfName.c_str(), blfWriter->GetObjectsWritten(), blfWriter->GetKeptFilename().c_str());
  } else {
    Print("Error: The BLF file '%s' is incomplete (%s failed writes)!\n", blfName.c_str(), writeErrors.c_str());
  }
  if (blfWriter != nullptr && !blfWriter->WasPublished()) {
    if (const std::string& kept = blfWriter->GetKeptFilename(); !kept.empty()) {
      // The objects are there, only not under the output's name.
      qlv::NoteFailureFmt("The %" PRIu64 " objects written are in '%s'; '%s' was left as it was",
                          blfWriter->GetObjectsWritten(), kept.c_str(), blfName.c_str());
    } else if (blfWriter->MovedAway()) {
      // Written, but moved out of the run's sight: its note says so.
      qlv::NoteFailureFmt("'%s' was left as it was", blfName.c_str());
    } else {
      qlv::NoteFailureFmt("No object was written; '%s' was left as it was", blfName.c_str());
    }
  }
  PrintFailureDetails();
  return true;
}

int Convert(const std::string& inFile, const std::string& outFile) {
  std::shared_ptr<qlv::ILoggerCtrlFile> ctrl = qlv::CreateLoggerCtrlFile();
  std::shared_ptr<qlv::CLoggerDatRecvStd> recv = ctrl->GetDataReceiver();
  std::shared_ptr<qlv::ILoggerDataRecvFilter> writer = qlv::CreateFileWriterBLFVector();
  auto* blfWriter = dynamic_cast<qlv::FileWriterBLFVector*>(writer.get());
  Finisher finisher(*ctrl, blfWriter);

  Print("Converting Infile '%s' and writing to '%s' ...\n", inFile.c_str(), outFile.c_str());

  qlv::logger::connection::ConnectParams params;
  params.Kind = qlv::logger::connection::ConnectParams::kKindFile;
  params.Address = inFile;
  ErrorResult result = ctrl->Connect(params);
  // Unpacking a packed recording stops at a stop signal, and the connect
  // fails: the signal is the news, not the failure.
  if (platform::InterruptRequested()) return Interrupted(finisher, blfWriter, outFile);
  if (!result.IsOk()) {
    Print("\nError %d (%s) connecting to Logger!\n\n", result.GetError().GetCode(), result.GetError().GetText());
    finisher.Finish();
    PrintFailureDetails();
    return -1;
  }

  // Neither result changes the run: a writer that cannot create its file
  // fails its start, and with it the read command below.
  (void)recv->AddFilter(writer);
  (void)writer->SetProperty("Filename", outFile);
  // A stop while the output's name was checked: nothing is read.
  if (platform::InterruptRequested()) return Interrupted(finisher, blfWriter, outFile);

  Print("\nStart Reading File ...\n");
  qlv::logger::cmd::FileRead read;  // from the first message on
  result = ctrl->ExecuteCommand(read);
  // A stop while the writer opened its file: the writer passes over every
  // message from then on, and reading ends here.
  if (platform::InterruptRequested()) return Interrupted(finisher, blfWriter, outFile);
  if (!result.IsOk()) {
    Print("Error Start Reading File! %s\n", result.ToString().c_str());
    finisher.Finish();
    PrintFailureDetails();
    return -1;
  }

  ReportSideFileLeftAlone(blfWriter);
  const uint64_t totalBytes = ctrl->GetStatistic(kStatTotalBytes);
  Print("Max Bytes = %" PRIu64 " Bytes\n", totalBytes);
  Print("Max Msgs  = %" PRIu64 " Bytes\n", ctrl->GetStatistic(kStatTotalMessages));
  Print("File time [%s - %s]\n", LocalTimeText(ctrl->GetStatistic(kStatStartTime)).c_str(),
        LocalTimeText(ctrl->GetStatistic(kStatEndTime)).c_str());

  const ReadEnd end = PollUntilEnd(*ctrl, totalBytes, blfWriter);
  if (end == ReadEnd::kInterrupted) return Interrupted(finisher, blfWriter, outFile);
  if (end == ReadEnd::kStopped) {
    Print("\nError Reading File! The reader stopped before the end of the data.\n");
    finisher.Finish();
    PrintFailureDetails();
    return -1;
  }

  if (end == ReadEnd::kWriteFailed) {
    // The rest of the recording is not read: what follows could not be
    // written either.
    Print("\n");
    Print("Close...\n");
    finisher.Finish();  // stops the reader, which closes the BLF file
    (void)ReportIncomplete(*writer, blfWriter, outFile);  // reports: a write failed
    return -1;
  }

  Print("\nEnd of File reached!\n");
  PrintDamage(Damage(*ctrl));
  Print("\n");
  Print("Close...\n");
  // Stops a reader that is still stopping, which closes the BLF file.
  finisher.Finish();
  if (ReportIncomplete(*writer, blfWriter, outFile)) return -1;
  if (ReportFolderNotSynced(blfWriter)) {
    PrintFailureDetails();
    return -1;
  }
  // The conversion is complete; what its clean-up could not remove (the
  // unpacked recording's folder) is said all the same.
  PrintFailureNotes();
  Print("Done\n");
  return 0;
}

}  // namespace

int main() {
  // Before the first line: standard output may be a pipe whose reader is
  // gone already ("| true"), and a write into it must fail, not end the
  // program.
  platform::IgnoreWriteSignals();
  Print("VarnelConverter v1.0   [built with SDK v %d.%d.%d]\n\n", static_cast<int>(qlv::kSdkVersionMajor),
        static_cast<int>(qlv::kSdkVersionMinor), static_cast<int>(qlv::kSdkVersionPatch));
  std::string inFile;
  std::string outFile;
  if (!ReadNames(inFile, outFile)) {
    Print("Error: In/Out file names not found in registry...\n");
    PrintFailureDetails();
    WaitForKey();
    return -1;
  }
  // From here on a stop signal only asks for the stop (the wait for a key
  // above stays an ordinary read that a signal ends).
  platform::InstallInterruptHandlers();
  // Recordings unpacked by runs that were killed are removed at the start,
  // whether this run unpacks one or not.
  qlv::Files::FileArchiveBase::RemoveStaleFoldersOnce();
  int code = -1;
  try {
    code = Convert(inFile, outFile);
  } catch (const std::exception& e) {
    Print("\nError: %s\n", e.what());
    PrintFailureDetails();
  } catch (...) {
    Print("\nError: unexpected exception\n");
    PrintFailureDetails();
  }
  // Everything is closed and removed by now: end the way the signal asks,
  // also when it came too late to cut the run short (the file is whole then,
  // but the caller asked for the stop and is told it happened). Ending by
  // the signal skips the flush of exit(): the trace log's last lines are
  // written out first.
  if (platform::InterruptRequested()) {
    qlv::GetTrace().Flush();
    platform::EndWithInterruptSignal();
  }
  return code == kInterruptedExit ? -1 : code;
}
