/*
 * Finds the interface behind the default route and derives a MAC text from it. The lookups build
 * on each other: the route table gives an index, the index gives the interface row, and the row's
 * description picks the adapter that is asked for its permanent address. Each level has its own
 * negative codes, so the same number means different things at different levels.
 */
#include "guards/adapter_identity.h"

#include <cstdio>

#include "platform/settings_store.h"

std::string MacText(const unsigned char* pBytes) {
  // Six pairs of digits and five colons make 17 characters, plus the terminating zero.
  char szText[18] = {};
  std::snprintf(szText, sizeof szText, "%02x:%02x:%02x:%02x:%02x:%02x", pBytes[0], pBytes[1],
                pBytes[2], pBytes[3], pBytes[4], pBytes[5]);
  return szText;
}

int GetDefaultRouteIfIndex(INetworkInfo& network) {
  std::vector<CRouteRow> rows;
  const int nAnswer = network.ReadForwardTable(rows);
  if (nAnswer != 0) return nAnswer == INetworkInfo::NO_DATA ? -2 : -3;
  uint32_t dwBestMetric = 0xFFFFFFFF;
  int nResult = -1;
  for (const CRouteRow& row : rows) {
    if (row.dwDestination != 0 || row.dwMask != 0) continue;
    // Strictly less keeps the first of equal metrics: of rows with 100, 50 and 50, the second one
    // wins.
    if (row.dwMetric < dwBestMetric) {
      dwBestMetric = row.dwMetric;
      nResult = row.nIfIndex;
    }
  }
  return nResult;
}

int GetDefaultInterface(INetworkInfo& network, int& nIfIndex, std::array<unsigned char, 6>& address,
                        std::string& strDescription) {
  const int nRoute = GetDefaultRouteIfIndex(network);
  if (nRoute < 0) return -1;
  nIfIndex = nRoute;
  CInterfaceRow row;
  if (!network.ReadInterface(nIfIndex, row)) return -2;
  address.fill(0);
  for (size_t i = 0; i < address.size() && i < row.physicalAddress.size(); ++i)
    address[i] = row.physicalAddress[i];
  strDescription = row.strDescription.substr(0, 256);
  return 0;
}

int GetPermanentMac(INetworkInfo& network, std::string& strMac) {
  int nIfIndex = 0;
  std::array<unsigned char, 6> current{};
  std::string strDescription;
  // A missing route and an unreadable row both end as -1 here; -2 is left for the adapter list.
  if (GetDefaultInterface(network, nIfIndex, current, strDescription) != 0) return -1;
  std::vector<CAdapterEntry> adapters;
  if (!network.ReadAdapterList(adapters)) return -2;
  for (const CAdapterEntry& adapter : adapters) {
    // Read as a stored value: a description too long to read is passed over.
    if (adapter.strDescription.size() > MAX_SETTING_VALUE) continue;
    // The listed description may be the leading part of the interface's.
    if (strDescription.compare(0, adapter.strDescription.size(), adapter.strDescription) != 0)
      continue;
    std::array<unsigned char, 6> permanent{};
    // A driver that does not answer does not end the search, as a later adapter with a matching
    // description may.
    if (!network.QueryPermanentAddress(adapter.strServiceName, permanent)) continue;
    strMac = MacText(permanent.data());
    return 0;
  }
  strMac = MacText(current.data());
  return -3;
}
