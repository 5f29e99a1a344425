// The fixture that puts the faulting host of "host_faults.h" in the host's
// place for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include "host_faults.h"

namespace test_support {

/// A test whose host calls fail as it says: `fail` adds a fault, and the
/// host's own calls come back when the test ends.
class FaultyHost : public testing::Test {
 protected:
  void SetUp() override {
    faulty_detail::faults().clear();
    host::set_calls(faulty_detail::table);
  }
  void TearDown() override {
    host::set_calls(host::system_calls());
    faulty_detail::faults().clear();
  }
  static void fail(Fault fault) { faulty_detail::faults().push_back(std::move(fault)); }
  static void heal() { faulty_detail::faults().clear(); }
};

}  // namespace test_support
