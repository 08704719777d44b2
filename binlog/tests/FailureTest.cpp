// Failures: bad handles, refused objects, write errors, damaged files.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <cstring>

#include "BlfReader.h"
#include "BlfTestSupport.h"
#include "qlv/platform/Bytes.h"
#include "qlv/testsupport/FileSizeLimit.h"

namespace {

using namespace blftest;

// Every entry point answers 0 for a handle that is not open, whatever it is.
TEST(BadHandles, EveryEntryPointAnswersZero) {
  const std::string path = TempFile("closed");
  BLHANDLE closed = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(closed, BL_INVALID_HANDLE_VALUE);
  ASSERT_TRUE(BLCloseHandle(closed));
  BLHANDLE reader = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  ASSERT_NE(reader, BL_INVALID_HANDLE_VALUE);

  const BLHANDLE handles[] = {BL_INVALID_HANDLE_VALUE, nullptr, reinterpret_cast<BLHANDLE>(uintptr_t{1}),
                              reinterpret_cast<BLHANDLE>(uintptr_t{0x12345679}), closed};
  VBLCANMessage m = MakeCan(1, 1, 1, 0);
  const SYSTEMTIME t = MakeTime(2024, 1, 1, 0, 0, 0, 0);
  for (BLHANDLE h : handles) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
    VBLFileStatistics s{};
    s.mStatisticsSize = sizeof s;
    VBLFileStatisticsEx sx{};
    sx.mStatisticsSize = sizeof sx;
    EXPECT_EQ(BLCloseHandle(h), 0);
    EXPECT_EQ(BLWriteObject(h, &m.mHeader.mBase), 0);
    EXPECT_EQ(BLPeekObject(h, &m.mHeader.mBase), 0);
    EXPECT_EQ(BLSkipObject(h, &m.mHeader.mBase), 0);
    EXPECT_EQ(BLReadObject(h, &m.mHeader.mBase), 0);
    EXPECT_EQ(BLFreeObject(h, &m.mHeader.mBase), 0);
    EXPECT_EQ(BLSetApplication(h, 0, 1, 0, 0), 0);
    EXPECT_EQ(BLSetWriteOptions(h, 6, 0), 0);
    EXPECT_EQ(BLSetMeasurementStartTime(h, &t), 0);
    EXPECT_EQ(BLGetFileStatistics(h, &s), 0);
    EXPECT_EQ(BLGetFileStatisticsEx(h, &sx), 0);
    EXPECT_EQ(BLFlushFileBuffers(h, BL_FLUSH_FILE), 0);
    uint64_t objects = 99;
    int error = 99;
    EXPECT_EQ(BLCloseHandleEx(h, &objects, &error), 0);
    EXPECT_EQ(objects, 0u);
    EXPECT_EQ(error, 0);
  }
  // A read handle refuses the writing calls and the other way round.
  EXPECT_EQ(BLWriteObject(reader, &m.mHeader.mBase), 0);
  EXPECT_EQ(BLSetMeasurementStartTime(reader, &t), 0);
  // Closing a read handle tells of no file written.
  uint64_t objects = 99;
  int error = 99;
  EXPECT_EQ(BLCloseHandleEx(reader, &objects, &error), 1);
  EXPECT_EQ(objects, 0u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(BLCloseHandleEx(reader, nullptr, nullptr), 0);
}

TEST(BadHandles, CreateFailsWithMinusOne) {
  EXPECT_EQ(BLCreateFile((TempDir() / "no-such-folder" / "x.blf").c_str(), BL_GENERIC_WRITE), BL_INVALID_HANDLE_VALUE);
  EXPECT_EQ(BLCreateFile((TempDir() / "missing.blf").c_str(), BL_GENERIC_READ), BL_INVALID_HANDLE_VALUE);
  EXPECT_EQ(BLCreateFile(nullptr, BL_GENERIC_WRITE), BL_INVALID_HANDLE_VALUE);
  EXPECT_EQ(BLCreateFile(TempFile("both").c_str(), BL_GENERIC_READ | BL_GENERIC_WRITE), BL_INVALID_HANDLE_VALUE);
  // Not a BLF file.
  const std::string text = TempFile("text");
  WriteBytes(text, std::vector<uint8_t>(200, 'x'));
  EXPECT_EQ(BLCreateFile(text.c_str(), BL_GENERIC_READ), BL_INVALID_HANDLE_VALUE);
}

// Objects that do not fit their record are refused and leave no trace in
// the file; the good ones around them are written.
TEST(RefusedObjects, WrongSignatureTypeOrSize) {
  const std::string path = TempFile("refused");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    void (*damage)(VBLCANMessage&);
  };
  const Case cases[] = {
      {"signature", [](VBLCANMessage& m) { m.mHeader.mBase.mSignature = 0x4A424F4D; }},
      {"unknown type", [](VBLCANMessage& m) { m.mHeader.mBase.mObjectType = 99; }},
      {"container type", [](VBLCANMessage& m) { m.mHeader.mBase.mObjectType = BL_OBJ_TYPE_LOG_CONTAINER; }},
      {"huge type", [](VBLCANMessage& m) { m.mHeader.mBase.mObjectType = 0xFFFFFFFF; }},
      {"header size", [](VBLCANMessage& m) { m.mHeader.mBase.mHeaderSize = 40; }},
      {"size too small", [](VBLCANMessage& m) { m.mHeader.mBase.mObjectSize = 47; }},
      {"size too large", [](VBLCANMessage& m) { m.mHeader.mBase.mObjectSize = 52; }},
  };
  VBLCANMessage good = MakeCan(1, 7, 8, 0);
  ASSERT_TRUE(BLWriteObject(w, &good.mHeader.mBase));
  for (const Case& c : cases) {
    VBLCANMessage m = MakeCan(1, 8, 8, 0);
    c.damage(m);
    EXPECT_EQ(BLWriteObject(w, &m.mHeader.mBase), 0) << c.what;
  }
  EXPECT_EQ(BLWriteObject(w, nullptr), 0);

