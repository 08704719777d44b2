/*
 * Writes a recording as numbered data parts, plus an optional index of offsets and an optional
 * text info file. A message passes through BeginMessage, which closes a full part and opens the
 * next, and then WriteRecord, which appends its head and payload to a memory buffer that is
 * flushed to the open part. Each part begins with zeroed head space, which ClosePart overwrites
 * once the counts and times are known. Finish closes the last part before it writes index and
 * info. A failed file operation on a part clears ok_, and BeginMessage then refuses further
 * messages. The free functions at the end change finished files in place.
 */
#include "qlv/recgen/RecordingWriter.h"

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <system_error>

#include "qlv/platform/Bytes.h"

namespace qlv::recgen {

namespace {

// 4 MiB. The largest record, a head plus 65535 bytes, fits into an empty buffer many times over,
// so WriteRecord needs no second size check after a flush.
constexpr size_t kBufferSize = 4u << 20;

// The number is padded to at least four digits: base "rec" and number 1 give "rec_0001.dlf", while
// 10000 widens the name.
std::string PartName(const std::string& base, size_t number) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "_%04zu.dlf", number);
  return base + tail;
}

}  // namespace

RecordingWriter::RecordingWriter(RecordingOptions options) : opt_(std::move(options)), buf_(kBufferSize) {
  std::error_code ec;
  std::filesystem::create_directories(opt_.folder, ec);
  // With an unknown generation the first message is refused before a part is opened. A folder that
  // could not be created shows later, when OpenPart fails to open its file.
  if (opt_.generation != 1 && opt_.generation != 2) ok_ = false;
}

RecordingWriter::~RecordingWriter() { (void)Finish(); }  // a destructor cannot report; Finish's answer is for callers

std::filesystem::path RecordingWriter::InfoPath() const { return opt_.folder / (opt_.base_name + ".dli"); }

std::filesystem::path RecordingWriter::IndexPath() const {
  return opt_.folder / (opt_.base_name + opt_.index_extension);
}

std::vector<std::filesystem::path> RecordingWriter::Files() const {
  std::vector<std::filesystem::path> files;
  if (opt_.write_info) files.push_back(InfoPath());
  if (opt_.write_index) files.push_back(IndexPath());
  for (const auto& name : part_names_) files.push_back(opt_.folder / name);
  return files;
}

bool RecordingWriter::OpenPart() {
  std::string name = PartName(opt_.base_name, part_names_.size());
  file_ = std::fopen((opt_.folder / name).c_str(), "wb");
  if (!file_) return ok_ = false;
  part_names_.push_back(name);
  part_msgs_ = 0;
  part_bytes_ = 0;
  // Both offsets are totals of the earlier parts. After a part 0 with 1500 messages of 24 bytes,
  // part 1 gets message offset 1500 and file offset 36000.
  part_msg_offset_ = msg_count_;
  part_file_offset_ = stream_bytes_;
  part_start_ = part_end_ = 0;
  part_has_msg_ = false;
  // Head space; the head itself is written when the part is closed.
  std::memset(buf_.data(), 0, kPartHeadSize);
  // fill_ counts the head space but part_bytes_ does not, so part sizes, file offsets and index
  // entries all leave the part heads out.
  fill_ = kPartHeadSize;
  return true;
}

// Empties the buffer even when the write fails; the failure is kept in ok_.
bool RecordingWriter::FlushBuffer() {
  if (fill_ && std::fwrite(buf_.data(), 1, fill_, file_) != fill_) ok_ = false;
  fill_ = 0;
  return ok_;
}

bool RecordingWriter::ClosePart() {
  if (!file_) return ok_;
  FlushBuffer();
  uint8_t head[kPartHeadSize] = {};
  // OpenPart has already added this part's name, so a size of 1 means that part 0 is being closed.
  // With the option set, its head stays all zero.
  bool empty = opt_.empty_head_part0 && part_names_.size() == 1;
  if (!empty) {
    platform::StoreLE32(head + kHeadMsgCount, static_cast<uint32_t>(part_msgs_));
    platform::StoreLE32(head + kHeadFileSize, static_cast<uint32_t>(part_bytes_));
    platform::StoreLE64(head + kHeadStartTime, part_start_);
    platform::StoreLE64(head + kHeadEndTime, opt_.zero_end_time ? 0 : part_end_);
    platform::StoreLE64(head + kHeadMsgOffset, part_msg_offset_);
    platform::StoreLE64(head + kHeadFileOffset, part_file_offset_);
  }
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(head, 1, sizeof head, file_) != sizeof head) ok_ = false;
  if (std::fclose(file_) != 0) ok_ = false;
  file_ = nullptr;
  // The part's bytes join the total only here. While a part is open, the position in the stream is
  // stream_bytes_ + part_bytes_.
  stream_bytes_ += part_bytes_;
  return ok_;
}

