#pragma once

#include <string>

enum class ESecretFile {
  Read,
  Missing,     // no such file
  Exposed,     // not a regular file of this user, or group or others may read or write it
  Unreadable,  // any other failure; strError says why
};

// The first line of a small file that holds a secret, without its line end.
// With bOwnerOnly, only a regular file of the running user that no one else
// may read or write is read; otherwise any regular file.
ESecretFile ReadSecretFile(const std::string& strPath, bool bOwnerOnly, std::string& strSecret,
                           std::string& strError);
