// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/manifest.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/name_lookup.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;
namespace fs = std::filesystem;

enum class Kind : std::uint8_t { kFile, kDirectory, kFifo, kLink, kNoFile };

struct Node {
  std::string path;  // under the test's directory
  Kind kind;
  // A link's, relative to the link. g++ 12 warns of a member that an
  // initializer leaves out unless it has an initializer of its own, which
  // clang-tidy 19 calls redundant.
  // NOLINTNEXTLINE(readability-redundant-member-init)
  std::string target = {};
};

struct WalkCase {
  const char* label;
  std::vector<Node> nodes;
  std::string dir;  // the walk's start, under the test's directory
  std::optional<std::string> manifest;
  // The test's directory is the root directory: the walk runs in a child
  // that root has chrooted there.
  bool atTheRoot = false;
};

// manifestPath(start) in a child whose root directory is root (only root
// can make one). Whatever else the child says fails the test.
std::optional<std::string> manifestPathUnderRoot(const std::string& root,
                                                 const std::string& start) {
  std::string reply = inChildProcess([&] {
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) {
      return std::string("chroot: ") + std::strerror(errno);
    }
    std::optional<std::string> found = manifestPath(start);
    return found ? "found " + *found : std::string("none");
  });
  if (reply.starts_with("found ")) {
    return reply.substr(6);
  }
  EXPECT_EQ(reply, "none");
  return std::nullopt;
}

class ManifestPathTest : public testing::TestWithParam<WalkCase> {
 protected:
  // The test's own node_modules ends every walk at its root.
  ManifestPathTest() { fs::create_directory(dir_ / "node_modules"); }

  TempDir dir_;
};

TEST_P(ManifestPathTest, IsTheNearestThatNpmTakes) {
  const WalkCase& c = GetParam();
  if (c.atTheRoot && geteuid() != 0) {
    GTEST_SKIP() << "only root can give a child a root directory of the"
                    " test's own (chroot)";
  }
  for (const Node& node : c.nodes) {
    std::string path = dir_ / node.path;
    fs::create_directories(fs::path(path).parent_path());
    switch (node.kind) {
      case Kind::kFile:
        writeFile(path, "{}");
        break;
      case Kind::kDirectory:
        fs::create_directory(path);
        break;
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case Kind::kLink:
        fs::create_symlink(node.target, path);
        break;
      case Kind::kNoFile:
        break;
    }
  }
  fs::create_directories(dir_ / c.dir);
  std::string root =
      c.atTheRoot ? "/" : fs::canonical(dir_.path()).string() + "/";
  std::optional<std::string> expected;
  if (c.manifest) {
    expected = root + *c.manifest;
  }
  EXPECT_EQ(c.atTheRoot ? manifestPathUnderRoot(dir_.path(), root + c.dir)
                        : manifestPath(root + c.dir),
            expected);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, ManifestPathTest,
    testing::Values(
        WalkCase{.label = "here",
                 .nodes = {{"a/package.json", Kind::kFile}},
                 .dir = "a",
                 .manifest = "a/package.json"},
        WalkCase{.label = "above",
                 .nodes = {{"a/package.json", Kind::kFile}},
                 .dir = "a/b/c",
                 .manifest = "a/package.json"},
        WalkCase{.label = "nearest",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/b/package.json", Kind::kFile}},
                 .dir = "a/b/c",
                 .manifest = "a/b/package.json"},
        WalkCase{.label = "node_modules_ends_it",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/b/node_modules", Kind::kDirectory}},
                 .dir = "a/b",
                 .manifest = std::nullopt},
        WalkCase{.label = "node_modules_beside_manifest",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/node_modules", Kind::kDirectory}},
                 .dir = "a",
                 .manifest = "a/package.json"},
        WalkCase{.label = "node_modules_file_does_not",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/b/node_modules", Kind::kFile}},
                 .dir = "a/b",
                 .manifest = "a/package.json"},
        WalkCase{.label = "directory_named_package_json",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/b/package.json", Kind::kDirectory}},
                 .dir = "a/b",
                 .manifest = "a/package.json"},
        WalkCase{.label = "fifo_named_package_json",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/b/package.json", Kind::kFifo}},
                 .dir = "a/b",
                 .manifest = "a/package.json"},
        WalkCase{.label = "link_to_a_file_counts",
                 .nodes = {{"real.json", Kind::kFile},
                           {"a/package.json", Kind::kLink, "../real.json"}},
                 .dir = "a",
                 .manifest = "a/package.json"},
        WalkCase{.label = "link_to_a_device_does_not",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/b/package.json", Kind::kLink, "/dev/null"}},
                 .dir = "a/b",
                 .manifest = "a/package.json"},
        WalkCase{.label = "dangling_link_does_not",
                 .nodes = {{"a/package.json", Kind::kFile},
                           {"a/b/package.json", Kind::kLink, "absent"}},
                 .dir = "a/b",
                 .manifest = "a/package.json"},
        WalkCase{
            .label = "link_to_node_modules_ends_it",
            .nodes = {{"a/package.json", Kind::kFile},
                      {"a/b/node_modules", Kind::kLink, "../../node_modules"}},
            .dir = "a/b",
            .manifest = std::nullopt},
        WalkCase{.label = "none",
                 .nodes = {},
                 .dir = "a/b",
                 .manifest = std::nullopt},
        // The root directory itself is looked at, not skipped or doubled.
        WalkCase{.label = "root_itself",
                 .nodes = {{"package.json", Kind::kFile}},
                 .dir = "",
                 .manifest = "package.json",
                 .atTheRoot = true},
        WalkCase{.label = "up_to_the_root",
                 .nodes = {{"package.json", Kind::kFile}},
                 .dir = "a/b",
                 .manifest = "package.json",
                 .atTheRoot = true}),
    ByLabel());

