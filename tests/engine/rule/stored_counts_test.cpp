// The counts of every view are those stored from the x87 build, bit for bit
// in the digest of the whole grid: with either extended type, on any
// processor.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/engine/rule/count_digest.h"

namespace {

std::map<std::string, std::string> StoredDigests() {
  std::ifstream in(SORAPIKA_STORED_DIGESTS);
  std::map<std::string, std::string> m;
  std::string name, value;
  while (in >> name >> value) m[name] = value;
  return m;
}

}  // namespace

namespace digest {
void PrintTo(const View& v, std::ostream* os) { *os << v.name; }
}  // namespace digest

namespace {

class StoredCounts : public ::testing::TestWithParam<digest::View> {};

TEST_P(StoredCounts, GridMatchesTheX87Build) {
  const std::map<std::string, std::string> stored = StoredDigests();
  const auto it = stored.find(GetParam().name);
  ASSERT_NE(it, stored.end()) << "no stored digest for " << GetParam().name;
  EXPECT_EQ(digest::GridDigest(digest::ParamOf(GetParam())), it->second);
}

INSTANTIATE_TEST_SUITE_P(Views, StoredCounts, ::testing::ValuesIn(digest::Views()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
