// Group names of interface and system properties, derived from the name.
#pragma once

#include <map>
#include <string>

namespace qlv::logger::cmd {

// Property types as the property commands report them.
inline constexpr int kPropertyTypeSystem = 2;
inline constexpr int kPropertyTypeInterface = 3;
inline constexpr int kPropertyTypeLogger = 5;

const std::map<std::string, std::string>& InterfaceGroupTable();
const std::map<std::string, std::string>& SystemGroupTable();

// The group of a name: type 2 looks in the system table, 3 in the interface
// table, 4 and 5 look nowhere; "other" when not found. Other types are
// reported as an assertion.
std::string FindGroupOfName(const std::string& name, int propertyType);

}  // namespace qlv::logger::cmd
