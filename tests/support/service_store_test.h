#pragma once
// A test suite run once per store kind (its parameter: "sqlite" or
// "postgres"), each test on a store of its own; PostgreSQL is skipped
// where its server programs are not installed.
#include <gtest/gtest.h>

#include <string>

#include "support/online_service_fixture.h"

namespace zolt::test {

class ServiceStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    explicit ServiceStoreTest(const char* folder_prefix) : folder_prefix_(folder_prefix) {}

    static void TearDownTestSuite() { ServiceStore::release_server(); }

    void SetUp() override {
        bool missing = false;
        const std::string problem = store_.open(GetParam(), folder_prefix_, &missing);
        if (missing) {
            GTEST_SKIP() << "PostgreSQL store not tested: " << problem;
        }
        ASSERT_EQ(problem, "");
        folder_ = store_.folder();
    }

    ServiceSettings settings() const { return store_.settings(); }

    ServiceStore store_;
    std::string folder_;

private:
    const char* folder_prefix_;
};

}  // namespace zolt::test
