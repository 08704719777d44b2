#include "qlv/ZipWriter.h"

#include <sys/types.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "qlv/Trace.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Files {

using platform::StoreLE16;
using platform::StoreLE32;
using platform::StoreLE64;

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint16_t kVersion20 = 20;  // deflate
constexpr uint16_t kVersion45 = 45;  // zip64
constexpr uint16_t kMethodDeflate = 8;
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFFu;

// Level and group of the start/stop and thread lines.
constexpr int32_t kTraceLevelThreads = 20;
constexpr uint32_t kTraceGroupThreads = 0x40;

int InitDeflate(z_stream& zs) {
  zs = z_stream{};
  return deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
}

// Feeds n bytes to deflate with `flush` and hands every piece of output to
// sink(data, size) (which answers false to stop). Loops until the input is
// used and, for a flush, until deflate has room to spare, so the output of
// the chunk is complete whatever the buffer size. Answers the deflate
// result that failed, or Z_OK.
template <typename Sink>
int DeflateChunk(z_stream& zs, const uint8_t* in, size_t n, int flush, uint8_t* outBuf, size_t outSize, Sink&& sink,
                 bool& sinkFailed) {
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(n);
  for (;;) {
    zs.next_out = outBuf;
    zs.avail_out = static_cast<uInt>(outSize);
    const int r = deflate(&zs, flush);
    const bool ok = r == Z_OK || (r == Z_STREAM_END && flush == Z_FINISH) ||
                    (r == Z_BUF_ERROR && zs.avail_in == 0);  // nothing left to do
    if (!ok) return r == Z_OK ? Z_STREAM_ERROR : r;
    const size_t produced = outSize - zs.avail_out;
    if (produced && !sink(outBuf, produced)) {
      sinkFailed = true;
      return Z_ERRNO;
    }
    if (flush == Z_FINISH) {
      if (r == Z_STREAM_END) return Z_OK;
    } else if (zs.avail_in == 0 && zs.avail_out != 0) {
      return Z_OK;
    }
  }
}

void DosNow(uint16_t& date, uint16_t& time) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<seconds>(now - day)};
  const int year = std::clamp(static_cast<int>(ymd.year()), 1980, 2107);
  date = static_cast<uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                               static_cast<unsigned>(ymd.day()));
  time = static_cast<uint16_t>((hms.hours().count() << 11) | (hms.minutes().count() << 5) |
                               (hms.seconds().count() / 2));
}

// Turns '\' into '/'; false for names that could leave the archive's
// folder when extracted, empty names and names that do not fit the fixed
// name area.
bool NormaliseEntryName(std::string& name) {
  name = ToForwardSlashes(std::move(name));
  return name.size() <= FileArchiveZLibWriter::kMaxNameLength && IsContainedName(name);
}

// Data that does not fit 32 bits, or whose deflate output might not,
// takes the zip64 header; compressBound covers deflate's worst case.
bool NeedsZip64(uint64_t size) { return size > kMax32 || compressBound(static_cast<uLong>(size)) >= kMax32; }

}  // namespace

// The single-thread deflate stream, kept between entries.
struct FileArchiveZLibWriter::Stream {
  z_stream zs{};
  ~Stream() {
    const int end = deflateEnd(&zs);
    // Z_DATA_ERROR only says that the last entry's stream was left unfinished.
    if (end != Z_OK && end != Z_DATA_ERROR) GetTrace().TraceError("deflate end failed with %d", end);
  }
};

