#include <gtest/gtest.h>

#include "support/e2e.h"

TEST(Usage, NoArgumentsPrintsBannerAndExitsZero) {
    e2e::Sandbox box;
    e2e::RunResult r = box.tevo({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage : TEVO"), std::string::npos);
}
