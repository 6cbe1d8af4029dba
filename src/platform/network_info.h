#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One row of the IPv4 forwarding table. Addresses are held as in packets
// (first octet in the lowest byte).
struct CRouteRow {
  uint32_t dwDestination = 0;
  uint32_t dwMask = 0;
  int nIfIndex = 0;
  uint32_t dwMetric = 0;  // the primary metric
};

// What is used of an interface's row.
struct CInterfaceRow {
  std::vector<unsigned char> physicalAddress;  // up to 8 bytes
  std::string strDescription;                  // at most 256 bytes
};

// One network adapter of the machine, as the adapter list names it.
struct CAdapterEntry {
  std::string strDescription;
  std::string strServiceName;  // what the driver is opened by
};

// The machine's network adapters, routes and addresses, as the kernel
// reports them.
class INetworkInfo {
 public:
  // The answer of a forwarding table that has no rows to give.
  static constexpr int NO_DATA = 232;

  virtual ~INetworkInfo() = default;
  // 0 with the rows in the kernel's order, NO_DATA, or another non-zero
  // code when the table cannot be read.
  virtual int ReadForwardTable(std::vector<CRouteRow>& rows) = 0;
  // False when the interface has no row.
  virtual bool ReadInterface(int nIfIndex, CInterfaceRow& row) = 0;
  // False when the list cannot be read at all.
  virtual bool ReadAdapterList(std::vector<CAdapterEntry>& adapters) = 0;
  // The permanent hardware address that the adapter's driver reports; false
  // when the driver cannot be reached or keeps none.
  virtual bool QueryPermanentAddress(const std::string& strServiceName,
                                     std::array<unsigned char, 6>& address) = 0;
  // The machine's own IPv4 addresses in the kernel's order.
  virtual std::vector<uint32_t> ReadLocalAddresses() = 0;
};
