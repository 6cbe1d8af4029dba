// The flow table against the plain list it stands for: pairs kept in the
// order they came, each once, wiped whole by the 256th distinct one.
#include "guards/flow_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "test_lan.h"

namespace {

using FlowTableTest = ::testing::Test;

class CLinearFlows {
 public:
  void Add(uint32_t dwAddress, uint16_t wPort) {
    if (dwAddress == 0 || Has(dwAddress, wPort)) return;
    if (m_pairs.size() == FLOW_TABLE_ENTRIES) m_pairs.clear();
    m_pairs.emplace_back(dwAddress, wPort);
  }
  bool Has(uint32_t dwAddress, uint16_t wPort) const {
    return std::find(m_pairs.begin(), m_pairs.end(), std::pair(dwAddress, wPort)) != m_pairs.end();
  }
  size_t Size() const { return m_pairs.size(); }

 private:
  std::vector<std::pair<uint32_t, uint16_t>> m_pairs;
};

// The table holds exactly the reference's pairs, each in one slot.
void ExpectSame(const CFlowTable& table, const CLinearFlows& reference) {
  size_t nUsed = 0;
  for (size_t i = 0; i < FLOW_TABLE_SLOTS; ++i) {
    const CFlowEntry& entry = table.slots[i];
    if (entry.dwAddress == 0) continue;
    ++nUsed;
    EXPECT_TRUE(reference.Has(entry.dwAddress, entry.wPort)) << "slot " << i;
    EXPECT_EQ(FlowTableFind(table, entry.dwAddress, entry.wPort), static_cast<int>(i));
  }
  EXPECT_EQ(nUsed, reference.Size());
  EXPECT_EQ(table.nCount, reference.Size());
}

TEST(FlowTableTest, FlowTableHoldsTwoHundredFiftyFivePairs) {
  CFlowTable table{};
  for (uint16_t i = 1; i <= FLOW_TABLE_ENTRIES; ++i)
    EXPECT_GE(FlowTableAdd(table, NEIGHBOUR, i), 0);
  EXPECT_EQ(table.nCount, FLOW_TABLE_ENTRIES);
  // A pair seen before is not stored twice.
  EXPECT_EQ(FlowTableAdd(table, NEIGHBOUR, 7), FlowTableFind(table, NEIGHBOUR, 7));
  EXPECT_EQ(table.nCount, FLOW_TABLE_ENTRIES);
  EXPECT_GE(FlowTableFind(table, NEIGHBOUR, FLOW_TABLE_ENTRIES), 0);
  // The 256th distinct pair empties the table and becomes its only entry.
  const int nSlot = FlowTableAdd(table, OTHER_HOST, 1);
  EXPECT_EQ(FlowTableFind(table, OTHER_HOST, 1), nSlot);
  EXPECT_EQ(FlowTableFind(table, NEIGHBOUR, 1), -1);
  EXPECT_EQ(table.nCount, 1u);
  // Address 0 is nobody's: never recorded, never found.
  EXPECT_EQ(FlowTableAdd(table, 0, 0), -1);
  EXPECT_EQ(FlowTableFind(table, 0, 0), -1);
  EXPECT_EQ(table.nCount, 1u);
}

TEST(FlowTableTest, CraftedStreamsAsThePlainList) {
  // Pairs that differ in one part only: the ports of one neighbour, in
  // either byte, and the hosts of one /24 on one port; each stream runs
  // past the wipe and comes back to pairs seen before.
  std::vector<std::vector<std::pair<uint32_t, uint16_t>>> streams(4);
  for (uint32_t i = 0; i < 600; ++i) {
    streams[0].emplace_back(NEIGHBOUR, static_cast<uint16_t>(i % 300));
    streams[1].emplace_back(NEIGHBOUR, static_cast<uint16_t>((i % 300) << 8));
    streams[2].emplace_back(Address(10, 1, 2, 0) | (i % 256) << 24, InPacketOrder(53));
    streams[3].emplace_back(Address(10, 1, 2, 1) + (i % 280), InPacketOrder(1080));
  }
  for (const auto& stream : streams) {
    CFlowTable table{};
    CLinearFlows reference;
    for (const auto& [dwAddress, wPort] : stream) {
      FlowTableAdd(table, dwAddress, wPort);
      reference.Add(dwAddress, wPort);
      ASSERT_EQ(table.nCount, reference.Size());
    }
    ExpectSame(table, reference);
  }
}

TEST(FlowTableTest, RandomStreamsAsThePlainList) {
  for (const uint32_t nSeed : {1u, 2u, 3u, 20240611u}) {
    SCOPED_TRACE(nSeed);
    std::mt19937 random(nSeed);
    const auto pick = [&](uint32_t nBound) {
      return std::uniform_int_distribution<uint32_t>(0, nBound - 1)(random);
    };
    CFlowTable table{};
    CLinearFlows reference;
    for (int i = 0; i < 20000; ++i) {
      // Mostly a few neighbours and ports, so pairs come back; now and then
      // any address, 0 included.
      const uint32_t dwAddress =
          pick(10) == 0 ? static_cast<uint32_t>(random()) : Address(10, 1, 2, pick(40));
      const uint16_t wPort = static_cast<uint16_t>(pick(4) == 0 ? random() : pick(12));
      if (pick(2) == 0) {
        FlowTableAdd(table, dwAddress, wPort);
        reference.Add(dwAddress, wPort);
      }
      ASSERT_EQ(FlowTableFind(table, dwAddress, wPort) >= 0, reference.Has(dwAddress, wPort));
    }
    ExpectSame(table, reference);
  }
}

}  // namespace
