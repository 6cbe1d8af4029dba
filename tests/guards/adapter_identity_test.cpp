/*
 * Checks how the default route's interface, its permanent hardware address and the local address
 * list are derived from what the system reports. Each test fills a CTestNetworkInfo with made-up
 * tables and hands it to the functions under test, so no real adapter matters. The negative
 * results tell the failures apart, and the tests also pin which of them still write an address and
 * which leave the output alone.
 */
#include "guards/adapter_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guards/local_addresses.h"
#include "support/platform/test_network_info.h"

namespace {

using AdapterIdentityTest = ::testing::Test;

// A row counts as a default route only when its first two fields are both 0; the third is the
// interface index returned and the fourth the metric. With metrics 20 and 10 the second row wins
// and gives 4. The result is -1 when no row qualifies, -2 when the table reports no data and -3 on
// another error, even if rows are present.
TEST(AdapterIdentityTest, DefaultRouteIsTheFirstWithTheLowestMetric) {
  const struct {
    const char* pszName;
    int nTableAnswer;
    std::vector<CRouteRow> routes;
    int nExpected;
  } cases[] = {
      {"lower metric wins", 0, {{0, 0, 3, 20}, {0, 0, 4, 10}}, 4},
      {"first of equal metrics", 0, {{0, 0, 5, 10}, {0, 0, 6, 10}}, 5},
      {"metric FFFFFFFFh is never chosen", 0, {{0, 0, 7, 0xFFFFFFFF}}, -1},
      {"a mask makes no default route", 0, {{0, 0x000000FF, 8, 1}, {0x0000000A, 0, 9, 1}}, -1},
      {"no rows", 0, {}, -1},
      {"no data", INetworkInfo::NO_DATA, {{0, 0, 3, 1}}, -2},
      {"unreadable", 1, {{0, 0, 3, 1}}, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CTestNetworkInfo network;
    network.m_nTableAnswer = c.nTableAnswer;
    network.m_routes = c.routes;
    EXPECT_EQ(GetDefaultRouteIfIndex(network), c.nExpected);
  }
}

// The default route's interface "eth0 network interface" with the current
// address 02:00:00:00:00:01, and the adapters of the case in list order.
TEST(AdapterIdentityTest, PermanentMacOfTheFirstMatchingAdapterThatAnswers) {
  const std::vector<unsigned char> PERMANENT = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const struct {
    const char* pszName;
    std::vector<CAdapterEntry> adapters;
    std::vector<std::string> answering;  // service names whose driver answers
    int nExpected;
    std::string strMac;
    // The services asked, in order. An empty list proves that an adapter whose description does
    // not match is passed over without asking its driver.
    std::vector<std::string> queried;
  } cases[] = {
      {"exact description",
       {{"eth0 network interface", "eth0"}},
       {"eth0"},
       0,
       "00:1a:2b:3c:4d:5e",
       {"eth0"}},
      {"leading part matches", {{"eth0", "svc"}}, {"svc"}, 0, "00:1a:2b:3c:4d:5e", {"svc"}},
      {"empty description matches", {{"", "svc"}}, {"svc"}, 0, "00:1a:2b:3c:4d:5e", {"svc"}},
      {"longer description does not",
       {{"eth0 network interface 2", "svc"}},
       {"svc"},
       -3,
       "02:00:00:00:00:01",
       {}},
      {"a later match answers",
       {{"eth0", "first"}, {"eth", "second"}},
       {"second"},
       0,
       "00:1a:2b:3c:4d:5e",
       {"first", "second"}},
      {"none answers: the current address",
       {{"eth0", "svc"}},
       {},
       -3,
       "02:00:00:00:00:01",
       {"svc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CTestNetworkInfo network = CTestNetworkInfo::WithPermanentAddress(&PERMANENT);
    network.m_adapters = c.adapters;
    // Drops the preset answers, so that only the services named by the case answer. With none
    // left, the result is -3 and the current address is written instead.
    network.m_permanent.clear();
    for (const auto& strService : c.answering) network.m_permanent[strService] = PERMANENT;
    std::string strMac;
    EXPECT_EQ(GetPermanentMac(network, strMac), c.nExpected);
    EXPECT_EQ(strMac, c.strMac);
    EXPECT_EQ(network.m_queried, c.queried);
  }
}

TEST(AdapterIdentityTest, PermanentMacFailuresWriteNothing) {
  const std::vector<unsigned char> PERMANENT = {1, 2, 3, 4, 5, 6};
  // One string goes through all three failures, so the single check after them shows that none
  // wrote to it.
  std::string strMac = "untouched";
  CTestNetworkInfo noRoute = CTestNetworkInfo::WithPermanentAddress(nullptr);
  EXPECT_EQ(GetPermanentMac(noRoute, strMac), -1);
  CTestNetworkInfo noRow = CTestNetworkInfo::WithPermanentAddress(&PERMANENT);
  noRow.m_interfaces.clear();
  EXPECT_EQ(GetPermanentMac(noRow, strMac), -1);
  CTestNetworkInfo noList = CTestNetworkInfo::WithPermanentAddress(&PERMANENT);
  noList.m_bAdapterListReadable = false;
  EXPECT_EQ(GetPermanentMac(noList, strMac), -2);
  EXPECT_EQ(strMac, "untouched");

  // An interface with fewer than six address bytes: the missing ones read 00.
  CTestNetworkInfo shortAddress = CTestNetworkInfo::WithPermanentAddress(&PERMANENT);
  shortAddress.m_interfaces[2].physicalAddress = {0xAB, 0xCD};
  // Without a permanent address the current one is written, which makes the padding visible.
  shortAddress.m_permanent.clear();
  EXPECT_EQ(GetPermanentMac(shortAddress, strMac), -3);
  EXPECT_EQ(strMac, "ab:cd:00:00:00:00");

  // A listed description of 99 characters is too long to read: passed over.
  for (const size_t nLength : {98u, 99u}) {
    CTestNetworkInfo longNames = CTestNetworkInfo::WithPermanentAddress(&PERMANENT);
    // Both lengths are leading parts of these 120 characters, so only the length limit can make
    // the results differ.
    longNames.m_interfaces[2].strDescription = std::string(120, 'e');
    longNames.m_adapters = {{std::string(nLength, 'e'), "eth0"}};
    EXPECT_EQ(GetPermanentMac(longNames, strMac), nLength == 98 ? 0 : -3) << nLength;
  }
}

TEST(AdapterIdentityTest, LocalAddressesFillTwentySlotsSkippingZero) {
  CTestNetworkInfo network;
  // The third of 25 addresses is 0, so the twenty slots take 1, 2 and 4 to 21, and 22 to 25 find
  // no room.
  for (uint32_t i = 1; i <= 25; ++i) network.m_localAddresses.push_back(i == 3 ? 0 : i);
  CLocalAddressList list;
  // A value that is not among the addresses, so a slot left unwritten would show.
  for (auto& slot : list) slot = 99;
  GetLocalAddresses(network, list.data(), list.size());
  std::vector<uint32_t> expected;
  for (uint32_t i = 1; expected.size() < LOCAL_ADDRESS_SLOTS; ++i)
    if (i != 3) expected.push_back(i);
  std::vector<uint32_t> stored(list.begin(), list.end());
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(IsInList(21, list.data(), list.size()), 1);
  // A full list has no free slot, so 0 is not found here.
  EXPECT_EQ(IsInList(0, list.data(), list.size()), 0);

  // Fewer addresses than slots: the free slots hold 0, which is "in" the list.
  network.m_localAddresses = {0x0100007F};
  // The list still holds the twenty earlier addresses, so a 0 in slot 1 shows that the rest is
  // cleared, not just left over.
  GetLocalAddresses(network, list.data(), list.size());
  EXPECT_EQ(list[0], 0x0100007Fu);
  EXPECT_EQ(list[1], 0u);
  EXPECT_EQ(IsInList(0, list.data(), list.size()), 1);
  // A length of 1 limits the search to the first slot, where the address is.
  EXPECT_EQ(IsInList(0x0100007F, list.data(), 1), 1);
  EXPECT_EQ(IsInList(0x0200007F, list.data(), list.size()), 0);
}

}  // namespace