// The next message opens a new part. Without an open part nothing changes, so two breaks in a row
// leave no empty part.
bool RecordingWriter::BreakPart() {
  if (in_set_) return false;  // a fragment set never straddles two parts
  return ClosePart();
}

// Opens a part when needed and records the index entry of a message that
// starts here (every 1000th message).
bool RecordingWriter::BeginMessage(bool starts_message) {
  if (!ok_ || finished_) return false;
  // A full part is closed only when a further message starts, so reaching the limit with the last
  // message leaves no empty part behind. Later fragments of a set skip the test, which keeps the
  // set in one part. A limit of 0 means no limit.
  if (file_ && starts_message && opt_.messages_per_part && part_msgs_ >= opt_.messages_per_part) ClosePart();
  if (!file_ && !OpenPart()) return false;
  // If WriteRecord refuses message 1000 after its entry was made, msg_count_ stays at 1000; the
  // size test then keeps the next attempt from adding a second entry.
  if (starts_message && msg_count_ % kIndexStep == 0 && index_.size() == msg_count_ / kIndexStep)
    index_.push_back(stream_bytes_ + part_bytes_);
  return ok_;
}

bool RecordingWriter::WriteRecord(uint32_t id, uint8_t flags, uint64_t ts, std::span<const uint8_t> head_extra,
                                  std::span<const uint8_t> payload) {
  size_t len = head_extra.size() + payload.size();
  // The length field has 16 bits and includes the fragment header. A longer message is refused
  // before any of it is buffered, and ok_ stays true, so the caller can go on with other messages.
  if (len > 0xFFFF) return false;
  uint8_t head[kGen2HeadSize] = {};
  size_t head_size;
  if (opt_.generation == 1) {
    head_size = kGen1HeadSize;
    head[0] = 0xFF;
    head[1] = 0xF0;
    // Generation 1 keeps only the low byte of the id, so 0x02000080 is stored as 0x80; generation
    // 2 stores all 32 bits.
    head[2] = static_cast<uint8_t>(id);
    head[3] = flags;
    platform::StoreLE64(head + 4, ts);
    platform::StoreLE16(head + 12, static_cast<uint16_t>(len));
  } else {
    head_size = kGen2HeadSize;
    head[0] = 0xFF;
    head[1] = 0xF1;
    head[2] = flags;
    platform::StoreLE32(head + 4, id);
    platform::StoreLE64(head + 8, ts);
    platform::StoreLE16(head + 16, static_cast<uint16_t>(len));
  }
  size_t total = head_size + len;
  if (fill_ + total > buf_.size() && !FlushBuffer()) return false;
  uint8_t* out = buf_.data() + fill_;
  std::memcpy(out, head, head_size);
  if (!head_extra.empty()) std::memcpy(out + head_size, head_extra.data(), head_extra.size());
  if (!payload.empty()) std::memcpy(out + head_size + head_extra.size(), payload.data(), payload.size());
  fill_ += total;
  part_bytes_ += total;
  // The times are those of the first and last record in writing order, not the smallest and
  // largest stamps.
  if (!part_has_msg_) part_start_ = ts;
  part_has_msg_ = true;
  part_end_ = ts;
  return true;
}

// Refused while a fragment set is open, so no plain message lands between fragments. The counts
// rise only once the record is buffered.
bool RecordingWriter::Add(uint32_t id, uint8_t flags, uint64_t ts, std::span<const uint8_t> payload) {
  if (in_set_ || !BeginMessage(true)) return false;
  if (!WriteRecord(id, flags, ts, {}, payload)) return false;
  ++part_msgs_;
  ++msg_count_;
  return true;
}

bool RecordingWriter::AddFragment(uint8_t flags, uint64_t ts, uint16_t number, uint16_t count, uint32_t joined_id,
                                  uint64_t set_id, std::span<const uint8_t> data) {
  if (!BeginMessage(!in_set_)) return false;
  uint8_t fh[kFragmentHeaderSize] = {};
  platform::StoreLE16(fh + 4, number);
  platform::StoreLE16(fh + 6, count);
  platform::StoreLE32(fh + 8, joined_id);
  platform::StoreLE64(fh + 16, set_id);
  if (!WriteRecord(kFileFragmentId, flags, ts, fh, data)) return false;
  // Fragment numbers start at 1. The last one closes the set, which counts as a single message
  // however many pieces it has; with a count of 1, one call does both.
  if (number >= count) {
    in_set_ = false;
    ++part_msgs_;
    ++msg_count_;
  } else {
    in_set_ = true;
  }
  return true;
}

