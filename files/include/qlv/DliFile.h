// DLInfo: the info file (".dli") of a recording: format version, logger
// generation (ConnectionType), interfaces with their aliases, bus ids per
// interface, data files and linked files.
//
// Reading understands versions 1.04 to 1.07. Lines are read whole; a
// trailing CR (files made on Windows) is removed. An info file is small: one
// larger than kMaxInfoFileBytes, or with a line longer than
// kMaxInfoLineLength, is refused, so reading one costs little memory
// whatever the file holds; only a regular file is read (a FIFO or a device
// is refused at once). Names of data and linked
// files have '\' turned into '/'; names that are absolute or contain a ".."
// component are refused, so nothing read from an info file points outside
// the recording's folder.
//
// Reading costs time in proportion to the file's size, however many entries
// a section holds (the interfaces are sorted once, when the file is read),
// and a stop request (platform::InterruptRequested) ends it: the
// open then fails without an error line, the stop being the news.
//
// Writing creates the file and its two version lines (Open with write);
// WriteSections then writes the sections of that version from the object's
// state (used by the test-recording generator).
//
// Operations never throw (but DLInterfaceTable::at, as a map's at).
// Thread safety: one thread at a time per object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qlv/MemoryFile.h"

namespace qlv::Files {

class FileArchiveZLibWriter;

// The largest info file read, and the largest a packed recording may declare
// (refused before a byte of it is extracted). A real one lists a few
// interfaces and one line per data file: even 100,000 parts take about 2 MB.
inline constexpr uint64_t kMaxInfoFileBytes = uint64_t{16} << 20;
// The longest line of an info file, its line break not counted. Lines are
// version and tag lines, an interface with its alias, an interface's bus-id
// list and file names (at most 260 characters on the logger's side); a few
// hundred characters are the most a logger writes.
inline constexpr size_t kMaxInfoLineLength = size_t{64} << 10;

struct DLLinkedFile {
  std::string name;      // as written in the info file ('\' turned into '/')
  std::string fullPath;  // the info file's folder + "/" + name
  std::string extra;     // unused, empty
};

// The interfaces of an info file: one alias per id, in the order of the ids.
// A sorted array rather than a tree, because the logger asks for the
// interfaces by position (its n-th interface, for n = 0, 1, ...): a tree
// would be walked from its first entry for each, which makes a long list
// cost the square of its length.
class DLInterfaceTable {
 public:
  using value_type = std::pair<uint32_t, std::string>;
  using const_iterator = std::vector<value_type>::const_iterator;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  // REQUIRES: index < size().
  const value_type& operator[](size_t index) const { return entries_[index]; }

  // The entry of `id`; end() when there is none.
  const_iterator find(uint32_t id) const;
  // The alias of `id`; throws std::out_of_range when there is none, as
  // std::map::at does.
  const std::string& at(uint32_t id) const;

  // Adds `id` unless the table has it already (the first entry of an id
  // wins). Appending in the order of the ids costs constant time; an id
  // before the last one shifts the entries behind it, so many entries in any
  // order go in through Assign.
  void emplace(uint32_t id, std::string alias);
  // Replaces the table by `entries`, given in any order; of several entries
  // with one id the first stays. Costs n log n.
  void Assign(std::vector<value_type> entries);
  void clear() { entries_.clear(); }

 private:
  // The first entry whose id is not below id.
  const_iterator LowerBound(uint32_t id) const;

  std::vector<value_type> entries_;
};

class DLInfo {
 public:
  static constexpr uint64_t kMemoryBufferSize = 0x2800;

  // The three marks choose the version written: busIds 1.05, busIds and
  // connectionInfo 1.06, all three 1.07; none 1.04.
  DLInfo(bool busIds = true, bool connectionInfo = true, bool linkedFiles = true);
  ~DLInfo();
  DLInfo(const DLInfo&) = delete;
  DLInfo& operator=(const DLInfo&) = delete;

  // Appends ".dli" unless the name already ends in ".dli" (any case).
  static std::string WithExtension(const std::string& name);

