/*
 * Synthesises every instrument of the song. Each make_* function renders a waveform in doubles at
 * a rate near 44100 Hz, scales it to 16-bit PCM with to_pcm and wraps it in an xm::Instrument.
 * Each instrument's tuning is set so that its base note plays the sample back at exactly the rate
 * it was rendered at. Sine, exponential and logarithm are computed here by series, and seeded
 * xorshift Noise supplies noise and random phases. Drums and plucked sounds are one-shots shaped
 * by filters and decays. Bass, pad and lead are additive loops whose length holds a whole number
 * of periods of every partial, so the loop point has no seam.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace composer {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double two_pi = 2.0 * pi;
constexpr double ln2 = 0.69314718055994530942;
// The target rate. The rate actually used is moved slightly so that each instrument's base note
// tunes exactly.
constexpr double nominal_rate = 44100.0;

// Frequency of an XM note with C-4 (49) at middle C.
double note_hz(int note) { return 261.6255653005986 * expo(ln2 * (note - 49) / 12.0); }

// Halley's iteration for y = ln x: each step adds 2(x − e^y)/(x + e^y), starting from 0, for a
// fixed 60 steps. x must be positive.
double natural_log(double x) {
    double y = 0.0;
    for (int i = 0; i < 60; ++i) {
        const double e = expo(y);
        y += 2.0 * (x - e) / (x + e);
    }
    return y;
}

// Smooth on and off ramps at the ends of a one-shot, so it starts and ends at
// silence without a click.
void fade_in(std::vector<double>& v, std::size_t n) {
    n = std::min(n, v.size());
    // Raised-cosine gain: 0.5 − 0.5·sin(π/2) = 0 at i = 0, rising towards 0.5 − 0.5·sin(3π/2) = 1
    // as i nears n. n is capped at the length.
    for (std::size_t i = 0; i < n; ++i) v[i] *= 0.5 - 0.5 * sine(pi * (static_cast<double>(i) / static_cast<double>(n) + 0.5));
}
void fade_out(std::vector<double>& v, std::size_t n) {
    n = std::min(n, v.size());
    const std::size_t start = v.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
        // The mirror of fade_in: the gain starts at 1 and falls towards 0 at the last sample.
        v[start + i] *= 0.5 + 0.5 * sine(pi * (static_cast<double>(i) / static_cast<double>(n) + 0.5));
    }
}

// One-pole filters.
struct LowPass {
    // The coefficient is a = 1 − e^(−2π·cutoff/rate), and y carries state between calls. Each
    // filter object must therefore see one stream of samples, in order.
    double a, y = 0.0;
    LowPass(double cutoff, double rate) : a(1.0 - expo(-two_pi * cutoff / rate)) {}
    double operator()(double x) { return y += a * (x - y); }
};
struct HighPass {
    LowPass low;
    HighPass(double cutoff, double rate) : low(cutoff, rate) {}
    // High-pass by subtraction: the input minus its own low-passed part.
    double operator()(double x) { return x - low(x); }
};

// Gentle saturation for |x| up to about 1.
double soft_clip(double x) {
    // The input is clamped to ±1 first. The cubic then maps ±1 to ±1 with zero slope there, so
    // loud samples round off and anything beyond flattens.
    x = std::clamp(x, -1.0, 1.0);
    return 1.5 * x - 0.5 * x * x * x;
}

struct Rate {
    Tuning tuning;
    double hz;
};
// A rate near 44100 Hz that `base_note` plays at exactly.
Rate rate_for(int base_note) {
    const Tuning t = tuning_for(nominal_rate, base_note);
    return {t, rate_of(t, base_note)};
}

// Truncates to a whole number of samples.
std::size_t samples(double seconds, double rate) { return static_cast<std::size_t>(seconds * rate); }

xm::Instrument one_shot(const char* name, std::vector<double> v, Rate r, std::uint8_t volume, std::uint8_t panning) {
    xm::Instrument ins;
    ins.name = name;
    ins.sample.name = name;
    // Every sample is normalised to 0.97 of full scale, so the balance between instruments is set
    // by pattern volumes, not sample levels.
    ins.sample.data = to_pcm(v, 0.97);
    ins.sample.relative_note = r.tuning.relative_note;
    ins.sample.finetune = r.tuning.finetune;
    ins.sample.volume = volume;
    ins.sample.panning = panning;
    return ins;
}

// Inharmonic metallic tone of six square waves, the body of hats and cymbals.
double metal(double t, double scale) {
    static constexpr double freqs[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double s = 0.0;
    // Each square wave is the sign of a sine, and the sum is divided by 6, keeping the result
    // within ±1.
    for (double f : freqs) s += sine(two_pi * f * scale * t) >= 0.0 ? 1.0 : -1.0;
    return s / 6.0;
}

std::vector<double> cymbal(double seconds, double decay, double tone_scale, double cutoff, std::uint32_t seed) {
    const Rate r = rate_for(xm::note_c4);
    Noise noise(seed);
    // Two identical high-passes run in series give a steeper low cut than one alone.
    HighPass hp1(cutoff, r.hz), hp2(cutoff, r.hz);
    LowPass lp(13000.0, r.hz);
    std::vector<double> v(samples(seconds, r.hz));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / r.hz;
        const double raw = 0.55 * metal(t, tone_scale) + 0.45 * noise.next();
        v[i] = lp(hp2(hp1(raw))) * expo(-t / decay);
    }
    return v;
}

// Sum of harmonics n = 1..count of a wave with `cycles` periods in `length`
// samples, each with amplitude amp(n) and phase phase(n); periodic in
// `length`, so any whole stretch of it loops without a seam.
template <typename Amp>
void add_harmonics(std::vector<double>& v, std::size_t length, int cycles, int count, Amp amp, Noise* phases) {
    for (int n = 1; n <= count; ++n) {
        const double a = amp(n);
        const double phase = phases ? pi * (phases->next() + 1.0) : 0.0;
        // The phase is drawn before zero-amplitude harmonics are skipped. Every harmonic therefore
        // consumes one noise value, and later phases do not depend on what amp returns.
        if (a == 0.0) continue;
        // Harmonic n completes n·cycles periods in length samples. The i % length below makes
        // samples beyond length repeat the first stretch exactly.
        const double step = two_pi * n * cycles / static_cast<double>(length);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] += a * sine(step * static_cast<double>(i % length) + phase);
    }
}

// Highest harmonic that stays under `limit` Hz when the wave is played up to
// `stretch` times its base frequency.
int harmonics_below(double limit, double base_hz, double stretch) {
    // For example, the bass at about 65.4 Hz with stretch 1.2 gives 9000/78.5 ≈ 114 harmonics. At
    // least 1 is always kept.
    return std::max(1, static_cast<int>(limit / (base_hz * stretch)));
}

xm::Instrument looped(const char* name, const std::vector<double>& v, std::size_t loop_start, Rate r,
                      std::uint8_t volume, std::uint8_t panning) {
    xm::Instrument ins = one_shot(name, v, r, volume, panning);
    ins.sample.loop = xm::LoopType::forward;
    ins.sample.loop_start = static_cast<std::uint32_t>(loop_start);
    // The loop runs from loop_start to the last sample.
    ins.sample.loop_length = static_cast<std::uint32_t>(v.size() - loop_start);
    return ins;
}

}  // namespace

double sine(double x) {
    // Reduces x to −π..π, then folds it into −π/2..π/2 using sin(π − x) = sin x.
    x -= two_pi * std::floor(x / two_pi + 0.5);  // -pi .. pi
    if (x > pi / 2) x = pi - x;
    if (x < -pi / 2) x = -pi - x;
    const double x2 = x * x;
    // Taylor series to x^17: error below 1e-15 on [-pi/2, pi/2].
    double term = x, sum = x;
    for (int k = 1; k <= 8; ++k) {
        term *= -x2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

double expo(double x) {
    if (x < -700.0) return 0.0;
    // Splits x into k·ln2 + r. The series computes e^r and ldexp multiplies by 2^k. Inputs below
    // −700 return 0.
    const double k = std::floor(x / ln2 + 0.5);
    const double r = x - k * ln2;  // |r| <= ln2 / 2
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 16; ++n) {
        term *= r / n;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

double Noise::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Xorshift with shifts 13, 17 and 5. The state is divided by 2^31 and shifted down by 1 to
    // centre the value on zero.
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
}

Tuning tuning_for(double rate, int base_note) {
    // Semitones above the format's 8363 Hz at C-4; finetune is kept even
    // because linear periods step in 1/64 semitone.
    const double semis = 12.0 * natural_log(rate / 8363.0) / ln2 + (xm::note_c4 - base_note);
    int rel = static_cast<int>(std::floor(semis));
    // For example, rate 44100 at C-4 gives semis ≈ 28.784, so rel is 28 and fine =
    // 2·floor(0.784·64 + 0.5) = 100. A fraction that rounds to 64 steps gives 128, which carries
    // into rel.
    int fine = 2 * static_cast<int>(std::floor((semis - rel) * 64.0 + 0.5));
    if (fine >= 128) {
        ++rel;
        fine -= 128;
    }
    // The relative note must fit a signed byte, and this range is checked before the cast.
    if (rel < -96 || rel > 95) throw std::out_of_range("sample tuning out of range at base note " + std::to_string(base_note));
    return {static_cast<std::int8_t>(rel), static_cast<std::int8_t>(fine)};
}

double rate_of(Tuning t, int base_note) {
    const double semis = base_note - xm::note_c4 + t.relative_note + t.finetune / 128.0;
    // The inverse of tuning_for. With rel 28 and fine 100 at C-4, semis is 28.78125 and the rate
    // comes out near 44092 Hz.
    return 8363.0 * expo(ln2 * semis / 12.0);
}

std::vector<std::int16_t> to_pcm(const std::vector<double>& v, double peak) {
    double top = 0.0;
    for (double x : v) top = std::max(top, std::fabs(x));
    // The largest magnitude maps to peak·32767. All-zero input gives scale 0 and all-zero output.
    // The clamp keeps −32768 from appearing.
    const double scale = top > 0.0 ? peak * 32767.0 / top : 0.0;
    std::vector<std::int16_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double s = std::floor(v[i] * scale + 0.5);
        out[i] = static_cast<std::int16_t>(std::clamp(s, -32767.0, 32767.0));
    }
    return out;
}

xm::Instrument make_kick() {
    const Rate r = rate_for(xm::note_c4);
    Noise noise(0x4B1C4u);
    LowPass click_tone(3500.0, r.hz);
    std::vector<double> v(samples(0.5, r.hz));
    double phase = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / r.hz;
        // Pitch sweeps from 46 + 105 + 60 = 211 Hz down towards 46 Hz. Phase is accumulated sample
        // by sample, so the changing pitch stays continuous.
        const double hz = 46.0 + 105.0 * expo(-t / 0.032) + 60.0 * expo(-t / 0.005);
        phase += two_pi * hz / r.hz;
        const double body = sine(phase) * expo(-t / 0.30);
        const double click = click_tone(noise.next()) * expo(-t / 0.003) * 0.8;
        v[i] = soft_clip(1.2 * body + click);
    }
    fade_in(v, 16);
    fade_out(v, samples(0.06, r.hz));
    return one_shot("kick", v, r, 64, 128);
}

xm::Instrument make_snare() {
    const Rate r = rate_for(xm::note_c4);
    Noise noise(0x5A4Eu);
    HighPass hp(1400.0, r.hz);
    LowPass lp(9000.0, r.hz);
    std::vector<double> v(samples(0.38, r.hz));
    double phase = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / r.hz;
        // Pitch glides from 270 Hz to 180 Hz over a few tens of milliseconds.
        phase += two_pi * (180.0 + 90.0 * expo(-t / 0.015)) / r.hz;
        const double body = 0.7 * sine(phase) * expo(-t / 0.055);
        // The last factor ramps the noise in over about 1.5 ms rather than starting it at full
        // level.
        const double rattle = 1.3 * lp(hp(noise.next())) * expo(-t / 0.13) * (1.0 - expo(-t / 0.0015));
        v[i] = body + rattle;
    }
    fade_in(v, 24);
    fade_out(v, samples(0.06, r.hz));
    return one_shot("snare", v, r, 64, 128);
}

xm::Instrument make_clap() {
    const Rate r = rate_for(xm::note_c4);
    Noise noise(0xC1A9u);
    HighPass hp(900.0, r.hz);
    LowPass lp(5200.0, r.hz);
    std::vector<double> v(samples(0.45, r.hz));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / r.hz;
        double env = 0.0;
        // Three short bursts start at 0, 11 and 23 ms, each decaying in 4.5 ms, and the envelope
        // takes the loudest of them. A longer tail at 0.8 follows from 31 ms.
        for (double start : {0.0, 0.011, 0.023}) {
            if (t >= start) env = std::max(env, expo(-(t - start) / 0.0045));
        }
        if (t >= 0.031) env = std::max(env, 0.8 * expo(-(t - 0.031) / 0.11));
        v[i] = lp(hp(noise.next())) * env;
    }
    fade_in(v, 24);
    fade_out(v, samples(0.08, r.hz));
    return one_shot("clap", v, r, 64, 128);
}

xm::Instrument make_closed_hat() {
    std::vector<double> v = cymbal(0.12, 0.028, 2.2, 7000.0, 0x4A7u);
    fade_in(v, 8);
    fade_out(v, 1200);
    return one_shot("closed hat", v, rate_for(xm::note_c4), 64, 150);
}

xm::Instrument make_open_hat() {
    std::vector<double> v = cymbal(0.6, 0.2, 2.2, 6500.0, 0x0BE7u);
    fade_in(v, 8);
    fade_out(v, 4000);
    return one_shot("open hat", v, rate_for(xm::note_c4), 64, 150);
}

xm::Instrument make_crash() {
    std::vector<double> v = cymbal(2.6, 0.85, 1.6, 3800.0, 0xC4A5u);
    fade_in(v, 16);
    fade_out(v, 9000);
    return one_shot("crash", v, rate_for(xm::note_c4), 64, 100);
}

xm::Instrument make_riser() {
    std::vector<double> v = cymbal(1.7, 0.9, 1.3, 2500.0, 0x415Eu);
    // Reversing a decaying cymbal makes it swell. The long fade-in shapes its start and the short
    // fade-out ends it at silence.
    std::reverse(v.begin(), v.end());
    fade_in(v, 20000);
    fade_out(v, 400);
    return one_shot("riser", v, rate_for(xm::note_c4), 64, 160);
}

// Bass: a saw-like wave an octave-and-a-bit wide, bright at the start and
// settling to a round tone that loops.
xm::Instrument make_bass() {
    constexpr int base = 25;  // C-2
    const Rate r = rate_for(base);
    const double f = note_hz(base);
    constexpr int cycles = 2;
    // Two periods, rounded to whole samples, so that every harmonic repeats exactly within the
    // loop.
    const auto length = static_cast<std::size_t>(std::floor(cycles * r.hz / f + 0.5));
    const double attack = 0.22;
    // The loop starts at the first multiple of length past the attack. With about 1350 samples per
    // length and 0.22 s ≈ 9700 samples, 9700/1350 = 7, so the loop starts at 8 × 1350 = 10800.
    const std::size_t loop_start = (samples(attack, r.hz) / length + 1) * length;
    std::vector<double> v(loop_start + length, 0.0);
    const int count = harmonics_below(9000.0, f, 1.2);
    // Steady part, then the bright part that dies away before the loop.
    add_harmonics(v, length, cycles, count, [](int n) { return (n == 1 ? 1.6 : 1.0) / n / (1.0 + (n / 4.0) * (n / 4.0)); },
                  nullptr);
    std::vector<double> bright(v.size(), 0.0);
    add_harmonics(bright, length, cycles, count, [](int n) { return 0.8 / n / (1.0 + (n / 16.0) * (n / 16.0)); },
                  nullptr);
    const double attack_samples = static_cast<double>(loop_start);
    for (std::size_t i = 0; i < loop_start; ++i) {
        const double left = 1.0 - static_cast<double>(i) / attack_samples;
        // The bright layer fades cubically to zero exactly at loop_start, so the looped part holds
        // only the steady wave.
        v[i] += bright[i] * left * left * left;
    }
    fade_in(v, 64);
    xm::Instrument ins = looped("bass", v, loop_start, r, 64, 128);
    ins.volume_envelope = {{{0, 64}, {10, 46}, {14, 0}}, 1, -1, -1};
    ins.fadeout = 0x400;
    return ins;
}

// Pad: three detuned saws with soft upper harmonics; their periods meet
// every 150 cycles, so the slow chorus loops seamlessly.
xm::Instrument make_pad() {
    constexpr int base = 49;  // C-4
    const Rate r = rate_for(base);
    const double f = note_hz(base);
    constexpr int cycles = 150;
    const auto length = static_cast<std::size_t>(std::floor(cycles * r.hz / f + 0.5));
    std::vector<double> v(length, 0.0);
    Noise phases(0xBAD5u);
    const int count = harmonics_below(8000.0, f, 1.4);
    // The three layers have 149, 150 and 151 periods in length. Each repeats exactly there, so
    // their sum loops, and they share one phase source, so each layer gets its own random phases.
    for (int detune : {-1, 0, 1}) {
        add_harmonics(v, length, cycles + detune, count,
                      [](int n) { return 1.0 / n / (1.0 + (n / 5.0) * (n / 5.0)); }, &phases);
    }
    xm::Instrument ins = looped("pad", v, 0, r, 64, 128);
    ins.volume_envelope = {{{0, 0}, {12, 64}, {40, 54}, {88, 0}}, 2, -1, -1};
    ins.fadeout = 0x100;
    return ins;
}

// Pluck for arpeggios: a saw whose upper harmonics die away first.
xm::Instrument make_pluck() {
    constexpr int base = 61;  // C-5
    const Rate r = rate_for(base);
    const double f = note_hz(base);
    std::vector<double> v(samples(1.0, r.hz), 0.0);
    const int count = harmonics_below(12000.0, f, 1.8);
    // Two copies run 1.004 apart, about 7 cents. The pluck is not looped and lasts one second.
    for (double detune : {1.0, 1.004}) {
        for (int n = 1; n <= count; ++n) {
            const double step = two_pi * f * detune * n / r.hz;
            // Higher harmonics die faster: n = 1 decays at 3.5 per second and n = 10 at 15.2.
            const double rate_decay = 2.2 + 1.3 * n;
            for (std::size_t i = 0; i < v.size(); ++i) {
                const double t = static_cast<double>(i) / r.hz;
                v[i] += sine(step * static_cast<double>(i)) / n * expo(-t * rate_decay);
            }
        }
    }
    fade_in(v, 48);
    fade_out(v, samples(0.05, r.hz));
    return one_shot("pluck", v, r, 64, 128);
}

// Lead: a saw and a square a few cents apart, looping after 250 cycles.
xm::Instrument make_lead() {
    constexpr int base = 61;  // C-5
    const Rate r = rate_for(base);
    const double f = note_hz(base);
    constexpr int cycles = 250;
    const auto length = static_cast<std::size_t>(std::floor(cycles * r.hz / f + 0.5));
    std::vector<double> v(length, 0.0);
    Noise phases(0x1EADu);
    const int count = harmonics_below(11000.0, f, 1.7);
    add_harmonics(v, length, cycles, count, [](int n) { return 1.0 / n / (1.0 + (n / 7.0) * (n / 7.0)); }, &phases);
    // The odd-harmonic square has 251 periods against the saw's 250, about 6.9 cents apart. Both
    // fit length exactly, so the loop at 0 is seamless.
    add_harmonics(v, length, cycles + 1, count,
                  [](int n) { return n % 2 ? 0.8 / n / (1.0 + (n / 9.0) * (n / 9.0)) : 0.0; }, &phases);
    xm::Instrument ins = looped("lead", v, 0, r, 64, 128);
    ins.volume_envelope = {{{0, 0}, {2, 64}, {16, 50}, {34, 0}}, 2, -1, -1};
    ins.fadeout = 0x200;
    return ins;
}

// Bell: inharmonic partials that ring out, each at its own pace.
xm::Instrument make_bell() {
    constexpr int base = 61;  // C-5
    const Rate r = rate_for(base);
    const double f = note_hz(base);
    struct Partial {
        double ratio, amp, decay;
    };
    // Each partial's frequency is given as a ratio to f, with its own amplitude and decay time in
    // seconds.
    static constexpr Partial partials[] = {
        {0.5, 0.12, 1.2}, {1.0, 1.0, 1.3}, {2.0, 0.4, 0.7}, {2.76, 0.28, 0.45}, {4.07, 0.16, 0.28}, {5.43, 0.08, 0.18},
    };
    // The bell rings for 2.2 s and is not looped.
    std::vector<double> v(samples(2.2, r.hz), 0.0);
    for (const Partial& p : partials) {
        const double step = two_pi * f * p.ratio / r.hz;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double t = static_cast<double>(i) / r.hz;
            v[i] += p.amp * sine(step * static_cast<double>(i)) * expo(-t / p.decay);
        }
    }
    fade_in(v, 64);
    fade_out(v, samples(0.08, r.hz));
    return one_shot("bell", v, r, 64, 170);
}

}  // namespace composer
