// Names of the rows of parameterised tests: each row says its case.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kit {

// Prints a row's case by its name rather than as bytes, where GoogleTest reports the row. It is
// declared in the unnamed namespace of the including file, inside kit, where the suites of the kit
// keep their cases, so that lookup by argument finds it.
namespace {
// Constrained, so that it is preferred to GoogleTest's own printer of any value.
template <class Case>
requires requires(const Case& c, std::ostream& os) {
  os << c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace

// Names a row by the `name` field of its case.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
    return std::string(row.param.name);
  }
};

}  // namespace kit
