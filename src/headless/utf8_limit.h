#pragma once

#include <string>
#include <string_view>

// The text as an edit control with an input limit of nMaxChars characters
// holds it: cut after that many UTF-8 characters, never inside one. A byte
// that starts no character counts as one, and continuation bytes belong to
// the character before them.
std::string CutToCharacters(std::string_view strText, int nMaxChars);
