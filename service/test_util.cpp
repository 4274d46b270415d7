// SPDX-FileCopyrightText: 2026 the service-list authors
// SPDX-License-Identifier: MIT

#include "service/test_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "service/command/exec.h"

namespace fs = std::filesystem;

namespace {

// An unset variable gives nullopt and an empty one gives "", so setEnv can later put back exactly
// what was there. The value is copied because a later setenv or unsetenv may invalidate getenv's
// pointer.
std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

// A close-on-exec copy of fd, above the standard descriptors, taken once
// what is buffered for it has been written; -1 if fd is closed.
int saveCloseOnExec(int fd) {
  std::cout.flush();
  std::fflush(nullptr);
  int saved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  // EBADF only means that fd is closed, which the caller records as -1; other errors throw, since
  // fd could not be restored later.
  if (saved < 0 && errno != EBADF) {
    throwErrno("save descriptor " + std::to_string(fd));
  }
  return saved;
}

}  // namespace

// errno is read here, so nothing may overwrite it between the failed call and this one.
void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

TempDir::TempDir() {
  std::string pattern =
      (fs::temp_directory_path() / "service-list-test.XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throwErrno("mkdtemp");
  }
  path_ = name.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const {
  return path_ + "/" + name;
}

void writeFile(const std::string& path, const std::string& text) {
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent);
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    throwErrno("write " + path);
  }
}

// A file that cannot be opened reads as "", the same as an empty one, so a caller cannot tell the
// two apart here.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<HostileName>& hostileNames() {
  // No name holds a slash, so each can serve as a single directory name. Several would create a
  // file called pwned if a shell ran them as code.
  static const std::vector<HostileName> names = {
      {.label = "blank", .name = "my app"},
      {.label = "blanks_at_ends", .name = " two  blanks "},
      {.label = "plain", .name = "plain"},
      {.label = "single_quote", .name = "it's"},
      {.label = "two_single_quotes", .name = "''"},
      {.label = "escaped_quote", .name = "\\'"},
      {.label = "quoted_command", .name = "'; touch pwned; '"},
      {.label = "double_quotes", .name = "say \"hi\""},
      {.label = "variable", .name = "$HOME"},
      {.label = "braced_variable", .name = "${PWD}x"},
      {.label = "backquotes", .name = "`touch pwned`"},
      {.label = "substitution", .name = "$(touch pwned)"},
      {.label = "backslash", .name = "back\\slash"},
      {.label = "semicolon", .name = "x;touch pwned"},
      {.label = "pipe", .name = "x|touch pwned"},
      {.label = "ampersand", .name = "x&touch pwned"},
      {.label = "redirection", .name = "x>pwned"},
      {.label = "operators", .name = "a;b|c&d>e<f"},
      {.label = "glob", .name = "*"},
      {.label = "question_mark", .name = "?"},
      {.label = "hash", .name = "#x"},
      {.label = "tilde", .name = "~"},
      {.label = "tilde_at_end", .name = "x~"},
      {.label = "bang", .name = "!x"},
      {.label = "newline", .name = "line\nbreak"},
      {.label = "tab", .name = "tab\there"},
      {.label = "dash", .name = "-"},
      {.label = "dash_n", .name = "-n"},
      {.label = "dash_p", .name = "-P"},
      {.label = "dash_x", .name = "-x"},
      {.label = "double_dash", .name = "--"},
  };
  return names;
}

// Exactly one blank must separate the words, because StandInNpm counts blanks to learn the number
// of words. Nothing can exist below /dev/null, which is no directory, so those paths lead to no
// file.
const char* const kLookupArguments =
    "pkg get name --json --workspaces=false --global=false --location=project"
    " --update-notifier=false --logs-max=0 --timing=false"
    " --logs-dir=/dev/null --cache=/dev/null/cache"
    " --userconfig=/dev/null/userconfig --globalconfig=/dev/null/globalconfig";

StandInNpm::StandInNpm(const TempDir& dir, const std::string& does)
    : StandInNpm(dir, does, "") {}

// The answer travels in the environment and is expanded inside double quotes, so the shell does
// not interpret its quotes or dollar signs.
StandInNpm StandInNpm::printing(const TempDir& dir, const std::string& answer) {
  return {dir, R"sh(printf %s "$NPM_ANSWER")sh", answer};
}

StandInNpm::StandInNpm(const TempDir& dir, std::string_view name, Form form)
    : StandInNpm(dir, R"sh(printf %s "$NPM_ANSWER")sh", printed(name, form)) {}

