// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

// The list file's stream buffer: which failures are silent, which end the
// run, and that no child inherits it. Opened in this process where that
// shows it; the faults run the program, which the tests' library fails.

#include "service/input_file.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "service/command/exec.h"
#include "service/test_process.h"
#include "service/test_util.h"

namespace {

using ::PrintTo;

// How a list is left out: not there, or not the user's to read.
enum class Absent : std::uint8_t {
  kMissing,
  kDirectory,
  kLinkLoop,
  kThroughFile,  // a link through a regular file (ENOTDIR)
  kSocket,
  kUnreadable,  // mode 0600, read as another user than its owner
};

struct AbsentCase {
  const char* label;
  Absent absent;
};

struct FaultCase {
  const char* label;
  int openError;          // errno of open(2) of the list, or 0
  int fstatError;         // errno of fstat(2) of the opened list, or 0
  std::size_t readAfter;  // bytes of the list read before read(2) fails
  int readError;          // errno of that failure, or 0
  int status;
  std::string out;
  std::string err;
  std::string entered;  // a line for each lookup, naming its directory
};

FaultCase openFails(const char* label, int error, const char* reason) {
  return {
      .label = label,
      .openError = error,
      .fstatError = 0,
      .readAfter = 0,
      .readError = 0,
      .status = 1,
      .out = "",
      .err = std::string("service-list: cannot open scripts: ") + reason + "\n",
      .entered = ""};
}

FaultCase readFails(const char* label, std::size_t after, int error,
                    const char* reason, const char* out, const char* entered) {
  return {.label = label,
          .openError = 0,
          .fstatError = 0,
          .readAfter = after,
          .readError = error,
          .status = 1,
          .out = out,
          .err = std::string("service-list: read error on scripts: ") + reason +
                 "\n",
          .entered = entered};
}

constexpr const char* kWarning = "WARNING: skipping line 2\n";

// Leaves dir/scripts absent as the case says; the unreadable list is mode
// 0600, and 0 for a user other than root.
void makeAbsent(const TempDir& dir, Absent absent) {
  switch (absent) {
    case Absent::kMissing:
      break;
    case Absent::kDirectory:
      std::filesystem::create_directory(dir / "scripts");
      break;
    case Absent::kLinkLoop:
      std::filesystem::create_symlink("scripts", dir / "scripts");
      break;
    case Absent::kThroughFile:
      writeFile(dir / "regular", "app run\n");
      std::filesystem::create_symlink("regular/list", dir / "scripts");
      break;
    case Absent::kSocket: {
      // Bound by its relative name: a socket's path has a short limit.
      ScopedCwd cwd(dir.path());
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{.sun_family = AF_UNIX, .sun_path = "scripts"};
      ASSERT_EQ(
          bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
          << std::strerror(errno);
      close(fd);
      break;
    }
    case Absent::kUnreadable:
      writeFile(dir / "scripts", " \n");
      std::filesystem::permissions(dir / "scripts",
                                   geteuid() == 0
                                       ? std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write
                                       : std::filesystem::perms::none);
      break;
  }
}

// What InputFile gives of the list at path: empty for no line and no error,
// otherwise the line it read, its error or what it threw.
std::string readingOf(const std::string& path) {
  try {
    InputFile file(path.c_str());
    std::istream in(&file);
    std::string line;
    if (std::getline(in, line)) {
      return "the line \"" + line + "\"";
    }
    if (file.error() != 0) {
      return std::string("the error ") + std::strerror(file.error());
    }
    return "";
  } catch (const std::exception& e) {
    return std::string("the exception ") + e.what();
  }
}

// readingOf(path) in a child that runs as uid, which only root can give it.
std::string readingAs(uid_t uid, const std::string& path) {
  return inChildProcess([&] {
    bool became =
        setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
    return became ? readingOf(path)
                  : "could not become user " + std::to_string(uid);
  });
}

class InputFileAbsentTest : public testing::TestWithParam<AbsentCase> {};

// Opened in this process: no throw, no error, and nothing to read. Root,
// whom no mode stops, reads the unreadable list in a child as a user id
// without an entry.
TEST_P(InputFileAbsentTest, ReadsAsEmpty) {
  TempDir dir;
  makeAbsent(dir, GetParam().absent);
  if (GetParam().absent == Absent::kUnreadable && geteuid() == 0) {
    uid_t uid = uidWithoutEntry();
    if (uid == 0U) {
      GTEST_SKIP() << kNoUidWithoutEntry;
    }
    std::filesystem::permissions(dir.path(),
                                 std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(readingAs(uid, dir / "scripts"), "");
    return;
  }
  EXPECT_EQ(readingOf(dir / "scripts"), "");
}

class InputFileAbsentRunTest : public testing::TestWithParam<AbsentCase> {};

// The whole run ends with status 0 and says nothing. As root, whom no mode
// stops, the program runs as a user without an entry.
TEST_P(InputFileAbsentRunTest, IsSilent) {
  TempDir dir;
  makeAbsent(dir, GetParam().absent);
  std::optional<uid_t> uid;
  if (GetParam().absent == Absent::kUnreadable && geteuid() == 0) {
    uid = uidWithoutEntry();
    if (uid == 0U) {
      GTEST_SKIP() << kNoUidWithoutEntry;
    }
  }
  RunResult run = uid ? runAs(*uid, dir) : runProgram(dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, InputFileAbsentRunTest,
    testing::Values(AbsentCase{.label = "missing", .absent = Absent::kMissing},
                    AbsentCase{.label = "unreadable",
                               .absent = Absent::kUnreadable}),
    ByLabel());

// The descriptor is close-on-exec from its open: a child started while the
// list is open holds none on it.
TEST(InputFileOpen, NoChildHoldsTheList) {
  TempDir dir;
  writeFile(dir / "scripts", "app run\n");
  ScopedEnv fds("FDS", dir / "fds");
  InputFile file((dir / "scripts").c_str());
  std::istream in(&file);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  exec((std::string(kListFds) + "; :").c_str());
  std::string list = readFile(dir / "fds");
  ASSERT_NE(list, "") << "the child listed no descriptor";
  std::string path = std::filesystem::canonical(dir / "scripts").string();
  for (const auto& [fd, target] : fdTargets(list)) {
    EXPECT_NE(target, path) << "descriptor " << fd;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, InputFileAbsentTest,
    testing::Values(
        AbsentCase{.label = "missing", .absent = Absent::kMissing},
        AbsentCase{.label = "directory", .absent = Absent::kDirectory},
        AbsentCase{.label = "link_loop", .absent = Absent::kLinkLoop},
        AbsentCase{.label = "link_through_file",
                   .absent = Absent::kThroughFile},
        AbsentCase{.label = "socket", .absent = Absent::kSocket},
        AbsentCase{.label = "unreadable", .absent = Absent::kUnreadable}),
    ByLabel());

class InputFileDescriptorTest : public RunFixture,
                                public testing::WithParamInterface<bool> {};

// A stand-in npm reports every descriptor it holds on the list file and reads
// it to its end. The list is larger than the program reads at once, so a
// shared offset would cut the program's own reading short.
TEST_P(InputFileDescriptorTest, NoLookupChildHoldsIt) {
  std::string text = "app run\n";
  std::string warnings;
  for (int i = 1; i <= 40000; ++i) {
    text += " \n";
    warnings += "WARNING: skipping line " + std::to_string(i + 1) + "\n";
  }
  writeFile(dir_ / "scripts", text + "app run\n");
  ScopedEnv list("LIST", std::filesystem::canonical(dir_ / "scripts").string());
  ScopedEnv held("HELD", dir_ / "held");
  npmDoes(R"sh(for fd in /proc/$$/fd/*; do
  if [ "$(readlink "$fd")" = "$LIST" ]; then
    echo "${fd##*/}" >> "$HELD"
    cat <&"${fd##*/}" > /dev/null
  fi
done
echo ran >> "$RAN")sh");
  RunResult run = runProgram(dir_.path(), {.closeStdin = GetParam()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir_ / "held"), "");
  EXPECT_EQ(ran(), "ran\nran\n");
  // Told by its end, not by a diff of 40,000 lines.
  std::size_t last = run.out.rfind('\n', run.out.size() - 2);
  EXPECT_TRUE(run.out == warnings)
      << std::count(run.out.begin(), run.out.end(), '\n')
      << " warnings, the last "
      << run.out.substr(last == std::string::npos ? 0 : last + 1);
}

INSTANTIATE_TEST_SUITE_P(Stdin, InputFileDescriptorTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "closed" : "open";
                         });

class InputFileTest : public RunFixture {};

// Beyond 4 GiB, which a 32-bit program opens only with 64-bit file offsets:
// the first line is read, then the second, a hole of NUL bytes too long to
// hold, ends the run.
TEST_F(InputFileTest, ListBeyond4GibIsOpenedAndRead) {
  constexpr long kLimit = 32L << 20;
  if (const char* why = whyNoAddressSpaceLimit(kLimit)) {
    GTEST_SKIP() << why;
  }
  writeFile(dir_ / "scripts", " \n");
  std::filesystem::resize_file(dir_ / "scripts", std::uintmax_t{5} << 30);
  RunResult run =
      runProgram(dir_.path(), {.inChild = limitTo(RLIMIT_AS, kLimit)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "service-list: memory exhausted\n");
  EXPECT_EQ(run.out, "WARNING: skipping line 1\n");
  EXPECT_EQ(ran(), "");
}

class InputFileFaultTest : public RunFixture,
                           public testing::WithParamInterface<FaultCase> {};

// The list "app run\n \npartial run\n" fails to open or to read, as a failing
// disk or a starved system would make it, through the preloaded library: the
// run fails with the reason, whole lines read before a read error are handled
// as usual, and a line that the error cut is neither looked up nor warned
// about. An interrupted open is tried again, and a list that is not the
// user's to open is left out.
TEST_P(InputFileFaultTest, FailsTheRunWithItsReason) {
  if (Preload::programIsStatic()) {
    GTEST_SKIP() << Preload::kStatic;
  }
  const FaultCase& c = GetParam();
  for (const char* name : {"par", "partial"}) {
    std::filesystem::create_directory(dir_ / name);
  }
  writeFile(dir_ / "scripts", "app run\n \npartial run\n");
  Preload preload(dir_);
  ScopedEnv file("PRELOAD_FILE", dir_ / "scripts");
  ScopedEnv open("PRELOAD_OPEN_ERRNO", std::to_string(c.openError));
  ScopedEnv fstat("PRELOAD_FSTAT_ERRNO", std::to_string(c.fstatError));
  ScopedEnv after("PRELOAD_READ_AFTER", std::to_string(c.readAfter));
  ScopedEnv error("PRELOAD_READ_ERRNO", std::to_string(c.readError));
  RunResult run = runProgram(dir_.path());
  ASSERT_TRUE(preload.loaded())
      << Preload::kNotLoaded << "; status " << run.status << ", " << run.err;
  EXPECT_TRUE(preload.injected())
      << "the library saw no open(2), fstat(2) or read(2) of the list; status "
      << run.status << ", " << run.err;
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(ran(), c.entered);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, InputFileFaultTest,
    testing::Values(
        openFails("open_io_error", EIO, "Input/output error"),
        openFails("open_out_of_files", ENFILE, "Too many open files in system"),
        openFails("open_out_of_descriptors", EMFILE, "Too many open files"),
        openFails("open_out_of_memory", ENOMEM, "Cannot allocate memory"),
        openFails("open_too_large", EOVERFLOW,
                  "Value too large for defined data type"),
        FaultCase{.label = "open_interrupted",
                  .openError = EINTR,
                  .fstatError = 0,
                  .readAfter = 0,
                  .readError = 0,
                  .status = 0,
                  .out = kWarning,
                  .err = "",
                  .entered = "app\npartial\n"},
        FaultCase{.label = "open_not_permitted",
                  .openError = EPERM,
                  .fstatError = 0,
                  .readAfter = 0,
                  .readError = 0,
                  .status = 0,
                  .out = "",
                  .err = "",
                  .entered = ""},
        FaultCase{.label = "fstat_io_error",
                  .openError = 0,
                  .fstatError = EIO,
                  .readAfter = 0,
                  .readError = 0,
                  .status = 1,
                  .out = "",
                  .err = "service-list: cannot open scripts: "
                         "Input/output error\n",
                  .entered = ""},
        readFails("io_error_at_first_read", 0, EIO, "Input/output error", "",
                  ""),
        readFails("io_error_after_whole_lines", 10, EIO, "Input/output error",
                  kWarning, "app\n"),
        // "app run\n ": the cut blank line names no directory, but is no
        // line of the list.
        readFails("io_error_inside_blank_line", 9, EIO, "Input/output error",
                  "", "app\n"),
        readFails("is_a_directory_at_first_read", 0, EISDIR, "Is a directory",
                  "", ""),
        // "app run\n \npar": "par" exists, and must not be looked up.
        readFails("is_a_directory_inside_a_line", 13, EISDIR, "Is a directory",
                  kWarning, "app\n"),
        readFails("bad_state_at_first_read", 0, EBADFD,
                  "File descriptor in bad state", "", ""),
        readFails("bad_state_after_whole_lines", 10, EBADFD,
                  "File descriptor in bad state", kWarning, "app\n")),
    ByLabel());

}  // namespace
