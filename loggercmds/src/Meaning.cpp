/*
 * Turns the meaning name of a property into a numeric code and brings the property's value into
 * the form that goes with it. FormatPropertyValue() looks the code up, rescales split timestamps,
 * replaces address and version numbers by text and finally attaches the code to the value. The
 * lookup table is shared and read-only once built. Values out of range are reported by an
 * assertion but kept.
 */
#include "qlv/cmd/Meaning.h"

#include <cstdio>
#include <map>

#include "CmdTrace.h"
#include "qlv/UniValue.h"

namespace qlv::logger::cmd {

namespace {

// Unit name shown in the assertion lines of this code.
constexpr const char* kUnit = "Cmds_Property_Impl";
// The last second the C run time's 64-bit time accepts (3000-12-31 23:59:59).
constexpr uint64_t kMaxTime64 = 32535244799ull;

using MeaningMap = std::map<std::string, int32_t>;

// Filled once, thread-safely, on first use; never changed afterwards.
const MeaningMap& MeaningTable() {
  // Names are case-sensitive, and several may share a code. The switch in FormatPropertyValue()
  // depends on the numbers 0, 4, 5, 9, 40 and 41, so moving a name to or from one of these also
  // changes how its value is converted: "MacAddr" (9) is turned from a number into text, while
  // "MacAddrString" (2) is left as it is. Code 1 marks names without a valid meaning and raises an
  // assertion on lookup.
  static const MeaningMap kTable{
      {"baudrate", 0},
      {"ip_protocol", 1},
      {"transferrate_byte", 1},
      {"can_id", 2},
      {"bitmask", 2},
      {"baudrate_list", 2},
      {"max_msg_size", 2},
      {"version_kernel", 2},
      {"most25_target_addr_filter", 2},
      {"most25_fot_gain_resistor", 2},
      {"temperature_millicelsius", 2},
      {"temperature_celsius", 2},
      {"voltage_millivolt", 2},
      {"undefined", 2},
      {"eth_port_speeds", 2},
      {"url_string", 2},
      {"version_string_client", 2},
      {"lin_id", 2},
      {"MacAddrString", 2},
      {"hex_byte_sequence", 2},
      {"delay_ms", 2},
      {"version_cpld", 2},
      {"SigDef-Collection", 2},
      {"ccp_connection_state", 2},
      {"multimsg_send_can_def", 2},
      {"multimsg_send_state", 2},
      {"versioninfo_collecton", 2},
      {"Config_Protocol_Source", 2},
      {"psi5_opmode_list", 2},
      {"alias", 2},
      {"brr_vid_outer", 2},
      {"uds_state", 2},
      {"actiondefinition", 2},
      {"File_Autoconfig", 2},
      {"number_of_connect_retries", 2},
      {"ccp_channelcfg_definition", 2},
      {"ccp_ECUAddr", 2},
      {"can_id_x", 2},
      {"uds_network_address_extension", 2},
      {"KeyVal_collection", 2},
      {"SigDef_Collection", 2},
      {"debounce_time_us", 2},
      {"ccp_pollcfg_definition", 2},
      {"xcp_pollcfg_definition", 2},
      {"linked_file", 2},
      {"fd_iso_mode", 2},
      {"capabilities", 2},
      {"psi5_opmode_param", 2},
      {"port_labels", 2},
      {"usb_loop_size", 2},
      {"retransmit_interval_s", 2},
      {"ipv4addr", 3},
      {"ipv4netmask", 3},
      {"unix_time_100ns_utc", 4},
      {"unix_time_sec_nanosec_utc", 4},
      {"unix_time_sec_nanosec_local", 4},
      {"log_timestamp", 4},
      {"unix_time_sec_utc", 5},
      {"unix_time_sec_local", 5},
      {"ext_serial", 7},
      {"can_message", 8},
      {"MacAddr", 9},
      {"hostname", 10},
      {"transferrate_bit", 12},
      {"time_in_seconds", 13},
      {"timespan_100nSec", 14},
      {"time_in_milliseconds", 15},
      {"baudrate_ls", 16},
      {"baudrate_hs", 17},
      {"baudrate_fd", 18},
      {"dhcp_mode", 19},
      {"timeout_or_off_minutes", 20},
      {"timespan_Sec", 21},
      {"timeout_or_off_seconds", 21},
      {"timeout_or_off_milliseconds", 22},
      {"FlexRay_Channel", 23},
      {"TQLog_Dbg_Lvl", 24},
      {"tqlog_connection_state", 25},
      {"tcp_port", 26},
      {"udp_port", 26},
      {"rs232_single_char_msg_delim", 28},
      {"rs232_databits", 29},
      {"rs232_parity", 30},
      {"rs232_stopbits", 31},
      {"version_app", 40},
      {"version_fpga", 41},
      {"interface_id", 42},
      {"interface_id@collection", 43},
      {"interface_type_str", 44},
      {"DLT_Dbg_Lvl", 45},
      {"DLT_trace_status", 46},
      {"DLT_verbose_mode", 47},
      {"DLT_ECUId", 48},
      {"dlt_connection_state", 49},
      {"Diagnostic_Trace_Source", 50},
      {"config_change", 51},
      {"vlan_id", 52},
      {"tpid_outer", 53},
      {"brr_tpid_outer", 53},
      {"tpid_inner", 54},
      {"lin_message", 55},
      {"Mbit/s", 56},
      {"master_slave_select", 57},
      {"switch_operation_mode", 58},
      {"emac_spy_type", 59},
      {"File_A2L", 60},
      {"File_Autoconfig_KRZ", 61},
      {"chan_type", 62},
      {"psi5_opmode", 63},
      {"device", 64},
      {"device_list", 65},
      {"value_map", 66},
      {"verbosity", 67},
      {"signal_edge", 68},
      {"custom_instance_info", 69},
      {"maintenance_reason_flags", 70},
      {"triggerdefinition", 71},
      {"mail_addr", 72},
      {"phone_number", 73},
      {"queue_log_mode", 74},
      {"ccp_daqcfg_definition", 75},
      {"passive_mode", 76},
      {"passwordPin", 77},
      {"compression_type", 78},
      {"eth_port_vlan_maps", 79},
      {"psi5_sync_pulse_period", 80},
      {"protocol_type", 81},
      {"usb_mode", 82},
      {"socket_mode", 83},
      {"url", 84}
  };
  return kTable;
}

std::string AppVersionText(uint32_t v) {
  const uint32_t build = v & 0xFFFFu;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%x.%02x.%04x", v >> 24, (v >> 16) & 0xFFu, build);
  std::string out = buf;
  // The ranges are tested from the top down because they overlap: 0xF001 would also pass the two
  // lower limits. Builds below 0x8000 get no suffix.
  if (build >= 0xF000u) {
    out += " (release-candidat)";
  } else if (build >= 0xE000u) {
    out += " (internal release-candidat)";
  } else if (build >= 0x8000u) {
    out += " (development-version)";
  }
  return out;
}

// Upper half, dot, lower half, all in hex with leading zeros: 0x00120304 gives "0012.0304".
std::string FpgaVersionText(uint32_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04x.%02x%02x", v >> 16, (v >> 8) & 0xFFu, v & 0xFFu);
  return buf;
}

// Uses the low 48 bits, highest byte first, and ignores the upper 16: 0x001122334455 gives
// "00:11:22:33:44:55".
std::string MacText(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned>((v >> 40) & 0xFF),
                static_cast<unsigned>((v >> 32) & 0xFF), static_cast<unsigned>((v >> 24) & 0xFF),
                static_cast<unsigned>((v >> 16) & 0xFF), static_cast<unsigned>((v >> 8) & 0xFF),
                static_cast<unsigned>(v & 0xFF));
  return buf;
}

}  // namespace

