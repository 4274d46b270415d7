// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/outer_run_variables.h"

#include <unistd.h>

#include <filesystem>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "service/data.h"
#include "service/split_data.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

class OuterRunVariablesRunTest : public RunFixture {};

// npm and yarn record the run that started the program: the fields of the
// package whose script it is, and (yarn 1, npm 6) that run's command line.
// npm would hand them on to every package it is asked about, so none reaches
// a lookup. Names that only look like theirs pass, and so do the user's npm
// settings.
TEST_F(OuterRunVariablesRunTest, LookupGetsNoRecordOfTheOuterRun) {
  writeFile(dir_ / "scripts", "app run\n");
  ScopedEnv seen("SEEN", dir_ / "seen");
  std::vector<std::pair<const char*, const char*>> variables = {
      {"npm_package_name", "launcher"},
      {"npm_package_scripts_image", "docker build -t x/$npm_package_name ."},
      {"npm_package_config_port", "8080"},
      {"npm_config_argv",
       R"({"remain":[],"cooked":["run","list"],)"
       R"("original":["run","list","--tag=npm_package_name"]})"},
      {"npm_config_argvx", "1"},
      {"npm_config_loglevel", "warn"},
      {"npm_packages_dir", "/srv/packages"},
      {"npm_packagename", "x"},
      {"NPM_PACKAGE_NAME", "upper"},
  };
  std::list<ScopedEnv> set;
  for (const auto& [name, value] : variables) {
    set.emplace_back(name, std::string(value));
  }
  npmDoes(R"sh(env | grep -i -e ^npm_pack -e ^npm_config_argv \
  -e ^npm_config_loglevel= | LC_ALL=C sort > "$SEEN")sh");
  RunResult run = runProgram(dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir_ / "seen"),
            "NPM_PACKAGE_NAME=upper\n"
            "npm_config_argvx=1\n"
            "npm_config_loglevel=warn\n"
            "npm_packagename=x\n"
            "npm_packages_dir=/srv/packages\n");
}

// An environment entry without "=" names no variable: the run goes on as
// ever, and no record of the outer run passes beside one. Two records in a
// row go, and the entry after each is still looked at.
TEST_F(OuterRunVariablesRunTest, EnvironmentEntriesWithoutEqualsChangeNothing) {
  writeFile(dir_ / "scripts", "app run\n \n");
  ScopedEnv seen("SEEN", dir_ / "seen");
  npmDoes(R"sh(env | grep -e ^npm_package_ -e ^npm_config_argv \
  -e ^kept | LC_ALL=C sort > "$SEEN"; echo '"web"')sh");
  // The entries as execve(2) takes them, made before the fork.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  for (const char* extra :
       {"npm_package_name", "kept_after_one=1", "npm_config_argv",
        "npm_package_name=launcher", "kept_after_two=2", "plain",
        "npm_package_", "npm_config_argv={}", "="}) {
    entries.emplace_back(extra);
  }
  std::vector<char*> pointers;
  pointers.reserve(entries.size() + 1);
  for (std::string& entry : entries) {
    pointers.push_back(entry.data());
  }
  pointers.push_back(nullptr);
  RunResult run = runProgram(
      dir_.path(), {.inChild = [&pointers] { environ = pointers.data(); }});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "WARNING: skipping line 2\n");
  EXPECT_EQ(readFile(dir_ / "seen"), "kept_after_one=1\nkept_after_two=2\n");
}

// A library loaded before main may clear the environment, leaving environ
// null.
TEST(OuterRunVariables, NoEnvironmentAtAll) {
  if (Preload::programIsStatic()) {
    GTEST_SKIP() << Preload::kStatic;
  }
  TempDir dir;
  writeFile(dir / "scripts", " \n");
  Preload preload(dir);
  ScopedEnv clear("PRELOAD_CLEAR_ENVIRONMENT", std::string("1"));
  RunResult run = runProgram(dir.path());
  ASSERT_TRUE(preload.loaded())
      << Preload::kNotLoaded << "; status " << run.status << ", " << run.err;
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "WARNING: skipping line 1\n");
}

// With the real npm, in this process: run from a package's script by yarn 1
// or npm 6, the program inherits that package's fields and the command line
// of that run. They describe another run's package, and npm 11 warns of
// every inherited npm_config_argv. npm reads the home directory and writes
// its logs there, so it gets one of its own.
TEST(OuterRunVariables, RealNpmLookupSeesNoneOfThem) {
  TempDir dir;
  HermeticNpmSettings settings(dir);
  writeFile(dir / "web/package.json", R"({"name": "web", "version": "1.0.0"})");
  writeFile(dir / "nameless/package.json", R"({"version": "1.0.0"})");
  ScopedEnv name("npm_package_name", std::string("launcher"));
  ScopedEnv image("npm_package_scripts_image",
                  std::string("docker build -t x/$npm_package_name ."));
  ScopedEnv argv(
      "npm_config_argv",
      std::string(R"({"remain":[],"cooked":["run","list"],)"
                  R"("original":["run","list","npm_package_name"]})"));
  removeOuterRunVariables();
  CapturedFd capture(2);
  DATA nameless;
  splitData(dir / "nameless" + " start", nameless);
  DATA web;
  splitData(dir / "web" + " start", web);
  std::string err = capture.end();
  EXPECT_EQ(nameless.name, "");
  EXPECT_EQ(web.name, "web");
  EXPECT_EQ(err, "");
}

}  // namespace
