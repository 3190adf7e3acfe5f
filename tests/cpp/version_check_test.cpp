/*
 * Tests that python_version_matches accepts a version string whose leading major.minor is "3.11",
 * whatever text follows, and rejects other minor versions, "3.1", "3.110", an empty string and
 * null.
 */
#include <gtest/gtest.h>

#include "bindings/version_check.h"

TEST(ModuleEntry, InterpreterVersionCheck) {
  struct Case {
    const char* version;
    bool accepted;
  };
  const Case cases[] = {
      {"3.11.0 (main, Oct  2 2023)", true}, {"3.11.12+ (heads/3.11)", true}, {"3.11", true},
      {"3.12.1 (main)", false},             {"3.1", false},                  {"3.110", false},
      {"", false},
  };
  // Streaming c.version into the failure message shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(Zelvarn::python_version_matches(c.version, "3.11"), c.accepted) << c.version;
  EXPECT_FALSE(Zelvarn::python_version_matches(nullptr, "3.11"));
}
