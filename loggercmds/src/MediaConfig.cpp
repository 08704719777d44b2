#include "qlv/cmd/MediaConfig.h"

#include <algorithm>
#include <cinttypes>
#include <string_view>

#include "CmdTrace.h"
#include "Results.h"
#include "qlv/MsgUtils.h"
#include "qlv/StringHelpers.h"
#include "qlv/TextTree.h"
#include "qlv/cmd/PropertyCmds.h"
#include "qlv/cmd/SignalCmds.h"

namespace qlv::logger::cmd {

namespace {

constexpr const char* kUnit = "Cmds_Property_Impl";
constexpr uint32_t kMaxDumpBytes = 80;
// The most of the remaining text a "too short AnswerLine" trace line shows.
// The whole rest, as a trace of it would be, makes a text of many short
// lines cost time and log space in the square of its length.
constexpr size_t kMaxTracedRest = 256;

namespace intern = qlv::Msg::intern;

// Walks the lines of `text`: a line ends at "\n", and a "\r" right after the
// "\n" belongs to the line end. Empty lines are skipped. The last line needs
// no line feed: a recorded text that ends without one still has its last
// line decoded. `onLine` gets the line and the text from the line on.
template <class F>
void ForEachLine(const std::string& text, F&& onLine) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '\n') {
      ++pos;
      continue;
    }
    size_t nl = text.find('\n', pos);
    const size_t lineEnd = nl == std::string::npos ? text.size() : nl;
    size_t next = nl == std::string::npos ? text.size() : nl + 1;
    if (next < text.size() && text[next] == '\r') ++next;
    onLine(std::string_view(text).substr(pos, lineEnd - pos), std::string_view(text).substr(pos));
    pos = next;
  }
}

void AppendDataLine(Answer& answer, int32_t code, const std::string& line) {
  AnswerParam param;
  (void)param.ParseDataLine(code, line.data(), line.data() + line.size());  // a partly split line is kept
  answer.Lines().push_back(std::move(param));
}

// The end every fed answer gets: the pending text a single blank, end code
// 500 with the text " ".
void CloseAnswer(std::string& pending, Answer& answer) {
  pending = " ";
  const char* blank = pending.c_str();
  answer.SetEnd(500, blank, blank + 1);
}

ErrorResult FeedPropertyLines(std::string& pending, Answer& answer, const char* text, size_t length) {
  pending.append(text, length);
  ForEachLine(pending, [&](std::string_view line, std::string_view) {
    AppendDataLine(answer, 113, std::string(line));
  });
  CloseAnswer(pending, answer);
  return OkResult();
}

