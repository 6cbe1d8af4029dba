#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "portal_sim.h"

// One account line: "user password [uid=N] [mode=N] [ip=a.b.c.d] [flux=N]
// [seconds=N] [checkout=N] [mac=aa:bb:..] [plain=1]", fields separated by
// blanks. False with strError for an unknown or malformed field.
bool ParseAccountLine(std::string_view strLine, CPortalSimAccount& account, std::string& strError);

// "user:password", split at the first ':'.
bool ParseAccountArgument(std::string_view strArgument, CPortalSimAccount& account,
                          std::string& strError);

// Appends the accounts of a file; blank lines and lines whose first non-blank
// character is '#' are skipped. Errors name the file and line.
bool LoadAccountsFile(const std::string& strPath, std::vector<CPortalSimAccount>& accounts,
                      std::string& strError);