// Where an entry's bytes come from: a memory block, or a stream read chunk
// by chunk into a buffer of the caller's.
class FileArchiveZLibWriter::Source {
 public:
  Source(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  Source(std::FILE* file, uint64_t size) : file_(file), size_(size) {}

  uint64_t Size() const { return size_; }
  uint64_t Remaining() const { return size_ - done_; }
  bool IsMemory() const { return file_ == nullptr; }

  // The next min(n, remaining) bytes: in place for memory, else read into
  // scratch. Null on a short read.
  const uint8_t* Next(size_t n, std::vector<uint8_t>& scratch) {
    n = static_cast<size_t>(std::min<uint64_t>(n, Remaining()));
    const uint8_t* p;
    if (file_ == nullptr) {
      p = data_ + done_;
    } else {
      scratch.resize(std::max<size_t>({scratch.size(), n, 1}));  // data() never null
      if (std::fread(scratch.data(), 1, n, file_) != n) return nullptr;
      p = scratch.data();
      crc_ = crc32_z(crc_, p, n);
    }
    done_ += n;
    return p;
  }
  // CRC-32 of everything: computed at once for memory, as read for files.
  uint32_t Crc() {
    if (file_ == nullptr) return static_cast<uint32_t>(crc32_z(crc32_z(0L, Z_NULL, 0), data_, size_));
    return static_cast<uint32_t>(crc_);
  }

 private:
  const uint8_t* data_ = nullptr;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t done_ = 0;
  uLong crc_ = crc32(0L, Z_NULL, 0);
};

namespace {

std::atomic<int> g_failJob{0};

// One compression thread. Jobs are handed over under the mutex; a job that
// fails (or a stream that cannot be set up) is answered like any other job,
// with `failed` set, so the caller never waits for an answer that does not
// come.
class CompressWorker {
 public:
  explicit CompressWorker(size_t chunkSize) {
    input_.reserve(chunkSize);
    output_.reserve(2 * chunkSize);
    thread_ = std::thread([this, chunkSize] { Run(chunkSize); });
    GetTrace().TraceLevel(kTraceLevelThreads, kTraceGroupThreads, "Create Compress Thread %s:%d done", __FILE_NAME__,
                          __LINE__);
  }
  ~CompressWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::vector<uint8_t>& Input() { return input_; }

  void Start(const uint8_t* data, size_t len, int flush) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      data_ = data;
      len_ = len;
      flush_ = flush;
      output_.clear();
      hasJob_ = true;
      done_ = false;
    }
    busy_ = true;
    cv_.notify_all();
  }
  // Waits for the job's answer; false when it failed.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    busy_ = false;
    return !failed_;
  }
  bool Busy() const { return busy_; }
  const std::vector<uint8_t>& Output() const { return output_; }

 private:
  void Run(size_t chunkSize) {
    z_stream zs;
    const int init = InitDeflate(zs);
    if (init != Z_OK) GetTrace().TraceError("deflateInit2 failed with %d", init);
    std::vector<uint8_t> work(2 * chunkSize);
    bool dead = init != Z_OK;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || hasJob_; });
      if (stop_) break;
      hasJob_ = false;
      bool ok = !dead;
      if (ok && g_failJob.load(std::memory_order_relaxed) > 0 && g_failJob.fetch_sub(1) == 1) {
        GetTrace().TraceError("deflate failed with %d", Z_STREAM_ERROR);
        ok = false;
      } else if (ok) {
        bool sinkFailed = false;
        try {
          const int r = DeflateChunk(
              zs, data_, len_, flush_, work.data(), work.size(),
              [this](const uint8_t* p, size_t n) {
                output_.insert(output_.end(), p, p + n);
                return true;
              },
              sinkFailed);
          if (r != Z_OK) {
            GetTrace().TraceError("deflate failed with %d", r);
            ok = false;
          }
        } catch (...) {  // a failed growth of the output
          ok = false;
        }
      }
      // Once failed, the stream's state is unknown: every later job fails.
      dead = !ok;
      failed_ = !ok;
      done_ = true;
      lock.unlock();
      cv_.notify_all();
    }
    if (init == Z_OK) {
      const int end = deflateEnd(&zs);
      // Z_DATA_ERROR only says that the stream was left unfinished.
      if (end != Z_OK && end != Z_DATA_ERROR) GetTrace().TraceError("deflate end failed with %d", end);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool hasJob_ = false;
  bool done_ = false;
  bool stop_ = false;
  bool failed_ = false;
  bool busy_ = false;  // caller side only
  const uint8_t* data_ = nullptr;
  size_t len_ = 0;
  int flush_ = Z_NO_FLUSH;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
  std::thread thread_;
};

}  // namespace

void FileArchiveZLibWriter::FailCompressJobForTest(int n) { g_failJob.store(n); }

FileArchiveZLibWriter::FileArchiveZLibWriter(std::FILE* archive, int chunkSize, int workerCount)
    : archive_(archive), chunkSize_(chunkSize < 1 ? 1 : chunkSize), workerCount_(workerCount) {}

FileArchiveZLibWriter::~FileArchiveZLibWriter() {
  if (ownsArchive_ && archive_) {
    if (!finished_ && !Finish()) GetTrace().TraceError("finishing zip archive failed");
    if (archive_) std::fclose(archive_);
  }
}

