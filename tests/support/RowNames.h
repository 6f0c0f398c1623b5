// Names of the rows of parameterised tests: each row says its case.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kit {

// Names a row by the `name` field of its case.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
    return std::string(row.param.name);
  }
};

}  // namespace kit
