// The least a line pass can do, as a yardstick for zolk: reads 128 KiB at a
// time, finds every LF with memchr, looks at the byte after it, and writes
// the block back unchanged. It copies IN to OUT; the count of lines that
// could start a heading goes to standard error, so that the look is not
// optimised away.
//
// With --copy it only reads and writes the blocks: the least any program
// that reads its input into its own buffer can do, whatever it looks at.
//
//   line_floor [--copy] IN OUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t block = 128 * 1024;
char buffer[block + 1];

bool write_all(int handle, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(handle, bytes, length);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool copy_only = argc == 4 && std::strcmp(argv[1], "--copy") == 0;
  if (argc != 3 && !copy_only) {
    std::fprintf(stderr, "usage: line_floor [--copy] IN OUT\n");
    return 2;
  }
  const int in = open(argv[argc - 2], O_RDONLY);
  const int out = open(argv[argc - 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  unsigned long candidates = 0;
  for (;;) {
    const ssize_t got = read(in, buffer, block);
    if (got < 0) return 1;
    if (got == 0) break;
    const char* p = buffer;
    const char* end = buffer + got;
    buffer[got] = 0;  // the byte after a last LF
    while (!copy_only &&
           (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++p;
      candidates += *p == 'M' || *p == 'Z';
    }
    if (!write_all(out, buffer, static_cast<std::size_t>(got))) return 1;
  }
  std::fprintf(stderr, "%lu\n", candidates);
  return close(out) == 0 ? 0 : 1;
}
