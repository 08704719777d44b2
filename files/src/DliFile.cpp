#include "qlv/DliFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "qlv/FailureNotes.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/platform/Files.h"
#include "qlv/platform/Interrupt.h"

namespace qlv::Files {

namespace {

constexpr const char* kFormatTag = "<Format-version>";
constexpr const char* kConnectionTag = "<ConnectionInfo>";
constexpr const char* kInterfacesTag = "<Interfaces>";
constexpr const char* kBusIdsTag = "<BusIds>";
constexpr const char* kFilesTag = "<Files>";
constexpr const char* kLinkedTag = "<LinkedFiles>";

bool IsTagLine(const std::string& line) { return !line.empty() && line.front() == '<' && line.back() == '>'; }

// "0x" and hexadecimal digits at the start of the line, as "0x%x" scans
// them (blanks and a sign before the digits allowed, cut to 32 bits).
bool ScanHexId(const std::string& line, uint32_t& id) {
  if (line.size() < 2 || line[0] != '0' || line[1] != 'x') return false;
  size_t i = 2;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  // "%x" takes an optional second "0x" prefix as well.
  if (i + 2 < line.size() && line.compare(i, 2, "0x") == 0 && std::isxdigit(static_cast<unsigned char>(line[i + 2])))
    i += 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i, ++digits) {
    const char c = line[i];
    const uint32_t d = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>(AsciiLower(c) - 'a' + 10);
    value = (value << 4) | d;
  }
  if (digits == 0) return false;
  id = static_cast<uint32_t>(negative ? (0 - value) : value);
  return true;
}

std::string AfterEquals(const std::string& line) {
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

uint32_t LeadingDecimal(const std::string& piece) {
  uint32_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

std::atomic<DLInfo::StopQuery> gStopQuery{nullptr};

bool StopRequested() {
  if (const DLInfo::StopQuery query = gStopQuery.load(std::memory_order_relaxed)) return query();
  return platform::InterruptRequested();
}

bool IdBefore(const DLInterfaceTable::value_type& a, const DLInterfaceTable::value_type& b) {
  return a.first < b.first;
}

}  // namespace

// ---- DLInterfaceTable ----

DLInterfaceTable::const_iterator DLInterfaceTable::LowerBound(uint32_t id) const {
  return std::lower_bound(entries_.begin(), entries_.end(), id,
                          [](const value_type& e, uint32_t key) { return e.first < key; });
}

DLInterfaceTable::const_iterator DLInterfaceTable::find(uint32_t id) const {
  const auto it = LowerBound(id);
  return it != entries_.end() && it->first == id ? it : entries_.end();
}

const std::string& DLInterfaceTable::at(uint32_t id) const {
  const auto it = find(id);
  if (it == entries_.end()) throw std::out_of_range("DLInterfaceTable::at");
  return it->second;
}

void DLInterfaceTable::emplace(uint32_t id, std::string alias) {
  if (entries_.empty() || entries_.back().first < id) {
    entries_.emplace_back(id, std::move(alias));
    return;
  }
  const auto it = LowerBound(id);
  if (it != entries_.end() && it->first == id) return;
  entries_.emplace(it, id, std::move(alias));
}

void DLInterfaceTable::Assign(std::vector<value_type> entries) {
  // Stable, so that of equal ids the one that came first leads and unique
  // keeps it.
  std::stable_sort(entries.begin(), entries.end(), IdBefore);
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const value_type& a, const value_type& b) { return a.first == b.first; }),
                entries.end());
  entries_ = std::move(entries);
}

// ---- DLInfo ----

DLInfo::DLInfo(bool busIds, bool connectionInfo, bool linkedFiles)
    : busIdsMark_(busIds), connectionInfoMark_(connectionInfo), linkedFilesMark_(linkedFiles) {}

DLInfo::~DLInfo() { Close(true); }

DLInfo::StopQuery DLInfo::SetStopQuery(StopQuery query) { return gStopQuery.exchange(query); }

std::string DLInfo::WithExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.size() >= 4 && dot == name.size() - 4 &&
      EqualsNoCase(std::string_view(name).substr(dot + 1), "dli"))
    return name;
  return name + ".dli";
}

const char* DLInfo::VersionText() const {
  if (!busIdsMark_) return "1.04";
  if (!connectionInfoMark_) return "1.05";
  if (!linkedFilesMark_) return "1.06";
  return "1.07";
}

