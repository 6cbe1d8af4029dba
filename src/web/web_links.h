#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "web/web_build_settings.h"

// The addresses that the web pages open, built from the session's values.
// Pure functions: no state, no I/O.

// Key of ScrambleText for the self-service password, and the link's checkid.
inline constexpr std::string_view SELF_SERVICE_KEY = QUORVEL_SELF_SERVICE_KEY;
inline constexpr std::string_view SELF_SERVICE_CHECKID = QUORVEL_SELF_SERVICE_CHECKID;

// "http://SERVER/user_info.php?uid=UID", the uid in signed decimal.
std::string MakeStatusPageUrl(std::string_view strServer, int64_t nUid);

// "http://SERVER:8800/services1.php?checkid=...&user_login_name=USER&user_password=..."
// with the server as typed, the user name's CP936 bytes (ASCII as typed,
// the bytes above it as %xx) and the password's CP936 bytes scrambled under
// SELF_SERVICE_KEY, then form-encoded.
std::string MakeSelfServiceUrl(std::string_view strServer, std::string_view strUser,
                               std::string_view strPassword);

// "http://SERVER" and the build's QUORVEL_UPDATE_PATH (by default
// "/files/quorvel.deb"); an empty server leaves the host empty.
std::string MakeUpdateUrl(std::string_view strServer);

// The program's folder: its path cut before the last '/'; "" without one.
std::string ProgramFolder(std::string_view strProgramPath);
