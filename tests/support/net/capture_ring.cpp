/*
 * Runs a test body against a rig and an opened, filtered ring, both made inside the test's own
 * network namespace.
 */
#include "support/net/capture_ring.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "guards/share_filter.h"

void WithCaptureRing(const std::function<void(CCaptureRig&, CPacketRing&)>& fnBody,
                     std::string_view strToolName) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace and a packet socket need root";
  const bool bEntered = InOwnNetworkNamespace([&] {
    auto rig = CCaptureRig::Make();
    // A failed assertion leaves just this lambda, so fnBody does not run without a rig.
    ASSERT_TRUE(rig);
    CPacketRing ring;
    std::string strError;
    ASSERT_TRUE(
        ring.Open(rig->SelfIfIndex(), ShareCaptureFilter(DnsNamePattern(strToolName)), strError))
        << strError;
    fnBody(*rig, ring);
  });
  if (!bEntered) GTEST_SKIP() << "no network namespace could be made";
}
