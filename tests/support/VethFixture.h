#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "NetworkNamespace.h"

namespace testing_support {

// A test on a veth link of its own: "pdp_ip0" in the near namespace, its
// peer in the far one, both up. Skipped where such links cannot be made.
class VethFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto reason = VethLink::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        veth_ = std::make_unique<VethLink>("pdp_ip0");
        ASSERT_TRUE(veth_->ready()) << "could not set up the namespaces";
    }

    std::unique_ptr<VethLink> veth_;
};

}  // namespace testing_support
