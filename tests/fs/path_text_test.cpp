/*
 * Checks that PathText reports a one-character text as fitting.
 */
#include "fs/path_text.h"

#include <gtest/gtest.h>

namespace zoma {
namespace {

TEST(PathTextTest, Placeholder) { EXPECT_TRUE(PathText("x").fits()); }

}  // namespace
}  // namespace zoma
