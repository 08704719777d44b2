// Decoder of the configuration a logger records into its data.
//
// A media-configuration message holds a 4-byte kind word and a text. The
// decoder rewrites the text into answer lines of the logger's text protocol
// and runs the answer parser of the command that would have asked the
// logger for it; the properties that parser produces go into the caller's
// DataProperties:
//   System event 0x80000005  logger properties       (ReadLogInfo_Impl2)
//   System event 0x80000002  signal list             (SignalShow_Impl2)
//   System event 0x80000004  signal processing       (SignalProcessShow_Impl2)
//   text holds "sys_serial"  system properties       (ReadSysInfo_Impl2)
//   anything else            interface properties    (ReadIfInfo_Impl2)
//
// Runs on the caller's thread (the file reader's) and shares nothing but the
// trace log.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/DataProperties.h"
#include "qlv/ErrorResult.h"
#include "qlv/LoggerMessage.h"
#include "qlv/cmd/Answer.h"

namespace qlv::logger::cmd {

// System and logger configuration: every line is a five-item property line.
class AnswerParserForMediaConfigSysMsg : public AnswerParser {
 public:
  ErrorResult FeedConfigText(const char* text, size_t length);
};

class AnswerParserForMediaConfigLogMsg : public AnswerParser {
 public:
  ErrorResult FeedConfigText(const char* text, size_t length);
};

// Interface configuration: lines without the path; the interface number is
// put in front. Lines of at most 5 characters are ignored.
class AnswerParserForMediaConfigIfMsg : public AnswerParser {
 public:
  ErrorResult FeedIfConfigText(const char* text, size_t length, uint16_t interfaceNumber);
};

// Signal lists (pipe lines "V1|source=if://...|key=value|..." and braced
// lines "{...}") and signal processing lines ("log.", "count.{",
// "compound.{"), each numbered from 1 in text order.
class AnswerParserForMediaConfigSigMsg : public AnswerParser {
 public:
  ErrorResult FeedSigConfigText(const char* text, size_t length);
};

// Decodes one recorded media-configuration message into `properties`. A
// parser that refuses the text is handed out and nothing of the message is
// stored; an exception inside is caught and reported (group 5, code 1).
ErrorResult DecodeMediaConfigMsg(const CLoggerMessage& msg, DataProperties* properties);

}  // namespace qlv::logger::cmd
