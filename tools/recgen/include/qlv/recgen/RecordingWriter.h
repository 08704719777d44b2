// Writes test recordings: info file (".dli"), data-file parts (".dlf"),
// index file (".dlm"), optionally packed into a zip archive.
//
// The writer streams: messages go through a fixed 4 MiB buffer straight to
// the open part, and only one index entry per 1000 messages is kept, so
// memory does not grow with the recording. Part heads are written when a part
// is closed (the head space is reserved first).
//
// Not thread-safe; one writer per recording. Damage for error-path tests is
// applied to the finished files with the helpers at the end of this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qlv::recgen {

// Layout of the data files.
inline constexpr uint32_t kPartHeadSize = 1024;
inline constexpr uint32_t kGen1HeadSize = 14;
inline constexpr uint32_t kGen2HeadSize = 20;
inline constexpr uint32_t kFragmentHeaderSize = 24;
inline constexpr uint32_t kFileFragmentId = 0x02000213;  // generation 2, interface 531
inline constexpr uint32_t kIndexStep = 1000;
// Offsets of the part head's fields.
inline constexpr uint32_t kHeadMsgCount = 0;
inline constexpr uint32_t kHeadFileSize = 4;
inline constexpr uint32_t kHeadStartTime = 8;
inline constexpr uint32_t kHeadEndTime = 16;
inline constexpr uint32_t kHeadMsgOffset = 24;
inline constexpr uint32_t kHeadFileOffset = 32;

struct RecordingOptions {
  std::filesystem::path folder;  // created when missing
  std::string base_name = "rec";
  int generation = 2;  // 1 or 2: selects the message head format
  // Info file.
  std::string info_version = "1.07";  // "1.04" .. "1.07" (any text is written as given)
  // Name after "Type=" in the connection section (1.06 and later); empty:
  // "Generation_1" or "Generation_2" by the generation.
  std::string connection_type;
  bool write_connection_info = true;
  std::vector<std::pair<uint32_t, std::string>> interfaces;        // id, alias
  std::vector<std::pair<uint32_t, std::vector<int32_t>>> bus_ids;  // id, bus ids ("|" separated)
  std::vector<std::string> linked_files;
  // When set, listed under the files section instead of the parts written.
  bool override_data_files = false;
  std::vector<std::string> data_files;
  bool crlf = false;  // line ends of the info file
  bool write_info = true;
  // Parts: a new part starts when the open one holds this many messages
  // (0: one part, unless BreakPart is called).
  uint64_t messages_per_part = 0;
  // Index file.
  bool write_index = true;
  std::string index_extension = ".dlm";
  // Head variants for repair tests.
  bool empty_head_part0 = false;  // part 0 gets a head of zeros
  bool zero_end_time = false;     // every head gets EndTime 0
};

class RecordingWriter {
 public:
  explicit RecordingWriter(RecordingOptions options);
  ~RecordingWriter();  // finishes the recording when Finish was not called
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // One message. id: generation 2 writes it as stored (the reader replaces
  // the top byte); generation 1 writes its low byte. False on a write failure
  // or a payload over 65535 bytes.
  bool Add(uint32_t id, uint8_t flags, uint64_t ts, std::span<const uint8_t> payload);
  // One file fragment (generation 2): a 24-byte fragment header and data.
  // The set counts as one message when its last piece (number == count) is
  // written.
  bool AddFragment(uint8_t flags, uint64_t ts, uint16_t number, uint16_t count, uint32_t joined_id,
                   uint64_t set_id, std::span<const uint8_t> data);
  // A whole set: data cut into pieces of piece_size bytes.
  bool AddFragmentSet(uint8_t flags, uint64_t ts, uint32_t joined_id, uint64_t set_id,
                      std::span<const uint8_t> data, size_t piece_size);
  // Closes the open part; the next message starts a new one.
  bool BreakPart();
  // Closes the last part and writes the index and info files. Idempotent.
  bool Finish();

  uint64_t MessageCount() const { return msg_count_; }
  uint64_t StreamBytes() const { return stream_bytes_; }
  const std::vector<std::string>& PartNames() const { return part_names_; }
  std::filesystem::path InfoPath() const;
  std::filesystem::path IndexPath() const;
  // Every file written, info file first.
  std::vector<std::filesystem::path> Files() const;
  const std::vector<uint64_t>& IndexEntries() const { return index_; }

 private:
  bool BeginMessage(bool starts_message);
  bool WriteRecord(uint32_t id, uint8_t flags, uint64_t ts, std::span<const uint8_t> head_extra,
                   std::span<const uint8_t> payload);
  bool OpenPart();
  bool ClosePart();
  bool FlushBuffer();
  bool WriteIndex();
  bool WriteInfo();

  RecordingOptions opt_;
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buf_;
  size_t fill_ = 0;
  bool ok_ = true;
  bool finished_ = false;
  bool in_set_ = false;
  std::vector<std::string> part_names_;
  std::vector<uint64_t> index_;
  uint64_t msg_count_ = 0;     // messages completed in the whole recording
  uint64_t stream_bytes_ = 0;  // message bytes of all parts written so far
  // Open part.
  uint64_t part_msgs_ = 0;
  uint64_t part_bytes_ = 0;
  uint64_t part_msg_offset_ = 0;
  uint64_t part_file_offset_ = 0;
  uint64_t part_start_ = 0;
  uint64_t part_end_ = 0;
  bool part_has_msg_ = false;
};

// Packs files into a zip archive with our zip writer. Each pair is the
// member name (forward slashes) and the file to store. False on failure.
bool PackZip(const std::filesystem::path& zip_path,
             const std::vector<std::pair<std::string, std::filesystem::path>>& members);
// Packs a finished recording under folder_in_zip ("" for the root).
bool PackRecording(const RecordingWriter& rec, const std::filesystem::path& zip_path,
                   const std::string& folder_in_zip = "");

// Damage helpers for error-path tests.
bool PatchBytes(const std::filesystem::path& file, uint64_t offset, std::span<const uint8_t> bytes);
bool PatchLE32(const std::filesystem::path& file, uint64_t offset, uint32_t value);
bool PatchLE64(const std::filesystem::path& file, uint64_t offset, uint64_t value);
bool TruncateFile(const std::filesystem::path& file, uint64_t size);

// The head of a part whose writer opened it and never closed it (the logger
// stopped, its power went): what the writer writes at once when it opens a
// part. No messages and no bytes counted, StartTime and EndTime both the
// previous part's EndTime (previous_end); MsgOffset and FileOffset stay as
// written. The part's messages are not touched.
bool WriteHeadAsOpened(const std::filesystem::path& part, uint64_t previous_end);

}  // namespace qlv::recgen
