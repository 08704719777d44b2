/*
 * Cuts the bytes a logger sends into lines of the form "[code] text" and collects them into an
 * answer. Parse accepts pieces of any size: ParseLines keeps an unfinished line in pending_ until
 * its line feed arrives. The class of the code then decides the path: data lines go through
 * AddDataLine, where ParseDataLine splits them into items, and end lines go to SetEnd. Malformed
 * lines make the result a failure but do not stop the lines behind them from being read.
 */
#include "qlv/cmd/Answer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "CmdTrace.h"
#include "Results.h"

namespace qlv::logger::connection {

using cmd::kCodeProtocolErr;
using cmd::SetErr;

// The texts are string literals, so the returned pointer stays valid for the whole run. They only
// name a code; how a line is treated depends on ResultCodeClass.
const char* ResultCodeText(int32_t code) {
  switch (code) {
    case -1: return "Undefined";
    case 110: return "Parameter 1 x Key:Val";
    case 111: return "Parameter 2 x Key:Val";
    case 190: return "Error";
    case 192: return "Warning";
    case 194: return "Info";
    case 196: return "Debug";
    case 199: return "Trace";
    case 200: return "Ok";
    case 201: return "Ok (No Update necessary)";
    case 202: return "Ok (Updated)";
    case 250: return "Continue";
    case 300: return "Cmd asnyc executed";
    case 400: return "Cmd currently not avail, retry later";
    case 401: return "Cmd currently not avail (Fifo full), retry later";
    case 500: return "Cmd failed";
    case 501: return "Cmd failed unkown";
    case 502: return "Cmd failed no Handler";
    case 503: return "Cmd failed not implemented";
    case 504: return "Cmd failed Missing Args";
    case 505: return "Cmd failed Invalid Args";
    case 506: return "Cmd failed No such Interface";
    case 507: return "Cmd failed Timeout";
    case 508: return "Cmd failed not allowed";
    case 509: return "Cmd failed No Capacity avail";
    case 510: return "Cmd failed Identifier already taken";
    default: return "Unknown";
  }
}

// Gives 1 for data lines (100 to 119), 2 for 180 to 199, 3 for end lines (200 to 299 and 400 to
// 599) and -2 for the rest, 300 to 399 included.
int ResultCodeClass(int32_t code) {
  // Compared unsigned, so negative codes fall outside every range.
  const uint32_t c = static_cast<uint32_t>(code);
  // One comparison checks both bounds: 113 gives 13, which is below 20, while 99 wraps to
  // 4294967295 and fails.
  if (c - 100u < 20u) return 1;
  if (c - 180u < 20u) return 2;
  if (c - 200u < 100u || c - 400u < 200u) return 3;
  return -2;
}

bool AnswerCode::isEnd_Ok() const { return ResultCodeClass() == 3 && code_ >= 200 && code_ <= 299; }

// Splits the text of one data line into items. Items are appended and never emptied here, so the
// call needs a fresh object. When a separator is missing, the raw text and the items cut so far
// stay in the object.
ErrorResult AnswerParam::ParseDataLine(int32_t code, const char* first, const char* last) {
  ErrorResult result;
  const std::string text(first, last);
  if (connection::ResultCodeClass(code) != 1) {
    std::string msg = "Error : No valid Prefix '" + std::to_string(static_cast<uint32_t>(code)) + "' on Parameter '" +
                      text + "' ";
    cmd::trace::Info("%s", msg.c_str());
    SetErr(result, kGroupCommandObj, kCodeProtocolErr, msg, kSeverityError);
    return result;
  }
  // Code 110 announces 2 items, code 113 announces 5.
  itemCount_ = code - 108;
  rawText_ = text;
  if (rawText_.empty()) {
    cmd::trace::Info("%s", "Parameter contains empty DataString");
    SetErr(result, kGroupCommandObj, kCodeProtocolErr, "Parameter contains empty DataString", kSeverityError);
    cmd::trace::Info("Paramter contains empty DataString");
    return result;
  }
  // The text brings its own separator as its first character, so the first item starts at index 1.
  const char sep = rawText_[0];
  size_t p = 1;
  const uint32_t wanted = static_cast<uint32_t>(itemCount_);
  while (static_cast<uint32_t>(items_.size()) < wanted) {
    size_t s = rawText_.find(sep, p);
    if (s == std::string::npos) {
      std::string msg = "Parameter missing Separator after " + std::to_string(static_cast<uint32_t>(items_.size())) +
                        "th Item in DataString '" + rawText_ + "'";
      cmd::trace::Info("%s", msg.c_str());
      SetErr(result, kGroupCommandObj, kCodeProtocolErr, msg, kSeverityError);
      return result;
    }
    items_.push_back(rawText_.substr(p, s - p));
    p = s + 1;
    // Once a single item is missing, the rest of the text becomes that item uncut. With five items
    // wanted, "|a|b|c|d|e|f" gives a, b, c, d and "e|f", so the last value may contain the
    // separator. A text that ends with the fourth item's separator gets an empty last item.
    if (static_cast<uint32_t>(items_.size()) >= wanted - 1u) {
      items_.push_back(p < rawText_.size() ? rawText_.substr(p) : std::string());
      SetErr(result, kGroupCommandObj, 0, std::string(), kSeverityError);
    }
  }
  return result;
}

// An index past the end yields a shared empty string, so a record that was split only in part can
// still be read.
const std::string& AnswerParam::GetItem(unsigned index) const {
  static const std::string kEmpty;
  return index < items_.size() ? items_[index] : kEmpty;
}

// A later end line replaces an earlier one; codes of other classes leave the answer untouched.
void Answer::SetEnd(int32_t code, const char* first, const char* last) {
  if (connection::ResultCodeClass(code) != 3) return;
  endCode_ = code;
  endText_.assign(first, last);
}

namespace {

// The unit guards name in their trace lines.
constexpr const char* kUnit = "Connection_Linux";

// The line code of "[digits]": what atoi would read, but a number outside
// the int32 range reads as 0 (an invalid code) instead of overflowing.
int32_t ReadLineCode(const std::string& text) {
  // strtoll sets errno only on failure, so an ERANGE left from earlier would turn a good code into
  // 0.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

// The result of ParseDataLine is dropped: a line with too few separators is still added and does
// not make Parse fail. Whoever reads the lines has to check the number of items.
void AnswerParser::AddDataLine(int32_t code, const char* first, const char* last) {
  AnswerParam param;
  try {
    (void)param.ParseDataLine(code, first, last);  // a partly split record is kept
    answer_.Lines().push_back(std::move(param));   // the node is allocated before param moves
  } catch (...) {
    cmd::trace::Error("Unexcepted Execption at %s:%d\n", kUnit, __LINE__);
    cmd::trace::Error("$$toDel$$ CAP nb items = %d \n    data = <%s>", param.ItemCount(), param.RawText().c_str());
    throw;
  }
}

ErrorResult AnswerParser::Parse(const char* data, size_t length) {
  // Only a failure to allocate can throw here; it is traced with the data
  // and passed on.
  try {
    return ParseLines(data, length);
  } catch (...) {
    cmd::trace::Error("Unexcepted Execption at %s:%d\n", kUnit, __LINE__);
    cmd::trace::Error("Answer data length = %d", static_cast<int>(length));
    cmd::trace::Dump(reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(length), "AddData Answer");
    cmd::trace::Callstack();
    throw;
  }
}

ErrorResult AnswerParser::ParseLines(const char* data, size_t length) {
  ErrorResult result = cmd::OkResult();
  auto fail = [&result](const std::string& text) {
    SetErr(result, kGroupCommandObj, kCodeProtocolErr, text, kSeverityError);
  };

  const size_t appendedAt = pending_.size();
  pending_.append(data, length);
  // After a normal return pending_ holds no line feed, so only the newly appended bytes need
  // searching.
  size_t nl = pending_.find('\n', appendedAt);
  while (nl != std::string::npos && !pending_.empty()) {
    if (pending_[0] == '\n') {
      pending_.erase(0, 1);
      nl = pending_.find('\n');
      cmd::trace::Info("Empty AnswerLine ignored. Current line: <%s>", pending_.c_str());
      continue;
    }
    // The line end: the "\n" and a "\r" right behind it.
    size_t lineEnd = nl + 1;
    if (lineEnd < pending_.size() && pending_[lineEnd] == '\r') ++lineEnd;

    // A malformed line is reported and skipped; the search for "]" stays
    // inside the line so that one bad line cannot swallow the next.
    int cls = -2;
    if (pending_[0] != '[') {
      cmd::trace::Error("AnswerLine does not start with '[' : '%s'", pending_.c_str());
      fail(std::string());
    } else {
      const size_t close = pending_.find(']');
      if (close == std::string::npos || close > nl) {
        cmd::trace::Error("AnswerLine contains no closing bracet for Prefix '[XXX]' : '%s'", pending_.c_str());
        fail(std::string());
      } else {
        const std::string codeText = pending_.substr(1, close - 1);
        const int32_t code = ReadLineCode(codeText);
        // Zero also stands for brackets without a leading number, such as "[abc]" or "[]".
        if (code <= 0) {
          cmd::trace::Error("AnswerLine contains invalid Prefix-Id '[%s]'-> %d", codeText.c_str(), code);
          fail(std::string());
        } else {
          // The character behind the bracket is skipped: in "[200] ok" the text starts at index 6.
          // In "[200]" the line feed sits at index 5, so the start is pulled back to 5, which
          // gives an empty text instead of a start behind the end.
          size_t textStart = close + 2;
          if (textStart > nl) textStart = nl;
          const char* first = pending_.data() + textStart;
          const char* last = pending_.data() + nl;
          cls = connection::ResultCodeClass(code);
          try {
            // Lines of the other classes, such as 194, are dropped without an error.
            if (cls == 1) {
              AddDataLine(code, first, last);
            } else if (cls == 3) {
              answer_.SetEnd(code, first, last);
            }
          } catch (const std::exception& e) {
            cmd::trace::Error("Exception <%s> at %s:%d\n", e.what(), kUnit, __LINE__);
            cmd::trace::Callstack();
            throw;
          } catch (...) {
            cmd::trace::Error("Unexcepted Execption at %s:%d\n", kUnit, __LINE__);
            cmd::trace::Callstack();
            throw;
          }
        }
      }
    }
    // The end line is still in pending_ here, so bytes beyond lineEnd came behind it. The call
    // then fails, yet the loop goes on and reads those lines too.
    if (cls == 3 && lineEnd < pending_.size()) {
      cmd::trace::Error("Answer contains Data, after End-Cmd-Line '[%s]'", pending_.c_str());
      fail("No valid end of CommandAnswer");
    }
    // The handlers get pointers into pending_, so the line may be removed only after they have
    // run.
    pending_.erase(0, lineEnd);
    nl = pending_.find('\n');
  }
  return result;
}

}  // namespace qlv::logger::connection