void DLInfo::Clear() {
  interfaces_.clear();
  interfaceLines_.clear();
  busIds_.clear();
  dataFiles_.clear();
  linkedFiles_.clear();
  linkedFilePaths_.clear();
  connectionType_ = -1;
}

bool DLInfo::Open(const std::string& name, bool write, bool inMemory) {
  const std::string fullName = WithExtension(name);
  write_ = write;
  inMemory_ = inMemory;
  return write ? OpenWrite(fullName, inMemory) : OpenRead(fullName);
}

void DLInfo::ReportError(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  if (listener_) listener_(1, text);
}

bool DLInfo::OpenWrite(const std::string& name, bool inMemory) {
  if (inMemory) {
    file_.SetBuffer(nullptr, kMemoryBufferSize);
    file_.SetEntryName(name);
  } else {
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool existed = fs::exists(name, ec);
    if (existed) {
      GetTrace().TraceInfo("File %s already existing -> delete it!", name.c_str());
      if (!fs::remove(name, ec))
        GetTrace().TraceInfo("Error %d removing already existing file '%s'", ec.value(), name.c_str());
    }
    if (!file_.OpenFile(name, "w")) {
      const int err = errno;
      if (existed && err == EACCES)
        ReportError("Error %d(%s) writing File %s. Maybe you have a file with the same name already opend.", err,
                    std::strerror(err), name.c_str());
      else
        ReportError("Error %d(%s) opening File %s for writing", err, std::strerror(err), name.c_str());
      return false;
    }
  }
  file_.Printf("%s\n%s\n", kFormatTag, VersionText());
  name_ = name;
  return true;
}

bool DLInfo::WriteSections() {
  if (!write_ || !file_.IsOpen()) return false;
  using logger::connection::ConnectionType;
  if (connectionInfoMark_ && busIdsMark_)
    file_.Printf("%s\nType=%s\n", kConnectionTag,
                 Msg::intern::ConnectionTypeName(static_cast<ConnectionType>(connectionType_)));
  file_.Printf("%s\n", kInterfacesTag);
  for (const auto& [id, alias] : interfaces_) file_.Printf("0x%X=%s\n", id, alias.c_str());
  if (busIdsMark_) {
    file_.Printf("%s\n", kBusIdsTag);
    for (const auto& [id, list] : busIds_) {
      file_.Printf("0x%X=,", id);
      for (size_t i = 0; i < list.size(); ++i) file_.Printf(i ? ",\"%u\"" : "\"%u\"", list[i]);
      file_.Printf("\n");
    }
  }
  file_.Printf("%s\n", kFilesTag);
  for (const std::string& f : dataFiles_) file_.Printf("%s\n", f.c_str());
  if (busIdsMark_ && connectionInfoMark_ && linkedFilesMark_) {
    file_.Printf("%s\n", kLinkedTag);
    for (const DLLinkedFile& f : linkedFiles_) file_.Printf("%s\n", f.name.c_str());
  }
  return true;
}

void DLInfo::Close(bool addToZip) {
  if (file_.IsFileMode()) {
    file_.Close();
    return;
  }
  if (addToZip && file_.IsOpen()) {
    file_.Close();  // with a zip writer: added to the archive
    file_.Reset();
  }
}

// The next line, or false at the end of the file, once the file has broken
// a cap (tooLong_; the reason is traced and recorded for the user, and
// OpenRead fails) or once a stop was requested (stopped_; OpenRead fails
// without an error line).
bool DLInfo::NextLine() {
  line_.clear();
  if (tooLong_ || stopped_) return false;
  // Two relaxed loads a line: an info file near its size cap has a million
  // lines or more, and a stop signal must not wait for all of them.
  if (StopRequested()) {
    stopped_ = true;
    GetTrace().TraceInfo("Reading info file '%s' stopped at line %" PRIu64 " by a stop request", name_.c_str(),
                         lineNumber_ + 1);
    return false;
  }
  const size_t length = file_.ReadLine(kMaxInfoLineLength);
  if (length == 0) {
    if (file_.LineTooLong()) {
      tooLong_ = true;
      char text[512];
      std::snprintf(text, sizeof text, "Cannot read info file '%s': line %" PRIu64 " is longer than %zu characters",
                    name_.c_str(), lineNumber_ + 1, kMaxInfoLineLength);
      GetTrace().TraceError("%s", text);
      NoteFailure(text);
    }
    return false;
  }
  ++lineNumber_;
  // The size was checked at the open; a file that grows while it is read
  // stops here.
  bytesRead_ += length;
  if (bytesRead_ > kMaxInfoFileBytes) {
    tooLong_ = true;
    char text[512];
    std::snprintf(text, sizeof text, "Cannot read info file '%s': more than %" PRIu64 " bytes", name_.c_str(),
                  kMaxInfoFileBytes);
    GetTrace().TraceError("%s", text);
    NoteFailure(text);
    return false;
  }
  line_ = file_.Line();
  if (!line_.empty() && line_.back() == '\n') line_.pop_back();
  // Files written on Windows end their lines in CR LF.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  return true;
}