StandInNpm::StandInNpm(const TempDir& dir, const std::string& does,
                       const std::string& answer)
    : oldPath_(getEnv("PATH")),
      oldDoes_(getEnv("NPM_DOES")),
      oldAnswer_(getEnv("NPM_ANSWER")) {
  std::string bin = dir / "bin";
  // The count of words as well: "$*" joins them with blanks, so one word
  // that holds the whole line would look like the line.
  std::string question = kLookupArguments;
  // 13 blanks make 14 words, so the script accepts "14:" before the plain line and "15:" before
  // the line ending in --force.
  auto words = std::ranges::count(question, ' ') + 1;
  writeFile(bin + "/npm",
            "#!/bin/sh\n"
            "case \"$#:$*\" in\n"
            "  '" +
                std::to_string(words) + ":" + question +
                "') NPM_FORCED= ;;\n"
                "  '" +
                std::to_string(words + 1) + ":" + question +
                " --force') NPM_FORCED=yes ;;\n"
                "  *)\n"
                "    echo \"stand-in npm: asked $*\" >&2\n"
                "    exit 2 ;;\n"
                "esac\n"
                "eval \"$NPM_DOES\"\n");
  fs::permissions(bin + "/npm", fs::perms::owner_all);
  setEnv("NPM_DOES", does);
  setEnv("NPM_ANSWER", answer);
  setEnv("PATH", bin + (oldPath_ ? ":" + *oldPath_ : ""));
}

StandInNpm::~StandInNpm() {
  setEnv("PATH", oldPath_);
  setEnv("NPM_DOES", oldDoes_);
  setEnv("NPM_ANSWER", oldAnswer_);
}

// dump adds the quotes and JSON escapes: say "hi" becomes "say \"hi\"". It throws if name is not
// valid UTF-8.
std::string StandInNpm::printed(std::string_view name, Form form) {
  std::string string = nlohmann::json(name).dump();
  return form == Form::kString ? string + "\n"
                               : "{\n  \"name\": " + string + "\n}\n";
}

// The old value is looked up through name_, since the parameter has been moved from; name_ must
// therefore be initialized before old_.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_(getEnv(name_)) {
  setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

ScopedCwd::ScopedCwd(const std::string& dir) : old_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ignored;
  fs::current_path(old_, ignored);
}

RedirectedFd::RedirectedFd(int fd) : fd_(fd), saved_(saveCloseOnExec(fd)) {
  close(fd_);
}

RedirectedFd::RedirectedFd(int fd, const std::string& path, int flags)
    : fd_(fd), saved_(saveCloseOnExec(fd)) {
  int file = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (file < 0) {
    // The destructor does not run when a constructor throws, so the saved copy is closed here,
    // with errno kept across close for the message.
    int err = errno;
    if (saved_ >= 0) {
      close(saved_);
    }
    errno = err;
    throwErrno("open " + path);
  }
  // A closed fd is the lowest free number, which the file may have taken.
  if (file == fd_) {
    // dup2 onto the same number would leave the close-on-exec flag set, so it is cleared directly;
    // closing file here would close fd_ itself.
    fcntl(fd_, F_SETFD, 0);
  } else {
    dup2(file, fd_);  // the copy is not close-on-exec
    close(file);
  }
}

// The caller keeps ownership of other, which stays open and shares its file offset with fd_.
RedirectedFd::RedirectedFd(int fd, int other)
    : fd_(fd), saved_(saveCloseOnExec(fd)) {
  dup2(other, fd_);
}

RedirectedFd::~RedirectedFd() {
  // Text still buffered belongs to the redirection, so it must be written before fd_ is switched
  // back.
  std::cout.flush();
  std::fflush(nullptr);
  if (saved_ < 0) {
    close(fd_);  // it was closed before
    return;
  }
  dup2(saved_, fd_);
  close(saved_);
}

CapturedFd::CapturedFd(int fd) {
  redirect_.emplace(fd, dir_ / "captured", O_WRONLY | O_CREAT | O_TRUNC);
}

std::string CapturedFd::end() {
  // Ending the redirection flushes the buffers, so the file must be read only afterwards.
  redirect_.reset();
  return readFile(dir_ / "captured");
}

HermeticNpmSettings::HermeticNpmSettings(const TempDir& dir)
    : home_("HOME", dir / "home") {
  const std::string prefix = "npm_config_";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    // The length check comes first because std::equal reads as many characters of name as prefix
    // has. Case is ignored, so NPM_CONFIG_CACHE matches too.
    if (name.size() < prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), name.begin(),
                    [](char a, char b) {
                      return a == std::tolower(static_cast<unsigned char>(b));
                    })) {
      continue;
    }
    saved_.emplace_back(name,
                        eq == std::string::npos ? "" : text.substr(eq + 1));
  }
  // Removal waits until the walk is over, because unsetenv rearranges the environ array being
  // walked.
  for (const auto& [name, value] : saved_) {
    unsetenv(name.c_str());
  }
  setenv("npm_config_update_notifier", "false", 1);
}

HermeticNpmSettings::~HermeticNpmSettings() {
  // This goes before the restoring loop, which may bring back a value of the same variable.
  unsetenv("npm_config_update_notifier");
  for (const auto& [name, value] : saved_) {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

int npmVersion() {
  TempDir dir;
  HermeticNpmSettings settings(dir);
  std::string version = exec("npm --version");
  std::size_t dot = version.find('.');
  // stoi stops at the first character that is no digit, so "10.8.2" gives 10 * 100 + 8 = 1008.
  // Results compare in version order while the minor number stays below 100.
  return std::stoi(version) * 100 + std::stoi(version.substr(dot + 1));
}