// "too short AnswerLine ignored" with the text from that line on, cut to
// kMaxTracedRest characters.
void TraceShortLine(std::string_view rest) {
  trace::Info("too short AnswerLine ignored. Current line: <%s>",
              std::string(rest.substr(0, kMaxTracedRest)).c_str());
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The configuration text of a message: payload bytes 4.. without trailing
// zero bytes (padding, not text).
std::string ConfigText(const CLoggerMessage& msg) {
  if (msg.Payload == nullptr || msg.PayloadLen <= 4) return std::string();
  size_t length = msg.PayloadLen - 4;
  const char* text = reinterpret_cast<const char*>(msg.Payload + 4);
  while (length > 0 && text[length - 1] == '\0') --length;
  return std::string(text, length);
}

// The same text up to its first zero byte.
std::string CText(const std::string& text) { return text.substr(0, text.find('\0')); }

template <class Cmd, class Data, class Add>
ErrorResult RunPropertyCommand(Cmd& cmd, const Answer& answer, Add&& add) {
  Data data;
  cmd.SetData(&data);
  cmd.BindData();
  ErrorResult r = cmd.ParseAnswer(answer);
  if (!r.IsOk()) return r;
  for (const LoggerProperty& p : data.properties) (void)add(p);  // refused adds are reported by DataProperties
  return OkResult();
}

ErrorResult DecodeInterface(const CLoggerMessage& msg, const std::string& text, DataProperties& properties) {
  Answer answer;
  if (intern::IsSystemId(msg.Id) && intern::GetSystemRecordType(msg) == 102) {
    // key=value form: {name=value,...}; every plain member is one property
    // line "[113] :0x00f0:<name>:const_volatile_string:undefined:<value>".
    // The lines are made into data lines directly rather than joined into
    // one answer text: a recorded value may hold line feeds, which would
    // otherwise cut it into bogus answer lines (and a flood of trace lines).
    TextTreeNode root;
    (void)root.Parse(CText(text));
    for (const TextTreeNode& child : root.children) {
      if (!child.isLeaf) continue;
      AppendDataLine(answer, 113, ":0x00f0:" + child.name + ":const_volatile_string:undefined:" + child.value);
    }
  } else {
    AnswerParserForMediaConfigIfMsg parser;
    (void)parser.FeedIfConfigText(text.data(), text.size(), static_cast<uint16_t>(msg.Id & intern::kNumberMask));
    answer = parser.GetAnswer();
  }
  LgInterface itf;
  itf.SetId(msg.Id & ~intern::kEventFlag);
  ReadIfInfo_Impl2 cmd(itf);
  ReadIfInfo_Data data;
  cmd.SetData(&data);
  cmd.BindData();
  std::string cmdText;
  (void)cmd.BuildCommand(cmdText, 0);  // marks the interface validated: the answer holds property lines
  ErrorResult r = cmd.ParseAnswer(answer);
  if (!r.IsOk()) return r;
  for (const LoggerProperty& p : data.properties) (void)properties.AddInterfaceProp(itf, p);
  return OkResult();
}

ErrorResult DecodeSignalList(const std::string& text, DataProperties& properties) {
  AnswerParserForMediaConfigSigMsg parser;
  (void)parser.FeedSigConfigText(text.data(), text.size());
  signal::SignalShow_Impl2 cmd;
  signal::SignalShow_Data data;
  cmd.SetData(&data);
  cmd.BindData();
  const bool braced = !text.empty() && text[0] == '{';
  ErrorResult r = braced ? cmd.ParseCfgAnswer(parser.GetAnswer()) : cmd.ParseShowAnswer(parser.GetAnswer());
  if (!r.IsOk()) return r;
  const int form = braced ? signal::SignalDefinition::kFormBraced : signal::SignalDefinition::kFormPipe;
  for (size_t i = 0; i < data.entries.size(); ++i) {
    const signal::SignalDefinition def = data.entries[i];
    (void)properties.AddSignal(def.ToProperty("S" + std::to_string(i), form));
  }
  return OkResult();
}

ErrorResult DecodeSignalProcessing(const std::string& text, DataProperties& properties) {
  AnswerParserForMediaConfigSigMsg parser;
  (void)parser.FeedSigConfigText(text.data(), text.size());
  signal::SignalProcessShow_Impl2 cmd;
  signal::SignalProcessShow_Data data;
  cmd.SetData(&data);
  cmd.BindData();
  std::string cmdText;
  (void)cmd.BuildCommand(cmdText, 0);
  ErrorResult r = cmd.ParseAnswer(parser.GetAnswer());
  if (!r.IsOk()) return r;
  for (size_t i = 0; i < data.binnings.size(); ++i) {
    (void)properties.AddSignal(data.binnings[i]->ToProperty("P" + std::to_string(i)));
  }
  return OkResult();
}

}  // namespace

ErrorResult AnswerParserForMediaConfigSysMsg::FeedConfigText(const char* text, size_t length) {
  return FeedPropertyLines(pending_, answer_, text, length);
}

ErrorResult AnswerParserForMediaConfigLogMsg::FeedConfigText(const char* text, size_t length) {
  return FeedPropertyLines(pending_, answer_, text, length);
}

ErrorResult AnswerParserForMediaConfigIfMsg::FeedIfConfigText(const char* text, size_t length,
                                                              uint16_t interfaceNumber) {
  pending_.append(text, length);
  const std::string number = std::to_string(interfaceNumber);
  ForEachLine(pending_, [&](std::string_view line, std::string_view from) {
    if (line.size() <= 5) {
      TraceShortLine(from);
      return;
    }
    // "|baudrate|uint32|undefined|500" of interface 176 becomes
    // "|176|baudrate|uint32|undefined|500".
    AppendDataLine(answer_, 113, std::string(1, line[0]) + number + std::string(line));
  });
  CloseAnswer(pending_, answer_);
  return OkResult();
}