bool DLInfo::OpenRead(const std::string& name) {
  auto openFailed = [&](int err) {
    std::printf("Error %d opening File %s for Reading\n", err, name.c_str());
    GetTrace().TraceError("Error %d opening File %s for Reading", err, name.c_str());
    return false;
  };
  // A FIFO, a device or a folder is refused here (the reason is recorded by
  // the memory file), before a byte is read.
  if (!file_.OpenFile(name, "r")) return openFailed(errno);
  // Checked before reading (the size is the open's): the file is not read
  // at all when it is too large to be an info file.
  const uint64_t size = file_.OpenedSize();
  if (size > kMaxInfoFileBytes) {
    file_.Close();
    NoteFailureFmt("Cannot read info file '%s': %" PRIu64 " bytes, more than the %" PRIu64
                   " an info file may have",
                   name.c_str(), size, kMaxInfoFileBytes);
    return openFailed(EFBIG);
  }
  name_ = name;
  Clear();
  const size_t slash = name.find_last_of("/\\");
  folder_ = slash == std::string::npos ? std::string() : name.substr(0, slash);
  eof_ = false;
  tooLong_ = false;
  stopped_ = false;
  bytesRead_ = 0;
  lineNumber_ = 0;
  line_.clear();

  auto fail = [&](const char* format, const char* arg) {
    file_.Close();
    if (stopped_) return false;
    std::printf(format, arg);
    GetTrace().TraceError(format, arg);
    return false;
  };
  if (!NextLine()) return fail("Error reading %s-Token at Start.\n", kFormatTag);
  if (line_ != kFormatTag) return fail("Error invalid %s-Token at Start.\n", kFormatTag);
  if (!NextLine()) return fail("%s", "Error reading Format-Version\n");
  const std::string version = line_;
  bool ok;
  const char* failText;
  if (version == "1.04") {
    connectionType_ = 0;
    ok = Section(kInterfacesTag, true, false, &DLInfo::InterfaceEntry) &&
         Section(kFilesTag, false, true, &DLInfo::DataFileEntry);
    failText = "Error reading Data (Interface + Files)\n";
  } else if (version == "1.05") {
    connectionType_ = 0;
    ok = Section(kInterfacesTag, true, false, &DLInfo::InterfaceEntry) &&
         Section(kBusIdsTag, false, false, &DLInfo::BusIdEntry) &&
         Section(kFilesTag, false, true, &DLInfo::DataFileEntry);
    failText = "Error reading Data (Interface + BusIds + Files)\n";
  } else if (version == "1.06" || version == "1.07") {
    ok = Section(kConnectionTag, true, false, &DLInfo::ConnectionEntry) &&
         Section(kInterfacesTag, false, false, &DLInfo::InterfaceEntry) &&
         Section(kBusIdsTag, false, false, &DLInfo::BusIdEntry) &&
         Section(kFilesTag, false, true, &DLInfo::DataFileEntry);
    failText = "Error reading Data (Interface + BusIds + Files)\n";
    if (version == "1.07") {
      if (ok) ReadLinkedFiles();
      failText = "Error reading Data (Interface + BusIds + Files + LinkedFiles)\n";
    }
  } else {
    return fail("%s", "Error invalid Version.\n");
  }
  file_.Close();
  // A stop is no failure of the file: the caller tells it, no error line.
  // What was read is dropped unsorted, so the stop costs nothing more.
  if (stopped_) {
    Clear();
    return false;
  }
  interfaces_.Assign(std::move(interfaceLines_));
  interfaceLines_.clear();
  // A line cut off by a cap is no end of the file: whatever was read before
  // it, the file is refused.
  if (tooLong_) ok = false;
  if (!ok) {
    std::printf("%s", failText);
    GetTrace().TraceError("%s", failText);
  }
  return ok;
}