  // Variable records: the size must be what the lengths say, and data must
  // be there when a length claims it.
  char name[] = "n";
  VBLEnvironmentVariable env{};
  SetHeader(env.mHeader, BL_OBJ_TYPE_ENV_STRING, 48 + 1 + 2, 0);
  env.mNameLength = 1;
  env.mDataLength = 2;
  env.mName = name;
  env.mData = nullptr;
  EXPECT_EQ(BLWriteObject(w, &env.mHeader.mBase), 0) << "null data with a length";
  env.mDataLength = 0;
  EXPECT_EQ(BLWriteObject(w, &env.mHeader.mBase), 0) << "size disagrees with the lengths";
  env.mHeader.mBase.mObjectSize = 49;
  EXPECT_EQ(BLWriteObject(w, &env.mHeader.mBase), 1);
  VBLMost150Message most{};
  SetHeader(most.mHeader, BL_OBJ_TYPE_MOST_150_MESSAGE, 72, 0);
  most.mHeader.mBase.mHeaderSize = 32;
  EXPECT_EQ(BLWriteObject(w, &most.mHeader.mBase), 0) << "MOST150 needs the 40-byte header";
  // A CAN FD frame may be written with only its valid data bytes.
  VBLCANFDMessage64 fd{};
  SetHeader(fd.mHeader, BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 72 + 12, 0);
  fd.mValidDataBytes = 12;
  EXPECT_EQ(BLWriteObject(w, &fd.mHeader.mBase), 1);
  fd.mHeader.mBase.mObjectSize = 71;
  EXPECT_EQ(BLWriteObject(w, &fd.mHeader.mBase), 0);
  fd.mHeader.mBase.mObjectSize = 72 + 11;
  EXPECT_EQ(BLWriteObject(w, &fd.mHeader.mBase), 0) << "12 valid data bytes in an object with room for 11";
  fd.mHeader.mBase.mObjectSize = sizeof fd;
  fd.mValidDataBytes = 65;
  EXPECT_EQ(BLWriteObject(w, &fd.mHeader.mBase), 0) << "more valid data bytes than the record holds";
  ASSERT_TRUE(BLWriteObject(w, &good.mHeader.mBase));
  EXPECT_FALSE(BLSetWriteOptions(w, 10, 0));
  ASSERT_TRUE(BLCloseHandle(w));

