#pragma once

#include <string>

#include "portal_sim.h"

// The option list printed by --help.
extern const char* const PORTAL_SIM_USAGE;

// Command line to options; "--name value" and "--name=value" both work. The
// log goes to standard output unless --log says otherwise. False with
// strError for an unknown option or a bad value; bHelp is set by --help.
bool ParsePortalSimArgs(int argc, char** argv, CPortalSimOptions& options, bool& bHelp,
                        std::string& strError);