bool RecordingWriter::AddFragmentSet(uint8_t flags, uint64_t ts, uint32_t joined_id, uint64_t set_id,
                                     std::span<const uint8_t> data, size_t piece_size) {
  if (piece_size == 0) return false;
  // Rounds up: 25 bytes in pieces of 10 give (25 + 9) / 10 = 3 pieces, the last with 5 bytes.
  // Empty data still make one fragment without data.
  size_t pieces = data.empty() ? 1 : (data.size() + piece_size - 1) / piece_size;
  if (pieces > 0xFFFF) return false;
  for (size_t i = 0; i < pieces; ++i) {
    size_t at = i * piece_size;
    auto piece = data.subspan(std::min(at, data.size()), std::min(piece_size, data.size() - std::min(at, data.size())));
    // A failure after the first piece leaves the set open, and Finish then reports false.
    if (!AddFragment(flags, ts, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(pieces), joined_id, set_id, piece))
      return false;
  }
  return true;
}

bool RecordingWriter::WriteIndex() {
  std::FILE* f = std::fopen(IndexPath().c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> bytes(index_.size() * 8);
  for (size_t i = 0; i < index_.size(); ++i) platform::StoreLE64(bytes.data() + i * 8, index_[i]);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a failed write.
  return std::fclose(f) == 0 && ok;
}

bool RecordingWriter::WriteInfo() {
  const char* nl = opt_.crlf ? "\r\n" : "\n";
  std::string text;
  auto line = [&](const std::string& s) {
    text += s;
    text += nl;
  };
  // Versions are compared as text, which works for strings of this form: "1.06" gets bus ids and
  // connection info but no linked files.
  const std::string& v = opt_.info_version;
  bool has_conn = v >= "1.06";
  bool has_bus = v >= "1.05";
  bool has_linked = v >= "1.07";
  char hex[32];
  line("<Format-version>");
  line(v);
  if (has_conn && opt_.write_connection_info) {
    line("<ConnectionInfo>");
    std::string type = opt_.connection_type;
    if (type.empty()) type = opt_.generation == 1 ? "Generation_1" : "Generation_2";
    line("Type=" + type);
  }
  line("<Interfaces>");
  for (const auto& [id, alias] : opt_.interfaces) {
    std::snprintf(hex, sizeof hex, "0x%" PRIX32 "=", id);
    line(hex + alias);
  }
  if (has_bus) {
    line("<BusIds>");
    for (const auto& [id, ids] : opt_.bus_ids) {
      std::snprintf(hex, sizeof hex, "0x%" PRIX32 "=", id);
      std::string entry = hex;
      // Each id gets a bar in front: interface 0x80 with ids 3 and 4 gives "0x80=|3|4".
      for (int32_t b : ids) entry += "|" + std::to_string(b);
      line(entry);
    }
  }
  line("<Files>");
  // The override changes only this list; the parts on disk and the result of Files() keep their
  // own names.
  for (const auto& name : opt_.override_data_files ? opt_.data_files : part_names_) line(name);
  if (has_linked) {
    line("<LinkedFiles>");
    for (const auto& name : opt_.linked_files) line(name);
  }
  std::FILE* f = std::fopen(InfoPath().c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// The first call does the work; later ones, such as the destructor's, just repeat its answer.
// Index and info are attempted even after an earlier failure.
bool RecordingWriter::Finish() {
  if (finished_) return ok_;
  if (in_set_) ok_ = false;  // an unfinished fragment set is written as it stands
  ClosePart();
  finished_ = true;
  if (opt_.write_index && !WriteIndex()) ok_ = false;
  if (opt_.write_info && !WriteInfo()) ok_ = false;
  return ok_;
}

bool PatchBytes(const std::filesystem::path& file, uint64_t offset, std::span<const uint8_t> bytes) {
  // Mode "r+b" needs an existing file and keeps the bytes outside the patched range.
  std::FILE* f = std::fopen(file.c_str(), "r+b");
  if (!f) return false;
  bool ok = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool PatchLE32(const std::filesystem::path& file, uint64_t offset, uint32_t value) {
  uint8_t b[4];
  platform::StoreLE32(b, value);
  return PatchBytes(file, offset, b);
}

bool PatchLE64(const std::filesystem::path& file, uint64_t offset, uint64_t value) {
  uint8_t b[8];
  platform::StoreLE64(b, value);
  return PatchBytes(file, offset, b);
}

// A size above the current one lengthens the file with zero bytes.
bool TruncateFile(const std::filesystem::path& file, uint64_t size) {
  std::error_code ec;
  std::filesystem::resize_file(file, size, ec);
  return !ec;
}

// Clears count and size and sets both times to previous_end, leaving the two offsets as they are.
// It stops at the first failure, so a head may be left partly changed.
bool WriteHeadAsOpened(const std::filesystem::path& part, uint64_t previous_end) {
  return PatchLE32(part, kHeadMsgCount, 0) && PatchLE32(part, kHeadFileSize, 0) &&
         PatchLE64(part, kHeadStartTime, previous_end) && PatchLE64(part, kHeadEndTime, previous_end);
}

}  // namespace qlv::recgen