  const auto objects = PeekAll(path);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0].mObjectType, BL_OBJ_TYPE_CAN_MESSAGE);
  EXPECT_EQ(objects[1].mObjectType, BL_OBJ_TYPE_ENV_STRING);
  EXPECT_EQ(objects[2].mObjectType, BL_OBJ_TYPE_CAN_FD_MESSAGE_64);
  EXPECT_EQ(objects[2].mObjectSize, 84u);
  EXPECT_EQ(objects[3].mObjectType, BL_OBJ_TYPE_CAN_MESSAGE);
}

// Reading refuses a record of another type or too small a buffer, and
// stays on the object so that it can still be skipped.
TEST(RefusedObjects, ReadIntoTheWrongRecord) {
  const std::string path = TempFile("wrongrecord");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  VBLCANMessage m = MakeCan(2, 5, 1, 0);
  ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  ASSERT_TRUE(BLCloseHandle(w));
  BLHANDLE r = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  VBLLINMessage lin{};
  ASSERT_TRUE(BLPeekObject(r, &lin.mHeader.mBase));
  lin.mHeader.mBase.mObjectType = BL_OBJ_TYPE_LIN_MESSAGE;
  EXPECT_FALSE(BLReadObject(r, &lin.mHeader.mBase));
  VBLCANMessage can{};
  ASSERT_TRUE(BLPeekObject(r, &can.mHeader.mBase));
  EXPECT_FALSE(BLReadObjectSecure(r, &can.mHeader.mBase, sizeof can - 1));
  EXPECT_TRUE(BLSkipObject(r, &can.mHeader.mBase));
  ASSERT_TRUE(BLPeekObject(r, &can.mHeader.mBase));
  EXPECT_TRUE(BLReadObjectSecure(r, &can.mHeader.mBase, sizeof can));
  EXPECT_EQ(can.mChannel, 2);
  EXPECT_FALSE(BLPeekObject(r, &can.mHeader.mBase));
  BLCloseHandle(r);
}

// --- Write errors ---

// A full disk: writing fails once the first container cannot be written,
// and close reports the failure.
TEST(WriteErrors, DiskFull) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full missing";
  BLHANDLE w = BLCreateFile("/dev/full", BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  int failedAt = -1;
  for (int i = 0; i < 100000 && failedAt < 0; ++i) {
    VBLCANMessage m = MakeCan(1, static_cast<uint32_t>(i), 8, 0);
    if (!BLWriteObject(w, &m.mHeader.mBase)) failedAt = i;
    if (i % 5000 == 0) BLFlushFileBuffers(w, BL_FLUSH_STREAM);
  }
  EXPECT_GE(failedAt, 0);
  EXPECT_EQ(BLFlushFileBuffers(w, BL_FLUSH_STREAM), 0);
  EXPECT_EQ(BLCloseHandle(w), 0);
}

using qlv::testsupport::FileSizeLimit;

// A file size limit cuts the file off in the middle of the writing: writing
// is refused from then on, close reports the failure, and the header counts
// exactly the objects that are in the file.
TEST(WriteErrors, HeaderNeverClaimsMoreThanTheFileHolds) {
  const std::string path = TempFile("limit");
  constexpr uint32_t kCount = 200000;  // about 10 MB of stream: more than the writer buffers
  constexpr rlim_t kLimit = 1000000;
  uint32_t accepted = 0;
  int closed = -1;
  {
    FileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.ok());
    BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
    ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
    for (uint32_t i = 0; i < kCount; ++i) {
      VBLCANMessage m = MakeCan(1, i, 8, i);
      accepted += BLWriteObject(w, &m.mHeader.mBase) != 0 ? 1 : 0;
    }
    closed = BLCloseHandle(w);
  }
  EXPECT_LT(accepted, kCount);
  EXPECT_EQ(closed, 0);
  const auto file = ReadBytes(path);
  ASSERT_GT(file.size(), 144u);
  EXPECT_LE(file.size(), kLimit);
  EXPECT_EQ(qlv::platform::LoadLE64(file.data() + 16), file.size());
  const uint32_t claimed = qlv::platform::LoadLE32(file.data() + 32);
  EXPECT_GT(claimed, 0u);
  EXPECT_LE(claimed, accepted);
  EXPECT_EQ(PeekAll(path).size(), claimed);
}

