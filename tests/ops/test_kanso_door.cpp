// SPDX-License-Identifier: MIT
// The engine door: each call reports to its own progress, also with calls
// running side by side on two threads, and a stop asked there ends that call
// alone; the typed requests reach the engine's codes.

#include "ops/kanso_door.h"
#include "ops/kanso_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Fixed-seed pseudo-random 24-bit pixels. The two seeds give the two threads different images.
std::vector<std::uint32_t> noise(int width, int height, std::uint32_t seed)
{
    std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
    for (std::uint32_t& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed >> 8;
    }
    return pixels;
}

// What one call's progress saw: each value in order, the thread meant to run the call, and whether
// any report came from another thread.
struct Reports {
    std::vector<int> values;
    std::thread::id thread;
    bool otherThread = false;
};

ops::Progress recorder(Reports& reports, int stopAt = -1)
{
    // reports is captured by reference, so it must outlive the call. The callback returns true to
    // ask for a stop once a value reaches stopAt; the default -1 never asks.
    return [&reports, stopAt](int value) {
        if (std::this_thread::get_id() != reports.thread)
            reports.otherThread = true;
        reports.values.push_back(value);
        return stopAt >= 0 && value >= stopAt;
    };
}

} // namespace

TEST(KansoDoor, EachCallReportsToItsOwnProgressOnItsOwnThread)
{
    const int w = 400;
    const int h = 300;
    const std::vector<std::uint32_t> a = noise(w, h, 1);
    const std::vector<std::uint32_t> b = noise(w, h, 2);
    ops::QuantizeRequest request;
    request.colours = 64;
    Reports first;
    Reports second;
    bool firstOk = false;
    // Each flag starts opposite to its expected result, so the checks prove the calls' own return
    // values.
    bool secondOk = true;
    ops::engine::QuantOutput outA;
    ops::engine::QuantOutput outB;
    std::thread one([&] {
        // The id is set before the call, so the callback can compare each report against it.
        first.thread = std::this_thread::get_id();
        firstOk = ops::engine::quantize(w, h, a, request, recorder(first), outA);
    });
    std::thread two([&] {
        second.thread = std::this_thread::get_id();
        // This one stops half way; the other goes on to the end.
        secondOk = ops::engine::quantize(w, h, b, request, recorder(second, 500), outB);
    });
    one.join();
    two.join();
    EXPECT_TRUE(firstOk);
    EXPECT_FALSE(secondOk);
    EXPECT_FALSE(first.otherThread);
    EXPECT_FALSE(second.otherThread);
    ASSERT_FALSE(first.values.empty());
    // A finished quantize ends its reports at 1000. The stopped call ended at or past 500, where
    // it asked to stop, and short of 1000.
    EXPECT_EQ(first.values.back(), 1000);
    ASSERT_FALSE(second.values.empty());
    EXPECT_LT(second.values.back(), 1000);
    EXPECT_GE(second.values.back(), 500);
    EXPECT_EQ(outA.count, 64);

    // After the calls no progress is left behind: a call without one runs
    // to the end.
    ops::engine::QuantOutput outC;
    EXPECT_TRUE(ops::engine::quantize(w, h, b, request, nullptr, outC));
}

TEST(KansoDoor, ResamplingReportsPercentAndStops)
{
    // A uniform 64 x 64 plane of 90 is used for all three channels and halved to 32 x 32, so the
    // output must stay 90.
    const std::vector<std::uint8_t> plane(64 * 64, 90);
    std::vector<std::uint8_t> r(32 * 32), g(32 * 32), bl(32 * 32);
    const ops::engine::PlaneRefs src{plane.data(), plane.data(), plane.data(), 64, 64};
    const ops::engine::MutablePlaneRefs dst{r.data(), g.data(), bl.data(), 32, 32};
    for (auto method : {ops::ResampleMethod::Lanczos3Ex, ops::ResampleMethod::Lanczos3Ex2,
                        ops::ResampleMethod::Lanczos8, ops::ResampleMethod::Lanczos16}) {
        SCOPED_TRACE(int(method));
        Reports reports;
        reports.thread = std::this_thread::get_id();
        EXPECT_TRUE(ops::engine::resample(src, dst, method, std::nullopt, recorder(reports)));
        EXPECT_EQ(r[0], 90);
        ASSERT_FALSE(reports.values.empty());
        // Resampling reports percent and ends at 100. A callback that always asks to stop makes
        // the call return false.
        EXPECT_EQ(reports.values.back(), 100);
        EXPECT_FALSE(ops::engine::resample(src, dst, method, std::nullopt, [](int) { return true; }));
    }
    // This library's own methods are not the engine's.
    EXPECT_FALSE(ops::engine::resample(src, dst, ops::ResampleMethod::Bicubic, std::nullopt, nullptr));
}

TEST(KansoDoor, RequestsBecomeTheEnginesCodes)
{
    struct Case {
        ops::Dither dither;
        std::int32_t code;
    };
    // Each dither choice maps to its engine code, from None 0 up to Ordered 4.
    for (const Case c : {Case{ops::Dither::None, 0}, Case{ops::Dither::Riemersma, 1},
                         Case{ops::Dither::FloydSteinberg, 2}, Case{ops::Dither::JarvisJudiceNinke, 3},
                         Case{ops::Dither::Ordered, 4}}) {
        ops::QuantizeRequest r;
        r.dither = c.dither;
        EXPECT_EQ(ops::engine::quantOptionRecord(r).DitherMode, c.code);
    }
    ops::QuantizeRequest r;
    r.presets = {{0x12, 0x34, 0x56}};
    r.outputLevels = ops::OutputLevels::Rgb565;
    r.inputBits = 6;
    r.transparentCorner = ops::Corner::RightBottom;
    const KansoQuantOptions o = ops::engine::quantOptionRecord(r);
    // The preset's three bytes pack as 0x123456. Rgb565 gives OutLevel 5, 6 input bits give
    // InLevel 1, and the right-bottom corner gives 3.
    EXPECT_EQ(o.PresetColors[0], 0x123456);
    EXPECT_EQ(o.PresetCount, 1);
    EXPECT_EQ(o.OutLevel, 5);
    EXPECT_EQ(o.InLevel, 1);
    EXPECT_EQ(o.TransparentCorner, 3);
    // WeightWB is 10 even though the request never set it.
    EXPECT_EQ(o.WeightWB, 10);
}
