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
// before the end of the data, or the BLF file could not be written whole.
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <unistd.h>

#include "qlv/AdditionalInfoDbc.h"
#include "qlv/ConnectParams.h"
#include "qlv/ErrorResult.h"
#include "qlv/FileWriterBLFVector.h"
#include "qlv/HiResDateTime.h"
#include "qlv/LoggerCtrlFile.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/SdkInfo.h"
#include "qlv/cmd/FileCmds.h"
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

// The side file next to the output; it is only of use while the BLF file
// is written. Whether it could be deleted does not matter.
void DeleteSideFile(const std::string& outFile) {
  (void)std::remove(qlv::AdditionalInfoDbcPath(outFile).c_str());
}

// How the polling loop ended.
enum class ReadEnd { kEndOfData, kStopped };

// Polls the reading state until the end of the data, printing the progress
// once a second. Ends early when the reader has stopped without reaching the
// end of the data (nothing would ever report the end then).
ReadEnd PollUntilEnd(qlv::ILoggerCtrlFile& ctrl, uint64_t totalBytes) {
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
        return end ? ReadEnd::kEndOfData : ReadEnd::kStopped;
      }
    } else {
      // The state asks "busy" before "end of data", and the reader sets the
      // end before it stops being busy: a reader found idle here that has not
      // reached the end has stopped for another reason.
      if (state->EndOfData) return ReadEnd::kEndOfData;
      if (!state->Busy) return ReadEnd::kStopped;
    }
    for (uint32_t waited = 0; waited < kPollIntervalMs && ctrl.IsReceiving(); waited += kStopCheckMs) {
      platform::SleepMs(kStopCheckMs);
    }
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
// as the index tells them.
void PrintDamage(const qlv::DLFileSet::DamageFigures& d) {
  if (d.places == 0) return;
  Print("Skipped %" PRIu64 " damaged place(s) of the recording (read errors): %" PRIu64 " bytes passed over",
        d.places, d.bytes);
  if (d.placesWithoutCount == 0) {
    Print(", %" PRIu64 " messages missing.\n", d.messages);
  } else if (d.messages != 0) {
    Print(", at least %" PRIu64 " messages missing.\n", d.messages);
  } else {
    Print("; their messages are missing.\n");
  }
}

int Convert(const std::string& inFile, const std::string& outFile) {
  std::shared_ptr<qlv::ILoggerCtrlFile> ctrl = qlv::CreateLoggerCtrlFile();
  std::shared_ptr<qlv::CLoggerDatRecvStd> recv = ctrl->GetDataReceiver();

  Print("Converting Infile '%s' and writing to '%s' ...\n", inFile.c_str(), outFile.c_str());

  qlv::logger::connection::ConnectParams params;
  params.Kind = qlv::logger::connection::ConnectParams::kKindFile;
  params.Address = inFile;
  ErrorResult result = ctrl->Connect(params);
  if (!result.IsOk()) {
    Print("\nError %d (%s) connecting to Logger!\n\n", result.GetError().GetCode(), result.GetError().GetText());
    return -1;
  }

  std::shared_ptr<qlv::ILoggerDataRecvFilter> writer = qlv::CreateFileWriterBLFVector();
  // Neither result changes the run: a writer that cannot create its file
  // fails its start, and with it the read command below.
  (void)recv->AddFilter(writer);
  (void)writer->SetProperty("Filename", outFile);

  Print("\nStart Reading File ...\n");
  qlv::logger::cmd::FileRead read;  // from the first message on
  result = ctrl->ExecuteCommand(read);
  if (!result.IsOk()) {
    Print("Error Start Reading File! %s\n", result.ToString().c_str());
    ctrl->Disconnect();
    DeleteSideFile(outFile);
    return -1;
  }

  const uint64_t totalBytes = ctrl->GetStatistic(kStatTotalBytes);
  Print("Max Bytes = %" PRIu64 " Bytes\n", totalBytes);
  Print("Max Msgs  = %" PRIu64 " Bytes\n", ctrl->GetStatistic(kStatTotalMessages));
  Print("File time [%s - %s]\n", LocalTimeText(ctrl->GetStatistic(kStatStartTime)).c_str(),
        LocalTimeText(ctrl->GetStatistic(kStatEndTime)).c_str());

  if (PollUntilEnd(*ctrl, totalBytes) == ReadEnd::kStopped) {
    Print("\nError Reading File! The reader stopped before the end of the data.\n");
    ctrl->Disconnect();
    DeleteSideFile(outFile);
    return -1;
  }

  Print("\nEnd of File reached!\n");
  PrintDamage(Damage(*ctrl));
  Print("\n");
  Print("Close...\n");
  // Stops a reader that is still stopping, which closes the BLF file.
  ctrl->Disconnect();
  DeleteSideFile(outFile);

  // A write or close that failed leaves a file that holds only what was
  // written before the failure.
  std::string writeErrors = "0";
  (void)writer->GetProperty("WriteErrors", writeErrors);
  if (writeErrors != "0") {
    std::string blfName = outFile + ".blf";
    (void)writer->GetProperty("LastWrittenFilename", blfName);
    Print("Error: The BLF file '%s' is incomplete (%s failed writes)!\n", blfName.c_str(), writeErrors.c_str());
    return -1;
  }
  Print("Done\n");
  return 0;
}

}  // namespace

int main() {
  Print("VarnelConverter v1.0   [built with SDK v %d.%d.%d]\n\n", static_cast<int>(qlv::kSdkVersionMajor),
        static_cast<int>(qlv::kSdkVersionMinor), static_cast<int>(qlv::kSdkVersionPatch));
  std::string inFile;
  std::string outFile;
  if (!ReadNames(inFile, outFile)) {
    Print("Error: In/Out file names not found in registry...\n");
    WaitForKey();
    return -1;
  }
  try {
    return Convert(inFile, outFile);
  } catch (const std::exception& e) {
    Print("\nError: %s\n", e.what());
  } catch (...) {
    Print("\nError: unexpected exception\n");
  }
  return -1;
}
