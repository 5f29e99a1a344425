#include "driver/native_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

// The native mapping, in a scratch directory that is made the working one.
class NativePath : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }
  static std::string mapped(const std::string& dos) {
    driver::PathText native;
    driver::to_native_path(dos.c_str(), native);
    return native.data();
  }
  test_support::TempDir dir_;
  std::filesystem::path saved_;
};

#if !defined(_WIN32)
TEST_F(NativePath, DropsDriveAndPaddingAndTurnsSeparators) {
  struct Case {
    std::string dos, native;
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
      {"\x83 .x", "\x83.x"},  // a blank can be no second byte: it pads
      {"\x89/\x89 /x", "\x89/\x89/x"},  // nor can a "/"
      {"   /x/", "   /x/"},    // a component of blanks only stays: the path stays relative
      {"a\\  \\b", "a/  /b"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dos), c.native) << c.dos;
}

TEST_F(NativePath, PathLongerThanItsRoomIsCutNotOverrun) {
  const std::string dos = "A:" + std::string(2000, 'n') + "\\" + std::string(3000, 'x') + ".DOC";
  const std::string native = mapped(dos);
  EXPECT_EQ(native.size(), driver::path_capacity - 3);
  EXPECT_EQ(native, std::string(driver::path_capacity - 3, 'n'));
}

TEST_F(NativePath, FindsNamesCaseBlindWhenTheExactOneIsMissing) {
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

TEST_F(NativePath, KeepsDriveAndSeparatorsAndDropsPadding) {
  struct Case {
    std::string dos, native;
  };
  const Case cases[] = {
      {"A:\\DOC\\MEBU    .DOC", "A:\\DOC\\MEBU.DOC"},
      {"A:MEBU    .DOC", "A:MEBU.DOC"},
      {"\\MEBU    .OUT", "\\MEBU.OUT"},
      {"sub/dir\\x  ", "sub/dir\\x"},
      {"\\\x95\\MEBU    .DOC", "\\\x95\\MEBU.DOC"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dos), c.native) << c.dos;
}

#endif  // _WIN32

}  // namespace
