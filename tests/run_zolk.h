// Runs the built zolk as a user would: in a directory of its own, with only
// the environment a case gives, its output captured byte for byte.
#pragma once

#if defined(_WIN32)
#include <windows.h>

#include <cstdlib>
#include <cstring>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace test_support {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;       // exit status, or -1 when a signal ended it
  int signal = 0;
};

struct RunOptions {
  std::vector<std::string> args;
  std::optional<std::string> zolkopt;  // unset when empty optional
  std::vector<std::string> extra_environment;
  std::vector<std::string> launcher;  // runs zolk through this program and its arguments
  std::string program = ZOLK_BINARY;  // the zolk to run: the built one, or one built for a test
  // POSIX only:
  bool stdout_to_closed_pipe = false;  // standard output is a pipe nobody reads
  std::vector<int> closed_descriptors;  // closed in the child before zolk starts
};

#if defined(_WIN32)
/// A zolk started in `cwd` and not yet waited for.
class ZolkProcess {
 public:
  ZolkProcess(const std::filesystem::path& cwd, const RunOptions& options) {
    // The command line, quoted by the rules the program cuts it by.
    std::string command_line;
    std::vector<std::string> words = options.launcher;
    words.push_back(windows_path(options.program));
    words.insert(words.end(), options.args.begin(), options.args.end());
    for (const std::string& word : words) {
      if (!command_line.empty()) command_line += ' ';
      command_line += quoted(word);
    }
    // The environment: this process's, less any ZOLKOPT, plus the case's.
    std::string environment;
    for (char* const* entry = _environ; *entry != nullptr; ++entry) {
      if (_strnicmp(*entry, "ZOLKOPT=", 8) != 0) environment += std::string(*entry) + '\0';
    }
    if (options.zolkopt) environment += "ZOLKOPT=" + *options.zolkopt + '\0';
    for (const std::string& e : options.extra_environment) environment += e + '\0';
    environment += '\0';

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    out_ = CreateFileA(capture_.file("stdout").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    err_ = CreateFileA(capture_.file("stderr").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    in_ = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_;
    startup.hStdOutput = out_;
    startup.hStdError = err_;
    // Wine, on a loaded machine, now and then fails to start a process at
    // all; nothing of the run has happened then, so it is simply tried again.
    DWORD error = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                         cwd.string().c_str(), &startup, &process_)) {
        error = 0;
        break;
      }
      error = GetLastError();
      Sleep(100);
    }
    if (error != 0) throw std::runtime_error("cannot start zolk (error " + std::to_string(error) + ")");
    CloseHandle(process_.hThread);
  }
  ZolkProcess(const ZolkProcess&) = delete;
  ZolkProcess& operator=(const ZolkProcess&) = delete;

  /// Ends the process at once, as the task manager would.
  void kill() { TerminateProcess(process_.hProcess, 1); }

  RunResult finish() {
    WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    CloseHandle(process_.hProcess);
    CloseHandle(out_);
    CloseHandle(err_);
    CloseHandle(in_);
    RunResult result;
    result.status = static_cast<int>(code);
    result.out = read_file(capture_.file("stdout"));
    result.err = read_file(capture_.file("stderr"));
    return result;
  }

 private:
  // A Unix path, as the build names the program, in the form Windows reads.
  static std::string windows_path(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  static std::string quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string q = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      q += std::string(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      q += c;
    }
    return q + std::string(2 * backslashes, '\\') + "\"";
  }

  TempDir capture_;
  PROCESS_INFORMATION process_{};
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE err_ = INVALID_HANDLE_VALUE;
  HANDLE in_ = INVALID_HANDLE_VALUE;
};

#else

/// The NUL-ended table of C strings that exec and posix_spawn take, pointing
/// into `texts`, which must outlive it.
inline std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> table;
  for (std::string& t : texts) table.push_back(t.data());
  table.push_back(nullptr);
  return table;
}

/// Waits for the child `pid`, whose standard output and error went to
/// "stdout" and "stderr" in `capture`. `status` is the exit status, or -1
/// after a signal, whose number is then in `signal`.
inline RunResult waited_for(pid_t pid, const TempDir& capture) {
  int wait_status = 0;
  if (pid < 0 || ::waitpid(pid, &wait_status, 0) != pid) throw std::runtime_error("waitpid failed");
  RunResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  result.out = read_file(capture.file("stdout"));
  result.err = read_file(capture.file("stderr"));
  return result;
}

/// A zolk started in `cwd` and not yet waited for.
class ZolkProcess {
 public:
  ZolkProcess(const std::filesystem::path& cwd, const RunOptions& options) {
    std::vector<std::string> argv_text = options.launcher;
    argv_text.push_back(options.program);
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    // A UTF-8 locale, as nearly every user has: files and pipes must get the
    // same bytes there as anywhere.
    std::vector<std::string> env_text{"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    if (options.zolkopt) env_text.push_back("ZOLKOPT=" + *options.zolkopt);
    env_text.insert(env_text.end(), options.extra_environment.begin(), options.extra_environment.end());
    std::vector<char*> argv = c_strings(argv_text), envp = c_strings(env_text);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, capture_.file("stdout").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, capture_.file("stderr").c_str(), O_WRONLY | O_CREAT, 0600);
    int unread[2] = {-1, -1};
    if (options.stdout_to_closed_pipe) {
      if (::pipe(unread) != 0) throw std::runtime_error("cannot make a pipe");
      ::close(unread[0]);
      posix_spawn_file_actions_adddup2(&actions, unread[1], 1);
    }
    for (int fd : options.closed_descriptors) posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (unread[1] >= 0) ::close(unread[1]);
    if (rc != 0) throw std::runtime_error("cannot start zolk");
  }

