// KeyValueParser: one nesting level of the small key/value texts in which a
// logger describes signal definitions and binnings.
//
// Three forms are known, selected by the first character:
//   {key=value,key=value}   an object of pairs
//   [value,value]           a list of values
//   V2|key=value|key=value| the pipe form
// A value that is itself an object or list is kept as raw text, brackets
// included; the caller hands it to a new parser. There is no quoting and no
// escaping. Bad input never throws: failures are traced as error lines and
// reported by a false result of parse().
//
// Not thread-safe; one parser object per text (parse() rewrites the text).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qlv::logger::cmd {

class KeyValueParser {
 public:
  explicit KeyValueParser(std::string text) : text_(std::move(text)) {}

  // Parses the text in the form its first character selects. Pairs and
  // values stored before a failure stay.
  bool parse();

  std::map<std::string, std::string> getMap() const { return map_; }
  // The value under key, or an empty text; the pair stays.
  std::string getValue(const char* key) const;
  // The value under key, or an empty text; a found pair is removed, so that
  // getMap() afterwards yields the pairs the caller did not know.
  std::string takeValue(const char* key);
  std::vector<std::string> getList() const { return list_; }

 private:
  bool parseObject();
  bool parseList();
  bool parseKeyValue();
  std::string parseKey();
  std::string parseValue();
  bool parseV2();
  bool skipBlanks();
  std::string Rest() const;

  std::string text_;
  std::vector<std::string> list_;
  std::map<std::string, std::string> map_;
  uint32_t pos_ = 0;
};

}  // namespace qlv::logger::cmd
