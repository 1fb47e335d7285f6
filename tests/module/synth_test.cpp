// The composer's synthesis: its own sine and exponential agree with the
// standard library, sample tuning lands on pitch, and every instrument is
// free of clicks where it starts, ends or loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "synth.h"

namespace {

// The sine loop spans about ±318 periods in steps of 0.37, so the argument is tested far from
// zero. expo is checked as a ratio to std::exp, so an error of 1e-12 is relative from e^-50 to
// e^50, and a very negative argument must give exactly 0.0.
TEST(ComposerSynth, SineAndExpoMatchTheLibrary) {
    for (double x = -2000.0; x <= 2000.0; x += 0.37) {
        ASSERT_NEAR(composer::sine(x), std::sin(x), 1e-9) << x;
    }
    for (double x = -50.0; x <= 50.0; x += 0.013) {
        ASSERT_NEAR(composer::expo(x) / std::exp(x), 1.0, 1e-12) << x;
    }
    EXPECT_EQ(composer::expo(-1000.0), 0.0);
}

// For each base note and rate, log2 of the played rate over the wanted one, times 12, is the error
// in semitones. A finetune step of 1/64 semitone can miss by at most half a step, 1/128. Finetune
// must also come out even and not negative.
TEST(ComposerSynth, TuningPlaysTheBaseNoteAtTheRate) {
    for (int base : {25, 49, 61}) {
        for (double rate : {8363.0, 22050.0, 44100.0, 48000.0}) {
            const composer::Tuning t = composer::tuning_for(rate, base);
            EXPECT_EQ(t.finetune % 2, 0);
            EXPECT_GE(t.finetune, 0);
            // Within half a 1/64-semitone step.
            EXPECT_NEAR(std::log2(composer::rate_of(t, base) / rate) * 12.0, 0.0, 1.0 / 128.0) << base << " " << rate;
        }
    }
    // The format's own reference: C-4 at 8363 Hz needs no correction.
    const composer::Tuning c4 = composer::tuning_for(8363.0, 49);
    EXPECT_EQ(c4.relative_note, 0);
    EXPECT_EQ(c4.finetune, 0);
}

TEST(ComposerSynth, PcmScalesToThePeakAndRounds) {
    const auto pcm = composer::to_pcm({0.0, 0.5, -1.0, 0.25}, 0.5);
    EXPECT_EQ(pcm, (std::vector<std::int16_t>{0, 8192, -16383, 4096}));
    EXPECT_EQ(composer::to_pcm({0.0, 0.0}, 1.0), (std::vector<std::int16_t>{0, 0}));
}

TEST(ComposerSynth, InstrumentsHaveNoClicks) {
    const std::vector<std::pair<const char*, std::function<xm::Instrument()>>> makers = {
        {"kick", composer::make_kick},   {"snare", composer::make_snare},           {"clap", composer::make_clap},
        {"closed hat", composer::make_closed_hat}, {"open hat", composer::make_open_hat}, {"crash", composer::make_crash},
        {"riser", composer::make_riser}, {"bass", composer::make_bass},             {"pad", composer::make_pad},
        {"pluck", composer::make_pluck}, {"lead", composer::make_lead},             {"bell", composer::make_bell},
    };
    for (const auto& [name, make] : makers) {
        const xm::Instrument ins = make();
        const auto& d = ins.sample.data;
        ASSERT_GT(d.size(), 1000u) << name;
        int top = 0;
        for (std::int16_t s : d) top = std::max(top, std::abs(static_cast<int>(s)));
        EXPECT_GT(top, 30000) << name << " uses the 16-bit range";
        // A first envelope point of zero silences the note's start whatever the first sample
        // holds, so only then may the start jump. 330 is about one percent of the 16-bit range.
        const bool silent_start = ins.volume_envelope.points.size() > 0 && ins.volume_envelope.points[0].value == 0;
        if (!silent_start) {
            EXPECT_LE(std::abs(d.front()), 330) << name << " starts with a jump";
        }
        if (ins.sample.loop == xm::LoopType::none) {
            EXPECT_LE(std::abs(d.back()), 330) << name << " stops with a jump";
            continue;
        }
        // A loop's seam is no bigger a step than the wave takes inside it.
        const std::size_t begin = ins.sample.loop_start, end = begin + ins.sample.loop_length;
        int largest_step = 0;
        for (std::size_t i = begin + 1; i < end; ++i) largest_step = std::max(largest_step, std::abs(d[i] - d[i - 1]));
        EXPECT_LE(std::abs(d[begin] - d[end - 1]), largest_step) << name << " loop seam";
        // A loop never ends by itself, so the note can only fall silent through a sustained
        // envelope whose last point is zero.
        EXPECT_FALSE(ins.volume_envelope.points.empty()) << name << " needs an envelope to release its loop";
        EXPECT_GE(ins.volume_envelope.sustain, 0) << name;
        EXPECT_EQ(ins.volume_envelope.points.back().value, 0) << name << " releases to silence";
    }
}

}  // namespace
