#include "qlv/platform/Registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cinttypes>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qlv/platform/Files.h"

namespace qlv::platform {

namespace {

constexpr std::string_view kHeaderV5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeaderV4 = "REGEDIT4";
constexpr std::string_view kCurrentUserHive = "HKEY_CURRENT_USER";

// Rights that would change the registry: this one is read-only.
constexpr uint32_t kWritingRights = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink |
                                    0x00010000 /* DELETE */ | 0x00040000 /* WRITE_DAC */ |
                                    0x00080000 /* WRITE_OWNER */ | 0x40000000 /* GENERIC_WRITE */ |
                                    0x10000000 /* GENERIC_ALL */;

using KeyPath = std::vector<std::string>;

struct Value {
  std::string name;
  std::string text;  // UTF-8, without terminating zero
};

// What a file holds for one key.
struct KeyData {
  std::string file;  // the registry file read
  bool exists = false;
  std::vector<Value> values;
};

// LastRegistryFailure of this thread.
thread_local std::string tLastFailure;

std::string FileText(const std::string& file) { return "registry file '" + file + "'"; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool AllHex(std::string_view s, size_t minDigits, size_t maxDigits) {
  if (s.size() < minDigits || s.size() > maxDigits) return false;
  for (char c : s) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

// Splits a key path at '\'. One trailing '\' is allowed; an empty name
// anywhere else (a leading '\', or "\\" inside) is refused.
bool SplitKeyPath(std::string_view path, KeyPath* out) {
  out->clear();
  if (path.empty()) return true;
  if (path.back() == '\\') path.remove_suffix(1);
  while (true) {
    size_t sep = path.find('\\');
    std::string_view name = path.substr(0, sep);
    if (name.empty()) return false;
    out->emplace_back(name);
    if (sep == std::string_view::npos) return true;
    path.remove_prefix(sep + 1);
  }
}

// True when `path` is `prefix` or lies below it.
bool PathStartsWith(const KeyPath& path, const KeyPath& prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (!EqualNoCase(path[i], prefix[i])) return false;
  }
  return true;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE code units (after the byte-order mark) to UTF-8. False for an odd
// byte count, a surrogate without its partner, or a NUL character (which no
// C string could carry).
bool Utf16LeToUtf8(std::string_view bytes, std::string* out) {
  if (bytes.size() % 2 != 0) return false;
  out->clear();
  out->reserve(bytes.size());
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8;
  };
  const size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= units) return false;
      uint32_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    } else if (cp == 0) {
      return false;
    }
    AppendUtf8(cp, out);
  }
  return true;
}

// Well-formed UTF-8 without NUL: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 == 0) return false;
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// Reads the whole file. kErrorSuccess, kErrorFileNotFound,
// kErrorAccessDenied, kErrorOutOfMemory or kErrorRegistryIoFailed, with the
// reason in *why. Only a regular file is read, and the open does not wait
// for a FIFO's writer.
int32_t ReadFile(const std::string& path, std::string* out, std::string* why) {
  uint64_t size = 0;
  const int fd = OpenInputFd(path, why, &size);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kErrorFileNotFound;
    if (errno == EACCES || errno == EPERM) return kErrorAccessDenied;
    return kErrorRegistryIoFailed;
  }
  const std::string limit = "the " + std::to_string(kRegistryMaxFileBytes) + " a registry file may have";
  int32_t status = kErrorSuccess;
  if (size > kRegistryMaxFileBytes) {
    // Told before a byte is read: a file this large is no registry export
    // worth its memory.
    *why = std::to_string(size) + " bytes, more than " + limit;
    status = kErrorOutOfMemory;
  } else {
    out->clear();
    out->reserve(static_cast<size_t>(size));
    char chunk[16384];
    while (true) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = ErrorText(errno);
        status = kErrorRegistryIoFailed;
        break;
      }
      if (n == 0) break;
      // The file may grow while it is read.
      if (out->size() + static_cast<size_t>(n) > kRegistryMaxFileBytes) {
        *why = "more than " + limit + " (it grew while it was read)";
        status = kErrorOutOfMemory;
        break;
      }
      out->append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return status;
}

// Checks a whole registry file and collects what it holds for one key below
// HKEY_CURRENT_USER. Every line goes through the same checks whether or not
// it belongs to that key, so a damaged file is refused as a whole.
class RegFileParser {
 public:
  RegFileParser(std::string_view text, const KeyPath& target) : rest_(text), target_(target) {}

