// PartView: what the damage scanner may know of the data-file part being
// read, and all it may do with it: read its bytes where it asks, and look
// at the facts of its head and at the recording's index. It cannot move the
// reader, its block buffer or its index position, and it tells no one
// anything: whatever its look costs, the reading goes on where it stood.
//
// The reader (DLDatafile) provides the one implementation: bytes that lie in
// its block buffer are answered from there, any others from a window of the
// view's own, read at their position in the file. Which bytes are answered
// never depends on what the reader has buffered.
//
// Thread safety: that of the reader (one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qlv/LoggerMsgFileHead.h"

namespace qlv::Files {

class PartView {
 public:
  // The most bytes one call of Bytes may ask for: a message (a head of
  // either generation and 65535 payload bytes) or a search's step.
  static constexpr size_t kLargestRequest = 96 * 1024;

  // What the part is: set by the reader when it opens a part and when it
  // has read (or repaired) the part's head.
  struct Facts {
    uint64_t fileSize = 0;  // bytes of the part's file, head included
    uint32_t headSize = 0;  // message head of the generation, 0 when none
    LoggerMsgFileHead head;  // as read, or repaired from the data
    // The head was filled in by its writer and counts its messages (a head
    // repaired from the data counts nothing).
    bool headCounts = false;
  };

  PartView() = default;
  PartView(const PartView&) = delete;
  PartView& operator=(const PartView&) = delete;

  // The bytes [pos, pos + n) of the part's file (n at most kLargestRequest):
  // fewer only where the file ends before pos + n, or cannot be read there.
  // Valid until the next call.
  virtual std::span<const uint8_t> Bytes(uint64_t pos, size_t n) = 0;
  // Entry i of the recording's index (DLMetafile::kNoEntry where there is
  // none) and the number of entries.
  virtual uint64_t IndexEntry(uint64_t i) = 0;
  virtual uint64_t IndexCount() = 0;

  const Facts& Part() const { return facts_; }
  uint64_t FileSize() const { return facts_.fileSize; }
  uint32_t HeadSize() const { return facts_.headSize; }
  const LoggerMsgFileHead& Head() const { return facts_.head; }
  bool HeadCounts() const { return facts_.headCounts; }

 protected:
  ~PartView() = default;
  Facts facts_;
};

}  // namespace qlv::Files
