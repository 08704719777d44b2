/*
 * Converts the three kinds of binning (log, count and compound) to and from their text forms. Each
 * FromString checks its category prefix, cuts it off and reads the rest; count and compound texts
 * are nested, so ReadBinning and ReadBin open a new KeyValueParser on the value found at each
 * level. BinningText and BinText write the same nesting on the way back. A refused bin makes the
 * whole FromString return false, with the fields read before it already changed.
 */
#include "qlv/cmd/Binning.h"

#include "Numbers.h"
#include "qlv/cmd/KeyValueParser.h"

namespace qlv::logger::cmd::types {

namespace {

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The flag picks one of two layouts, and ReadBin tells them apart by the "ranges" key. A bin with
// start 0, length 10 and middle 5 is written as "{ranges=[{start=0, length=10}], bin_middle=5}";
// its repeat and stride are not part of that layout.
std::string BinText(const Bin& b) {
  if (b.patternBin) {
    return "{start=" + std::to_string(b.start) + ", length=" + std::to_string(b.length) +
           ", repeat=" + std::to_string(b.repeat) + ", middle_start=" + std::to_string(b.middle) +
           ", middle_stride=" + std::to_string(b.middleStride) + "}";
  }
  return "{ranges=[{start=" + std::to_string(b.start) + ", length=" + std::to_string(b.length) +
         "}], bin_middle=" + std::to_string(b.middle) + "}";
}

std::string BinningText(const std::string& name, const std::string& signal, const std::vector<Bin>& bins) {
  std::string out = "{name=" + name + ", signal=" + signal + ", bins=[";
  for (size_t i = 0; i < bins.size(); ++i) {
    if (i != 0) out += ",";
    out += BinText(bins[i]);
  }
  return out + "]}";
}

// The unsigned bin fields take the 32 bits of the int32 reading.
uint32_t ReadBits(const std::string& text) { return static_cast<uint32_t>(ReadI32(text)); }

bool ReadBin(const std::string& element, Bin& bin) {
  KeyValueParser obj(element);
  (void)obj.parse();
  const auto map = obj.getMap();
  if (map.count("ranges") != 0) {
    KeyValueParser list(map.at("ranges"));
    (void)list.parse();
    const auto ranges = list.getList();
    // A bin holds one start and one length, so a list with no range or several is refused. The
    // check also guards the access to the first element.
    if (ranges.size() != 1) return false;
    KeyValueParser range(ranges[0]);
    (void)range.parse();
    bin.patternBin = false;
    bin.start = ReadBits(range.getValue("start"));
    bin.length = ReadBits(range.getValue("length"));
    bin.middle = ReadI32(obj.getValue("bin_middle"));
    return true;
  }
  bin.patternBin = true;
  bin.start = ReadBits(obj.getValue("start"));
  bin.length = ReadBits(obj.getValue("length"));
  bin.repeat = ReadBits(obj.getValue("repeat"));
  bin.middle = ReadI32(obj.getValue("middle_start"));
  bin.middleStride = ReadBits(obj.getValue("middle_stride"));
  return true;
}

// Reads name, signal and bins of one binning object; false at the first
// refused bin (the bins before it stay).
bool ReadBinning(const std::string& text, std::string& name, std::string& signal, std::vector<Bin>& bins) {
  KeyValueParser obj(text);
  (void)obj.parse();
  name = obj.getValue("name");
  signal = obj.getValue("signal");
  KeyValueParser list(obj.getValue("bins"));
  (void)list.parse();
  for (const std::string& element : list.getList()) {
    Bin bin;
    // Bins are appended to what the caller passes in, so reading into an object that already has
    // bins extends its list. A list without elements is accepted.
    if (!ReadBin(element, bin)) return false;
    bins.push_back(bin);
  }
  return true;
}

}  // namespace

std::string BinningCategoryName(int category) {
  switch (category) {
    case kCategoryLog: return "log";
    case kCategoryCount: return "count";
    case kCategoryCompound: return "compound";
    default: return std::string();
  }
}

// Only the beginning counts, so a whole line such as "count.{...}" can be passed as well as the
// bare word. A text with none of the three prefixes gives 4.
int BinningCategoryFromName(std::string text) {
  if (StartsWith(text, "log")) return kCategoryLog;
  if (StartsWith(text, "count")) return kCategoryCount;
  if (StartsWith(text, "compound")) return kCategoryCompound;
  return 4;
}

// The text is written with its category prefix, because FromString refuses a text without one.
LoggerProperty Base_Binning::ToProperty(std::string name) const { return MakeSignalProperty(name, ToString(true)); }

// Writes only the quoted name, as in log."Speed"; the interval is left out, so reading this text
// back sets it to 0.
std::string Binning_Signal::ToString(bool withCategoryPrefix) const {
  return (withCategoryPrefix ? BinningCategoryName(kCategoryLog) + "." : std::string()) + "\"" + signal + "\"";
}

bool Binning_Signal::FromString(std::string text) {
  if (!StartsWith(text, "log.")) return false;
  interval = 0;
  const std::string rest = text.substr(4);
  // A quoted name keeps its blanks: only what follows the closing quote can
  // hold the interval.
  if (rest.size() >= 2 && rest[0] == '"') {
    // For log."My Signal" 100 the closing quote is at index 10 of the rest, the name becomes My
    // Signal and the blank at index 11 leads to the interval 100.
    const size_t close = rest.find('"', 1);
    if (close != std::string::npos) {
      signal = rest.substr(1, close - 1);
      const size_t blank = rest.find(' ', close + 1);
      if (blank != std::string::npos) interval = ReadI32(rest.substr(blank + 1));
      return true;
    }
  }
  // Without a pair of quotes the last blank separates name and interval: "log.Speed 100" gives
  // Speed and 100. Whatever follows that blank is taken as the interval, so a name containing
  // blanks needs quotes when no interval follows.
  const size_t blank = rest.rfind(' ');
  if (blank != std::string::npos) {
    signal = StripQuotes(rest.substr(0, blank));
    interval = ReadI32(rest.substr(blank + 1));
  } else {
    signal = StripQuotes(rest);
  }
  return true;
}

std::string Binning_Count::ToString(bool withCategoryPrefix) const {
  return (withCategoryPrefix ? std::string("count.") : std::string()) + "{binning=" + BinningText(name, signal, bins) +
         ", interval=" + std::to_string(interval) + "}";
}

bool Binning_Count::FromString(std::string text) {
  if (!StartsWith(text, "count.")) return false;
  // Six is the length of "count.", which leaves the text from the opening brace on.
  KeyValueParser parser(text.substr(6));
  (void)parser.parse();  // a malformed text gives empty values
  interval = ReadI32(parser.getValue("interval"));
  return ReadBinning(parser.getValue("binning"), name, signal, bins);
}

std::string Binning_Compound::ToString(bool withCategoryPrefix) const {
  return (withCategoryPrefix ? std::string("compound.") : std::string()) + "{binning1=" +
         BinningText(name1, signal1, bins1) + ", binning2=" + BinningText(name2, signal2, bins2) +
         ", interval=" + std::to_string(interval) + "}";
}

bool Binning_Compound::FromString(std::string text) {
  if (!StartsWith(text, "compound.")) return false;
  KeyValueParser parser(text.substr(9));
  (void)parser.parse();
  interval = ReadI32(parser.getValue("interval"));
  // The order matters on failure: when the first binning is refused, the second is not read and
  // keeps its old content, while the interval has already been replaced.
  if (!ReadBinning(parser.getValue("binning1"), name1, signal1, bins1)) return false;
  return ReadBinning(parser.getValue("binning2"), name2, signal2, bins2);
}

}  // namespace qlv::logger::cmd::types
