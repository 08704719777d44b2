// Answer lines of the logger's text protocol.
//
// A line is "[" code "]" separator text "\n" (a "\r" right after the "\n"
// belongs to the line end). The code's class says what the line is: 1 a data
// line (100..119, its item count is the code minus 108), 2 a log line
// (180..199), 3 an end line (200..299, 400..599), -2 anything else.
//
// AnswerParam is one data line split into items, Answer a whole answer, and
// AnswerParser the incremental parser that turns received text into an
// Answer. All are values used by one thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "qlv/ErrorResult.h"

namespace qlv::logger::connection {

using qlv::ErrorResult;

const char* ResultCodeText(int32_t code);
int ResultCodeClass(int32_t code);

// A line code with its two tests.
class AnswerCode {
 public:
  AnswerCode() = default;
  AnswerCode(int32_t code) : code_(code) {}  // NOLINT: codes convert freely
  operator int32_t() const { return code_; }  // NOLINT
  int32_t Value() const { return code_; }
  int ResultCodeClass() const { return connection::ResultCodeClass(code_); }
  bool isEnd_Ok() const;

 private:
  int32_t code_ = -1;
};

// One data line: item count (code - 108), the raw text and its items.
class AnswerParam {
 public:
  // Fills this record from one data line [first, last). Items are appended to
  // those already present; a failure keeps the items split so far.
  ErrorResult ParseDataLine(int32_t code, const char* first, const char* last);

  // Item number index, or an empty text when there is none.
  const std::string& GetItem(unsigned index) const;

  int32_t ItemCount() const { return itemCount_; }
  // The item count the line really has: ItemCount() when it was split
  // completely, else the number of items split. Parsers check this one, so
  // that a short line is refused rather than read with empty items.
  int32_t ItemsFound() const {
    return items_.size() == static_cast<size_t>(itemCount_) ? itemCount_ : static_cast<int32_t>(items_.size());
  }
  const std::string& RawText() const { return rawText_; }
  const std::vector<std::string>& Items() const { return items_; }

 private:
  int32_t itemCount_ = 0;
  std::string rawText_;
  std::vector<std::string> items_;
};

// A whole answer: the end code (-1 until an end line was seen), its text and
// the data lines in arrival order.
class Answer {
 public:
  // Records an end line; codes outside class 3 change nothing.
  void SetEnd(int32_t code, const char* first, const char* last);
  const AnswerCode& Prefix() const { return endCode_; }
  const std::string& EndText() const { return endText_; }
  std::list<AnswerParam>& Lines() { return lines_; }
  const std::list<AnswerParam>& Lines() const { return lines_; }

 private:
  AnswerCode endCode_;
  std::string endText_;
  std::list<AnswerParam> lines_;
};

// Turns received text into an Answer. Text ending inside a line stays pending
// until a later call completes it; nothing empties the answer between calls.
class AnswerParser {
 public:
  ErrorResult Parse(const std::string& text) { return Parse(text.data(), text.size()); }
  ErrorResult Parse(const char* data, size_t length);

  const std::string& Pending() const { return pending_; }
  Answer& GetAnswer() { return answer_; }
  const Answer& GetAnswer() const { return answer_; }

 protected:
  ErrorResult ParseLines(const char* data, size_t length);
  // Splits one data line and appends it to the answer, whatever the split
  // gave.
  void AddDataLine(int32_t code, const char* first, const char* last);

  std::string pending_;
  Answer answer_;
};

}  // namespace qlv::logger::connection

namespace qlv::logger::cmd {
using connection::Answer;
using connection::AnswerCode;
using connection::AnswerParam;
using connection::AnswerParser;
using connection::ResultCodeClass;
using connection::ResultCodeText;
}  // namespace qlv::logger::cmd