// What the close tells: the objects that reached the file (those its
// header counts, never those merely accepted) and the system's reason for
// the first failure. A limit below the first container leaves none of the
// accepted objects in the file.
TEST(WriteErrors, CloseTellsWhatReachedTheFileAndWhy) {
  struct Case {
    const char* what;
    const char* path;      // null: a fresh temporary file
    rlim_t limit;          // file-size limit while writing, 0 none
    int error;             // errno the close reports
    bool someObjects;      // some, but not all, objects reached the file
    bool takesObjects;     // the library accepts objects at first
  };
  constexpr uint32_t kCount = 200000;  // about 10 MB of stream
  const Case cases[] = {
      {"whole", nullptr, 0, 0, true, true},
      {"limit within the file", nullptr, 1000000, EFBIG, true, true},
      {"limit below the first container", nullptr, 1024, EFBIG, false, true},
      // Not even the header fits: every object is refused.
      {"full disk", "/dev/full", 0, ENOSPC, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path != nullptr && !std::filesystem::exists(c.path)) continue;
    const std::string path = c.path != nullptr ? c.path : TempFile(std::to_string(c.limit));
    uint32_t accepted = 0;
    uint64_t objects = 99;
    int error = 99;
    int closed = -1;
    {
      std::optional<FileSizeLimit> limit;
      if (c.limit != 0) {
        limit.emplace(c.limit);
        ASSERT_TRUE(limit->ok());
      }
      BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
      ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
      for (uint32_t i = 0; i < kCount; ++i) {
        VBLCANMessage m = MakeCan(1, i, 8, i);
        accepted += BLWriteObject(w, &m.mHeader.mBase) != 0 ? 1 : 0;
      }
      closed = BLCloseHandleEx(w, &objects, &error);
    }
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_EQ(closed, c.error == 0 ? 1 : 0);
    EXPECT_EQ(accepted > 0, c.takesObjects) << accepted;
    if (c.error == 0) {
      EXPECT_EQ(objects, kCount);
    } else if (c.someObjects) {
      EXPECT_GT(objects, 0u);
      EXPECT_LT(objects, accepted);
    } else {
      EXPECT_EQ(objects, 0u);
    }
    if (c.path == nullptr) {
      const auto file = ReadBytes(path);
      ASSERT_GE(file.size(), 144u);
      EXPECT_EQ(qlv::platform::LoadLE32(file.data() + 32), objects);
      EXPECT_EQ(PeekAll(path).size(), objects);
    }
  }
}

// --- Address-space limit ---

// Sanitizers reserve far more address space than the limits below allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BLFTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BLFTEST_SANITIZED 1
#endif
#endif

#ifndef BLFTEST_SANITIZED
// What a child writing under an address-space limit reports back.
struct LimitedWrite {
  uint32_t accepted = 0;  // objects the library took
  int closed = -1;        // BLCloseHandleEx's answer
  int threads = 0;        // threads of the child before close
  uint64_t objectsInFile = 0;
  int error = 0;
};

