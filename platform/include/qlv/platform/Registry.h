// The current user's registry, read from a text file in the registry export
// format, behind the calls a Windows program makes: open a key, query a
// string value into the caller's buffer, close the key.
//
// The file: $QLV_REGISTRY when set and not empty, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/qlv/registry.reg (RegistryFilePath).
// Its first line is "Windows Registry Editor Version 5.00" or "REGEDIT4";
// it is UTF-8 (a byte-order mark is allowed) or UTF-16LE with a byte-order
// mark, as regedit writes it; lines end in CRLF or LF. Sections
// [HKEY_CURRENT_USER\...] hold string values "name"="value", where the only
// escapes are \\ and \". Default values (@=...), dword: and hex:/hex(n):
// values (with their continuation lines), comments (;) and removal entries
// ([-key], "name"=-) are checked for form and passed over; sections of other
// hives are passed over too. Text comes out as UTF-8.
//
// The file must be a regular file: a FIFO, a device or a folder is refused
// at once (kErrorRegistryIoFailed), and opening it never blocks.
//
// The whole file is read and checked on every open, so a change to the file
// is seen by the next open; an open key keeps the values it saw. A file
// that breaks the format anywhere (bad header, bad UTF-8/UTF-16, a NUL
// character, an unterminated quote, an unknown escape or value type, a line
// cut short) fails the open with kErrorBadDb, whatever key is asked for.
//
// Key and value names compare without regard to ASCII case; other
// characters compare exactly. A key exists when a section names it or any
// key below it.
//
// Error numbers are those Windows gives (kErrorSuccess = 0). All calls are
// safe to make from several threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace qlv::platform {

// An open key. Predefined kCurrentUser needs no open and no close; other
// handles come from RegOpenKeyEx and stay valid until RegCloseKey.
enum class RegKey : uint64_t {
  kNone = 0,
  kCurrentUser = 0x80000001,
};

// Error numbers.
constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;        // no file, key or value
constexpr int32_t kErrorAccessDenied = 5;        // write rights asked for
constexpr int32_t kErrorInvalidHandle = 6;       // unknown or closed key
constexpr int32_t kErrorOutOfMemory = 14;        // file beyond kRegistryMaxFileBytes
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorBadPathname = 161;       // empty key name component
constexpr int32_t kErrorMoreData = 234;          // buffer too small
constexpr int32_t kErrorBadDb = 1009;            // the file breaks the format
constexpr int32_t kErrorRegistryIoFailed = 1016; // the file cannot be read

// Access rights. The file is only read: asking for any right that changes
// the registry fails the open with kErrorAccessDenied.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
constexpr uint32_t kKeyNotify = 0x0010;
constexpr uint32_t kKeyCreateLink = 0x0020;
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;

// Value type reported by RegQueryValueEx.
constexpr uint32_t kRegSz = 1;

// Registry files larger than this are refused before a byte is read
// (kErrorOutOfMemory; the failure names the file, its size and the limit).
// Reading one costs up to three times its size in memory (the bytes, the
// text as UTF-8, a value's copies), so the limit bounds that. An export of
// a key is a few kilobytes and one of a whole user's hive, as regedit
// writes it in UTF-16, tens of megabytes: 64 MiB takes them all.
constexpr uint64_t kRegistryMaxFileBytes = 64ull << 20;

// Where the registry file is looked for; empty when neither the variables
// nor HOME give a place (every open then finds nothing).
std::string RegistryFilePath();

// Why the calling thread's last RegOpenKeyEx or RegQueryValueEx failed, as
// one line for the user that names the registry file and the reason:
// "registry file '/home/u/.config/qlv/registry.reg': not a regular file
// (a FIFO)", "...: line 7: malformed value line", "... has no key
// HKEY_CURRENT_USER\Software\X". Empty after a success and after a failure
// of the arguments (a bad handle, a buffer too small). Each of the two calls
// sets it; RegCloseKey leaves it.
std::string LastRegistryFailure();

// Opens `subKey` below `parent` (kCurrentUser or an open key). `subKey` is a
// path of names joined by '\' (one trailing '\' allowed); null or "" opens
// `parent` itself again. `options` is not used. On success *result is a new
// handle to close with RegCloseKey; on failure it is kNone.
// Errors: kErrorFileNotFound (no file, no such key), kErrorBadDb,
// kErrorAccessDenied, kErrorInvalidHandle, kErrorBadPathname (leading '\'
// or an empty name between two '\'), kErrorInvalidParameter (null result),
// kErrorRegistryIoFailed, kErrorOutOfMemory.
[[nodiscard]] int32_t RegOpenKeyEx(RegKey parent, const char* subKey, uint32_t options,
                                   uint32_t access, RegKey* result);

// Reads the string value `valueName` of `key` as Windows' byte-counted
// variant does. `*dataSize` is the size of `data` in bytes on entry and the
// size of the value in bytes, its terminating zero included, on return.
// - data null: only the size (and the type) is reported.
// - *dataSize too small: kErrorMoreData, *dataSize is the size needed and
//   `data` is left untouched.
// - otherwise the text and its terminating zero are copied to `data`.
// `type`, when not null, receives kRegSz. `reserved` must be null. A null
// or empty name asks for the default value, which this registry does not
// keep (kErrorFileNotFound). On failure *type and *dataSize are unchanged,
// except with kErrorMoreData, which sets both.
// Errors: kErrorFileNotFound (no such value, or no file when querying
// kCurrentUser), kErrorMoreData, kErrorInvalidHandle, kErrorAccessDenied
// (the key was opened without kKeyQueryValue), kErrorInvalidParameter
// (reserved not null, or data without dataSize), and for kCurrentUser the
// open's file errors.
[[nodiscard]] int32_t RegQueryValueEx(RegKey key, const char* valueName, uint32_t* reserved,
                                      uint32_t* type, void* data, uint32_t* dataSize);

// Releases a handle from RegOpenKeyEx. kCurrentUser: nothing to do, success.
// An unknown or already closed handle: kErrorInvalidHandle.
int32_t RegCloseKey(RegKey key);

}  // namespace qlv::platform