ErrorResult AnswerParserForMediaConfigSigMsg::FeedSigConfigText(const char* text, size_t length) {
  pending_.append(text, length);
  int n = 1;
  ForEachLine(pending_, [&](std::string_view line, std::string_view from) {
    if (line.size() <= 5) {
      TraceShortLine(from);
      return;
    }
    const std::string handle = std::to_string(n);
    if (StartsWith(line, "V1")) {
      StringSplitter splitter(std::string(line.substr(2)), false);
      std::string source;
      bool haveSource = false;
      for (const std::string& token : splitter.Tokens()) {
        if (token.find("source=if://") != std::string::npos) {
          source = token.size() > 12 ? token.substr(12) : std::string();
          haveSource = true;
        }
      }
      if (haveSource) {
        for (std::string token : splitter.Tokens()) {
          const size_t eq = token.find('=');
          if (eq == std::string::npos) continue;
          token[eq] = ':';
          AppendDataLine(answer_, 112, ":" + source + ":" + handle + ":" + token);
        }
      }
      ++n;
    } else if (line[0] == '{') {
      AppendDataLine(answer_, 110, ":" + handle + ":" + std::string(line));
      ++n;
    } else if (StartsWith(line, "log.") || StartsWith(line, "count.{") || StartsWith(line, "compound.{")) {
      const std::string_view category = line.substr(0, line.find('.'));
      AppendDataLine(answer_, 111, ":" + handle + ":" + std::string(category) + ":" + std::string(line));
      ++n;
    }
  });
  CloseAnswer(pending_, answer_);
  return OkResult();
}

ErrorResult DecodeMediaConfigMsg(const CLoggerMessage& msg, DataProperties* properties) {
  if (properties == nullptr) {
    trace::Assert("pDataProperties != NULL", kUnit, __LINE__);
    return MakeResult(kGroupSystemDesign, kCodeAssertion, std::string(), kSeverityError);
  }
  try {
    if (msg.PayloadLen < 5 || msg.Payload == nullptr) {
      trace::Dump(msg.Payload, msg.Payload == nullptr ? 0 : std::min(msg.PayloadLen, kMaxDumpBytes),
                  "invalid Media message:");
      return OkResult();
    }
    const std::string text = ConfigText(msg);
    const bool systemEvent = intern::IsSystemId(msg.Id) && intern::IsEventId(msg.Id);
    const int32_t kind = systemEvent ? intern::GetEventKind(msg) : 0;

    if (systemEvent && kind == intern::EventKind::Sys5) {
      AnswerParserForMediaConfigLogMsg parser;
      (void)parser.FeedConfigText(text.data(), text.size());
      ReadLogInfo_Impl2 cmd;
      return RunPropertyCommand<ReadLogInfo_Impl2, ReadLogInfo_Data>(
          cmd, parser.GetAnswer(), [&](const LoggerProperty& p) { return properties->AddLoggerProp(p); });
    }
    if (systemEvent && kind == intern::EventKind::Sys2) return DecodeSignalList(text, *properties);
    if (intern::IsSysEvent4Msg(msg)) return DecodeSignalProcessing(text, *properties);
    if (CText(text).find("sys_serial") != std::string::npos) {
      AnswerParserForMediaConfigSysMsg parser;
      (void)parser.FeedConfigText(text.data(), text.size());
      ReadSysInfo_Impl2 cmd;
      return RunPropertyCommand<ReadSysInfo_Impl2, ReadSysInfo_Data>(
          cmd, parser.GetAnswer(), [&](const LoggerProperty& p) { return properties->AddSystemProp(p); });
    }
    return DecodeInterface(msg, text, *properties);
  } catch (...) {
    trace::Error("Unexcepted Execption at %s:%d\n", kUnit, __LINE__);
    trace::Error("Fatal Error analysing media Msg #%" PRIu64, msg.RawPosition);
    return MakeResult(kGroupSystemDesign, kCodeAssertion, std::string(), kSeverityError);
  }
}

}  // namespace qlv::logger::cmd
