// The logger's text protocol and the small definition languages inside it,
// over fuzzed text: the answer parser (fed in pieces, as text arrives), every
// command's answer parser over the resulting answer, and the parsers of
// signal definitions, binnings, key/value texts and CCP/XCP definitions over
// the text and over every item of every data line.
//
// Input: one byte that sets the piece size (1 to 256), then the text.
#include <array>
#include <string>

#include "FuzzSupport.h"
#include "qlv/CcpXcpDefinitions.h"
#include "qlv/LgInterface.h"
#include "qlv/cmd/Answer.h"
#include "qlv/cmd/Binning.h"
#include "qlv/cmd/KeyValueParser.h"
#include "qlv/cmd/PropertyCmds.h"
#include "qlv/cmd/SignalCmds.h"
#include "qlv/cmd/SignalDefinition.h"

namespace {

using namespace qlv::logger::cmd;

template <typename T>
void Use(const T& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

void PropertyCommands(const Answer& answer) {
  {
    ReadSysInfo_Data data;
    ReadSysInfo_Impl2 cmd;
    cmd.SetData(&data);
    (void)cmd.ParseAnswer(answer);
  }
  {
    ReadLogInfo_Data data;
    ReadLogInfo_Impl2 cmd;
    cmd.SetData(&data);
    (void)cmd.ParseAnswer(answer);
  }
  qlv::logger::LgInterface itf;
  itf.SetId(0x02000080u);
  ReadIfInfo_Data data;
  ReadIfInfo_Impl2 cmd(itf);
  cmd.SetData(&data);
  cmd.BindData();
  (void)cmd.ParseAnswer(answer);  // as the interface list
  std::string text;
  (void)cmd.BuildCommand(text, 0);
  (void)cmd.ParseAnswer(answer);  // as property lines
}

void SignalCommands(const Answer& answer) {
  signal::SignalShow_Data data;
  signal::SignalShow_Impl2 show;
  show.SetData(&data);
  (void)show.ParseCfgAnswer(answer);
  (void)show.ParseShowValuesAnswer(answer);
  (void)show.ParseGetRefAllAnswer(answer);
  (void)show.ParseShowAnswer(answer);
  (void)show.ParseShowValuesAnswer(answer);
  (void)show.ParseGetRefAnswer(answer);
  for (const auto& entry : data.entries) {
    Use(entry.ToString(signal::SignalDefinition::kFormPipe));
    Use(entry.ToString(signal::SignalDefinition::kFormBraced));
  }
  for (int code : {200, 404, 500, 100, -1}) (void)show.OnEndCode(code);

  signal::SignalProcessShow_Data bins;
  signal::SignalProcessShow_Impl2 process;
  process.SetData(&bins);
  (void)process.ParseAnswer(answer);  // before any step: nothing
  (void)process.ParseCfgAnswer(answer);
  (void)process.ParseShowAnswer(answer);
  for (const auto& b : bins.binnings) Use(b->ToString(true));
}

// One text through every definition parser.
void Definitions(const std::string& text) {
  KeyValueParser kv(text);
  if (kv.parse()) {
    Use(kv.getMap());
    Use(kv.getList());
    Use(kv.takeValue("source"));
  }
  signal::SignalDefinition def;
  // An empty definition is refused with std::out_of_range by design; its
  // callers never hand one over.
  if (!text.empty() && def.FromString(text)) {
    Use(def.ToString(signal::SignalDefinition::kFormPipe));
    Use(def.ToString(signal::SignalDefinition::kFormBraced));
    Use(def.ToProperty("s", signal::SignalDefinition::kFormPipe));
  }
  types::Binning_Signal log;
  if (log.FromString(text)) Use(log.ToString(true));
  types::Binning_Count count;
  if (count.FromString(text)) Use(count.ToString(true));
  types::Binning_Compound compound;
  if (compound.FromString(text)) Use(compound.ToString(true));
  Use(types::BinningCategoryFromName(text));

  qlv::Msg::OdtEntryList odts;
  (void)qlv::Msg::ParseOdtEntryDefs(text, odts);
  std::array<qlv::Msg::OdtEntryList, qlv::Msg::kXcpDaqListCount> lists;
  (void)qlv::Msg::ParseDaqOdtEntryDefs(text, lists);
  qlv::Msg::PollingEntryList polls;
  (void)qlv::Msg::ParsePollingEntryDefs(text, polls);
  uint32_t group = 0;
  (void)qlv::Msg::FindIdGroup(text, 3, group);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qlv::fuzz::Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const size_t piece = size_t{data[0]} + 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  AnswerParser parser;
  for (size_t at = 0; at < length; at += piece) (void)parser.Parse(text + at, std::min(piece, length - at));
  const Answer& answer = parser.GetAnswer();
  Use(answer.Prefix().isEnd_Ok());
  PropertyCommands(answer);
  SignalCommands(answer);

  Definitions(std::string(text, length));
  size_t items = 0;
  for (const AnswerParam& line : answer.Lines()) {
    for (const std::string& item : line.Items()) {
      if (++items > 64) break;
      Definitions(item);
    }
  }
  return 0;
}
