// One fuzz input run through the road of a user's file or insertion
// request (fuzz_road.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zelfuzz {

// Something the engine must never do on any input (a null document, a page
// outside the document accepted, JSON refused for text it made). Not a
// runtime_error: the road itself expects those from out-of-range pages.
struct FuzzFinding : std::logic_error {
  explicit FuzzFinding(const std::string& what) : std::logic_error(what) {}
};

// Runs `data` through the road. Throws FuzzFinding for a finding; any other
// exception leaving it is a finding too (the engine throws none of its own).
void run_road(const uint8_t* data, size_t size);

}  // namespace zelfuzz
