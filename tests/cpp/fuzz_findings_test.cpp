// Every input the fuzzer found (a crash, a hang, runaway memory), committed
// under tools/fuzz/seeds (documents, and insertion requests as .json), runs
// through the road it was found on, one test per file. The sanitizer build replays them with the fuzz driver as well,
// under its memory limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_road.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> committed_findings() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(ZELVARN_FUZZ_SEEDS_DIR))
    if (entry.is_regular_file() && (entry.path().extension() == ".pdf" || entry.path().extension() == ".json"))
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The file's stem with everything but letters and digits made '_'.
std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class FuzzFindings : public testing::TestWithParam<std::string> {};

}  // namespace

TEST(FuzzFindingsFolder, HoldsTheFindings) { EXPECT_FALSE(committed_findings().empty()); }

TEST_P(FuzzFindings, RunThroughTheRoad) {
  std::ifstream in(GetParam(), std::ios::binary);
  ASSERT_TRUE(in.is_open()) << GetParam();
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    zelfuzz::run_road(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    FAIL() << GetParam() << ": " << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Committed, FuzzFindings, testing::ValuesIn(committed_findings()), test_name);