// Writes `count` objects at level 6 in a forked child whose address space
// may grow by `headroom` bytes beyond what it uses once the file is
// created; a thread's stack is made 64 MiB, so no worker thread fits
// within a few MiB of headroom. False when the child did not end within a
// minute (it is then killed) or did not report.
bool WriteUnderLimit(const std::string& path, uint32_t count, uint64_t headroom, LimitedWrite& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(fds[0]);
    LimitedWrite result;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64u << 20);
    pthread_setattr_default_np(&attr);
    BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
    if (w == BL_INVALID_HANDLE_VALUE) _exit(3);
    BLSetWriteOptions(w, 6, 0);
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages == 0) _exit(4);
    const rlimit limit{static_cast<rlim_t>(pages) * 4096 + headroom, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
    for (uint32_t i = 0; i < count; ++i) {
      VBLCANMessage m = MakeCan(1, i, 8, i);
      result.accepted += BLWriteObject(w, &m.mHeader.mBase) != 0 ? 1 : 0;
    }
    std::error_code ignored;
    result.threads = static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task", ignored),
                                                    std::filesystem::directory_iterator()));
    result.closed = BLCloseHandleEx(w, &result.objectsInFile, &result.error);
    const bool sent = write(fds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    _exit(sent ? 0 : 6);
  }
  close(fds[1]);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(100000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  const bool got = read(fds[0], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  close(fds[0]);
  EXPECT_TRUE(ended) << "the child writing under the limit did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return ended && got;
}
#endif

// Under a tight address-space limit: when the library's buffers cannot be
// had, the file fails once (every object refused, close reports the
// failure and leaves a valid empty file); when only the worker threads
// cannot start, the writing thread compresses itself and the file is whole.
TEST(WriteErrors, AddressSpaceLimit) {
#ifdef BLFTEST_SANITIZED
  GTEST_SKIP() << "the sanitizer reserves far more address space than any limit here allows";
#else
  constexpr uint32_t kCount = 20000;  // several containers
  struct Case {
    const char* what;
    uint64_t headroom;
    bool whole;
  };
  const Case cases[] = {
      {"no room for the buffers", 1u << 20, false},
      {"room for the buffers, none for a thread", 24u << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempFile(c.whole ? "whole" : "failed");
    LimitedWrite result;
    ASSERT_TRUE(WriteUnderLimit(path, kCount, c.headroom, result));
    EXPECT_EQ(result.threads, 1);
    EXPECT_EQ(result.accepted, c.whole ? kCount : 0u);
    EXPECT_EQ(result.closed, c.whole ? 1 : 0);
    EXPECT_EQ(result.error, c.whole ? 0 : ENOMEM);
    EXPECT_EQ(result.objectsInFile, result.accepted);
    const auto file = ReadBytes(path);
    ASSERT_GE(file.size(), 144u);
    EXPECT_EQ(qlv::platform::LoadLE64(file.data() + 16), file.size());
    EXPECT_EQ(qlv::platform::LoadLE32(file.data() + 32), result.accepted);
    EXPECT_EQ(PeekAll(path).size(), result.accepted);
  }
#endif
}

// --- Damaged files ---

std::string WriteCanFile(const std::string& stem, uint32_t count, uint32_t level) {
  const std::string path = TempFile(stem);
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  BLSetWriteOptions(w, level, 0);
  for (uint32_t i = 0; i < count; ++i) {
    VBLCANMessage m = MakeCan(1, i, 8, i);
    BLWriteObject(w, &m.mHeader.mBase);
  }
  BLCloseHandle(w);
  return path;
}

// Cutting a file anywhere loses only what lies behind the cut: the objects
// before it come out in order, and nothing crashes.
TEST(DamagedFiles, EveryCutKeepsTheObjectsBeforeIt) {
  for (uint32_t level : {0u, 6u}) {
    const std::string path = WriteCanFile("cut" + std::to_string(level), 6000, level);  // three containers
    const auto full = ReadBytes(path);
    const std::string cut = TempFile("cut-copy" + std::to_string(level));
    size_t previous = 0;
    for (size_t size = 0; size <= full.size(); size += 997) {
      SCOPED_TRACE(size);
      WriteBytes(cut, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)));
      const auto objects = PeekAll(cut);
      if (size < 144) {
        EXPECT_TRUE(objects.empty());
        continue;
      }
      EXPECT_GE(objects.size(), previous);
      previous = objects.size();
    }
    EXPECT_EQ(PeekAll(path).size(), 6000u);
  }
}

// A container that does not inflate is dropped; the objects of the next
// container still read (those cut across the border are lost).
TEST(DamagedFiles, BrokenContainerIsDropped) {
  const std::string path = WriteCanFile("broken", 6000, 6);
  auto bytes = ReadBytes(path);
  for (size_t i = 144 + 40; i < 144 + 140; ++i) bytes[i] ^= 0x5A;  // inside the first zlib stream
  WriteBytes(path, bytes);
  BLHANDLE r = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
  VBLCANMessage m{};
  uint32_t n = 0;
  uint32_t firstId = 0;
  while (BLPeekObject(r, &m.mHeader.mBase)) {
    ASSERT_TRUE(BLReadObject(r, &m.mHeader.mBase));
    if (n++ == 0) firstId = m.mID;
  }
  BLCloseHandle(r);
  EXPECT_GT(firstId, 2000u);  // the first container held 2730 objects
  EXPECT_EQ(n, 6000 - firstId);
}

