#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // Tests talk to loopback only; a proxy from the environment must not
  // stand in between.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
