// Real font files for the font-program tests (Debian's fonts-liberation,
// fonts-dejavu and fonts-urw-base35, installed by scripts/setup.sh), a tiny
// bitmap font written as text, a temporary current directory and a scoped
// environment variable.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace zeltest {

inline const char* kLiberationSans = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kNimbusSansOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
inline const char* kNimbusRomanOtf = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";
inline const char* kNimbusSansBoldOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf";

// The whole file as bytes in a string; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A BDF bitmap font: FreeType reports 0 units per em and no ascender or
// descender for it. Glyph A: advance 6 px, rows 0..6; glyph B: advance 4 px,
// rows -2..1 (FreeType gives 26.6 values: 64 per pixel).
inline const char* kBitmapFontBdf =
    "STARTFONT 2.1\n"
    "FONT -test-fixed-medium-r-normal--8-80-75-75-c-60-iso10646-1\n"
    "SIZE 8 75 75\n"
    "FONTBOUNDINGBOX 6 8 0 -2\n"
    "STARTPROPERTIES 4\n"
    "CHARSET_REGISTRY \"ISO10646\"\n"
    "CHARSET_ENCODING \"1\"\n"
    "FONT_ASCENT 6\n"
    "FONT_DESCENT 2\n"
    "ENDPROPERTIES\n"
    "CHARS 2\n"
    "STARTCHAR A\nENCODING 65\nSWIDTH 750 0\nDWIDTH 6 0\nBBX 5 6 0 0\nBITMAP\n"
    "70\n88\n88\nF8\n88\n88\nENDCHAR\n"
    "STARTCHAR B\nENCODING 66\nSWIDTH 500 0\nDWIDTH 4 0\nBBX 3 3 0 -2\nBITMAP\n"
    "E0\nA0\nE0\nENDCHAR\n"
    "ENDFONT\n";

// A fresh empty directory made the current directory for the guard's life.
class ScopedTempCurrentDir {
 public:
  ScopedTempCurrentDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvarn-fonts-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    root_ = pattern;
    std::filesystem::current_path(root_);
  }
  ~ScopedTempCurrentDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScopedTempCurrentDir(const ScopedTempCurrentDir&) = delete;
  ScopedTempCurrentDir& operator=(const ScopedTempCurrentDir&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Copies a font file to a path relative to the temporary root.
  void copy_font(const std::string& source, const std::string& relative_target) const {
    const std::filesystem::path target = root_ / relative_target;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path root_;
};

// Sets (or, with nullopt, unsets) an environment variable for the guard's life.
class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnvVar() {
    if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace zeltest