  // kErrorSuccess, or kErrorBadDb with the line and what is wrong with it
  // in *why ("line 7: malformed value line").
  int32_t Run(KeyData* out, std::string* why) {
    if (rest_.empty()) {
      *why = "empty file";
      return kErrorBadDb;
    }
    std::string_view line;
    NextLine(&line);
    line = TrimRight(line);
    if (line != kHeaderV5 && line != kHeaderV4) {
      *why = "the first line is not \"" + std::string(kHeaderV5) + "\" or \"" + std::string(kHeaderV4) + "\"";
      return kErrorBadDb;
    }
    // HKEY_CURRENT_USER itself always exists.
    out->exists = target_.empty();
    while (NextLine(&line)) {
      std::string_view s = TrimLeft(line);
      // A continued hex list moves lineNumber_ on; the failure is told at
      // the line where the entry starts.
      const size_t number = lineNumber_;
      bool ok;
      const char* what = nullptr;
      if (s.empty() || s.front() == ';') {
        ok = true;
      } else if (s.front() == '[') {
        ok = Section(s, out);
        what = "malformed key line";
      } else if (s.front() == '"' || s.front() == '@') {
        ok = inSection_ && ValueLine(s, out);
        what = inSection_ ? (cutOff_ ? "hex value list cut off at the end of the file" : "malformed value line")
                          : "value before the first key line";
      } else {
        ok = false;
        what = "neither a key, a value nor a comment";
      }
      if (!ok) {
        *why = "line " + std::to_string(number) + ": " + what;
        return kErrorBadDb;
      }
    }
    return kErrorSuccess;
  }

 private:
  // The next line without its LF and a CR before it; false at the end.
  bool NextLine(std::string_view* line) {
    if (atEnd_) return false;
    ++lineNumber_;
    size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
      *line = rest_;
      rest_ = {};
      atEnd_ = true;
    } else {
      *line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
      // A file whose last line ends in a line break has no further line.
      if (rest_.empty()) atEnd_ = true;
    }
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    return true;
  }

  // "[path]" or "[-path]"; the name ends at the last ']' of the line, since
  // key names may hold ']' themselves.
  bool Section(std::string_view s, KeyData* out) {
    size_t close = s.rfind(']');
    if (close == std::string_view::npos || !Trim(s.substr(close + 1)).empty()) return false;
    std::string_view name = s.substr(1, close - 1);
    inSection_ = true;
    inTarget_ = false;
    bool removal = !name.empty() && name.front() == '-';
    if (removal) name.remove_prefix(1);
    KeyPath path;
    if (!SplitKeyPath(name, &path) || path.empty()) return false;
    if (removal || !EqualNoCase(path.front(), kCurrentUserHive)) return true;
    path.erase(path.begin());
    if (PathStartsWith(path, target_)) {
      out->exists = true;
      inTarget_ = path.size() == target_.size();
    }
    return true;
  }

  // "name"=data or @=data.
  bool ValueLine(std::string_view s, KeyData* out) {
    std::string name;
    if (s.front() == '@') {
      s.remove_prefix(1);
    } else if (!Quoted(&s, &name)) {
      return false;
    }
    s = TrimLeft(s);
    if (s.empty() || s.front() != '=') return false;
    s = TrimLeft(s.substr(1));
    if (!s.empty() && s.front() == '"') {
      std::string text;
      if (!Quoted(&s, &text) || !Trim(s).empty()) return false;
      // The default value (@ or an empty name) is not kept.
      if (inTarget_ && !name.empty()) Store(std::move(name), std::move(text), out);
      return true;
    }
    return OtherData(s);
  }

  void Store(std::string name, std::string text, KeyData* out) {
    for (Value& v : out->values) {
      if (EqualNoCase(v.name, name)) {  // a later line wins, as on import
        v.text = std::move(text);
        return;
      }
    }
    out->values.push_back(Value{std::move(name), std::move(text)});
  }

  // A quoted text at the start of *s with the escapes \\ and \"; consumes it.
  // Any other backslash, or a missing closing quote, is refused.
  static bool Quoted(std::string_view* s, std::string* out) {
    out->clear();
    std::string_view t = *s;
    for (size_t i = 1; i < t.size(); ++i) {
      char c = t[i];
      if (c == '"') {
        s->remove_prefix(i + 1);
        return true;
      }
      if (c == '\\') {
        if (i + 1 >= t.size()) return false;
        c = t[++i];
        if (c != '\\' && c != '"') return false;
      }
      out->push_back(c);
    }
    return false;
  }

  // Data that is not a string: - (removal), dword:XXXXXXXX, or hex: /
  // hex(n): with a byte list that may go on over lines ending in '\'.
  bool OtherData(std::string_view s) {
    s = TrimRight(s);
    if (s == "-") return true;
    if (s.size() >= 6 && EqualNoCase(s.substr(0, 6), "dword:")) return AllHex(s.substr(6), 1, 8);
    if (s.size() < 4 || !EqualNoCase(s.substr(0, 3), "hex")) return false;
    s.remove_prefix(3);
    if (s.front() == '(') {
      size_t close = s.find(')');
      if (close == std::string_view::npos || !AllHex(s.substr(1, close - 1), 1, 8)) return false;
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s.front() != ':') return false;
    s.remove_prefix(1);
    while (true) {
      bool more = false;
      if (!HexBytes(s, &more)) return false;
      if (!more) return true;
      std::string_view next;
      if (!NextLine(&next)) {  // the list was cut off
        cutOff_ = true;
        return false;
      }
      s = next;
    }
  }

  // One line's part of a byte list: "xx,xx,...", ending in ",\" (or "\")
  // when the list goes on on the next line.
  static bool HexBytes(std::string_view s, bool* more) {
    s = Trim(s);
    *more = !s.empty() && s.back() == '\\';
    if (*more) {
      s = TrimRight(s.substr(0, s.size() - 1));
      if (!s.empty() && s.back() == ',') s.remove_suffix(1);
    }
    if (s.empty()) return true;
    while (true) {
      size_t comma = s.find(',');
      if (!AllHex(Trim(s.substr(0, comma)), 1, 2)) return false;
      if (comma == std::string_view::npos) return true;
      s.remove_prefix(comma + 1);
    }
  }

  std::string_view rest_;
  bool atEnd_ = false;
  size_t lineNumber_ = 0;   // of the line NextLine gave last, from 1
  bool cutOff_ = false;     // a hex list went on beyond the last line
  const KeyPath& target_;
  bool inSection_ = false;  // a section line has been seen
  bool inTarget_ = false;   // the current section is the target key
};

