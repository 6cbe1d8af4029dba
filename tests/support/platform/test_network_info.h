#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/network_info.h"

// A network of the test's own making: the tables as the fields hold them.
class CTestNetworkInfo : public INetworkInfo {
 public:
  // One adapter "eth0" on the default route whose driver reports the
  // permanent address pBytes; nullptr: no default route at all.
  static CTestNetworkInfo WithPermanentAddress(const std::vector<unsigned char>* pBytes) {
    CTestNetworkInfo network;
    if (!pBytes) return network;
    network.m_routes.push_back({0, 0, 2, 100});
    network.m_interfaces[2] = {{0x02, 0, 0, 0, 0, 0x01}, "eth0 network interface"};
    network.m_adapters.push_back({"eth0 network interface", "eth0"});
    network.m_permanent["eth0"] = *pBytes;
    return network;
  }

  int ReadForwardTable(std::vector<CRouteRow>& rows) override {
    rows = m_routes;
    return m_nTableAnswer;
  }
  bool ReadInterface(int nIfIndex, CInterfaceRow& row) override {
    const auto it = m_interfaces.find(nIfIndex);
    if (it == m_interfaces.end()) return false;
    row = it->second;
    return true;
  }
  bool ReadAdapterList(std::vector<CAdapterEntry>& adapters) override {
    adapters = m_adapters;
    return m_bAdapterListReadable;
  }
  bool QueryPermanentAddress(const std::string& strServiceName,
                             std::array<unsigned char, 6>& address) override {
    m_queried.push_back(strServiceName);
    const auto it = m_permanent.find(strServiceName);
    if (it == m_permanent.end() || it->second.size() < address.size()) return false;
    std::copy_n(it->second.begin(), address.size(), address.begin());
    return true;
  }
  std::vector<uint32_t> ReadLocalAddresses() override { return m_localAddresses; }

  int m_nTableAnswer = 0;
  std::vector<CRouteRow> m_routes;
  std::map<int, CInterfaceRow> m_interfaces;
  bool m_bAdapterListReadable = true;
  std::vector<CAdapterEntry> m_adapters;
  std::map<std::string, std::vector<unsigned char>> m_permanent;  // drivers that answer
  std::vector<uint32_t> m_localAddresses;
  std::vector<std::string> m_queried;  // service names asked, in order
};