// Builds the table ahead of its first lookup; further calls have no effect.
void FillMeaningMap() { (void)MeaningTable(); }

size_t MeaningTableSize() { return MeaningTable().size(); }

// An unknown name yields 0, which is also the regular code of "baudrate". Callers that must tell
// the two apart have to compare the name, as FormatPropertyValue() does.
int32_t GetSDKMeaning(const std::string& meaningName) {
  const MeaningMap& table = MeaningTable();
  auto it = table.find(meaningName);
  if (it == table.end()) {
    trace::Info("No SDKMeaning defined for Meaning'%s'", meaningName.c_str());
    return 0;
  }
  if (it->second == 1) {
    trace::Info("No valid SDKMeaning found for Meaning'%s'", meaningName.c_str());
    trace::Assert("0", kUnit, __LINE__);
    return 1;
  }
  return it->second;
}

// Changes the property in place. interfaceKind matters only for "baudrate", whose final code
// depends on the kind of interface.
void FormatPropertyValue(LoggerProperty& property, const std::string& meaningName, int interfaceKind) {
  int32_t code = GetSDKMeaning(meaningName);
  UniValue& value = property.GetValue();
  // These two names carry seconds in the upper 32 bits and nanoseconds in the lower. They are
  // converted to 100 ns units: 2 s and 500 ns become 2 * 10000000 + 5 = 20000005. This must
  // precede the switch, because both names have code 4 and its range check expects that unit.
  if (meaningName == "unix_time_sec_nanosec_utc" || meaningName == "unix_time_sec_nanosec_local") {
    const uint64_t v = value.asUInt64();
    value.SetUInt64((v >> 32) * 10000000ull + (v & 0xFFFFFFFFull) / 100u);
  }
  switch (code) {
    case 0:
      // The name is checked because unknown names arrive with code 0 too, and they keep it without
      // an assertion.
      if (meaningName == "baudrate") {
        if (interfaceKind == 7) {
          code = 32;
        } else if (interfaceKind == 11) {
          code = 33;
        } else if (interfaceKind != 21 && interfaceKind != 22) {
          // Kinds 21 and 22 keep code 0 silently; other kinds without a code of their own keep it
          // too, but are reported.
          trace::Assert("Meaning != qlv::UniValue::M_Undefined", kUnit, __LINE__);
        }
      }
      break;
    case 4:
      // The value counts 100 ns units here, so it is divided down to seconds before the
      // comparison.
      if (value.asUInt64() / 10000000ull > kMaxTime64) {
        trace::Assert("timestamp_Seconds_Since_1970 <= _MAX__TIME64_T", kUnit, __LINE__);
      }
      break;
    case 5:
      // Code 5 values are whole seconds already and are compared directly.
      if (value.asUInt64() > kMaxTime64) trace::Assert("p.m_Value.asUInt64_t() <= _MAX__TIME64_T", kUnit, __LINE__);
      break;
    case 9: {
      // The number is read and rendered before Clear(), since the text then takes its place in the
      // same value. The two version cases follow the same order.
      const std::string text = MacText(value.asUInt64());
      value.Clear();
      value.SetString(text);
      break;
    }
    case 40: {
      const std::string text = AppVersionText(value.asUInt32());
      value.Clear();
      value.SetString(text);
      break;
    }
    case 41: {
      const std::string text = FpgaVersionText(value.asUInt32());
      value.Clear();
      value.SetString(text);
      break;
    }
    default:
      break;
  }
  // Comes last so that it carries a code replaced in the switch and follows any Clear() made
  // there.
  value.SetMeaning(code);
}

}  // namespace qlv::logger::cmd
