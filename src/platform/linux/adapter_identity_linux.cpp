/*
 * Finds the hardware address in two stages: the routing table's text yields an interface name, and
 * that name goes first to the driver through an ioctl and then, if nothing usable comes back, to
 * sysfs. A failure at either stage comes out as an empty string. Nothing is kept between calls, so
 * a changed default route shows in the next one.
 */
#include "platform/linux/adapter_identity_linux.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr size_t kMacBytes = 6;

std::string MacText(const unsigned char* pBytes) {
  char szText[18] = {};
  std::snprintf(szText, sizeof szText, "%02x:%02x:%02x:%02x:%02x:%02x", pBytes[0], pBytes[1],
                pBytes[2], pBytes[3], pBytes[4], pBytes[5]);
  return szText;
}

std::string ReadFile(const std::string& strPath) {
  std::ifstream file(strPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The driver's permanent address; empty when the driver has none to give.
std::string EthtoolPermanentMac(const std::string& strInterface) {
  const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (nFd < 0) return {};
  // The kernel writes up to its largest hardware address length after the
  // header.
  constexpr size_t kMaxAddrLen = 32;
  alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + kMaxAddrLen] = {};
  auto* pRequest = reinterpret_cast<ethtool_perm_addr*>(buffer);
  pRequest->cmd = ETHTOOL_GPERMADDR;
  // Going in, size is the room after the header; coming back, it is the length of the address
  // written, which is why it is tested after the ioctl.
  pRequest->size = kMaxAddrLen;
  const unsigned char* pAddress = buffer + sizeof(ethtool_perm_addr);
  ifreq ifr = {};
  std::strncpy(ifr.ifr_name, strInterface.c_str(), IFNAMSIZ - 1);
  ifr.ifr_data = reinterpret_cast<char*>(buffer);
  const bool bRead = ioctl(nFd, SIOCETHTOOL, &ifr) == 0 && pRequest->size >= kMacBytes;
  close(nFd);
  if (!bRead) return {};
  static constexpr std::array<unsigned char, kMacBytes> kZero{};
  if (std::memcmp(pAddress, kZero.data(), kMacBytes) == 0) return {};
  return MacText(pAddress);
}

}  // namespace

std::string CLinuxAdapterIdentity::DefaultRouteInterface(const std::string& strRouteTable) {
  std::istringstream table(strRouteTable);
  std::string strLine;
  std::getline(table, strLine);  // the column titles
  std::string strBest;
  unsigned long nBestMetric = ~0UL;
  while (std::getline(table, strLine)) {
    std::istringstream row(strLine);
    std::string strInterface, strDestination, strGateway, strFlags, strRefCnt, strUse, strMetric,
        strMask;
    if (!(row >> strInterface >> strDestination >> strGateway >> strFlags >> strRefCnt >> strUse >>
          strMetric >> strMask))
      continue;
    if (strDestination != "00000000" || strMask != "00000000") continue;
    const unsigned long nMetric = std::strtoul(strMetric.c_str(), nullptr, 10);
    // Strictly less, so of equal metrics the earlier row stays: 600, 100, 100 gives the second
    // row.
    if (nMetric < nBestMetric) {
      nBestMetric = nMetric;
      strBest = strInterface;
    }
  }
  return strBest;
}

std::string CLinuxAdapterIdentity::PermanentMac() {
  const std::string strInterface = DefaultRouteInterface(ReadFile("/proc/net/route"));
  if (strInterface.empty() || strInterface.find('/') != std::string::npos) return {};
  std::string strMac = EthtoolPermanentMac(strInterface);
  if (strMac.empty()) {
    strMac = ReadFile("/sys/class/net/" + strInterface + "/address");
    // For an empty or blank file find_last_not_of gives npos, and npos + 1 is 0, so everything is
    // erased and the length test fails.
    strMac.erase(strMac.find_last_not_of(" \n") + 1);
    if (strMac.size() != 17 || strMac == "00:00:00:00:00:00") return {};
  }
  return strMac;
}
