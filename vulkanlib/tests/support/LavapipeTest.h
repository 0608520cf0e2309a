#pragma once

#include "support/RecordingListener.h"
#include "utils/VulkanContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace UlvoVulkanLibTest {

// The process's listener; the library is initialised with validation on before the first instance.
RecordingListener& listener();

// Fails the test on any error-level line it did not take itself (validation errors included).
class LavapipeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Takes the lines logged so far; the error lines among them no longer fail the test.
    std::vector<LogEntry> takeLog() { return listener().take(); }

    // A context on lavapipe with its logical device, for an offscreen target (no surface).
    static std::unique_ptr<UlvoVulkanLib::VulkanContext> makeDeviceContext();
};

} // namespace UlvoVulkanLibTest
