// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#ifndef SERVICE_TEST_UTIL_H_
#define SERVICE_TEST_UTIL_H_

// Helpers for the tests: how a case table prints and names its cases; RAII
// helpers that undo at scope end what they did (a temporary directory, an
// environment variable, the working directory, a descriptor, the stand-in
// npm, npm's settings); the table of hostile directory names; and reading
// and writing whole files.

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A case of a table, named by its label field.
template <typename Case>
concept Labelled = std::convertible_to<decltype(Case::label), std::string_view>;

// Shows a labelled case in GoogleTest's messages by its label rather than as
// bytes. GoogleTest looks for PrintTo beside the case's type, so a file of
// tables says "using ::PrintTo;" in the namespace that holds them.
template <Labelled Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

// Names each case of a parameterised test by its label field.
struct ByLabel {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.label;
  }
};

// A fresh directory under the system's temporary directory, removed with all
// it holds at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// Writes text to path as it stands (no newline added), making parent
// directories as needed.
void writeFile(const std::string& path, const std::string& text);

// A directory name that a shell takes for more than one plain word unless it
// is quoted: blanks, quotes, expansions, operators, globs, a comment, an
// option. None holds "/" or a NUL byte.
struct HostileName {
  const char* label;
  std::string name;
};

// The one table of them, which the tests of the quoting and of the lookup
// share. A name that would run a command, quoted wrongly, makes a file
// "pwned" in the working directory.
const std::vector<HostileName>& hostileNames();

// A package name that npm 11.6 and later hide in what they print, as
// "svc-***", and a manifest that names it.
inline constexpr const char* kUuidName =
    "svc-123e4567-e89b-12d3-a456-426614174000";
inline constexpr const char* kUuidManifest =
    R"({"name": "svc-123e4567-e89b-12d3-a456-426614174000"})";

// The lookup's command line to npm, as the stand-in npm takes it.
extern const char* const kLookupArguments;

// The one stand-in npm: an sh script "npm" in dir/bin, first on PATH for the
// scope. It fails (status 2, with its command line on standard error) unless
// asked exactly the lookup's question, or that question with --force; then
// it runs `does`, shell text that it takes from $NPM_DOES, with $NPM_ANSWER
// set to what the test asked it to print and $NPM_FORCED to "yes" if it was
// asked with --force.
class StandInNpm {
 public:
  // How an npm release prints a name: npm 7.24 to 11 as a JSON string, npm
  // 12 as an object of the key asked, on three lines.
  enum class Form : std::uint8_t { kString, kObject };

  // Runs does; $NPM_ANSWER is empty.
  StandInNpm(const TempDir& dir, const std::string& does);
  // Prints answer as it stands.
  static StandInNpm printing(const TempDir& dir, const std::string& answer);
  // Prints name as an npm of that form does.
  StandInNpm(const TempDir& dir, std::string_view name, Form form);
  ~StandInNpm();
  StandInNpm(const StandInNpm&) = delete;
  StandInNpm& operator=(const StandInNpm&) = delete;
  StandInNpm(StandInNpm&&) = delete;
  StandInNpm& operator=(StandInNpm&&) = delete;

  // What an npm of that form prints for name.
  static std::string printed(std::string_view name, Form form);

 private:
  StandInNpm(const TempDir& dir, const std::string& does,
             const std::string& answer);

  std::optional<std::string> oldPath_;
  std::optional<std::string> oldDoes_;
  std::optional<std::string> oldAnswer_;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes dir the working directory for the scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

// Puts a file, or nothing, in place of a file descriptor of this process for
// the scope, and the original back at scope end (closed, if it was closed).
// The original is kept close-on-exec meanwhile, so no child process started
// in the scope holds it.
class RedirectedFd {
 public:
  // Closes fd for the scope.
  explicit RedirectedFd(int fd);
  // Opens path with the open(2) flags in place of fd for the scope.
  RedirectedFd(int fd, const std::string& path, int flags);
  // Puts a copy of the open descriptor other in place of fd for the scope.
  RedirectedFd(int fd, int other);
  ~RedirectedFd();
  RedirectedFd(const RedirectedFd&) = delete;
  RedirectedFd& operator=(const RedirectedFd&) = delete;

 private:
  int fd_;
  int saved_;
};

// Sends a file descriptor (1 or 2) into a temporary file for the scope, so
// that what this process and its children write there can be read back.
class CapturedFd {
 public:
  explicit CapturedFd(int fd);
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  // Ends the capture and returns all that was written. Call it before
  // asserting: GoogleTest's report of a failure must not be captured.
  std::string end();

 private:
  TempDir dir_;
  std::optional<RedirectedFd> redirect_;
};

// Keeps the real npm to the test for the scope: a HOME of its own, dir/home
// (npm reads ~/.npmrc and writes under ~/.npm), none of the machine's
// npm_config_* variables (npm reads them in any case), and npm's update
// check off, which would reach for the network.
class HermeticNpmSettings {
 public:
  explicit HermeticNpmSettings(const TempDir& dir);
  ~HermeticNpmSettings();
  HermeticNpmSettings(const HermeticNpmSettings&) = delete;
  HermeticNpmSettings& operator=(const HermeticNpmSettings&) = delete;

 private:
  ScopedEnv home_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The version of the npm on PATH, as major * 100 + minor, asked of it under
// HermeticNpmSettings.
int npmVersion();

// Reads a whole file; empty if it does not exist.
std::string readFile(const std::string& path);

// Throws std::system_error with errno and what.
[[noreturn]] void throwErrno(const std::string& what);

#endif  // SERVICE_TEST_UTIL_H_