struct StartCase {
  const char* label;
  // The lookup's working directory, under the test's; nullptr: loc is under
  // the test's directory, made absolute.
  const char* cwd;
  const char* loc;
};

class ManifestWalkStartTest : public testing::TestWithParam<StartCase> {
 protected:
  // app/package.json holds a name that npm hides; link leads to its
  // subdirectory sub. The test's own node_modules ends, at its root, a walk
  // from any path that does not lie in app.
  ManifestWalkStartTest() {
    writeFile(dir_ / "app/package.json", kUuidManifest);
    fs::create_directories(dir_ / "app/sub/deeper");
    fs::create_directory(dir_ / "node_modules");
    fs::create_directory_symlink("app/sub", dir_ / "link");
  }

  TempDir dir_;
  StandInNpm npm_{dir_, "svc-***", StandInNpm::Form::kString};
};

// The lookup's hidden name comes from the package.json that npm took, which
// it found walking up from the physical directory that it started in: the
// one that bash entered, whatever path led there.
TEST_P(ManifestWalkStartTest, IsThePhysicalDirectory) {
  const StartCase& c = GetParam();
  std::optional<ScopedCwd> cwd;
  if (c.cwd != nullptr) {
    cwd.emplace(dir_ / c.cwd);
  }
  CapturedFd capture(2);
  std::string name = lookUpName(c.cwd != nullptr ? c.loc : dir_ / c.loc);
  std::string err = capture.end();
  EXPECT_EQ(name, kUuidName) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ManifestWalkStartTest,
    testing::Values(
        // The link's own path lies outside app.
        StartCase{.label = "through_a_link", .cwd = nullptr, .loc = "link"},
        // "./deeper" names no directory above the working one.
        StartCase{.label = "relative_subdirectory",
                  .cwd = "app/sub",
                  .loc = "deeper"}),
    ByLabel());

// A manifest named "web" of exactly size bytes.
std::string manifestOfSize(std::size_t size) {
  std::string text = R"({"name": "web", "pad": ")";
  text.resize(size - 2, 'x');
  return text + "\"}";
}

