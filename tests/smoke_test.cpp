/*
 * Checks that one VwGetInfo call returns 1 and stores 156.
 */
#include <gtest/gtest.h>
#include "wmfilter/wmfilter.h"
TEST(Smoke, Info) { uint16_t v = 0; EXPECT_EQ(VwGetInfo(&v, 1, nullptr), 1); EXPECT_EQ(v, 156); }