bool FileArchiveZLibWriter::Create(const std::string& path) {
  if (ownsArchive_ && archive_) std::fclose(archive_);
  archive_ = std::fopen(path.c_str(), "wb");
  ownsArchive_ = archive_ != nullptr;
  finished_ = false;
  added_.clear();
  if (!archive_) GetTrace().TraceError("can't create zip archive '%s'", path.c_str());
  return archive_ != nullptr;
}

bool FileArchiveZLibWriter::AddMemFile(const void* data, uint64_t size, const std::string& path) {
  size_t start = path.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  ZipEntryDesc desc;
  desc.name = path.substr(start);
  desc.data = static_cast<const uint8_t*>(data);
  desc.uncompressedSize = size;
  if (!AddEntry(desc)) {
    GetTrace().TraceError("add %s to archive failed", desc.name.c_str());
    failed_ = true;
    return false;
  }
  return true;
}

bool FileArchiveZLibWriter::AddEntry(ZipEntryDesc& desc) {
  if (archive_ == nullptr || desc.data == nullptr || desc.uncompressedSize == 0) {
    GetTrace().TraceError("can't add mem file, NULL POINTER(ARCH:%p, FILE:%p (%d))", static_cast<void*>(archive_),
                          static_cast<const void*>(desc.data), static_cast<int>(desc.uncompressedSize));
    failed_ = true;
    return false;
  }
  Source source(desc.data, desc.uncompressedSize);
  return WriteEntry(desc, source);
}

bool FileArchiveZLibWriter::AddFile(const std::string& diskPath, const std::string& entryName) {
  std::FILE* in = std::fopen(diskPath.c_str(), "rb");
  if (!in) {
    GetTrace().TraceError("can't open '%s' to add to archive", diskPath.c_str());
    failed_ = true;
    return false;
  }
  int64_t size = -1;
  if (fseeko(in, 0, SEEK_END) == 0) size = ftello(in);
  bool ok = size >= 0 && fseeko(in, 0, SEEK_SET) == 0;
  if (ok) {
    if (archive_ == nullptr) {
      GetTrace().TraceError("can't add mem file, NULL POINTER(ARCH:%p, FILE:%p (%d))", static_cast<void*>(archive_),
                            static_cast<void*>(in), static_cast<int>(size));
      ok = false;
    } else {
      ZipEntryDesc desc;
      desc.name = entryName;
      desc.uncompressedSize = static_cast<uint64_t>(size);
      Source source(in, desc.uncompressedSize);
      ok = WriteEntry(desc, source);
    }
  }
  std::fclose(in);
  if (!ok) {
    GetTrace().TraceError("add %s to archive failed", entryName.c_str());
    failed_ = true;
  }
  return ok;
}

bool FileArchiveZLibWriter::WriteEntry(ZipEntryDesc& desc, Source& source) {
  if (finished_) {
    GetTrace().TraceError("zip archive already finished, can't add '%s'", desc.name.c_str());
    failed_ = true;
    return false;
  }
  if (!NormaliseEntryName(desc.name)) {
    GetTrace().TraceError("can't add mem file, invalid entry name '%s'", desc.name.c_str());
    failed_ = true;
    return false;
  }
  const int64_t offset = ftello(archive_);
  if (offset < 0) {
    GetTrace().TraceError("ftell failed with %lld", static_cast<long long>(offset));
    failed_ = true;
    return false;
  }
  desc.localHeaderOffset = static_cast<uint64_t>(offset);
  const bool zip64 = NeedsZip64(desc.uncompressedSize);
  // Small entries are compressed into memory and written in order behind
  // their header; larger ones leave room for the header and fill it in
  // afterwards, when sizes and CRC-32 are known.
  buffering_ = source.Size() <= kBufferedEntryLimit;
  pending_.clear();
  if (!buffering_) {
    const int skip = static_cast<int>(kLocalHeaderSize + (zip64 ? kZip64FieldSize : 0));
    const int seek = fseeko(archive_, skip, SEEK_CUR);
    if (seek != 0) {
      GetTrace().TraceError("fseek  %d CUR b failed with %d", skip, seek);
      failed_ = true;
      return false;
    }
  }
  DosNow(desc.modDate, desc.modTime);
  desc.compressedSize = 0;
  const bool compressed = (workerCount_ <= 1 || source.Size() <= static_cast<uint64_t>(chunkSize_))
                              ? CompressSingle(desc, source)
                              : CompressMulti(desc, source);
  if (!compressed) {
    buffering_ = false;
    pending_.clear();
    failed_ = true;
    return false;
  }
  desc.crc32 = source.Crc();
  if (!zip64 && desc.compressedSize >= kMax32) {
    // Cannot happen within compressBound; kept as a guard for the header.
    GetTrace().TraceError("compressed size %llu of '%s' exceeds 32 bits",
                          static_cast<unsigned long long>(desc.compressedSize), desc.name.c_str());
    buffering_ = false;
    pending_.clear();
    failed_ = true;
    return false;
  }
  desc.data = nullptr;
  if (!WriteLocalHeader(desc, zip64)) {
    failed_ = true;
    return false;
  }
  added_.push_back(desc);
  return true;
}