struct NameCase {
  const char* label;
  std::string text;  // of the manifest, unless size is given
  std::optional<std::string> name;
  bool message;
  // Not 0: the manifest is manifestOfSize(size), made in the test, since
  // GoogleTest builds every table in every test process.
  std::size_t size = 0;
};

// A row for the manifest named "web" of size bytes.
NameCase ofSize(const char* label, std::size_t size,
                std::optional<std::string> name, bool message) {
  return {.label = label,
          .text = "",
          .name = std::move(name),
          .message = message,
          .size = size};
}

class ManifestNameTest : public testing::TestWithParam<NameCase> {
 protected:
  TempDir dir_;
};

TEST_P(ManifestNameTest, IsTheTopLevelString) {
  const NameCase& c = GetParam();
  writeFile(dir_ / "package.json",
            c.size != 0 ? manifestOfSize(c.size) : c.text);
  CapturedFd capture(2);
  std::optional<std::string> name = manifestName(dir_ / "package.json");
  std::string err = capture.end();
  EXPECT_EQ(name, c.name);
  EXPECT_EQ(!err.empty(), c.message) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ManifestNameTest,
    testing::Values(
        NameCase{.label = "plain",
                 .text = R"({"name": "web", "version": "1.0.0"})",
                 .name = "web",
                 .message = false},
        NameCase{.label = "bom",
                 .text = "\xef\xbb\xbf{\"name\": \"web\"}",
                 .name = "web",
                 .message = false},
        NameCase{.label = "given_twice",
                 .text = R"({"name": "first", "name": "last"})",
                 .name = "last",
                 .message = false},
        NameCase{.label = "escapes",
                 .text = R"({"name": "a\u0041\ud83d\ude00\"\\"})",
                 .name = "aA\xf0\x9f\x98\x80\"\\",
                 .message = false},
        NameCase{.label = "nested_names_ignored",
                 .text = R"({"a": {"name": "inner"}, "b": [{"name": 1}],)"
                         R"( "name": "outer"})",
                 .name = "outer",
                 .message = false},
        NameCase{.label = "name_blanks_kept",
                 .text = R"({"name": " web "})",
                 .name = " web ",
                 .message = false},
        NameCase{.label = "nameless",
                 .text = R"({"version": "1.0.0"})",
                 .name = std::nullopt,
                 .message = false},
        NameCase{.label = "number",
                 .text = R"({"name": 5})",
                 .name = std::nullopt,
                 .message = false},
        NameCase{.label = "object",
                 .text = R"({"name": {"first": "web"}})",
                 .name = std::nullopt,
                 .message = false},
        NameCase{.label = "array_at_the_top",
                 .text = R"([{"name": "web"}])",
                 .name = std::nullopt,
                 .message = false},
        NameCase{.label = "not_json",
                 .text = R"({"name": "web",})",
                 .name = std::nullopt,
                 .message = true},
        NameCase{.label = "lone_surrogate",
                 .text = R"({"name": "\ud83d"})",
                 .name = std::nullopt,
                 .message = true},
        // As Node.js decodes it, so that every npm release gives one name.
        NameCase{.label = "not_utf8",
                 .text = "{\"name\": \"caf\xe9\"}",
                 .name = "caf\xef\xbf\xbd",
                 .message = false},
        NameCase{.label = "nested_then_string",
                 .text = R"({"name": [[["x"]]], "name": "svc-1"})",
                 .name = "svc-1",
                 .message = false},
        NameCase{.label = "string_then_nested",
                 .text = R"({"name": "svc-1", "name": [[["x"]]]})",
                 .name = std::nullopt,
                 .message = false},
        NameCase{.label = "string_then_null",
                 .text = R"({"name": "svc-1", "name": null})",
                 .name = std::nullopt,
                 .message = false},
        NameCase{.label = "string_at_the_top",
                 .text = R"("web")",
                 .name = std::nullopt,
                 .message = false},
        NameCase{.label = "empty",
                 .text = "",
                 .name = std::nullopt,
                 .message = true},
        ofSize("at_the_limit", kMaxManifestBytes, "web", false),
        ofSize("over_the_limit", kMaxManifestBytes + 1, std::nullopt, true)),
    ByLabel());

