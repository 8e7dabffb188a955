/*
 * Runs the C-compiled round trip and expects it to report success.
 */
#include <gtest/gtest.h>

extern "C" int ivicshared_c_round_trip(void);

namespace {

TEST(IviCSharedCHeader, UsableFromC) { EXPECT_TRUE(ivicshared_c_round_trip()); }

}  // namespace
