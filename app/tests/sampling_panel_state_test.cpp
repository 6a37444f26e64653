// The panel state shared by the worker and the UI: history length, grid phase, texts, and what
// a reader sees while the worker writes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "panel_state.h"

namespace sentrim::app {
namespace {

// Adds the curve index so that each curve carries its own values and swapped curves are noticed:
// samplesOf(5) puts 5 into curve 0 and 8 into curve 3. The sum must fit int8_t; the tests pass 99
// at most.
std::array<int8_t, kGraphCurves> samplesOf(int value) {
    std::array<int8_t, kGraphCurves> samples{};
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        samples[curve] = static_cast<int8_t>(value + curve);
    }
    return samples;
}

TEST(PanelStateTest, HistoriesHoldAtMost231SamplesAndDropTheOldest) {
    PanelState panel;
    for (int i = 0; i < kHistoryLength; ++i) {
        panel.appendSamples(samplesOf(i % 100));
    }
    GraphSnapshot full = panel.snapshot();
    EXPECT_EQ(full.sampleCount, 231);
    EXPECT_EQ(full.histories[0].front(), 0);
    // The last index is 230, and 230 % 100 is 30.
    EXPECT_EQ(full.histories[0].back(), 30);

    panel.appendSamples(samplesOf(99));
    panel.appendSamples(samplesOf(98));
    const GraphSnapshot after = panel.snapshot();
    EXPECT_EQ(after.sampleCount, 231);
    for (int curve = 0; curve < kGraphCurves; ++curve) {
        ASSERT_EQ(after.histories[curve].size(), 231u) << curve;
        // The first two appended values were 0 and 1, so the extra two samples push them out and 2
        // moves to the front.
        EXPECT_EQ(after.histories[curve].front(), 2 + curve) << "the two oldest are gone";
        EXPECT_EQ(after.histories[curve][229], 99 + curve);
        EXPECT_EQ(after.histories[curve].back(), 98 + curve);
    }
}

// The phase runs from 0 to 9. The loop ends at 2, so the reset below has a non-zero phase to
// clear.
TEST(PanelStateTest, GridPhaseWrapsAtTenAndResetClearsTheGraph) {
    PanelState panel;
    const int expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2};
    for (const int phase : expected) {
        panel.advanceGridPhase();
        EXPECT_EQ(panel.snapshot().gridPhase, phase);
    }
    panel.appendSamples(samplesOf(5));
    panel.resetGraph();
    const GraphSnapshot cleared = panel.snapshot();
    EXPECT_EQ(cleared.sampleCount, 0);
    EXPECT_EQ(cleared.gridPhase, 0);
    for (const auto& history : cleared.histories) {
        EXPECT_TRUE(history.empty());
    }
}

TEST(PanelStateTest, TextsAreKeptPerBoxAndStartEmpty) {
    PanelState panel;
    panel.setText(ValueBox::kCpuTemperature, "45");
    panel.setText(ValueBox::kDisk3Maximum, "---");
    panel.setText(ValueBox::kCpuTemperature, "46");
    const auto texts = panel.texts();
    // Boxes that were never set are listed too, with an empty text.
    ASSERT_EQ(texts.size(), kValueBoxes.size());
    for (const auto& [box, text] : texts) {
        const char* expected = box == ValueBox::kCpuTemperature ? "46"
                               : box == ValueBox::kDisk3Maximum ? "---"
                                                                : "";
        EXPECT_EQ(text, expected) << controlNumber(box);
        EXPECT_EQ(panel.text(box), expected);
    }
}

TEST(PanelStateTest, ReaderAlwaysSeesHistoriesAsLongAsTheSampleCount) {
    PanelState panel;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Far more than 231 appends, so the writer goes through both the growing histories and the
        // full ones that drop samples.
        for (int i = 0; i < 2000; ++i) {
            panel.appendSamples(samplesOf(i % 50));
            panel.setText(ValueBox::kCpuTemperature, std::to_string(i));
            panel.advanceGridPhase();
        }
        // Set last, so the reader keeps taking snapshots until the writer has finished; atomic
        // because both threads use it.
        done = true;
    });
    int inconsistent = 0;
    while (!done) {
        const GraphSnapshot snapshot = panel.snapshot();
        for (const auto& history : snapshot.histories) {
            // Holds only if the count and all histories are copied under one lock; a copy taken in
            // the middle of an append could have curves of different lengths.
            if (history.size() != static_cast<size_t>(snapshot.sampleCount)) {
                ++inconsistent;
            }
        }
        // The texts go through the same lock; the thread sanitizer build checks this access.
        const std::string text = panel.text(ValueBox::kCpuTemperature);
        static_cast<void>(text);
    }
    // Must come before the end of the scope, since destroying a thread that is still joinable ends
    // the program.
    writer.join();
    EXPECT_EQ(inconsistent, 0);
    EXPECT_EQ(panel.snapshot().sampleCount, kHistoryLength);
}

}  // namespace
}  // namespace sentrim::app