// Reads one section: when the current line (a fresh one with freshLine) is
// `tag`, hands each entry line to `entry` until the next tag line (which
// stays current) or the end of the file. A section that is absent succeeds
// unless it is required.
bool DLInfo::Section(const char* tag, bool freshLine, bool required, bool (DLInfo::*entry)(const std::string&)) {
  if (freshLine && !eof_ && !NextLine()) eof_ = true;
  if (eof_ || line_ != tag) return !required;
  bool first = true;
  for (;;) {
    if (!NextLine()) {
      eof_ = true;
      // The data-file section needs at least one line after its tag.
      return !(required && first);
    }
    if (IsTagLine(line_)) return !(required && first);
    first = false;
    if (!(this->*entry)(line_)) return false;
  }
}

bool DLInfo::ConnectionEntry(const std::string& line) {
  using namespace Msg::intern;
  const ConnectionType type = ConnectionTypeFromName(AfterEquals(line).c_str());
  if (type == ConnectionType::Invalid) {
    GetTrace().TraceError("Error Scanning Connection::TypeId from 'Type=AliasId'! Line='%s'\n", line.c_str());
    return false;
  }
  connectionType_ = static_cast<int32_t>(type);
  return true;
}

bool DLInfo::InterfaceEntry(const std::string& line) {
  uint32_t id = 0;
  if (!ScanHexId(line, id)) {
    std::printf("Error Scanning Id from 'InterfaceId=Alias'\n");
    GetTrace().TraceError("Error Scanning Id from InterfaceId=Alias Line='%s'\n", line.c_str());
    return false;
  }
  // Sorted once the section is read (Assign): inserting each in its place
  // would shift the table for every line of a list in falling order.
  interfaceLines_.emplace_back(id, AfterEquals(line));
  return true;
}

bool DLInfo::BusIdEntry(const std::string& line) {
  uint32_t id = 0;
  if (!ScanHexId(line, id)) {
    std::printf("Error Scanning Id from 'InterfaceId=BusId'\n");
    GetTrace().TraceError("Error Scanning Id from InterfaceId=BusId Line='%s'\n", line.c_str());
    return false;
  }
  const std::string list = AfterEquals(line);
  std::vector<uint32_t> ids;
  if (!list.empty()) {
    // The first character is the writer's separator; quotes also separate.
    const char sep = list[0];
    std::string piece;
    for (size_t i = 1; i <= list.size(); ++i) {
      if (i == list.size() || list[i] == sep || list[i] == '"') {
        if (!piece.empty()) ids.push_back(LeadingDecimal(piece));
        piece.clear();
      } else {
        piece.push_back(list[i]);
      }
    }
  }
  Msg::intern::AddGenerationByte(id, static_cast<logger::connection::ConnectionType>(connectionType_));
  busIds_.emplace(id, std::move(ids));
  return true;
}

bool DLInfo::DataFileEntry(const std::string& line) {
  if (line.empty()) return true;
  std::string name = ToForwardSlashes(line);
  if (!IsContainedName(name)) {
    GetTrace().TraceError("Error data file name '%s' refused: absolute or leaving the folder", line.c_str());
    NoteFailureFmt("Cannot read info file '%s': data file name '%s' refused: absolute or leaving the folder",
                   name_.c_str(), line.c_str());
    return false;
  }
  dataFiles_.push_back(std::move(name));
  return true;
}

bool DLInfo::LinkedFileEntry(const std::string& line) {
  if (line.empty()) return true;
  std::string name = ToForwardSlashes(line);
  if (!IsContainedName(name)) {
    GetTrace().TraceError("Error linked file name '%s' refused: absolute or leaving the folder", line.c_str());
    return true;  // the other linked files still count
  }
  std::string full = folder_.empty() ? name : folder_ + "/" + name;
  linkedFiles_.push_back({std::move(name), std::move(full), {}});
  return true;
}

void DLInfo::ReadLinkedFiles() {
  if (eof_ || line_ != kLinkedTag) return;
  // Every line after the tag, to the end of the file, names a linked file.
  while (NextLine()) LinkedFileEntry(line_);
  eof_ = true;
}

std::vector<std::string> DLInfo::GetLinkedFilePaths() {
  linkedFilePaths_.clear();
  for (const DLLinkedFile& f : linkedFiles_) linkedFilePaths_.push_back(f.fullPath);
  return linkedFilePaths_;
}

std::vector<uint32_t> DLInfo::GetBusIds(uint32_t id) const {
  const auto it = busIds_.find(id);
  return it == busIds_.end() ? std::vector<uint32_t>() : it->second;
}

}  // namespace qlv::Files
