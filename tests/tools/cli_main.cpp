#include <gtest/gtest.h>

#include "support/netns_guard.h"

int main(int argc, char** argv) {
    rdc::test::require_private_network_namespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
