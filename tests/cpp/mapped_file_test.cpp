/*
 * Checks that ZelMappedFile maps a file read-only into memory and exposes its bytes through view
 * and view_size. close_mapped_file resets view, view_size, file_handle (to -1) and path. Any
 * failure leaves view null and records the reason in error_text, and an empty file maps nothing
 * without an error. Each test first writes its input into a temporary directory, then maps it by
 * path. Moving the object hands the mapping to the target and empties the source.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <fstream>

#include "pdf/mapped_file.h"

using namespace ZelExtract;
namespace fs = std::filesystem;

namespace {

fs::path write_temp(const std::string& name, const std::string& content) {
  // The process id in the directory name keeps concurrent runs apart; create_directories also
  // succeeds when the directory exists, so every test in a run shares it.
  fs::path dir = fs::temp_directory_path() / ("zelvarn_mapped_file_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // u8path reads the name as UTF-8, which the non-ASCII path test depends on to get a real
  // accented file name.
  fs::path p = dir / fs::u8path(name);
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

}  // namespace

TEST(MappedFile, MapsRegularFileAndClosesInOrder) {
  fs::path p = write_temp("plain.pdf", "%PDF-1.4\nhello");
  ZelMappedFile f;
  f.map_file_readonly(p.string().c_str());
  ASSERT_NE(f.view, nullptr);
  EXPECT_EQ(f.view_size, 14u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.view), f.view_size), "%PDF-1.4\nhello");
  EXPECT_TRUE(f.error_text.empty());
  f.close_mapped_file();
  EXPECT_EQ(f.view, nullptr);
  EXPECT_EQ(f.view_size, 0u);
  EXPECT_EQ(f.file_handle, -1);
  EXPECT_TRUE(f.path.empty());
}

TEST(MappedFile, EmptyFileMapsNothingWithoutError) {
  fs::path p = write_temp("empty.pdf", "");
  ZelMappedFile f;
  f.map_file_readonly(p.string().c_str());
  EXPECT_EQ(f.view, nullptr);
  EXPECT_EQ(f.view_size, 0u);
  EXPECT_TRUE(f.error_text.empty());
}

TEST(MappedFile, MissingFileRecordsCreateFileStep) {
  ZelMappedFile f;
  f.map_file_readonly("/nonexistent/dir/none.pdf");
  EXPECT_EQ(f.view, nullptr);
  // rfind at position 0 tests for a prefix: the message must begin with the step name, followed by
  // the system's own text for a missing file.
  EXPECT_EQ(f.error_text.rfind("CreateFileW: ", 0), 0u) << f.error_text;
  EXPECT_NE(f.error_text.find("No such file"), std::string::npos);
}

TEST(MappedFile, DirectoryIsNotMapped) {
  ZelMappedFile f;
  f.map_file_readonly(fs::temp_directory_path().string().c_str());
  EXPECT_EQ(f.view, nullptr);
  EXPECT_EQ(f.view_size, 0u);
}

TEST(MappedFile, NonAsciiUtf8Path) {
  fs::path p = write_temp("\xC3\xA9t\xC3\xA9 \xE6\x96\x87.pdf", "abc");
  ZelMappedFile f;
  f.map_file_readonly(p.string().c_str());
  ASSERT_NE(f.view, nullptr);
  EXPECT_EQ(f.view_size, 3u);
}

TEST(MappedFile, MoveEmptiesSource) {
  fs::path p = write_temp("move.pdf", "abcd");
  ZelMappedFile a;
  a.map_file_readonly(p.string().c_str());
  ZelMappedFile b(std::move(a));
  // After the move the source holds no view and a handle of -1, so destroying it cannot unmap or
  // close what b now owns.
  EXPECT_EQ(a.view, nullptr);
  EXPECT_EQ(a.file_handle, -1);
  ASSERT_NE(b.view, nullptr);
  EXPECT_EQ(b.view_size, 4u);
  ZelMappedFile c;
  c = std::move(b);
  EXPECT_EQ(b.view, nullptr);
  EXPECT_EQ(c.view[0], 'a');
}
