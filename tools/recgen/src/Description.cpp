/*
 * Interprets a recording description line by line and drives a RecordingWriter with it. Settings
 * collect in an options object until the first directive that needs the writer creates it from
 * them; messages then go to the writer at once. Zip and damage requests are only queued, and
 * carried out after the last line, once the recording is finished. The first error ends the run
 * and is passed up as text, with the line number added for errors found in a line.
 */
#include "qlv/recgen/Description.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "qlv/recgen/RecordingWriter.h"

namespace qlv::recgen {

namespace {

// Base 0 lets the prefix choose the notation: 0x10 is 16 and 010 is 8. A minus sign is accepted
// and wraps, so -1 becomes the largest 64-bit value.
bool ParseU64(const std::string& s, uint64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  unsigned long long x = std::strtoull(s.c_str(), &end, 0);
  if (errno || *end) return false;
  v = x;
  return true;
}

bool ParseHex(const std::string& s, std::vector<uint8_t>& out) {
  out.clear();
  if (s == "-") return true;
  // Bytes need two digits each, so an odd count is refused. On failure the output may hold the
  // bytes read so far.
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    std::string byte = s.substr(i, 2);
    unsigned long v = std::strtoul(byte.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

class Runner {
 public:
  explicit Runner(std::filesystem::path folder) { opt_.folder = std::move(folder); }

  // Handles one line and returns false with err set when it is bad. Blank and comment lines
  // succeed without effect. Anything after a '#' is cut, even inside a name, and words split at
  // white space, so no argument can contain either.
  bool Line(const std::string& raw, std::string& err) {
    std::string text = raw.substr(0, raw.find('#'));
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) return true;
    const std::string& k = w[0];
    // Must run before any w[i] is read, because the other helpers index without checking. Surplus
    // arguments are ignored.
    auto need = [&](size_t n) {
      if (w.size() >= n + 1) return true;
      err = "'" + k + "' needs " + std::to_string(n) + " arguments";
      return false;
    };
    auto num = [&](size_t i, uint64_t& v) {
      if (ParseU64(w[i], v)) return true;
      err = "bad number '" + w[i] + "'";
      return false;
    };
    auto hex = [&](size_t i, std::vector<uint8_t>& v) {
      if (ParseHex(w[i], v)) return true;
      err = "bad hex bytes '" + w[i] + "'";
      return false;
    };
    // The writer is built from a copy of the options, so a setting changed later would not reach
    // it.
    auto settings = [&]() {
      if (!writer_) return true;
      err = "'" + k + "' must come before the first message";
      return false;
    };
    // Damage targets stay inside the output folder.
    auto inside = [&](size_t i) {
      const std::filesystem::path p = w[i];
      bool ok = p.is_relative();
      for (const auto& part : p) ok = ok && part != "..";
      if (!ok) err = "'" + w[i] + "' is not a file of the output folder";
      return ok;
    };
    uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    std::vector<uint8_t> bytes;
    // The comma expression stores the value and yields true; short-circuiting means that it runs
    // only when the checks before it have passed.
    if (k == "name") return need(1) && settings() && (opt_.base_name = w[1], true);
    // Appends to the folder so far, so repeated lines nest; an absolute path replaces it.
    if (k == "folder") return need(1) && settings() && (opt_.folder /= w[1], true);
    if (k == "generation") return need(1) && settings() && num(1, a) && (opt_.generation = static_cast<int>(a), true);
    if (k == "version") return need(1) && settings() && (opt_.info_version = w[1], true);
    if (k == "connection") return need(1) && settings() && (opt_.connection_type = w[1], true);
    if (k == "no-connection-info") return settings() && (opt_.write_connection_info = false, true);
    if (k == "interface") {
      if (!need(1) || !settings() || !num(1, a)) return false;
      opt_.interfaces.emplace_back(static_cast<uint32_t>(a), w.size() > 2 ? w[2] : "");
      return true;
    }
    if (k == "busids") {
      if (!need(1) || !settings() || !num(1, a)) return false;
      std::vector<int32_t> ids;
      for (size_t i = 2; i < w.size(); ++i) {
        if (!num(i, b)) return false;
        // A negative id survives the detour through unsigned: -1 wraps to 64 one-bits and the cast
        // gives -1 again.
        ids.push_back(static_cast<int32_t>(b));
      }
      opt_.bus_ids.emplace_back(static_cast<uint32_t>(a), ids);
      return true;
    }
    if (k == "linked") return need(1) && settings() && (opt_.linked_files.push_back(w[1]), true);
    if (k == "datafile") {
      if (!need(1) || !settings()) return false;
      opt_.override_data_files = true;
      opt_.data_files.push_back(w[1]);
      return true;
    }
    if (k == "messages-per-part") return need(1) && settings() && num(1, a) && (opt_.messages_per_part = a, true);
    if (k == "no-index") return settings() && (opt_.write_index = false, true);
    if (k == "index-ext") return need(1) && settings() && (opt_.index_extension = w[1], true);
    if (k == "crlf") return settings() && (opt_.crlf = true, true);
    if (k == "empty-head") return settings() && (opt_.empty_head_part0 = true, true);
    if (k == "zero-endtime") return settings() && (opt_.zero_end_time = true, true);
    // Creates the writer if there is none yet, so settings are refused after this directive even
    // without a message.
    if (k == "part") return Writer().BreakPart() || (err = "cannot break the part here", false);
    if (k == "msg") {
      if (!need(4) || !num(1, a) || !num(2, b) || !num(3, c) || !hex(4, bytes)) return false;
      return Writer().Add(static_cast<uint32_t>(a), static_cast<uint8_t>(b), c, bytes) || Failed(err);
    }
    if (k == "repeat") {
      if (!need(6) || !num(1, a) || !num(2, b) || !num(3, c) || !num(4, d) || !num(5, e) || !hex(6, bytes))
        return false;
      RecordingWriter& rw = Writer();
      // Time stamps advance by the step: a count of 3 from 100 with step 10 gives 100, 110 and
      // 120. A count of 0 adds nothing but still creates the writer.
      for (uint64_t i = 0; i < a; ++i)
        if (!rw.Add(static_cast<uint32_t>(b), static_cast<uint8_t>(c), d + i * e, bytes)) return Failed(err);
      return true;
    }
    if (k == "fragset") {
      uint64_t f = 0;
      if (!need(6) || !num(1, a) || !num(2, b) || !num(3, c) || !num(4, d) || !num(5, f) || !hex(6, bytes))
        return false;
      // The directive names the joined id before the flags, while the call takes the flags first,
      // hence b before a. The last number, f, is the piece size.
      return Writer().AddFragmentSet(static_cast<uint8_t>(b), c, static_cast<uint32_t>(a), d, bytes, f) ||
             Failed(err);
    }
    if (k == "fragment") {
      uint64_t f = 0;
      if (!need(7) || !num(1, a) || !num(2, b) || !num(3, c) || !num(4, d) || !num(5, e) || !num(6, f) ||
          !hex(7, bytes))
        return false;
      return Writer().AddFragment(static_cast<uint8_t>(a), b, static_cast<uint16_t>(c), static_cast<uint16_t>(d),
                                  static_cast<uint32_t>(e), f, bytes) ||
             Failed(err);
    }
    // Allowed anywhere in the description, since the request is only queued.
    if (k == "zip") {
      if (!need(1)) return false;
      zips_.emplace_back(w[1], w.size() > 2 ? w[2] : "");
      return true;
    }
    // Damage, applied after the recording is finished and packed.
    if (k == "cut") {
      if (!need(2) || !inside(1) || !num(2, a)) return false;
      // The number is the new size for a cut and a byte offset for a patch.
      damage_.push_back({w[1], a, true, {}});
      return true;
    }
    if (k == "patch") {
      if (!need(3) || !inside(1) || !num(2, a) || !hex(3, bytes)) return false;
      damage_.push_back({w[1], a, false, bytes});
      return true;
    }
    err = "unknown directive '" + k + "'";
    return false;
  }

  // The order matters: the recording is completed, then packed, then damaged. Archived copies
  // therefore stay undamaged, while a zip inside the output folder can itself be cut or patched. A
  // description without messages gets its writer here, so it still produces a recording.
  bool Finish(std::string& err) {
    RecordingWriter& rw = Writer();
    if (!rw.Finish()) return Failed(err);
    for (const auto& [path, folder] : zips_) {
      std::filesystem::path zip = path;
      // Relative archive paths are taken from the output folder; absolute ones are used as they
      // are.
      if (zip.is_relative()) zip = opt_.folder / zip;
      if (!PackRecording(rw, zip, folder)) {
        err = "packing " + zip.string() + " failed";
        return false;
      }
    }
    for (const Damage& d : damage_) {
      const std::filesystem::path file = opt_.folder / d.file;
      if (!(d.cut ? TruncateFile(file, d.offset) : PatchBytes(file, d.offset, d.bytes))) {
        err = (d.cut ? "cutting " : "patching ") + file.string() + " failed";
        return false;
      }
    }
    return true;
  }

 private:
  // Creates the writer on first use, which ends the settings phase.
  RecordingWriter& Writer() {
    if (!writer_) writer_ = std::make_unique<RecordingWriter>(opt_);
    return *writer_;
  }
  static bool Failed(std::string& err) {
    err = "writing the recording failed";
    return false;
  }

  struct Damage {
    std::string file;  // relative to the output folder
    uint64_t offset;   // cut: the new size
    bool cut;
    std::vector<uint8_t> bytes;
  };

  RecordingOptions opt_;
  std::unique_ptr<RecordingWriter> writer_;
  std::vector<Damage> damage_;
  std::vector<std::pair<std::string, std::string>> zips_;
};

}  // namespace

// A bad line returns before Runner's Finish, so queued zips and damage are dropped.
bool RunDescription(std::istream& in, const std::filesystem::path& default_folder, std::string& error) {
  Runner runner(default_folder);
  std::string line;
  // Counts blank and comment lines too, so the number in an error matches the line in the text.
  for (int n = 1; std::getline(in, line); ++n) {
    std::string err;
    if (!runner.Line(line, err)) {
      error = "line " + std::to_string(n) + ": " + err;
      return false;
    }
  }
  return runner.Finish(error);
}

}  // namespace qlv::recgen
