#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store.h"

// The text of the settings file: a line per value, "name=value". A backslash,
// CR and LF are written as \\, \r and \n; names also escape = and # as \= and
// \#. Lines that are empty or start with '#' are ignored. Values are bytes.
struct CSettingEntry {
  std::string strName;  // as first written
  std::string strValue;
};

// Largest file the store reads or writes; the settings are a few hundred
// bytes, so anything bigger is not ours.
inline constexpr size_t MAX_SETTINGS_FILE_BYTES = 64 * 1024;

// nullopt when the text is not a settings file: a zero byte, a line without
// '=', an unknown or unfinished escape, a name given twice (ignoring ASCII
// case), or more than MAX_SETTINGS_FILE_BYTES.
std::optional<std::vector<CSettingEntry>> ParseSettingsText(std::string_view strText);

std::string FormatSettingsText(const std::vector<CSettingEntry>& entries);