  /// True once the process has ended, without reaping it.
  bool ended() {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }
  ZolkProcess(const ZolkProcess&) = delete;
  ZolkProcess& operator=(const ZolkProcess&) = delete;

  pid_t pid() const { return pid_; }

  /// Waits for the end (`waited_for`).
  RunResult finish() { return waited_for(pid_, capture_); }

 private:
  TempDir capture_;
  pid_t pid_ = -1;
};

#endif  // _WIN32

inline RunResult run_zolk(const std::filesystem::path& cwd, const RunOptions& options) {
  return ZolkProcess(cwd, options).finish();
}

// How a directory text names the current directory: on POSIX any drive
// does; on Windows the drive the scratch directories are on.
inline std::string current_directory_drive() {
#if defined(_WIN32)
  TempDir probe;
  return probe.path().string().substr(0, 2);
#else
  return "A:";
#endif
}

/// Every entry below `dir`, by relative path: a file's bytes, "<dir>" for a
/// directory, "<link>target" for a symbolic link, "<fifo>" for a FIFO.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(e.path(), dir).generic_string();
    if (e.is_symlink()) {
      entries[name] = "<link>" + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      entries[name] = "<dir>";
    } else if (e.is_fifo()) {
      entries[name] = "<fifo>";
    } else {
      using std::filesystem::perms;
      const perms mode = std::filesystem::status(e.path()).permissions();
      if ((mode & perms::owner_read) == perms::none) {
        std::filesystem::permissions(e.path(), perms::owner_read, std::filesystem::perm_options::add);
        entries[name] = read_file(e.path().string());
        std::filesystem::permissions(e.path(), mode);
      } else {
        entries[name] = read_file(e.path().string());
      }
    }
  }
  return entries;
}

/// Whether two snapshots are the same, and if not, how they differ: which
/// entries, and for a file its sizes and where the bytes first part. The
/// files of these tests run to tens of MiB, too long to print whole.
inline testing::AssertionResult same_files(const std::map<std::string, std::string>& actual,
                                           const std::map<std::string, std::string>& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      failure << "\n  missing: " << name;
    } else if (found->second != bytes) {
      const auto parted = std::mismatch(bytes.begin(), bytes.end(), found->second.begin(), found->second.end());
      failure << "\n  differs: " << name << ", " << found->second.size() << " bytes where " << bytes.size()
              << " were expected, first at byte " << (parted.first - bytes.begin());
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (expected.count(name) == 0) failure << "\n  not expected: " << name << " (" << bytes.size() << " bytes)";
  }
  return failure;
}

/// Texts the program writes, as Shift_JIS bytes; the Japanese in comments.
namespace sjis {
// ZOLK MEBUマニュアル^L挿入プログラム  Release 1.0
inline const std::string banner =
    "ZOLK MEBU\x83}\x83j\x83\x85\x83" "A\x83\x8B^L\x91}\x93\xFC\x83v\x83\x8D\x83O\x83\x89\x83\x80  Release 1.0\r\n"
    "Copyright (c) 2026 The ZOLK developers\r\n"
    "Free software under the MIT License\r\n"
    "\r\n";
// 利用者マニュアル, ＲＥＡＤＭＥ, 初心者マニュアル, アップデートマニュアル
inline const std::string user_manual = "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";
inline const std::string readme = "\x82q\x82" "d\x82`\x82" "c\x82l\x82" "d";
inline const std::string beginner_manual = "\x8F\x89\x90S\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B";
inline const std::string update_manual =
    "\x83" "A\x83" "b\x83v\x83" "f\x81[\x83g\x83}\x83j\x83\x85\x83" "A\x83\x8B";
// " を処理しています." and " が出来上がりました."
inline const std::string processing = " \x82\xF0\x8F\x88\x97\x9D\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7.\r\n";
inline const std::string completed = " \x82\xAA\x8Fo\x97\x88\x8F\xE3\x82\xAA\x82\xE8\x82\xDC\x82\xB5\x82\xBD.\r\n";
// " が存在します.", " が見つかりません.", " を書き込む事が出来ません.", " を読み込む事が出来ません."
inline const std::string exists = " \x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB7.\r\n";
inline const std::string not_found = " \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\r\n";
inline const std::string cannot_write =
    " \x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDE\x8E\x96\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1.\r\n";
inline const std::string cannot_read =
    " \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDE\x8E\x96\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1.\r\n";
// "オープション %s は不正です." and "指定のドキュメントはありません.", no line end
inline std::string invalid_switch(const std::string& word) {
  return "\x83I\x81[\x83v\x83V\x83\x87\x83\x93 " + word + " \x82\xCD\x95s\x90\xB3\x82\xC5\x82\xB7.";
}
inline const std::string no_such_document =
    "\x8Ew\x92\xE8\x82\xCC\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1.";
// 表: its trail byte is the code of "\".
inline const std::string hyo = "\x95\\";

inline std::string finished_run(const std::string& title, const std::string& output_path) {
  return banner + title + processing + output_path + completed;
}
}  // namespace sjis

}  // namespace test_support
