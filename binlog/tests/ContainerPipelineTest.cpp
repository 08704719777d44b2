// The container pipeline writes the same file whatever the number of
// workers and however the chunks race, and starts only the workers a file
// keeps busy.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "BlfTestSupport.h"
#include "ContainerPipeline.h"

namespace {

using binlog::ContainerPipeline;
using namespace blftest;

struct Written {
  std::vector<uint8_t> bytes;
  uint64_t fileEnd = 0;
  uint64_t containerBytes = 0;
  uint64_t objects = 0;
  size_t workers = 0;
};

// `chunks` chunks of compressible bytes, every fifth one short, with a
// drain (as a flush does) after every seventh.
Written WriteChunks(const std::string& path, int level, unsigned workers, int chunks) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  Written out;
  {
    ContainerPipeline pipeline(file, 0, level, workers);
    uint32_t seed = 99;
    for (int c = 0; c < chunks; ++c) {
      uint8_t* chunk = pipeline.Buffer();
      const size_t size = c % 5 == 4 ? 1000 + 37 * c : ContainerPipeline::kChunkSize;
      for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        chunk[i] = static_cast<uint8_t>((seed >> 28) + i % 16);
      }
      pipeline.Submit(size, static_cast<uint32_t>(c + 1));
      if (c % 7 == 6) pipeline.Drain();
    }
    pipeline.Finish();
    EXPECT_FALSE(pipeline.Failed());
    out.fileEnd = pipeline.FileEnd();
    out.containerBytes = pipeline.ContainerBytes();
    out.objects = pipeline.ObjectsWritten();
    out.workers = pipeline.WorkersStarted();
  }
  std::fclose(file);
  out.bytes = ReadBytes(path);
  return out;
}

TEST(ContainerPipeline, SameFileWhateverTheWorkerCount) {
  for (int level : {0, 1, 6}) {
    SCOPED_TRACE(level);
    const Written one = WriteChunks(TempFile("one"), level, 1, 45);
    EXPECT_EQ(one.fileEnd, one.bytes.size());
    EXPECT_EQ(one.objects, 45u * 46 / 2);
    for (unsigned workers : {2u, 3u, 8u}) {
      SCOPED_TRACE(workers);
      const Written many = WriteChunks(TempFile("many"), level, workers, 45);
      EXPECT_TRUE(many.bytes == one.bytes);
      EXPECT_EQ(many.fileEnd, one.fileEnd);
      EXPECT_EQ(many.containerBytes, one.containerBytes);
      EXPECT_EQ(many.objects, one.objects);
      EXPECT_LE(many.workers, workers);
    }
  }
}

// A file long enough for its data to be synced as it grows (on a thread of
// the pipeline's own, while the workers write on): the same file whatever
// the worker count. Stored containers: 160 chunks are 20 MiB.
TEST(ContainerPipeline, LongFileSyncedAsItGrows) {
  const Written one = WriteChunks(TempFile("long_one"), 0, 1, 160);
  EXPECT_EQ(one.fileEnd, one.bytes.size());
  EXPECT_GT(one.fileEnd, 16u << 20);
  EXPECT_EQ(one.objects, 160u * 161 / 2);
  const Written many = WriteChunks(TempFile("long_many"), 0, 8, 160);
  EXPECT_TRUE(many.bytes == one.bytes);
  EXPECT_EQ(many.objects, one.objects);
}

// The close ends the sync thread also when it sleeps: its last sync done
// long before, with no new one asked for (a file a little past one sync
// step). Without the wake-up the close waits for ever; a watchdog fails
// the test instead of letting it hang.
TEST(ContainerPipeline, CloseEndsTheSyncThreadAfterItsLastSync) {
  const std::string path = TempFile("synced");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  {
    ContainerPipeline pipeline(file, 0, 0, 1);
    for (int c = 0; c < 140; ++c) {  // 17.5 MiB of stored containers: one sync asked for at 16 MiB
      std::memset(pipeline.Buffer(), c, ContainerPipeline::kChunkSize);
      pipeline.Submit(ContainerPipeline::kChunkSize, 1);
    }
    pipeline.Drain();
    ASSERT_GT(pipeline.FileEnd(), 17u << 20);
    for (int waited = 0; waited < 30000 && pipeline.SyncsDone() == 0; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(pipeline.SyncsDone(), 1u);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
        std::fprintf(stderr, "the close did not end the sleeping sync thread within 30 s\n");
        std::abort();
      }
    });
    pipeline.Finish();
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_FALSE(pipeline.Failed());
  }
  std::fclose(file);
}

TEST(ContainerPipeline, ShortFileStartsOneWorker) {
  const Written w = WriteChunks(TempFile("short"), 6, 8, 1);
  EXPECT_EQ(w.workers, 1u);
  EXPECT_EQ(w.objects, 1u);
  // Stored containers never need more than one.
  EXPECT_EQ(WriteChunks(TempFile("stored"), 0, 1, 40).workers, 1u);
}

}  // namespace
