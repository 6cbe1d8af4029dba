#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_store.h"

// The text of the settings file: a line per value, "name=value". A backslash,
// CR and LF are written as \\, \r and \n; names also escape = and # as \= and
// \#. Lines that are empty or start with '#' are ignored. Values are bytes.

// Largest file the store reads or writes; the settings are a few hundred
// bytes, so anything beyond is not ours.
inline constexpr size_t MAX_SETTINGS_FILE_BYTES = 64 * 1024;

// The values the text holds, each name once, in file order. Whatever cannot
// be read is skipped and the rest still counts: a line with a zero byte, no
// '=', an unknown or unfinished escape or a stray CR; a name given again in
// any ASCII case (the first one holds); everything past the first
// MAX_SETTINGS_FILE_BYTES, and the line cut there. A line may end in CRLF.
std::vector<CSettingValue> ParseSettingsText(std::string_view strText);

std::string FormatSettingsText(const std::vector<CSettingValue>& entries);

// The bytes one entry takes in the formatted text.
size_t FormattedEntrySize(const CSettingValue& entry);
