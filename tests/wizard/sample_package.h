#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "package/package_builder.h"
#include "platform/random.h"

namespace qv::test {

// A package with a program area of 6000 bytes, as qvupdate build makes it.
inline std::vector<uint8_t> SamplePackage() {
  BuildInput input;
  BuildArea& program = input.areas[kProgramArea];
  program.present = true;
  program.address = 0x40010000u;
  program.version_tag = {0x50, 0x01, 0x02, 0x03};
  for (uint32_t i = 0; i < 6000; ++i) program.data.push_back(static_cast<uint8_t>(i * 7));
  RuntimeRandom random;
  random.Seed(7);
  Result<std::vector<uint8_t>> built = BuildPackage(input, random);
  EXPECT_TRUE(built);
  return built ? std::move(*built) : std::vector<uint8_t>{};
}

}  // namespace qv::test
