// Binnings of a logger's signal processing, with their text forms:
//
//   log."speed" 100
//   count.{binning={name=B1, signal=speed, bins=[...]}, interval=1000}
//   compound.{binning1={...}, binning2={...}, interval=0}
//
// A binning is held by a shared pointer to Base_Binning. Plain values; one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qlv/LoggerProperty.h"

namespace qlv::logger::cmd::types {

enum BinningCategory : uint32_t { kCategoryLog = 0, kCategoryCount = 1, kCategoryCompound = 2 };

// 0 "log", 1 "count", 2 "compound", anything else "".
std::string BinningCategoryName(int category);
// 0, 1 or 2 when the text begins with "log", "count" or "compound" (case
// matters); 4 for any other text.
int BinningCategoryFromName(std::string text);

// One bin: a pattern bin (start, length, repeat, middle, middle stride) or a
// range bin (one range start and length, and a middle).
struct Bin {
  bool patternBin = false;
  int32_t middle = 0;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t repeat = 0;
  uint32_t middleStride = 0;
};

class Base_Binning {
 public:
  virtual ~Base_Binning() = default;
  virtual std::string ToString(bool withCategoryPrefix) const = 0;
  // Reads a text of this binning's category; false (nothing changed) when
  // the prefix does not match.
  virtual bool FromString(std::string text) = 0;

  // A signal property named `name` whose String value is ToString(true).
  LoggerProperty ToProperty(std::string name) const;

  int32_t handle = -1;
  int32_t interval = 0;
  uint32_t category = 0;
  uint64_t showValue1 = 0;
  uint64_t showValue2 = 0;

 protected:
  explicit Base_Binning(uint32_t cat) : category(cat) {}
};

class Binning_Signal : public Base_Binning {
 public:
  Binning_Signal() : Base_Binning(kCategoryLog) {}
  std::string ToString(bool withCategoryPrefix) const override;
  bool FromString(std::string text) override;

  std::string signal;
};

class Binning_Count : public Base_Binning {
 public:
  Binning_Count() : Base_Binning(kCategoryCount) {}
  std::string ToString(bool withCategoryPrefix) const override;
  // Appends to the bins already present.
  bool FromString(std::string text) override;

  std::string signal;
  std::string name;
  std::vector<Bin> bins;
};

class Binning_Compound : public Base_Binning {
 public:
  Binning_Compound() : Base_Binning(kCategoryCompound) {}
  std::string ToString(bool withCategoryPrefix) const override;
  bool FromString(std::string text) override;

  std::string signal1;
  std::string signal2;
  std::string name1;
  std::string name2;
  std::vector<Bin> bins1;
  std::vector<Bin> bins2;
};

}  // namespace qlv::logger::cmd::types