struct NestingCase {
  const char* label;
  const char* end;  // after the nested arrays
  std::string err;  // "PATH" stands for the manifest's path
};

class ManifestNestingTest : public RunFixture,
                            public testing::WithParamInterface<NestingCase> {};

// The read keeps nothing but the name, whatever the nesting: a parse that
// builds the document takes some 40 times the size of these arrays.
TEST_P(ManifestNestingTest, TakesNoMoreMemoryThanTheText) {
  constexpr long kLimit = long{96} << 20;
  if (const char* why = whyNoAddressSpaceLimit(kLimit)) {
    GTEST_SKIP() << why;
  }
  constexpr std::size_t kDepth = (kMaxManifestBytes - 64) / 2;
  writeFile(dir_ / "app/package.json",
            R"({"name": )" + std::string(kDepth, '[') +
                std::string(kDepth, ']') + GetParam().end);
  writeFile(dir_ / "scripts", "app run\n");
  npmDoes(R"sh(printf '"svc-***"')sh");
  RunResult run =
      runProgram(dir_.path(), {.inChild = limitTo(RLIMIT_AS, kLimit)});
  std::string err = GetParam().err;
  if (std::size_t at = err.find("PATH"); at != std::string::npos) {
    err.replace(at, 4, fs::canonical(dir_ / "app/package.json").string());
  }
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, err);
}

INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestNestingTest,
    testing::Values(
        NestingCase{
            .label = "closed", .end = R"(, "name": "svc-1"})", .err = ""},
        // Read to its end: the text is refused there.
        NestingCase{.label = "unclosed",
                    .end = R"(, "name": "svc-1")",
                    .err = "service-list: cannot read the manifest PATH: not"
                           " JSON\n"}),
    ByLabel());

struct SwapCase {
  const char* label;
  Kind kind;
  std::string target;  // a link's
  std::string reason;
};

class ManifestSwappedTest : public testing::TestWithParam<SwapCase> {
 protected:
  TempDir dir_;
};

// What stands in the manifest's place once npm has read it is not read, and
// neither blocks nor fills the memory.
TEST_P(ManifestSwappedTest, IsRefusedWithAMessage) {
  std::string path = dir_ / "package.json";
  switch (GetParam().kind) {
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      break;
    case Kind::kDirectory:
      fs::create_directory(path);
      break;
    case Kind::kLink:
      fs::create_symlink(GetParam().target, path);
      break;
    case Kind::kFile:
      writeFile(path, "{}");
      break;
    case Kind::kNoFile:
      break;
  }
  CapturedFd capture(2);
  std::optional<std::string> name = manifestName(path);
  std::string err = capture.end();
  EXPECT_EQ(name, std::nullopt);
  EXPECT_EQ(err, "service-list: cannot read the manifest " + path + ": " +
                     GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, ManifestSwappedTest,
    testing::Values(SwapCase{.label = "fifo",
                             .kind = Kind::kFifo,
                             .target = "",
                             .reason = "not a regular file"},
                    SwapCase{.label = "directory",
                             .kind = Kind::kDirectory,
                             .target = "",
                             .reason = "not a regular file"},
                    SwapCase{.label = "link_to_zero",
                             .kind = Kind::kLink,
                             .target = "/dev/zero",
                             .reason = "not a regular file"},
                    SwapCase{.label = "link_to_null",
                             .kind = Kind::kLink,
                             .target = "/dev/null",
                             .reason = "not a regular file"},
                    SwapCase{.label = "absent",
                             .kind = Kind::kNoFile,
                             .target = "",
                             .reason = "No such file or directory"}),
    ByLabel());

}  // namespace