// Reads the registry file and what it holds for `path`. A failure leaves
// its reason in tLastFailure.
int32_t LoadKey(const KeyPath& path, KeyData* out) {
  out->file = RegistryFilePath();
  if (out->file.empty()) {
    tLastFailure = "no registry file: neither QLV_REGISTRY, XDG_CONFIG_HOME nor HOME is set";
    return kErrorFileNotFound;
  }
  std::string bytes;
  std::string why;
  int32_t status = ReadFile(out->file, &bytes, &why);
  if (status == kErrorSuccess) {
    std::string utf16Text;
    std::string_view text = bytes;
    if (text.size() >= 2 && text[0] == '\xFF' && text[1] == '\xFE') {
      if (!Utf16LeToUtf8(text.substr(2), &utf16Text)) {
        why = "not valid UTF-16LE text (or a NUL character)";
        status = kErrorBadDb;
      }
      text = utf16Text;
    } else {
      if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
      if (!IsValidUtf8(text)) {
        why = "not valid UTF-8 text (or a NUL character)";
        status = kErrorBadDb;
      }
    }
    if (status == kErrorSuccess) status = RegFileParser(text, path).Run(out, &why);
  }
  if (status != kErrorSuccess) tLastFailure = FileText(out->file) + ": " + why;
  return status;
}

// "HKEY_CURRENT_USER\Software\X" for a path below the hive.
std::string KeyText(const KeyPath& path) {
  std::string text(kCurrentUserHive);
  for (const std::string& name : path) text += "\\" + name;
  return text;
}

int32_t FindValue(const std::vector<Value>& values, std::string_view name, std::string* text) {
  for (const auto& v : values) {
    if (EqualNoCase(v.name, name)) {
      *text = v.text;
      return kErrorSuccess;
    }
  }
  return kErrorFileNotFound;
}

struct OpenKey {
  std::string file;  // the registry file it was read from
  KeyPath path;      // below HKEY_CURRENT_USER
  uint32_t access = 0;
  std::vector<Value> values;
};

// Open handles. Numbers start above the predefined keys and are never
// reused, so a stale handle cannot reach a later key.
class HandleTable {
 public:
  static HandleTable& Get() {
    static HandleTable table;
    return table;
  }

