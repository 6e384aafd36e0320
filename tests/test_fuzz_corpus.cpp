// SPDX-License-Identifier: MIT
// Every seed of the fuzz corpora and every kept finding, replayed through the
// same entry points the libFuzzer programs use. A finding is a file under
// fuzz/findings/<target>/ named after the fault it once caused; each file is
// its own test case here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "targets.h"

namespace {

namespace fs = std::filesystem;

struct CorpusFile {
  std::string target;
  std::string kind;  // "corpus" or "findings"
  fs::path path;
};

// The test listing shows the file, not the parameter's bytes.
void PrintTo(const CorpusFile& f, std::ostream* os) { *os << f.path.string(); }

std::vector<CorpusFile> AllFiles() {
  std::vector<CorpusFile> files;
  const fs::path root = fs::path(SKELBO_SOURCE_DIR) / "fuzz";
  for (const char* kind : {"corpus", "findings"}) {
    for (const FuzzTarget& t : kFuzzTargets) {
      const fs::path dir = root / kind / t.name;
      std::error_code ec;
      if (!fs::is_directory(dir, ec)) continue;
      std::vector<fs::path> paths;
      for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) paths.push_back(e.path());
      }
      std::sort(paths.begin(), paths.end());
      for (auto& p : paths) files.push_back({t.name, kind, p});
    }
  }
  return files;
}

std::string TestName(const ::testing::TestParamInfo<CorpusFile>& info) {
  std::string name = info.param.target + "_" + info.param.kind + "_" + info.param.path.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_" + std::to_string(info.index);
}

class Replay : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(Replay, InvariantsHold) {
  const CorpusFile& f = GetParam();
  std::ifstream in(f.path, std::ios::binary);
  ASSERT_TRUE(in) << f.path;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* target = std::find_if(std::begin(kFuzzTargets), std::end(kFuzzTargets),
                                    [&](const FuzzTarget& t) { return f.target == t.name; });
  ASSERT_NE(target, std::end(kFuzzTargets));
  EXPECT_EQ(target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "") << f.path;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(AllFiles()), TestName);

// Each target has seeds, so a lost corpus folder does not pass unnoticed.
TEST(FuzzCorpus, EveryTargetHasSeeds) {
  const auto files = AllFiles();
  for (const FuzzTarget& t : kFuzzTargets) {
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const CorpusFile& f) { return f.target == t.name && f.kind == "corpus"; }))
        << t.name;
  }
}

}  // namespace
