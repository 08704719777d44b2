/*
 * Splits a text into key/value pairs or a list of values, with the form chosen by its first
 * character. The bracketed forms are read by small steps that share the cursor pos_: a value
 * leaves it on the separator, and the calling loop steps over that. Nested brackets are returned
 * as raw text and not split further. An empty string signals failure between these steps, so a
 * bracketed form cannot hold empty values.
 */
#include "qlv/cmd/KeyValueParser.h"

#include "CmdTrace.h"

namespace qlv::logger::cmd {

namespace {
bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
}  // namespace

std::string KeyValueParser::Rest() const {
  return pos_ < text_.size() ? text_.substr(pos_) : std::string();
}

// The outer brackets are cut off text_ itself, so a second call would start from the inner text.
// Pairs or values read before a failure stay in map_ or list_.
bool KeyValueParser::parse() {
  pos_ = 0;
  if (text_.empty()) return false;
  switch (text_[0]) {
    case 'V':
      return parseV2();
    case '[':
      if (text_.back() != ']' || text_.size() < 2) {
        trace::Error("[] dont match, %s\n", text_.c_str() + 1);
        return false;
      }
      text_ = text_.substr(1, text_.size() - 2);
      pos_ = 0;
      if (!parseList()) {
        trace::Error("parseList() failed\n");
        return false;
      }
      return true;
    case '{':
      if (text_.back() != '}' || text_.size() < 2) {
        trace::Error("{} dont match, %s\n", text_.c_str() + 1);
        return false;
      }
      text_ = text_.substr(1, text_.size() - 2);
      pos_ = 0;
      if (!parseObject()) {
        trace::Error("parseObject() {} failed, %s\n", Rest().c_str());
        return false;
      }
      return true;
    default:
      return false;
  }
}

// For "a=1,b=2" the first pair leaves pos_ on the comma at 3, and the step to 4 starts the next
// key. Empty text, from "{}", succeeds without pairs.
bool KeyValueParser::parseObject() {
  while (pos_ < text_.size()) {
    if (!parseKeyValue()) {
      trace::Error("parseKeyValue() failed, %s\n", Rest().c_str());
      return false;
    }
    ++pos_;  // the separator behind the value, whatever it is
  }
  return true;
}

bool KeyValueParser::parseList() {
  while (pos_ < text_.size()) {
    std::string value = parseValue();
    // "1,,2" fails here at its second value.
    if (value.empty()) return false;
    list_.push_back(std::move(value));
    ++pos_;
  }
  return true;
}

bool KeyValueParser::parseKeyValue() {
  std::string key = parseKey();
  if (key.empty()) {
    trace::Error("parseKey() failed, %s\n", Rest().c_str());
    return false;
  }
  std::string value = parseValue();
  if (value.empty()) {
    trace::Error("parseValue() failed, %s\n", Rest().c_str());
    return false;
  }
  map_.emplace(std::move(key), std::move(value));  // the first pair of a key wins
  return true;
}

// The key is everything up to the next '=', including blanks in front of that sign. A text that
// ends right after '=' yields no key, so "a=" is refused.
std::string KeyValueParser::parseKey() {
  if (!skipBlanks()) return {};
  size_t eq = text_.find('=', pos_);
  if (eq == std::string::npos) return {};
  std::string key = text_.substr(pos_, eq - pos_);
  pos_ = static_cast<uint32_t>(eq + 1);
  if (pos_ >= text_.size()) return {};
  return key;
}

// A plain value runs to the next comma or the end. A bracketed one runs to its matching bracket,
// commas included: from "{x=1,y=[2,3]},b=4" it takes "{x=1,y=[2,3]}" and leaves pos_ on the comma
// behind it.
std::string KeyValueParser::parseValue() {
  if (!skipBlanks()) return {};
  const size_t start = pos_;
  const char first = text_[start];
  if (first == '{' || first == '[') {
    std::vector<char> stack{first};
    size_t i = start + 1;
    // The loop ends once the first bracket is closed, with i one past it. Its condition also
    // guarantees that stack.back() has an element to read.
    for (; i < text_.size() && !stack.empty(); ++i) {
      const char c = text_[i];
      if (c == '{' || c == '[') {
        stack.push_back(c);
      } else if (c == ']') {
        if (stack.back() == '{') {
          trace::Error("']' but '{' on stack, %s\n", text_.c_str() + i);
          return {};
        }
        stack.pop_back();
      } else if (c == '}') {
        if (stack.back() == '[') {
          trace::Error("'}' but '[' on stack, %s\n", text_.c_str() + i);
          return {};
        }
        stack.pop_back();
      }
    }
    if (!stack.empty()) {
      trace::Error("stack not emtpy, %s\n", "");
      return {};
    }
    pos_ = static_cast<uint32_t>(i);
    return text_.substr(start, i - start);
  }
  size_t end = text_.find(',', start);
  if (end == std::string::npos) end = text_.size();
  pos_ = static_cast<uint32_t>(end);
  return text_.substr(start, end - start);
}

// False means that no character is left; callers must then not read text_[pos_].
bool KeyValueParser::skipBlanks() {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  return pos_ < text_.size();
}

// Reads "V2|a=1|b=" into a = "1" and b = "". Unlike the bracketed form it accepts empty values and
// skips no blanks. A value ends only at '|', so "a=b=c" gives a the value "b=c".
bool KeyValueParser::parseV2() {
  size_t bar = text_.find('|');
  if (bar == std::string::npos) return false;
  if (text_.compare(0, bar, "V2") != 0) return false;
  pos_ = static_cast<uint32_t>(bar + 1);
  while (pos_ < text_.size()) {
    size_t eq = text_.find('=', pos_);
    if (eq == std::string::npos) return false;
    std::string key = text_.substr(pos_, eq - pos_);
    pos_ = static_cast<uint32_t>(eq + 1);
    size_t next = text_.find('|', pos_);
    std::string value;
    if (next == std::string::npos) {
      value = text_.substr(pos_);
      pos_ = static_cast<uint32_t>(text_.size());
    } else {
      value = text_.substr(pos_, next - pos_);
      pos_ = static_cast<uint32_t>(next + 1);
    }
    map_.emplace(std::move(key), std::move(value));
  }
  return true;
}

// A missing key and an empty value look the same to the caller.
std::string KeyValueParser::getValue(const char* key) const {
  auto it = map_.find(key);
  return it == map_.end() ? std::string() : it->second;
}

// Removes the pair as well, so what remains in the map is what nobody has taken yet.
std::string KeyValueParser::takeValue(const char* key) {
  auto it = map_.find(key);
  if (it == map_.end()) return {};
  std::string value = std::move(it->second);
  map_.erase(it);
  return value;
}

}  // namespace qlv::logger::cmd
