#include "console/screen.h"

#include <gtest/gtest.h>

namespace stratto {
namespace {

TEST(Screen, StartsBlank) { EXPECT_EQ(Screen().cell(1, 1), (Cell{' ', 7})); }

}  // namespace
}  // namespace stratto
