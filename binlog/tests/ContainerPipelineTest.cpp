// The container pipeline writes the same file whatever the number of
// workers and however the chunks race, and starts only the workers a file
// keeps busy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

TEST(ContainerPipeline, ShortFileStartsOneWorker) {
  const Written w = WriteChunks(TempFile("short"), 6, 8, 1);
  EXPECT_EQ(w.workers, 1u);
  EXPECT_EQ(w.objects, 1u);
  // Stored containers never need more than one.
  EXPECT_EQ(WriteChunks(TempFile("stored"), 0, 1, 40).workers, 1u);
}

}  // namespace
