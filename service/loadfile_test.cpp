#include "service/loadfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/test_util.h"

namespace {

std::vector<std::string> locsAndScripts(const std::vector<DATA>& scripts) {
  std::vector<std::string> out;
  out.reserve(scripts.size());
  for (const DATA& d : scripts) {
    out.push_back(d.loc + "|" + d.script);
  }
  return out;
}

class LoadfileTest : public testing::Test {
 protected:
  // Runs loadfile with the lookups' messages kept quiet; returns what it wrote
  // to standard output.
  std::string load(std::vector<DATA>& scripts) {
    CapturedFd quiet(2);
    CapturedFd out(1);
    loadfile(scripts);
    return out.end();
  }

  TempDir dir_;
  FakeNpm npm_{dir_, "exit 0"};
  ScopedCwd cwd_{dir_.path()};
};

TEST_F(LoadfileTest, KeepsEveryAcceptedLineInFileOrder) {
  writeFile("scripts",
            "/srv/b start\n"
            "  # note\n"
            "# a comment\n"
            "/srv/a\n"
            "\n"
            "/srv/b start\n"
            "/srv/c run");  // no final newline
  std::vector<DATA> scripts;
  EXPECT_EQ(load(scripts), "");
  EXPECT_EQ(locsAndScripts(scripts),
            (std::vector<std::string>{"/srv/b|start", "#|note", "/srv/a|",
                                      "/srv/b|start", "/srv/c|run"}));
}

// The mark is part of the first line, so the "#" after it is not its first
// byte and the line is an entry.
TEST_F(LoadfileTest, ByteOrderMarkKeepsTheFirstLineAnEntry) {
  writeFile("scripts", "\xEF\xBB\xBF# note\n \n");
  std::vector<DATA> scripts;
  std::string out = load(scripts);
  EXPECT_EQ(locsAndScripts(scripts),
            std::vector<std::string>{"\xEF\xBB\xBF#|note"});
  EXPECT_EQ(out, "WARNING: skipping line 2\n");
}

TEST_F(LoadfileTest, AppendsWithoutClearing) {
  writeFile("scripts", "/srv/a run\n");
  std::vector<DATA> scripts{{.loc = "/old", .script = "keep", .name = "old"}};
  load(scripts);
  EXPECT_EQ(locsAndScripts(scripts),
            (std::vector<std::string>{"/old|keep", "/srv/a|run"}));
}

TEST_F(LoadfileTest, DropsLinesWithoutDirectory) {
  writeFile("scripts", "   \n/srv/a run\n\r\n");
  std::vector<DATA> scripts;
  std::string out = load(scripts);
  EXPECT_EQ(locsAndScripts(scripts), std::vector<std::string>{"/srv/a|run"});
  EXPECT_EQ(out, "WARNING: skipping line 1\nWARNING: skipping line 3\n");
}

TEST_F(LoadfileTest, MissingFileAddsNothing) {
  std::vector<DATA> scripts;
  EXPECT_EQ(load(scripts), "");
  EXPECT_TRUE(scripts.empty());
}

// Lines cross the reader's buffer refills, and one is longer than its buffer.
TEST_F(LoadfileTest, ReadsAFileLargerThanItsBuffer) {
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    text += "# comment " + std::to_string(i) + "\n";
  }
  std::string longLoc = "/" + std::string(100000, 'x');
  text += longLoc + " run\n \n/srv/last run\n";
  writeFile("scripts", text);
  std::vector<DATA> scripts;
  std::string out = load(scripts);
  EXPECT_EQ(locsAndScripts(scripts),
            (std::vector<std::string>{longLoc + "|run", "/srv/last|run"}));
  EXPECT_EQ(out, "WARNING: skipping line 4002\n");
}

}  // namespace
