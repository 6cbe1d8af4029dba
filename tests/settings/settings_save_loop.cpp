// Saves groups of settings into the file named by argv[1] until killed:
// each group holds its own number in every value.
#include <string>
#include <vector>

#include "platform/linux/settings_file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  CSettingsFile file(argv[1]);
  for (unsigned long nSave = 0;; ++nSave) {
    const std::string strMark = std::to_string(nSave);
    std::vector<CSettingValue> group;
    for (const char* pszName :
         {"ip", "uname", "mac", "pass", "savepass", "drop", "time_diff", "day"})
      group.push_back({pszName, strMark + std::string(40, 'x')});
    file.WriteSettings(group);
  }
}