  RegKey Add(OpenKey key) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t id = next_++;
    keys_.emplace(id, std::move(key));
    return static_cast<RegKey>(id);
  }

  bool Remove(RegKey key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_.erase(static_cast<uint64_t>(key)) == 1;
  }

  // The path of an open key; false when the handle is unknown.
  bool Path(RegKey key, KeyPath* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(static_cast<uint64_t>(key));
    if (it == keys_.end()) return false;
    *path = it->second.path;
    return true;
  }

  // kErrorSuccess with the text, or kErrorInvalidHandle, kErrorAccessDenied,
  // kErrorFileNotFound (*where then names the file and the key).
  int32_t Find(RegKey key, std::string_view name, std::string* text, std::string* where) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(static_cast<uint64_t>(key));
    if (it == keys_.end()) return kErrorInvalidHandle;
    if ((it->second.access & kKeyQueryValue) == 0) return kErrorAccessDenied;
    const int32_t status = FindValue(it->second.values, name, text);
    if (status != kErrorSuccess) *where = FileText(it->second.file) + ": key " + KeyText(it->second.path);
    return status;
  }

 private:
  std::mutex mutex_;
  uint64_t next_ = uint64_t{1} << 32;
  std::unordered_map<uint64_t, OpenKey> keys_;
};

}  // namespace

std::string RegistryFilePath() {
  if (const char* file = std::getenv("QLV_REGISTRY"); file && *file) return file;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  } else {
    return std::string();  // "/.config" at the file-system root is nobody's
  }
  return config + "/qlv/registry.reg";
}

std::string LastRegistryFailure() { return tLastFailure; }

int32_t RegOpenKeyEx(RegKey parent, const char* subKey, uint32_t /*options*/, uint32_t access,
                     RegKey* result) {
  tLastFailure.clear();
  if (result == nullptr) return kErrorInvalidParameter;
  *result = RegKey::kNone;
  OpenKey key;
  if (parent != RegKey::kCurrentUser && !HandleTable::Get().Path(parent, &key.path)) {
    return kErrorInvalidHandle;
  }
  if ((access & kWritingRights) != 0) return kErrorAccessDenied;
  KeyPath below;
  if (!SplitKeyPath(subKey ? std::string_view(subKey) : std::string_view(), &below)) {
    return kErrorBadPathname;
  }
  key.path.insert(key.path.end(), below.begin(), below.end());
  KeyData data;
  int32_t status = LoadKey(key.path, &data);
  if (status != kErrorSuccess) return status;
  if (!data.exists) {
    tLastFailure = FileText(data.file) + " has no key " + KeyText(key.path);
    return kErrorFileNotFound;
  }
  key.file = std::move(data.file);
  key.access = access;
  key.values = std::move(data.values);
  *result = HandleTable::Get().Add(std::move(key));
  return kErrorSuccess;
}

int32_t RegQueryValueEx(RegKey key, const char* valueName, uint32_t* reserved, uint32_t* type,
                        void* data, uint32_t* dataSize) {
  tLastFailure.clear();
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
    return kErrorInvalidParameter;
  }
  const std::string_view name = valueName ? std::string_view(valueName) : std::string_view();
  std::string text;
  std::string where;
  int32_t status;
  if (key == RegKey::kCurrentUser) {
    KeyData root;
    status = LoadKey(KeyPath(), &root);
    if (status == kErrorSuccess) {
      status = FindValue(root.values, name, &text);
      where = FileText(root.file) + ": key " + KeyText(KeyPath());
    }
  } else {
    status = HandleTable::Get().Find(key, name, &text, &where);
  }
  if (status == kErrorFileNotFound && !where.empty()) {
    tLastFailure = where + " has no value \"" + std::string(name) + "\"";
  }
  // The default value is never kept, so an empty name finds nothing above.
  if (status != kErrorSuccess) return status;

  if (type != nullptr) *type = kRegSz;
  // Text plus its terminating zero; the file size limit keeps it in range.
  const auto needed = static_cast<uint32_t>(text.size() + 1);
  if (dataSize == nullptr) return kErrorSuccess;
  const uint32_t room = *dataSize;
  *dataSize = needed;
  if (data == nullptr) return kErrorSuccess;
  if (room < needed) return kErrorMoreData;
  std::memcpy(data, text.c_str(), needed);
  return kErrorSuccess;
}

int32_t RegCloseKey(RegKey key) {
  if (key == RegKey::kCurrentUser) return kErrorSuccess;
  return HandleTable::Get().Remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace qlv::platform