// An object whose size field is garbage is passed over, the reader finds
// the next object start.
TEST(DamagedFiles, DamagedObjectHeaderIsPassedOver) {
  const std::string path = WriteCanFile("hdr", 10, 0);
  auto bytes = ReadBytes(path);
  const size_t second = 144 + 32 + 48;  // size field of the second object
  qlv::platform::StoreLE32(bytes.data() + second + 8, 0xFFFFFFF0u);
  WriteBytes(path, bytes);
  const auto objects = PeekAll(path);
  EXPECT_EQ(objects.size(), 9u);
}

// Bytes passed over while reading are counted, at the top level and inside
// the object stream, but not the padding after objects (present or not);
// the objects after the damage come out.
TEST(DamagedFiles, BytesPassedOverAreCounted) {
  // Two stored containers, each with an environment string of 49 bytes (one
  // padding byte) and three CAN messages: 226-byte containers, each followed
  // by two padding bytes.
  const std::string path = TempFile("clean");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  char name[] = "n";
  for (uint32_t c = 0; c < 2; ++c) {
    VBLEnvironmentVariable env{};
    SetHeader(env.mHeader, BL_OBJ_TYPE_ENV_STRING, 49, 0);
    env.mNameLength = 1;
    env.mName = name;
    ASSERT_TRUE(BLWriteObject(w, &env.mHeader.mBase));
    for (uint32_t i = 0; i < 3; ++i) {
      VBLCANMessage m = MakeCan(1, 10 * c + i, 8, 0);
      ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
    }
    ASSERT_TRUE(BLFlushFileBuffers(w, BL_FLUSH_STREAM));
  }
  ASSERT_TRUE(BLCloseHandle(w));
  const auto clean = ReadBytes(path);
  ASSERT_EQ(clean.size(), 144u + 2 * (226 + 2));
  constexpr size_t kSecondContainer = 144 + 228;
  constexpr size_t kSecondCan = 144 + 32 + 50 + 48;  // inside the first container's stream

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint64_t skipped;
    std::vector<uint32_t> ids;  // of the CAN messages that come out
  };
  const std::vector<uint32_t> all = {0, 1, 2, 10, 11, 12};
  const std::vector<uint8_t> junk(5000, 0xEE);
  const Case cases[] = {
      {"clean", [](std::vector<uint8_t>&) {}, 0, all},
      {"no padding after the first container",
       [](std::vector<uint8_t>& f) { f.erase(f.begin() + kSecondContainer - 2, f.begin() + kSecondContainer); }, 0,
       all},
      {"junk before the first container",
       [&](std::vector<uint8_t>& f) { f.insert(f.begin() + 144, junk.begin(), junk.begin() + 37); }, 37, all},
      {"junk between the containers",
       [&](std::vector<uint8_t>& f) { f.insert(f.begin() + kSecondContainer, junk.begin(), junk.begin() + 1000); },
       1000, all},
      // The file is searched in blocks of 4096 bytes from the byte after
      // the one that failed (the first padding byte of the first container):
      // here the next signature spans two blocks.
      {"junk across a search block border",
       [&](std::vector<uint8_t>& f) { f.insert(f.begin() + kSecondContainer, junk.begin(), junk.begin() + 4093); },
       4093, all},
      {"junk with a false signature between the containers",
       [&](std::vector<uint8_t>& f) {
         // "LOBJ", header size 16, version 1, object size 8: too small.
         std::vector<uint8_t> fake = {'L', 'O', 'B', 'J', 16, 0, 1, 0, 8, 0, 0, 0};
         fake.insert(fake.end(), junk.begin(), junk.begin() + 500);
         f.insert(f.begin() + kSecondContainer, fake.begin(), fake.end());
       },
       512, all},
      {"junk behind the last container",
       [&](std::vector<uint8_t>& f) { f.insert(f.end(), junk.begin(), junk.begin() + 7); }, 7, all},
      {"object signature broken", [](std::vector<uint8_t>& f) { f[kSecondCan] = 'X'; }, 48, {0, 2, 10, 11, 12}},
      {"object size broken",
       [](std::vector<uint8_t>& f) { qlv::platform::StoreLE32(f.data() + kSecondCan + 8, 0xFFFFFFF0u); }, 48,
       {0, 2, 10, 11, 12}},
      {"last object of a container broken", [](std::vector<uint8_t>& f) { f[kSecondCan + 48] = 'X'; }, 48,
       {0, 1, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = clean;
    c.damage(bytes);
    const std::string damaged = TempFile("damaged");
    WriteBytes(damaged, bytes);
    auto reader = binlog::BlfReader::Open(damaged.c_str());
    ASSERT_TRUE(reader);
    std::vector<uint32_t> ids;
    uint32_t strings = 0;
    VBLObjectHeaderBase base{};
    while (reader->Peek(base)) {
      if (base.mObjectType == BL_OBJ_TYPE_CAN_MESSAGE) {
        VBLCANMessage m{};
        m.mHeader.mBase = base;
        ASSERT_TRUE(reader->Read(&m.mHeader.mBase, sizeof m));
        ids.push_back(m.mID);
      } else {
        EXPECT_EQ(base.mObjectType, BL_OBJ_TYPE_ENV_STRING);
        ASSERT_TRUE(reader->Skip());
        ++strings;
      }
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(strings, 2u);
    EXPECT_EQ(reader->SkippedBytes(), c.skipped);
    EXPECT_EQ(reader->DroppedContainers(), 0u);
  }
}

// The search after damage finds an object whose signature is split across
// two containers.
TEST(DamagedFiles, ResyncFindsASignatureSplitAcrossContainers) {
  // A 75-byte environment string (3 padding bytes), then CAN messages at
  // 78 + 48 k in the stream: message 2729 starts 2 bytes before the end of
  // the first 131072-byte container.
  const std::string path = TempFile("split");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  char name[27] = {};
  VBLEnvironmentVariable env{};
  SetHeader(env.mHeader, BL_OBJ_TYPE_ENV_STRING, 75, 0);
  env.mNameLength = sizeof name;
  env.mName = name;
  ASSERT_TRUE(BLWriteObject(w, &env.mHeader.mBase));
  constexpr uint32_t kCount = 3000;
  for (uint32_t i = 0; i < kCount; ++i) {
    VBLCANMessage m = MakeCan(1, i, 8, i);
    ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  }
  ASSERT_TRUE(BLCloseHandle(w));
  auto bytes = ReadBytes(path);
  const size_t stream = 144 + 32;
  const size_t split = stream + 78 + 48 * 2729;
  ASSERT_EQ(split + 2, stream + 131072);
  ASSERT_EQ(bytes[split], 'L');
  ASSERT_EQ(bytes[split + 1], 'O');
  bytes[split - 48] = 'X';  // the message before it
  WriteBytes(path, bytes);

  auto reader = binlog::BlfReader::Open(path.c_str());
  ASSERT_TRUE(reader);
  std::vector<uint32_t> ids;
  VBLObjectHeaderBase base{};
  while (reader->Peek(base)) {
    VBLCANMessage m{};
    m.mHeader.mBase = base;
    if (base.mObjectType == BL_OBJ_TYPE_CAN_MESSAGE) {
      ASSERT_TRUE(reader->Read(&m.mHeader.mBase, sizeof m));
      ids.push_back(m.mID);
    } else {
      ASSERT_TRUE(reader->Skip());
    }
  }
  ASSERT_EQ(ids.size(), kCount - 1);
  EXPECT_EQ(ids[2727], 2727u);
  EXPECT_EQ(ids[2728], 2729u);
  EXPECT_EQ(ids.back(), kCount - 1);
  EXPECT_EQ(reader->SkippedBytes(), 48u);
}

}  // namespace
