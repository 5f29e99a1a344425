// Helpers shared by the tests: scratch directories and whole-file access.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace test_support {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
 public:
  /// In `base` (a POSIX path such as /dev/shm), or in the system's temporary
  /// directory when it is empty or not there, and always on Windows, where
  /// the tests name the current directory through the temporary one's drive.
  explicit TempDir(const std::filesystem::path& base = {}) {
    std::error_code error;
#if defined(_WIN32)
    const auto parent = std::filesystem::temp_directory_path();
    (void)base;
#else
    const auto parent =
        base.empty() || !std::filesystem::is_directory(base, error) ? std::filesystem::temp_directory_path() : base;
#endif
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
      path_ = parent / ("zolk-test-" + std::to_string(random()) + "-" + std::to_string(serial++));
      if (std::filesystem::create_directory(path_, error)) return;
    }
    throw std::runtime_error("cannot make a scratch directory");
  }
  ~TempDir() {
    std::error_code ignored;
    // Make everything writable again first, so that read-only files go too.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

#if !defined(_WIN32)
/// A file system of type `type` made by `make` (a command line that takes the
/// image's path last, as "mkfs.ext2 -q -F -I 128") in an image of `megabytes`
/// in `dir`, mounted through a loop device on the folder `name` there for as
/// long as the object lives. Only root can mount one, and only where the
/// command, the kernel's driver and a loop device are there: `mounted` says.
class MountedImage {
 public:
  MountedImage(const TempDir& dir, const std::string& name, const std::string& type, const std::string& make,
               int megabytes = 16)
      : folder_(dir.file(name)) {
    const std::string image = dir.file(name + ".img");
    const std::string sbin = "PATH=\"$PATH:/usr/sbin:/sbin\" ";
    std::error_code error;
    std::filesystem::create_directory(folder_, error);
    write_file(image, "");
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(megabytes) * 1024 * 1024, error);
    mounted_ = ::geteuid() == 0 && !error &&
               std::system((sbin + make + " " + image + " >/dev/null 2>&1").c_str()) == 0 &&
               std::system((sbin + "mount -t " + type + " -o loop " + image + " " + folder_ + " >/dev/null 2>&1")
                               .c_str()) == 0;
  }
  ~MountedImage() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};
#endif

/// Takes away every write permission: the read-only attribute on Windows.
inline void make_read_only(const std::string& path) {
  using std::filesystem::perms;
  std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
}

/// A file of short CR LF lines in which lines of `line_bytes` raw bytes
/// (their CR LF included) end at file offset `every * half * m + shift` for
/// m = 1 to `count`: at, before or after the end of a buffer half of `half`
/// bytes, where a reading stream turns. `after_line` follows the long line
/// numbered `marked` (a heading, say); short lines follow the last long line
/// for three halves more.
inline std::string lines_at_half_ends(std::size_t half, std::size_t line_bytes, long shift, int count,
                                      const std::string& after_line = "", int marked = -1) {
  const std::size_t every = half >= line_bytes + after_line.size() + 4 ? 1 : 2;
  std::string file;
  const auto fill_to = [&file](std::size_t at) {
    // One plain line for the gap, or a bare LF where only a byte is left.
    if (at <= file.size()) return;
    const std::size_t gap = at - file.size();
    file += gap == 1 ? std::string("\n") : std::string(gap - 2, 'g') + "\r\n";
  };
  for (int m = 1; m <= count; ++m) {
    const std::size_t end = static_cast<std::size_t>(static_cast<long>(every * half * m) + shift);
    fill_to(end - line_bytes);
    file += std::string(line_bytes - 2, 'L') + "\r\n";
    if (m == marked) file += after_line;
  }
  for (std::size_t tail = file.size() + 3 * half; file.size() + 40 < tail;) file += std::string(30, 't') + "\r\n";
  return file;
}

}  // namespace test_support
