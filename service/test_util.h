#ifndef SERVICE_TEST_UTIL_H_
#define SERVICE_TEST_UTIL_H_

// Small RAII helpers for the tests: each undoes what it did when it ends.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Writes an executable sh script "npm" with the given body into dir/bin and
// puts that directory first on PATH for the scope.
class FakeNpm {
 public:
  FakeNpm(const TempDir& dir, const std::string& body);
  ~FakeNpm();
  FakeNpm(const FakeNpm&) = delete;
  FakeNpm& operator=(const FakeNpm&) = delete;

 private:
  std::optional<std::string> oldPath_;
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

// Sends a file descriptor (1 or 2) into a temporary file for the scope, so
// that what this process and its children write there can be read back.
class CapturedFd {
 public:
  explicit CapturedFd(int fd);
  ~CapturedFd();
  CapturedFd(const CapturedFd&) = delete;
  CapturedFd& operator=(const CapturedFd&) = delete;

  // Ends the capture and returns all that was written. Call it before
  // asserting: GoogleTest's report of a failure must not be captured.
  std::string end();

 private:
  int fd_;
  int saved_;
  TempDir dir_;
};

// Closes a file descriptor (0, 1 or 2) of this process for the scope; the
// descriptor it had is put back at scope end, over whatever took its number.
class ClosedFd {
 public:
  explicit ClosedFd(int fd);
  ~ClosedFd();
  ClosedFd(const ClosedFd&) = delete;
  ClosedFd& operator=(const ClosedFd&) = delete;

 private:
  int fd_;
  int saved_;
};

// Keeps the real npm to the test: unsets every npm_config_* variable (npm
// reads them in any case) for the scope and turns off npm's update check,
// which would reach for the network.
class HermeticNpmSettings {
 public:
  HermeticNpmSettings();
  ~HermeticNpmSettings();
  HermeticNpmSettings(const HermeticNpmSettings&) = delete;
  HermeticNpmSettings& operator=(const HermeticNpmSettings&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Makes a file this process's standard input for the scope.
class StdinFrom {
 public:
  explicit StdinFrom(const std::string& path);
  ~StdinFrom();
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

struct RunOptions {
  bool closeStdin = false;  // otherwise it is /dev/null
  bool closeStdout = false;
  bool closeStderr = false;
  // Where standard output goes when it is open; empty: a private file.
  std::string stdoutPath;
  std::optional<int> maxOpenFiles;
  std::optional<long> maxAddressSpace;  // bytes
};

struct RunResult {
  int status;       // exit status, or -1 if the program did not exit normally
  std::string out;  // empty unless standard output went to a regular file
  std::string err;
};

// Runs the built program in dir with no file descriptors inherited but the
// three standard ones, as the options set them.
RunResult runProgram(const std::string& dir, const RunOptions& options = {});

// Reads a whole file; empty if it does not exist.
std::string readFile(const std::string& path);

#endif  // SERVICE_TEST_UTIL_H_
