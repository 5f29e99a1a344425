#include "driver/dos_paths.h"

#include "driver/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

struct SplitCase {
  std::string path, drive, directory, base_name, extension;
};

TEST(SplitPath, SplitsDosPathsShiftJisAware) {
  const SplitCase cases[] = {
      {"\\MEBU    .DOC", "", "\\", "MEBU    ", ".DOC"},
      {"A:MEBU    .DOC", "A:", "", "MEBU    ", ".DOC"},
      {"E:\\MAN.V2\\README", "E:", "\\MAN.V2\\", "README", ""},
      {"a/b\\c.d.e", "", "a/b\\", "c.d", ".e"},
      {".profile", "", "", "", ".profile"},
      {"dir\\", "", "dir\\", "", ""},
      {"", "", "", "", ""},
      {"A", "", "", "A", ""},
      {"A:", "A:", "", "", ""},
      {"1:x", "1:", "", "x", ""},  // only the second byte is tested
      // 表 is 0x95 0x5C: its trail byte is no separator.
      {"\\\x95\\MEBU    .DOC", "", "\\", "\x95\\MEBU    ", ".DOC"},
      {"\\\x95\\\\MEBU    .DOC", "", "\\\x95\\\\", "MEBU    ", ".DOC"},
      {"x\\\x83", "", "x\\", "\x83", ""},  // a lead byte at the end ends the scan
      {"\x83.x", "", "", "\x83.x", ""},     // 0x2E after a lead byte is its trail byte
  };
  for (const SplitCase& c : cases) {
    const driver::PathParts p = driver::split_path(c.path.c_str());
    EXPECT_EQ(p.drive.data(), c.drive) << c.path;
    EXPECT_EQ(p.directory.data(), c.directory) << c.path;
    EXPECT_EQ(p.base_name.data(), c.base_name) << c.path;
    EXPECT_EQ(p.extension.data(), c.extension) << c.path;
  }
}

TEST(SplitPath, CutsEachPartTo255Bytes) {
  const std::string path = std::string(300, 'd') + "\\" + std::string(300, 'b') + "." + std::string(300, 'e');
  const driver::PathParts p = driver::split_path(path.c_str());
  EXPECT_EQ(p.directory.data(), std::string(255, 'd'));
  EXPECT_EQ(p.base_name.data(), std::string(255, 'b'));
  EXPECT_EQ(p.extension.data(), "." + std::string(254, 'e'));
}

TEST(BuildPaths, JoinsTheDirectoryTextAndTheFileName) {
  struct Case {
    std::string directory;
    int document;
    std::string input, output;
  };
  const Case cases[] = {
      {"\\", 0, "\\MEBU    .DOC", "\\MEBU    .OUT"},
      {"A:\\DOC\\", 2, "A:\\DOC\\READ1ST .DOC", "A:\\DOC\\READ1ST .OUT"},
      {"E:\\MANUAL", 0, "E:\\MANUALMEBU    .DOC", "E:\\MANUALMEBU    .OUT"},
      {"A:", 0, "A:MEBU    .DOC", "A:MEBU    .OUT"},
      {"\\\x95\\", 1, "\\\x95\\README  .DOC", "\\\x95\\README  .OUT"},
      {"\\\x95\\\\", 3, "\\\x95\\\\UPDATE  .DOC", "\\\x95\\\\UPDATE  .OUT"},
      // The base name is cut to 255 bytes like every part.
      {std::string(255, 'x'), 4, std::string(255, 'x') + "ZOLK    .DOC", std::string(255, 'x') + ".OUT"},
  };
  for (const Case& c : cases) {
    driver::PathText input, output;
    driver::build_paths(c.directory.c_str(), driver::document_table[c.document].file_name, input, output);
    EXPECT_EQ(input.data(), c.input);
    EXPECT_EQ(output.data(), c.output);
  }
}

// The host mapping, in a scratch directory that is made the working one.
class HostPath : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }
  static std::string mapped(const std::string& dos) {
    driver::PathText host;
    driver::to_host_path(dos.c_str(), host);
    return host.data();
  }
  test_support::TempDir dir_;
  std::filesystem::path saved_;
};

#if !defined(_WIN32)
TEST_F(HostPath, DropsDriveAndPaddingAndTurnsSeparators) {
  struct Case {
    std::string dos, host;
  };
  const Case cases[] = {
      {"A:\\DOC\\MEBU    .DOC", "/DOC/MEBU.DOC"},
      {"A:MEBU    .DOC", "MEBU.DOC"},
      {"\\MEBU    .OUT", "/MEBU.OUT"},
      {"READ1ST .OUT", "READ1ST.OUT"},
      {"sub/dir\\x  ", "sub/dir/x"},
      {"a b .c  ", "a b.c"},
      {"\\\x95\\MEBU    .DOC", "/\x95\\MEBU.DOC"},  // the trail byte 0x5C stays
      {"\\\x95\\\\MEBU    .DOC", "/\x95\\/MEBU.DOC"},
      {"\x83 .x", "\x83 .x"},  // a lead byte takes the blank with it
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dos), c.host) << c.dos;
}

TEST_F(HostPath, PathLongerThanItsRoomIsCutNotOverrun) {
  const std::string dos = "A:" + std::string(2000, 'n') + "\\" + std::string(3000, 'x') + ".DOC";
  const std::string host = mapped(dos);
  EXPECT_EQ(host.size(), driver::path_capacity - 3);
  EXPECT_EQ(host, std::string(driver::path_capacity - 3, 'n'));
}

TEST_F(HostPath, FindsNamesCaseBlindWhenTheExactOneIsMissing) {
  std::filesystem::create_directory("Manual");
  test_support::write_file("Manual/mebu.doc", "");
  test_support::write_file("Manual/Readme.doc", "");
  test_support::write_file("Manual/README.DOC", "");
  test_support::write_file("Manual/\x83\x61.doc", "");
  EXPECT_EQ(mapped("A:MANUAL\\MEBU    .DOC"), "Manual/mebu.doc");
  EXPECT_EQ(mapped("A:manual\\readme  .doc"), "Manual/README.DOC") << "lowest in byte order";
  EXPECT_EQ(mapped("A:Manual\\Readme  .doc"), "Manual/Readme.doc") << "the exact name first";
  EXPECT_EQ(mapped("A:MANUAL\\MEBU    .OUT"), "Manual/MEBU.OUT") << "a new name as built";
  EXPECT_EQ(mapped("A:MANUAL\\\x83\x41.DOC"), "Manual/\x83\x41.DOC") << "trail bytes never fold";
  EXPECT_EQ(mapped("A:MANUAL\\\x83\x61.DOC"), "Manual/\x83\x61.doc");
}

#else

TEST_F(HostPath, KeepsDriveAndSeparatorsAndDropsPadding) {
  struct Case {
    std::string dos, host;
  };
  const Case cases[] = {
      {"A:\\DOC\\MEBU    .DOC", "A:\\DOC\\MEBU.DOC"},
      {"A:MEBU    .DOC", "A:MEBU.DOC"},
      {"\\MEBU    .OUT", "\\MEBU.OUT"},
      {"sub/dir\\x  ", "sub/dir\\x"},
      {"\\\x95\\MEBU    .DOC", "\\\x95\\MEBU.DOC"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dos), c.host) << c.dos;
}

#endif  // _WIN32

}  // namespace
