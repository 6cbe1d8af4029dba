#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "portal_sim.h"

// The web pages of the simulated portal, as UTF-8 HTML.

// The online status page of a session: its figures when the account is
// known (nullptr otherwise), an ordinary link to the same page with
// "&view=details", and the link "APP:refresh" that only the client acts on.
std::string StatusPageHtml(int64_t nUid, const CPortalSimAccount* pAccount, bool bDetails);

// The self-service site's page for the user named in its link.
std::string SelfServicePageHtml(std::string_view strUser);

// What "/files/quorvel.exe" serves: a small stand-in, not a program.
// The stand-in for the client's download at strPath (the Windows program or
// the Linux package).
std::string DownloadBody(std::string_view strPath);