  // Asked once before each line is read: true ends the reading as a stop
  // request does. platform::InterruptRequested by default; replaceable for
  // tests (null restores the default), answers the previous one.
  using StopQuery = bool (*)();
  static StopQuery SetStopQuery(StopQuery query);

  // Reading: parses the whole file; false (with console and error lines)
  // when it cannot be read. A file beyond the caps above fails with the
  // reason recorded for the user (NoteFailure). Writing: creates the file (replacing one that
  // exists) or a memory buffer, and writes the version lines.
  bool Open(const std::string& name, bool write, bool inMemory);
  // Closes the file; an info file kept in memory goes, with addToZip, to
  // its zip writer (when one is set) and its buffer is released.
  void Close(bool addToZip);
  void Clear();

  // Writes the sections of the construction marks' version after the
  // version lines; false when the file is not open for writing.
  bool WriteSections();

  std::vector<std::string> GetLinkedFilePaths();
  std::vector<uint32_t> GetBusIds(uint32_t id) const;

  int32_t GetConnectionType() const { return connectionType_; }
  void SetConnectionType(int32_t type) { connectionType_ = type; }
  const std::vector<std::string>& GetDataFiles() const { return dataFiles_; }
  const DLInterfaceTable& GetInterfaces() const { return interfaces_; }
  const std::map<uint32_t, std::vector<uint32_t>>& GetBusIdMap() const { return busIds_; }
  const std::vector<DLLinkedFile>& GetLinkedFiles() const { return linkedFiles_; }
  const std::string& GetName() const { return name_; }
  const char* VersionText() const;

  // Write side (the first entry of an id wins, as when reading).
  void AddInterface(uint32_t id, const std::string& alias) { interfaces_.emplace(id, alias); }
  void AddBusIds(uint32_t id, const std::vector<uint32_t>& busIds) { busIds_.emplace(id, busIds); }
  void AddDataFile(const std::string& name) { dataFiles_.push_back(name); }
  void AddLinkedFile(const std::string& name) { linkedFiles_.push_back({name, name, {}}); }

  void SetZipWriter(FileArchiveZLibWriter* writer) { file_.SetZipWriter(writer); }
  // Receives the texts of failed writes (level 1); none by default.
  void SetErrorListener(std::function<void(int level, const std::string& text)> listener) {
    listener_ = std::move(listener);
  }
  MemFile& File() { return file_; }

 private:
  bool OpenRead(const std::string& name);
  bool OpenWrite(const std::string& name, bool inMemory);
  bool NextLine();
  bool Section(const char* tag, bool freshLine, bool required, bool (DLInfo::*entry)(const std::string&));
  bool ConnectionEntry(const std::string& line);
  bool InterfaceEntry(const std::string& line);
  bool BusIdEntry(const std::string& line);
  bool DataFileEntry(const std::string& line);
  bool LinkedFileEntry(const std::string& line);
  void ReadLinkedFiles();
  void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::string name_;
  MemFile file_;
  std::function<void(int, const std::string&)> listener_;
  bool write_ = false;
  bool inMemory_ = false;
  std::vector<std::string> dataFiles_;
  std::vector<std::string> linkedFilePaths_;
  std::vector<DLLinkedFile> linkedFiles_;
  DLInterfaceTable interfaces_;
  // The interface lines as read, in file order, until their section ends.
  std::vector<DLInterfaceTable::value_type> interfaceLines_;
  std::map<uint32_t, std::vector<uint32_t>> busIds_;
  bool busIdsMark_;
  bool connectionInfoMark_;
  bool linkedFilesMark_;
  int32_t connectionType_ = -1;
  // Parser state: the current line and the end-of-file mark.
  std::string line_;
  bool eof_ = false;
  bool tooLong_ = false;      // a line beyond kMaxInfoLineLength or the file beyond kMaxInfoFileBytes
  bool stopped_ = false;      // a stop request ended the reading
  uint64_t bytesRead_ = 0;    // of the file being read, line breaks included
  uint64_t lineNumber_ = 0;
  std::string folder_;
};

}  // namespace qlv::Files
