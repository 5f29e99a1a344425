#include "driver/dos_path.h"

#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>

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
      {"\x83.x", "", "", "\x83", ".x"},     // 0x2E can be no second byte
      // UTF-8 ダウンロード ends in 0x89, a lead byte: the "/" after it still separates.
      {"\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89/MEBU    .DOC", "",
       "\xE3\x83\x80\xE3\x82\xA6\xE3\x83\xB3\xE3\x83\xAD\xE3\x83\xBC\xE3\x83\x89/", "MEBU    ", ".DOC"},
      {"\x89/\x89\\x", "", "\x89/", "\x89\\x", ""},  // "/" ends the component, "\" is a second byte
      {"\x83 .x", "", "", "\x83 ", ".x"},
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

}  // namespace
