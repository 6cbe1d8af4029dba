// ClassifyPacket per packet, for bulk traffic (what nearly every packet is)
// and for each kind of packet that a rule acts on; each case first checks
// once that it gets the finding it is named for. The reference is the
// per-packet work of a capture loop that clears a 4096-byte buffer and
// copies the packet into it, measured in the same run; at 1 GbE line rate
// of minimum frames a packet arrives every 672 ns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guards/packet_classifier.h"
#include "guards/share_state.h"

namespace {

constexpr uint32_t SELF = 0x0302010A;       // 10.1.2.3
constexpr uint32_t NEIGHBOUR = 0xC802010A;  // 10.1.2.200
constexpr uint32_t FAR = 0x0808080Au;       // 10.8.8.8, another /24

std::vector<unsigned char> Packet(uint8_t nProtocol, uint32_t dwSource, uint32_t dwDestination,
                                  uint16_t wSourcePort, uint16_t wDestinationPort,
                                  const std::string& strPayload) {
  const size_t nTransport = nProtocol == 6 ? 20 : 8;
  std::vector<unsigned char> bytes(20 + nTransport);
  bytes[0] = 0x45;
  bytes[9] = nProtocol;
  std::memcpy(&bytes[12], &dwSource, 4);
  std::memcpy(&bytes[16], &dwDestination, 4);
  bytes[20] = static_cast<unsigned char>(wSourcePort >> 8);
  bytes[21] = static_cast<unsigned char>(wSourcePort);
  bytes[22] = static_cast<unsigned char>(wDestinationPort >> 8);
  bytes[23] = static_cast<unsigned char>(wDestinationPort);
  bytes.insert(bytes.end(), strPayload.begin(), strPayload.end());
  return bytes;
}

struct CState {
  CState() {
    for (auto& slot : localAddrs) slot = 0;
    localAddrs[0] = SELF;
    // A busy table of 199 pairs: the neighbours 10.1.2.(200 + i) with the
    // ports i, both as packets carry them.
    for (uint32_t i = 1; i < 200; ++i) FlowTableAdd(table, Peer(i), PeerPort(i));
  }
  static uint32_t Peer(uint32_t i) { return NEIGHBOUR + (i << 24); }
  static uint16_t PeerPort(uint32_t i) { return static_cast<uint16_t>(i << 8); }
  CLocalAddressList localAddrs;
  CFlowTable table{};
  CClassifier classifier{localAddrs, table, DnsNamePattern("www.homeshare.test"), 0x0100007F};
};

void Classify(benchmark::State& benchState, const std::vector<unsigned char>& packet,
              EPacketDirection direction, EShareFinding expected = EShareFinding::None) {
  CState state;
  const int nLength = static_cast<int>(packet.size());
  if (ClassifyPacket(state.classifier, packet.data(), nLength, direction) != expected) {
    benchState.SkipWithError("the packet does not give the finding the case is named for");
    return;
  }
  for (auto _ : benchState) {
    benchmark::DoNotOptimize(ClassifyPacket(state.classifier, packet.data(), nLength, direction));
    benchmark::ClobberMemory();
  }
}

constexpr EPacketDirection ARRIVING = EPacketDirection::Arriving;
constexpr EPacketDirection LEAVING = EPacketDirection::Leaving;

const std::string WEB(1400, 'x');

void BM_Reference_ClearAndCopy(benchmark::State& benchState) {
  const auto packet = Packet(6, FAR, SELF, 443, 50000, WEB);
  static unsigned char buffer[4096];
  for (auto _ : benchState) {
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, packet.data(), packet.size());
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Reference_ClearAndCopy);

void BM_Bulk_InternetTcp(benchmark::State& s) {
  Classify(s, Packet(6, FAR, SELF, 443, 50000, WEB), ARRIVING);
}
BENCHMARK(BM_Bulk_InternetTcp);

void BM_Bulk_LanTcp(benchmark::State& s) {
  Classify(s, Packet(6, NEIGHBOUR, SELF, 50000, 445, WEB), ARRIVING);
}
BENCHMARK(BM_Bulk_LanTcp);

void BM_Kind_SocksGreeting(benchmark::State& s) {
  Classify(s, Packet(6, NEIGHBOUR, SELF, 40000, 1080, std::string("\x05\x01\x00", 3)), ARRIVING);
}
BENCHMARK(BM_Kind_SocksGreeting);

void BM_Kind_ProxyAnswer(benchmark::State& s) {
  Classify(s, Packet(6, SELF, CState::Peer(150), 8888, 150, "HTTP/1.1 200 OK\r\n"), LEAVING,
           EShareFinding::HttpProxy);
}
BENCHMARK(BM_Kind_ProxyAnswer);

void BM_Kind_DnsQuery(benchmark::State& s) {
  std::string strQuery(12, '\0');
  strQuery +=
      "\x07"
      "example"
      "\x03"
      "org";
  Classify(s, Packet(17, NEIGHBOUR, SELF, 5353, 53, strQuery), ARRIVING);
}
BENCHMARK(BM_Kind_DnsQuery);

void BM_Kind_DnsAnswer(benchmark::State& s) {
  Classify(s, Packet(17, SELF, CState::Peer(99), 53, 99, std::string(40, 'a')), LEAVING,
           EShareFinding::DnsRelay);
}
BENCHMARK(BM_Kind_DnsAnswer);

// The console report, then each result's ratio to the reference.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      m_results.emplace_back(run.benchmark_name(), run.GetAdjustedCPUTime());
  }
  void PrintRatios() const {
    double dReference = 0;
    for (const auto& [strName, dNs] : m_results)
      if (strName.find("Reference") != std::string::npos) dReference = dNs;
    if (dReference <= 0) return;
    std::printf("\n%-28s %10s %22s\n", "per packet", "ns", "ratio to the reference");
    for (const auto& [strName, dNs] : m_results)
      std::printf("%-28s %10.2f %22.3f\n", strName.c_str(), dNs, dNs / dReference);
  }

 private:
  std::vector<std::pair<std::string, double>> m_results;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