bool FileArchiveZLibWriter::WriteOut(const uint8_t* data, size_t size) {
  if (buffering_) {
    pending_.insert(pending_.end(), data, data + size);
    return true;
  }
  const size_t written = std::fwrite(data, 1, size, archive_);
  if (written != size) {
    GetTrace().TraceError("fwrite %d failed with %d", static_cast<int>(size), static_cast<int>(written));
    return false;
  }
  return true;
}

bool FileArchiveZLibWriter::CompressSingle(ZipEntryDesc& desc, Source& source) {
  const size_t chunk = static_cast<size_t>(chunkSize_);
  std::vector<uint8_t> scratch;
  // 2 x chunk normally takes a chunk's output in one call; small entries
  // need no more than their bound (zeroing 2 MiB per tiny entry adds up).
  const uint64_t bound = compressBound(static_cast<uLong>(std::min<uint64_t>(chunk, source.Size()))) + 64;
  std::vector<uint8_t> out(static_cast<size_t>(std::min<uint64_t>(2 * chunk, bound)));
  // One stream serves every entry of the writer: a reset is far cheaper
  // than setting up its tables again for each (many small entries).
  if (!stream_) {
    auto fresh = std::make_unique<Stream>();
    const int init = InitDeflate(fresh->zs);
    if (init != Z_OK) {
      GetTrace().TraceError("deflateInit2 failed with %d", init);
      return false;
    }
    stream_ = std::move(fresh);
  } else if (deflateReset(&stream_->zs) != Z_OK) {
    stream_.reset();
    GetTrace().TraceError("deflateInit2 failed with %d", Z_STREAM_ERROR);
    return false;
  }
  z_stream& zs = stream_->zs;
  bool ok = true;
  auto sink = [&](const uint8_t* p, size_t n) {
    if (!WriteOut(p, n)) return false;
    desc.compressedSize += n;
    return true;
  };
  // An empty source still needs its final (empty) block.
  do {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, source.Remaining()));
    const uint8_t* in = source.Next(n, scratch);
    if (in == nullptr) {
      GetTrace().TraceError("short read of the data of '%s'", desc.name.c_str());
      ok = false;
      break;
    }
    const int flush = source.Remaining() == 0 ? Z_FINISH : Z_NO_FLUSH;
    bool sinkFailed = false;
    const int r = DeflateChunk(zs, in, n, flush, out.data(), out.size(), sink, sinkFailed);
    if (r != Z_OK) {
      if (!sinkFailed) GetTrace().TraceError("deflate failed with %d", r);
      ok = false;
      break;
    }
  } while (source.Remaining() != 0);
  // A failed stream is not reused.
  if (!ok) stream_.reset();
  return ok;
}

