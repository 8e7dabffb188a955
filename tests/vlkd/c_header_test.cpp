/*
 * Runs the C-built check that an unknown handle fails both calls and gives error text.
 */
#include <gtest/gtest.h>

extern "C" int vlkd_c_unknown_handle_fails(void);

namespace {

TEST(VlkdCHeader, UsableFromC) { EXPECT_TRUE(vlkd_c_unknown_handle_fails()); }

}  // namespace
