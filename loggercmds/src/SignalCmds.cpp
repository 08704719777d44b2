/*
 * Reads signal definitions and signal processings from the logger by a sequence of text commands
 * and collects the answers in data_. BuildCommand records its step in lastStep_, by which
 * ParseAnswer and OnEndCode know the command they handle, so they must be called before the next
 * step is built. The first answer clears and refills the list; later ones find their entry by
 * handle and add values or references. A line with an unexpected number of items is skipped, so
 * the rest of the answer still counts.
 */
#include "qlv/cmd/SignalCmds.h"

#include "CmdTrace.h"
#include "Numbers.h"
#include "Results.h"

namespace qlv::logger::cmd::signal {

namespace {

constexpr const char* kUnit = "Cmds_Misc_Impl";

using qlv::Msg::intern::GetInstIdGen2;
using qlv::Msg::intern::GetInterfaceTypeGen2;

ErrorResult ProtocolError(int code) {
  const std::string text = "Protocoll-Error:" + std::to_string(code) + "(" + ResultCodeText(code) + ")";
  trace::Info("%s", text.c_str());
  return MakeResult(kGroupCommandObj, kCodeProtocolErr, text, kSeverityError);
}

// Start bit of an "offset" value "byte.bit". The byte number may have any
// number of digits; false when the value has no such form.
bool ReadOffset(const std::string& value, uint32_t& startBit) {
  const size_t dot = value.find('.');
  if (dot == std::string::npos || dot == 0) return false;
  // "12.3" gives 12 * 8 + 3 = 99.
  startBit = ReadU64Low32(value.substr(0, dot)) * 8u + ReadU64Low32(value.substr(dot + 1));
  return true;
}

}  // namespace

// --- SignalShow_Impl2 --------------------------------------------------------

ErrorResult SignalShow_Impl2::Init(IInterpreter* interpreter) {
  stop_ = false;
  if (interpreter == nullptr) {
    return MakeResult(kGroupSystemDesign, kCodeAssertion, "Invalid Object: Interpreter is no LoggerLL-Obj",
                      kSeverityError);
  }
  // The pointer is kept and asked for the protocol version in later steps, so the interpreter must
  // live as long as the command sequence runs.
  interpreter_ = interpreter;
  return OkResult();
}

bool SignalShow_Impl2::ProtVersion2() const {
  static const ProtVersion kVersion2{2, 0, 0};
  // Without an interpreter the answer is false, which selects the older command route.
  return interpreter_ != nullptr && IsCompatible(interpreter_->GetProtVersion(), kVersion2);
}

// With protocol version 2 the definitions come from log.signal.cfg in step 0 and the values from
// log.signal.show in step 1. Otherwise log.signal.show delivers both in step 0 and step 1 is
// refused. Step 2 asks for all references at once, and later steps ask for one handle each.
bool SignalShow_Impl2::BuildCommand(std::string& cmdText, unsigned step) {
  lastStep_ = step;
  switch (step) {
    case 0:
      cmdText = ProtVersion2() ? "log.signal.cfg" : "log.signal.show";
      return true;
    case 1:
      if (!ProtVersion2()) return false;
      cmdText = "log.signal.show";
      if (data_ != nullptr) data_->configuration = true;
      return true;
    case 2:
      cmdText = "log.signal.getRef all";
      return true;
    default:
      // The entry is chosen by handleIndex_, which ParseAnswer advances, and not by the step
      // number. The sequence ends after the last entry or once OnEndCode has set stop_.
      if (stop_ || data_ == nullptr || handleIndex_ >= data_->entries.size()) return false;
      cmdText = "log.signal.getRef " + std::to_string(data_->entries[handleIndex_].handle);
      return true;
  }
}

ErrorResult SignalShow_Impl2::ParseAnswer(const Answer& answer) {
  switch (lastStep_) {
    case 0: return ProtVersion2() ? ParseCfgAnswer(answer) : ParseShowAnswer(answer);
    case 1: return ParseShowValuesAnswer(answer);
    case 2: return ParseGetRefAllAnswer(answer);
    default: {
      if (data_ == nullptr || handleIndex_ >= data_->entries.size()) return ErrorResult();
      ErrorResult r = ParseGetRefAnswer(answer);
      // Advanced only after parsing, because ParseGetRefAnswer checks the answered handle against
      // the entry at the current index.
      ++handleIndex_;
      return r;
    }
  }
}

// An end code is an error in the first two steps, which deliver definitions and values. In step 2
// it leaves the single reference commands open, since ParseGetRefAllAnswer has not moved
// handleIndex_ out of range. In a later step it ends the sequence quietly, and the references read
// so far stay.
ErrorResult SignalShow_Impl2::OnEndCode(const int& code) {
  switch (lastStep_) {
    case 0:
    case 1:
      return ProtocolError(code);
    case 2:
      return OkResult();  // the per-signal reference commands follow
    default:
      stop_ = true;
      return OkResult();
  }
}

ErrorResult SignalShow_Impl2::ParseCfgAnswer(const Answer& answer) {
  ErrorResult result = OkResult();
  data_->Clear();
  for (const AnswerParam& line : answer.Lines()) {
    if (line.ItemsFound() != 2) {
      result = ItemCountWarning(2, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      continue;
    }
    SignalDefinition def;
    // FromString throws on an empty text, so such a line gives an entry with default fields and
    // its handle.
    if (!line.GetItem(1).empty()) (void)def.FromString(line.GetItem(1));  // a thin definition is kept as read
    def.handle = ReadU64AsI32(line.GetItem(0));
    // The configuration carries no measured values; ParseShowValuesAnswer sets the flag when they
    // arrive.
    def.valuesValid = false;
    data_->entries.push_back(std::move(def));
  }
  return result;
}

// A signal is spread over several lines of interface number, handle, key and value. A change of
// handle closes the current definition: with handles 3, 3, 5 the first two lines fill one entry,
// and the third stores it and opens the next. The lines of one signal must therefore follow each
// other.
ErrorResult SignalShow_Impl2::ParseShowAnswer(const Answer& answer) {
  ErrorResult result = OkResult();
  data_->Clear();
  SignalDefinition current;
  bool haveCurrent = false;
  int32_t currentHandle = -1;
  for (const AnswerParam& line : answer.Lines()) {
    if (line.ItemsFound() != 4) {
      result = ItemCountWarning(4, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      continue;
    }
    const int32_t handle = ReadI32(line.GetItem(1));
    if (handle != currentHandle) {
      if (haveCurrent) data_->entries.push_back(std::move(current));
      // A fresh object replaces the moved one, so no value of the previous signal carries over.
      current = SignalDefinition();
      haveCurrent = true;
      currentHandle = handle;
      current.handle = handle;
      const auto number = static_cast<uint16_t>(ReadI32AsU64(line.GetItem(0)) & qlv::Msg::intern::kNumberMask);
      current.interfaceKind = GetInterfaceTypeGen2(number);
      const uint32_t instance = GetInstIdGen2(number);
      // Instance 3 gives 0x4. An instance outside 1 to 32 has no bit in the mask and must not
      // reach the shift.
      current.interfaceMask = instance >= 1 && instance <= 32 ? 1u << (instance - 1) : 0u;
      current.valuesValid = false;
      // These defaults hold when no datatype line follows or when it names none of the known
      // words; byte order 1 is big-endian.
      current.dataType = "uint";
      current.byteOrder = 1;
      current.interfaceByName = 0;
    } else if (!haveCurrent) {
      continue;  // handle -1 before any signal: nothing to apply the key to
    }
    const std::string& key = line.GetItem(2);
    const std::string& value = line.GetItem(3);
    if (key == "cnt_used") {
      current.cnt_used = ReadU64(value);
    } else if (key == "cnt_seen") {
      current.cnt_seen = ReadU64(value);
    } else if (key == "frameid") {
      current.frameId = ReadU64Low32(value);
    } else if (key == "framealias") {
      current.frameAlias = StripQuotes(value);
    } else if (key == "signalalias") {
      current.signalAlias = StripQuotes(value);
    } else if (key == "lenbits") {
      current.length = ReadU32(value);
    } else if (key == "offset") {
      if (!ReadOffset(value, current.startBit)) {
        trace::Info("%s", ("Info : Can't interprete offset '" + value + "'").c_str());
        // The signal stays in the list with its start bit unchanged; only the result becomes an
        // error, and parsing goes on.
        SetErr(result, kGroupCommandObj, kCodeProtocolErr, "can't interprete offset from log.signal.show",
               kSeverityError);
      }
    } else if (key == "datatype") {
      // "uint" has to be tried before "int", which is also found inside it. The width is dropped:
      // "uint16_LE" gives "uint" with byte order 0.
      for (const char* word : {"float", "string_ascii", "uint", "int"}) {
        if (value.find(word) != std::string::npos) {
          current.dataType = word;
          break;
        }
      }
      if (value.find("_LE") != std::string::npos) current.byteOrder = 0;
    } else if (key == "data") {
      current.data = value;
    } else if (key == "ts") {
      current.ts = ReadU64(value);
    } else if (key == "rawvalsig") {
      current.rawvalsig = ReadU64(value);
      // Only the raw value makes the values valid; counters and time stamp alone do not.
      current.valuesValid = true;
    } else if (key == "timeoutms") {
      current.timeout = ReadU32(value);
    } else if (key == "relevant_mask") {
      current.mask = ReadU64(value);
    } else if (key == "relevant_pattern") {
      current.pattern = ReadU64(value);
    }
  }
  // No change of handle follows the last signal, so it is stored here.
  if (haveCurrent) data_->entries.push_back(std::move(current));
  return result;
}

// Adds values to the entries that ParseCfgAnswer made, so the list must not be cleared here. Item
// 1 of the line is not used. A handle without an entry is reported and adds nothing.
ErrorResult SignalShow_Impl2::ParseShowValuesAnswer(const Answer& answer) {
  ErrorResult result = OkResult();
  for (const AnswerParam& line : answer.Lines()) {
    if (line.ItemsFound() != 5) {
      result = ItemCountWarning(5, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      continue;
    }
    const int32_t handle = ReadI32(line.GetItem(0));
    SignalDefinition* entry = nullptr;
    for (auto& e : data_->entries) {
      if (e.handle == handle) {
        entry = &e;
        break;
      }
    }
    if (entry == nullptr) {
      result = LineWarning("Error : unreferenced signal handle (" + std::to_string(handle) + ") in show-list", kUnit,
                           __LINE__);
      continue;
    }
    entry->rawvalsig = ReadU64(line.GetItem(2));
    entry->cnt_seen = ReadU64(line.GetItem(3));
    entry->ts = ReadU64(line.GetItem(4));
    entry->valuesValid = true;
  }
  return result;
}

ErrorResult SignalShow_Impl2::ParseGetRefAllAnswer(const Answer& answer) {
  ErrorResult result = OkResult();
  // BuildCommand refuses an index that is not below the number of entries. Setting it before the
  // loop keeps this true even when some lines cannot be used.
  handleIndex_ = 16777215;  // no per-signal command after a full answer
  for (const AnswerParam& line : answer.Lines()) {
    // There is no third item to take a reference from, and this is not reported as a wrong count.
    if (line.ItemsFound() == 2) continue;
    if (line.ItemsFound() != 3) {
      result = ItemCountWarning(3, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      continue;
    }
    const int32_t handle = ReadI32(line.GetItem(1));
    bool found = false;
    // The loop has no break: each entry with this handle gets the reference.
    for (auto& e : data_->entries) {
      if (e.handle == handle) {
        e.reference = line.GetItem(2);
        found = true;
      }
    }
    if (!found) {
      result = LineWarning("Error : answer unknown signal handle (" + std::to_string(handle) + ")", kUnit, __LINE__);
    }
  }
  return result;
}

ErrorResult SignalShow_Impl2::ParseGetRefAnswer(const Answer& answer) {
  ErrorResult result = OkResult();
  for (const AnswerParam& line : answer.Lines()) {
    if (line.ItemsFound() == 2) continue;
    if (line.ItemsFound() != 3) {
      result = ItemCountWarning(3, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      continue;
    }
    const int32_t handle = ReadI32(line.GetItem(1));
    const bool inRange = handleIndex_ < data_->entries.size();
    // The -1 serves the warning text only; without a valid index nothing is stored.
    const int32_t expected = inRange ? data_->entries[handleIndex_].handle : -1;
    if (inRange && handle == expected) {
      data_->entries[handleIndex_].reference = line.GetItem(2);
    } else {
      result = LineWarning("Error : answer is not from expected signal handle (" + std::to_string(handle) +
                               " != " + std::to_string(expected) + ")",
                           kUnit, __LINE__);
    }
  }
  return result;
}

// --- SignalProcessShow_Impl2 -------------------------------------------------

ErrorResult SignalProcessShow_Impl2::Init(IInterpreter* /*interpreter*/) { return OkResult(); }

// The configuration has to come first, because the show answer looks up its binnings by handle.
bool SignalProcessShow_Impl2::BuildCommand(std::string& cmdText, unsigned step) {
  lastStep_ = step;
  switch (step) {
    case 0: cmdText = "log.sigprocess.cfg"; return true;
    case 1: cmdText = "log.sigprocess.show"; return true;
    default: return false;
  }
}

ErrorResult SignalProcessShow_Impl2::ParseAnswer(const Answer& answer) {
  switch (lastStep_) {
    case 0: return ParseCfgAnswer(answer);
    case 1: return ParseShowAnswer(answer);
    default: return ErrorResult();
  }
}

// Neither step has an alternative command, so an end code is an error in both.
ErrorResult SignalProcessShow_Impl2::OnEndCode(const int& code) { return ProtocolError(code); }

ErrorResult SignalProcessShow_Impl2::ParseCfgAnswer(const Answer& answer) {
  ErrorResult result = OkResult();
  data_->Clear();
  for (const AnswerParam& line : answer.Lines()) {
    if (line.ItemsFound() != 3) {
      result = ItemCountWarning(3, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      continue;
    }
    std::shared_ptr<types::Base_Binning> binning;
    // The category decides which class reads the text. An unknown category is reported and adds no
    // entry, so its later show line will find no handle.
    switch (types::BinningCategoryFromName(line.GetItem(1))) {
      case types::kCategoryLog: binning = std::make_shared<types::Binning_Signal>(); break;
      case types::kCategoryCount: binning = std::make_shared<types::Binning_Count>(); break;
      case types::kCategoryCompound: binning = std::make_shared<types::Binning_Compound>(); break;
      default:
        result = LineWarning("Error : unknown signal processing category '" + line.GetItem(1) + "' in '" +
                                 line.RawText() + "'",
                             kUnit, __LINE__);
        continue;
    }
    (void)binning->FromString(line.GetItem(2));  // a text it cannot read leaves it as it is
    // Set after FromString, so the handle from the answer line is the one that stays.
    binning->handle = ReadU64AsI32(line.GetItem(0));
    data_->binnings.push_back(std::move(binning));
  }
  return result;
}

ErrorResult SignalProcessShow_Impl2::ParseShowAnswer(const Answer& answer) {
  ErrorResult result = OkResult();
  for (const AnswerParam& line : answer.Lines()) {
    if (line.ItemsFound() != 3) {
      result = ItemCountWarning(3, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      continue;
    }
    const int32_t handle = ReadI32(line.GetItem(0));
    const uint64_t first = ReadU64(line.GetItem(1));
    const uint64_t second = ReadU64(line.GetItem(2));
    bool found = false;
    for (auto& b : data_->binnings) {
      // Only the first binning with the handle takes the two numbers.
      if (b->handle == handle) {
        b->showValue1 = first;
        b->showValue2 = second;
        found = true;
        break;
      }
    }
    if (!found) {
      result = LineWarning("Error : unreferenced signal process handle (" + std::to_string(handle) + ") in show-list",
                           kUnit, __LINE__);
    }
  }
  return result;
}

}  // namespace qlv::logger::cmd::signal