bool FileArchiveZLibWriter::CompressMulti(ZipEntryDesc& desc, Source& source) {
  const size_t chunk = static_cast<size_t>(chunkSize_);
  const size_t count = static_cast<size_t>(workerCount_);
  std::vector<std::unique_ptr<CompressWorker>> workers;
  try {
    for (size_t i = 0; i < count; ++i) workers.push_back(std::make_unique<CompressWorker>(chunk));
  } catch (const std::system_error&) {
    GetTrace().TraceError("Compress : Error creating thread");
    return false;  // the workers made so far stop in their destructors
  }
  // Hands the next chunk to worker w; false on a short read.
  auto handOut = [&](CompressWorker& w) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, source.Remaining()));
    const uint8_t* in = source.Next(n, w.Input());
    if (in == nullptr) {
      GetTrace().TraceError("short read of the data of '%s'", desc.name.c_str());
      return false;
    }
    // Full flushes make every chunk independent of the others, so their
    // outputs join into one stream; only the last chunk finishes it.
    w.Start(in, n, source.Remaining() == 0 ? Z_FINISH : Z_FULL_FLUSH);
    return true;
  };
  auto collect = [&](CompressWorker& w) {
    if (!w.Wait()) return false;
    const auto& out = w.Output();
    if (!out.empty() && !WriteOut(out.data(), out.size())) return false;
    desc.compressedSize += out.size();
    return true;
  };

  bool ok = true;
  for (size_t i = 0; i < count && source.Remaining() != 0 && ok; ++i) ok = handOut(*workers[i]);
  size_t w = 0;
  while (ok && source.Remaining() != 0) {
    ok = collect(*workers[w]) && handOut(*workers[w]);
    w = (w + 1) % count;
  }
  // Chunks were handed out round-robin, so collecting in the same order from
  // the next worker on keeps the chunk order.
  for (size_t k = 0; k < count; ++k) {
    CompressWorker& worker = *workers[(w + k) % count];
    if (!worker.Busy()) continue;
    const bool collected = collect(worker);
    ok = ok && collected;
  }
  return ok;
}

