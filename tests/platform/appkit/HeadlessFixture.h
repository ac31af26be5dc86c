#pragma once
// Shared set-up of the headless AppKit tests: a fresh headless back end with a 2x screen of
// 1680 x 1050 points whose visible frame leaves out a 25-point menu bar and a 50-point dock, and
// a manual clock.

#include "platform/appkit/Backend.h"
#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/ManualClock.h"
#include "platform/appkit/NSRunLoop.h"

#include <gtest/gtest.h>

namespace halvo::test {

class HeadlessFixture : public testing::Test {
  protected:
    HeadlessFixture() {
        auto backend = std::make_unique<platform::HeadlessBackend>();
        headless = backend.get();
        headless->setScreens(
            {{platform::NSMakeRect(0, 0, 1680, 1050), platform::NSMakeRect(0, 50, 1680, 975), 2.0}});
        platform::Backend::install(std::move(backend));
    }
    ~HeadlessFixture() override {
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
        platform::Backend::install(nullptr);
    }

    platform::ManualClock clock{10000.0};
    platform::HeadlessBackend* headless = nullptr;
};

} // namespace halvo::test
