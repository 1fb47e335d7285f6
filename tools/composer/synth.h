// Sound synthesis for the composer: deterministic maths, noise, filters and
// the instruments of the soundtrack, each made in code and returned as an
// XM instrument with its tuning, loop and volume envelope.
#pragma once

#include <cstdint>
#include <vector>

#include "xm_writer.h"

namespace composer {

// Plain-arithmetic sine and exponential: the same bits on every machine and
// library version, so the module's bytes never change from build to build.
double sine(double radians);
double expo(double x);

// Small xorshift generator with a fixed seed per instrument.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    double next();  // uniform in [-1, 1)

private:
    std::uint32_t state_;
};

// Relative note and finetune that make `base_note` play a sample at `rate` Hz.
struct Tuning {
    std::int8_t relative_note;
    std::int8_t finetune;
};
Tuning tuning_for(double rate, int base_note);

// Playback rate that the tuning gives at `base_note` (the rate to synthesize at).
double rate_of(Tuning t, int base_note);

// Scales to a peak of `peak` (of full scale) and rounds to 16 bits.
std::vector<std::int16_t> to_pcm(const std::vector<double>& v, double peak);

// The soundtrack's instruments.
xm::Instrument make_kick();
xm::Instrument make_snare();
xm::Instrument make_clap();
xm::Instrument make_closed_hat();
xm::Instrument make_open_hat();
xm::Instrument make_crash();
xm::Instrument make_riser();  // the crash backwards, swelling into a downbeat
xm::Instrument make_bass();
xm::Instrument make_pad();
xm::Instrument make_pluck();
xm::Instrument make_lead();
xm::Instrument make_bell();

}  // namespace composer
