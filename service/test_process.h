// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_TEST_PROCESS_H_
#define SERVICE_TEST_PROCESS_H_

// Child processes for the tests: the built program run as a user would run
// it, in the setting that most of its tests share, under a limit, as another
// user or with the tests' preloaded library; and the descriptors that a child
// holds.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "service/test_util.h"

struct RunOptions {
  bool closeStdin = false;  // otherwise it is /dev/null
  bool closeStdout = false;
  bool closeStderr = false;
  // g++ 12 warns of a member that a designated initializer leaves out unless
  // it has an initializer of its own, which clang-tidy 19 calls redundant.
  // NOLINTBEGIN(readability-redundant-member-init)
  // Where standard output goes when it is open; empty: a private file.
  std::string stdoutPath = {};
  // The user and group id that the program runs as; only root can give one
  // not its own, and gives up root for it (its standard streams are opened
  // before).
  std::optional<uid_t> uid = {};
  // The program to run, relative to dir if it is; empty: the built one.
  std::string program = {};
  // Runs in the child last before exec, for a need of one test's own (a
  // limit, a signal's action, another environ). Async-signal-safe calls
  // only.
  std::function<void()> inChild = {};
  // NOLINTEND(readability-redundant-member-init)
};

struct RunResult {
  int status;       // exit status, or -1 if the program did not exit normally
  int signal;       // the signal that ended it, or 0
  std::string out;  // empty unless standard output went to a regular file
  std::string err;
};

// The built program, started in dir with no file descriptors inherited but
// the three standard ones, as the options set them.
class RunningProgram {
 public:
  RunningProgram(const std::string& dir, const RunOptions& options);
  // Kills the program if it has not been waited for.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the program to end.
  RunResult wait();

 private:
  TempDir logs_;
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
};

// Starts the program and waits for it.
RunResult runProgram(const std::string& dir, const RunOptions& options = {});

// Sets the limit on resource to value in the program's child before exec,
// as RunOptions::inChild.
std::function<void()> limitTo(int resource, rlim_t value);

// The reason, for GTEST_SKIP, why a test of a limit of bytes on the address
// space shows nothing here; nullptr where it can run.
const char* whyNoAddressSpaceLimit(long bytes);

// The same for a limit that a shell sets on the tools it starts, where the
// program's own runtime does not matter: only an emulator keeps it from
// binding.
const char* whyNoAddressSpaceLimitOnTools();

// The reason, for GTEST_SKIP, why a test that leaves the program no spare
// file descriptor shows nothing in this build; nullptr where it can run.
const char* whyNoDescriptorsToSpare();

// What work returns when it runs in a forked child of the test process, for
// a test that must change the process itself (its root directory, its user)
// to see what it checks. Throws std::runtime_error if the child did not
// exit with status 0.
std::string inChildProcess(const std::function<std::string()>& work);

// A user id from the top of the range that no password database entry is
// likely to hold; 0 if every one tried has an entry.
uid_t uidWithoutEntry();

// Why a test that needs such a user id skips.
inline constexpr const char* kNoUidWithoutEntry =
    "needs a user id without a password database entry: run the suite as"
    " one, or as root";

// Runs a copy of the program in dir as uid, which enters dir (the runner's
// chdir) and reads the list there: the build tree may be closed to it.
RunResult runAs(uid_t uid, const TempDir& dir);

// A run's usual setting: a temporary directory holding the package directory
// "app", and the stand-in npm, which appends the name of each directory it
// runs in to the file $RAN (ran() reads it) unless npmDoes() gives it shell
// text of the test's own.
class RunFixture : public testing::Test {
 protected:
  RunFixture();

  std::string ran() const { return readFile(dir_ / "ran"); }
  void npmDoes(const std::string& does) { does_.emplace("NPM_DOES", does); }

  TempDir dir_;

 private:
  ScopedEnv ranFile_;
  StandInNpm npm_;
  std::optional<ScopedEnv> does_;
};

// Sets up the tests' library (test_preload.cpp) for the programs started in
// the scope: it is preloaded, the sanitizer's runtime lets it come first, and
// it marks dir/loaded once it is loaded and dir/injected once it failed a
// call. A test skips where the program is static, and fails where the
// library left no mark: then it proves nothing.
class Preload {
 public:
  static constexpr const char* kStatic =
      "the program is static: no dynamic loader preloads a library into it";
  static constexpr const char* kNotLoaded =
      "the preloaded library left no mark in a program that can preload it";

  // Whether the program has no dynamic loader (PT_INTERP) to preload a
  // library; one that cannot be read as such has one.
  static bool programIsStatic(const std::string& path = SERVICE_LIST_BINARY);

  explicit Preload(const TempDir& dir);

  bool loaded() const;
  bool injected() const;

 private:
  ScopedEnv preload_;
  ScopedEnv order_;
  ScopedEnv loaded_;
  ScopedEnv injected_;
  const TempDir& dir_;
};

// A shell command that writes every descriptor of the shell that runs it, as
// "N TARGET" lines, to the file that $FDS names.
extern const char* const kListFds;

// Each descriptor of such a list, with its target.
std::map<int, std::string> fdTargets(const std::string& list);

// The lines of such a list for descriptors above 2, in order, but for one
// open on except (a script file that the shell holds to read it).
std::string fdsAboveTwo(const std::string& list,
                        const std::string& except = "");

#endif  // SERVICE_TEST_PROCESS_H_
