#pragma once

#include "platform/network_info.h"

// The network as the kernel of the caller's network namespace reports it:
// routes, links and addresses through rtnetlink, the permanent address
// through the ethtool interface. The adapter list is the system's links,
// each described by its name and served by it.
class CLinuxNetworkInfo : public INetworkInfo {
 public:
  int ReadForwardTable(std::vector<CRouteRow>& rows) override;
  bool ReadInterface(int nIfIndex, CInterfaceRow& row) override;
  bool ReadAdapterList(std::vector<CAdapterEntry>& adapters) override;
  bool QueryPermanentAddress(const std::string& strServiceName,
                             std::array<unsigned char, 6>& address) override;
  std::vector<uint32_t> ReadLocalAddresses() override;
};
