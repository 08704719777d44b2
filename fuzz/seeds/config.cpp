// Seeds of fuzz_config_decoder and fuzz_answer_parsers: recorded
// configuration messages of each kind (built with the payload builders) and
// answers of the logger's text protocol.
#include <string>

#include "Seeds.h"
#include "qlv/payloads/TextPayloads.h"

namespace qlv::fuzz {
namespace {

// Selectors of fuzz_config_decoder's id table.
constexpr uint8_t kSystemEvent = 0;
constexpr uint8_t kSystemEventGen1 = 2;
constexpr uint8_t kSystem = 3;
constexpr uint8_t kCan = 4;

// Two signals of one source written differently: the first has a name, a data type and its length
// as len, the second only lenbits and an offset.
const std::string kSignalPipe =
    "V1|source=if://0x80|name=Speed|len=16|offset=12.7|datatype=uint_LE|PhysUnit=km/h\n"
    "V1|source=if://0x80|lenbits=8|offset=120.0\n";
// One line with lists nested in the braces. It ends in a newline, which AnswerSeeds relies on when
// it appends the next answer line.
const std::string kSignalBraced =
    "{version=V2,signame=F.S,datatype=uint8,byteorder=0,length=8,startbit=3,bustype=can,if-id-mask=0x1,"
    "mask=0x0,pattern=0x0,frame-id=0x10,frametype=std,interval=0,metaInfoSignal=0,"
    "mask_ext=[{mask=0xff,pattern=0x12,offset=16}],ranges=[{min=0,max=100,num=[0,1],den=[1]}]}\n";
// Three entries, one per line: a plain log entry, a count with one binning and a compound with
// two. AnswerSeeds cuts this text at "count.", so that word must stay in it.
const std::string kBinnings =
    "log.\"speed\" 100\n"
    "count.{binning={name=n, signal=s, bins=[{start=1, length=2, repeat=3, middle_start=4, middle_stride=5},"
    "{start=7}]}, interval=1}\n"
    "compound.{binning1={name=a, signal=s1, bins=[{start=1}]}, binning2={name=b, signal=s2, bins=[{start=2}]}}\n";

void ConfigSeeds(const SeedSink& sink) {
  // An input is the selector byte followed by the system record built from the kind word and the
  // text.
  auto seed = [&](const std::string& name, uint8_t selector, uint32_t kindWord, const std::string& text) {
    Bytes in{selector};
    const Bytes payload = payloads::BuildSystemRecord(kindWord, text);
    in.insert(in.end(), payload.begin(), payload.end());
    sink(name, in);
  };
  seed("logger-properties", kSystemEvent, 0x80000005u,
       ":x:comment:string:undefined:hello\n:x:name:string:undefined:L1\n:log:size:uint64:undefined:42\n");
  seed("logger-properties-gen1", kSystemEventGen1, 0x80000005u, ":x:comment:string:undefined:hello\n");
  // The text has no newline after its last property, unlike the other property seeds here.
  seed("system-properties", kCan, 0,
       ":version:sys_serial:string:undefined:123\n:net:activate_config:const_bool:undefined:1");
  seed("interface-properties", kCan, 0, "|baudrate|uint32|baudrate|500000\n|enable|bool|undefined|1\n");
  seed("signal-list-pipe", kSystemEvent, 0x80000002u, kSignalPipe);
  seed("signal-list-braced", kSystemEvent, 0x80000002u, kSignalBraced);
  seed("signal-processing", kSystemEvent, 0x80000004u, kBinnings);
  seed("system-braced", kSystem, 2, "{speed=500,mode={a=1},list=[1,2]}");
}

void AnswerSeeds(const SeedSink& sink) {
  // An input is the byte `piece` followed by the answer text as it stands, without a payload
  // builder. One seed passes 6, the others 255.
  auto seed = [&](const std::string& name, uint8_t piece, const std::string& text) {
    Bytes in{piece};
    in.insert(in.end(), text.begin(), text.end());
    sink(name, in);
  };
  seed("properties", 255,
       "[113] :x:comment:string:undefined:hello\n[113] :if.0x80:baudrate:uint32:baudrate:500000\n"
       "[113] :a:b:const volatile uint8:undefined:7\n[200] Ok\n");
  // Mixes line ends, \r\n after the first line and \n after the rest, and has a [190] line between
  // the property and the closing line.
  seed("properties-in-pieces", 6, "[113] :x:name:bytearray:undefined:0a0b\r\n[190] log line\n[200] Ok\n");
  seed("interface-list", 255, "[111] 0x80:CAN_1:1\n[111] 0x81:LIN_1:2\n[200] Ok\n");
  seed("signal-cfg", 255, "[110] 1:" + kSignalBraced + "[200] Ok\n");
  seed("signal-show", 255,
       "[112] :0x80:1:datatype:uint16_LE\n[112] :0x80:1:framealias:\"A\"\n[112] :0x80:1:offset:12.7\n"
       "[112] :0x80:2:name:x\n[200] Ok\n");
  seed("signal-values", 255, "[113] :1:-:77:3:1700000000\n[111] :x:1:ref\n[200] Ok\n");
  // Drops the log entry and keeps the count and compound lines. Their final newline puts the [111]
  // that follows at the start of a line.
  seed("sigprocess", 255, "[111] :1:count:" + kBinnings.substr(kBinnings.find("count.")) +
                              "[111] :2:100:200\n[200] Ok\n");
  // Ends with an error answer, where the other seeds end with [200] Ok.
  seed("ccp-definitions", 255, "[109] 0:1:4:0x1000:3;1:0:2:0x2000:*\n[404] not found\n");
}

}  // namespace

// The macro names its static after the function, so two writers in one file need different
// function names. Registering a target twice would replace its earlier writer.
QLV_FUZZ_SEEDS("config_decoder", ConfigSeeds);
QLV_FUZZ_SEEDS("answer_parsers", AnswerSeeds);

}  // namespace qlv::fuzz