bool FileArchiveZLibWriter::WriteLocalHeader(const ZipEntryDesc& desc, bool zip64) {
  const bool buffered = buffering_;
  buffering_ = false;
  const int64_t offset = static_cast<int64_t>(desc.localHeaderOffset);
  int seek = buffered ? 0 : fseeko(archive_, offset, SEEK_SET);
  if (seek != 0) {
    GetTrace().TraceError("fseek  %lld SET failed with %d", static_cast<long long>(offset), seek);
    return false;
  }
  const uint32_t nameLen = static_cast<uint32_t>(desc.name.size());
  uint8_t h[kLocalHeaderSize + kZip64FieldSize] = {};
  StoreLE32(h + 0, kLocalSig);
  StoreLE16(h + 4, zip64 ? kVersion45 : kVersion20);
  StoreLE16(h + 6, 0);
  StoreLE16(h + 8, kMethodDeflate);
  StoreLE16(h + 10, desc.modTime);
  StoreLE16(h + 12, desc.modDate);
  StoreLE32(h + 14, desc.crc32);
  StoreLE32(h + 18, zip64 ? kMax32 : static_cast<uint32_t>(desc.compressedSize));
  StoreLE32(h + 22, zip64 ? kMax32 : static_cast<uint32_t>(desc.uncompressedSize));
  StoreLE16(h + 26, static_cast<uint16_t>(nameLen));
  StoreLE16(h + 28, static_cast<uint16_t>(kNameArea - nameLen + (zip64 ? kZip64FieldSize : 0)));
  std::memcpy(h + 30, desc.name.data(), nameLen);
  // Filler: an extra field of ID 0 whose size takes the rest of the area.
  uint8_t* filler = h + 30 + nameLen;
  StoreLE16(filler, 0);
  StoreLE16(filler + 2, static_cast<uint16_t>(kNameArea - nameLen - 4));
  size_t total = kLocalHeaderSize;
  if (zip64) {
    uint8_t* z = h + kLocalHeaderSize;
    StoreLE16(z, 0x0001);
    StoreLE16(z + 2, 16);  // the data size, without the field's own 4-byte head
    StoreLE64(z + 4, desc.uncompressedSize);
    StoreLE64(z + 12, desc.compressedSize);
    total += kZip64FieldSize;
  }
  if (!WriteOut(h, total)) return false;
  if (buffered) {
    const bool ok = WriteOut(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
  }
  const int64_t dataSize = static_cast<int64_t>(desc.compressedSize);
  seek = fseeko(archive_, dataSize, SEEK_CUR);
  if (seek != 0) {
    GetTrace().TraceError("fseek  %lld CUR failed with %d", static_cast<long long>(dataSize), seek);
    return false;
  }
  return true;
}

bool FileArchiveZLibWriter::Finish() {
  if (archive_ == nullptr || finished_) return finished_;
  finished_ = true;
  bool ok = fseeko(archive_, 0, SEEK_END) == 0;
  const int64_t cdStart = ok ? ftello(archive_) : -1;
  ok = ok && cdStart >= 0;
  uint64_t cdSize = 0;
  for (const ZipEntryDesc& e : added_) {
    if (!ok) break;
    const bool big = NeedsZip64(e.uncompressedSize);
    const bool bigOffset = e.localHeaderOffset >= kMax32;
    uint8_t extra[4 + 24];
    size_t extraLen = 0;
    if (big || bigOffset) {
      size_t p = 4;
      if (big) {
        StoreLE64(extra + p, e.uncompressedSize);
        StoreLE64(extra + p + 8, e.compressedSize);
        p += 16;
      }
      if (bigOffset) {
        StoreLE64(extra + p, e.localHeaderOffset);
        p += 8;
      }
      StoreLE16(extra, 0x0001);
      StoreLE16(extra + 2, static_cast<uint16_t>(p - 4));
      extraLen = p;
    }
    uint8_t h[46] = {};
    StoreLE32(h + 0, kCentralSig);
    StoreLE16(h + 4, (big || bigOffset) ? kVersion45 : kVersion20);  // made by: MS-DOS host
    StoreLE16(h + 6, big ? kVersion45 : kVersion20);
    StoreLE16(h + 8, 0);
    StoreLE16(h + 10, kMethodDeflate);
    StoreLE16(h + 12, e.modTime);
    StoreLE16(h + 14, e.modDate);
    StoreLE32(h + 16, e.crc32);
    StoreLE32(h + 20, big ? kMax32 : static_cast<uint32_t>(e.compressedSize));
    StoreLE32(h + 24, big ? kMax32 : static_cast<uint32_t>(e.uncompressedSize));
    StoreLE16(h + 28, static_cast<uint16_t>(e.name.size()));
    StoreLE16(h + 30, static_cast<uint16_t>(extraLen));
    StoreLE32(h + 42, bigOffset ? kMax32 : static_cast<uint32_t>(e.localHeaderOffset));
    ok = WriteOut(h, sizeof h) && WriteOut(reinterpret_cast<const uint8_t*>(e.name.data()), e.name.size()) &&
         (extraLen == 0 || WriteOut(extra, extraLen));
    cdSize += sizeof h + e.name.size() + extraLen;
  }
  const uint64_t entries = added_.size();
  const uint64_t cdOffset = static_cast<uint64_t>(cdStart);
  if (ok && (entries >= kMax16 || cdSize >= kMax32 || cdOffset >= kMax32)) {
    const uint64_t recordOffset = cdOffset + cdSize;
    uint8_t rec[56] = {};
    StoreLE32(rec + 0, kZip64EndSig);
    StoreLE64(rec + 4, 56 - 12);  // size of the rest of the record
    StoreLE16(rec + 12, kVersion45);
    StoreLE16(rec + 14, kVersion45);
    StoreLE64(rec + 24, entries);
    StoreLE64(rec + 32, entries);
    StoreLE64(rec + 40, cdSize);
    StoreLE64(rec + 48, cdOffset);
    uint8_t loc[20] = {};
    StoreLE32(loc + 0, kZip64LocatorSig);
    StoreLE64(loc + 8, recordOffset);
    StoreLE32(loc + 16, 1);  // total number of disks
    ok = WriteOut(rec, sizeof rec) && WriteOut(loc, sizeof loc);
  }
  if (ok) {
    uint8_t end[22] = {};
    StoreLE32(end + 0, kEndSig);
    StoreLE16(end + 8, static_cast<uint16_t>(std::min<uint64_t>(entries, kMax16)));
    StoreLE16(end + 10, static_cast<uint16_t>(std::min<uint64_t>(entries, kMax16)));
    StoreLE32(end + 12, static_cast<uint32_t>(std::min<uint64_t>(cdSize, kMax32)));
    StoreLE32(end + 16, static_cast<uint32_t>(std::min<uint64_t>(cdOffset, kMax32)));
    ok = WriteOut(end, sizeof end);
  }
  ok = std::fflush(archive_) == 0 && ok;
  if (ownsArchive_) {
    ok = std::fclose(archive_) == 0 && ok;
    archive_ = nullptr;
    ownsArchive_ = false;
  }
  if (!ok) {
    GetTrace().TraceError("writing the zip central directory failed");
    failed_ = true;
  }
  return ok;
}

}  // namespace qlv::Files
