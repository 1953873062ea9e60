/*
 * Synthesises the instruments and effects as mono float buffers, then shapes and mixes them.
 * Voices build on a sine oscillator, seeded noise and a band-pass filter, so the same arguments
 * give the same sound on each run. A tune is made by adding voices into a silent buffer with
 * mixInto, then reverb, then finish, which comes last because mixing and reverb can push samples
 * past 1.
 */
#include "assetgen/Synth.h"

#include <algorithm>
#include <cmath>

#include "assetgen/Image.h"

namespace assetgen {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Rotating phasor: a sine oscillator with one complex multiply per sample.
struct Phasor {
  double re = 0, im = 0, cr = 1, ci = 0;
  Phasor(double freq, double phase = 0) {
    double w = kTwoPi * freq / kSampleRate;
    cr = std::cos(w);
    ci = std::sin(w);
    re = std::cos(phase);
    im = std::sin(phase);
  }
  // Returns the sine before turning, so the first sample is sin(phase). At a quarter of the sample
  // rate and phase 0 the output runs 0, 1, 0, -1.
  float next() {
    float out = static_cast<float>(im);
    double nr = re * cr - im * ci, ni = re * ci + im * cr;
    re = nr;
    im = ni;
    return out;
  }
};

struct Rng {
  uint32_t state;
  // Xorshift can never leave a state of zero; the + 1 lets seed 0 start at 1.
  explicit Rng(uint32_t seed) : state(seed * 2654435761U + 1) {}
  float next() {  // -1..1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The low 24 bits divided by 2^23 span 0 to just under 2, so 0 gives -1 and 0x800000 gives 0.
    return (state & 0xffffff) / 8388608.0f - 1.0f;
  }
};

// RBJ band-pass (constant peak gain).
struct Biquad {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // Sets the coefficients but keeps the sample history, so noiseSweep can retune in mid-sound
  // without restarting the filter. The clamp holds the centre below half the sample rate.
  void bandpass(double f, double q) {
    f = std::clamp(f, 20.0, kSampleRate * 0.45);
    double w = kTwoPi * f / kSampleRate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
    b0 = alpha / a0;
    b1 = 0;
    b2 = -alpha / a0;
    a1 = -2 * std::cos(w) / a0;
    a2 = (1 - alpha) / a0;
  }
  float run(float x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
  }
};

}  // namespace

// Rounds to the nearest sample: 0.012 s is 529.2, so 529. Seconds must not be negative, as the
// result is unsigned.
size_t samplesFor(double seconds) { return static_cast<size_t>(seconds * kSampleRate + 0.5); }

Samples silence(double seconds) { return Samples(samplesFor(seconds), 0.0f); }

// With wrap, what passes the end continues at the start: 4 samples placed at 8 in a buffer of 10
// land on 8, 9, 0 and 1. Without it the rest is dropped.
void mixInto(Samples& buf, const Samples& src, size_t at, float gain, bool wrap) {
  if (buf.empty()) return;
  for (size_t i = 0; i < src.size(); ++i) {
    size_t j = at + i;
    if (j >= buf.size()) {
      if (!wrap) break;
      j %= buf.size();
    }
    buf[j] += src[i] * gain;
  }
}

Samples pluck(float freq, double seconds, float brightness) {
  Samples out = silence(seconds);
  const int partials = 7;
  const double B = 0.0004;  // string stiffness: upper partials run slightly sharp
  for (int string = 0; string < 2; ++string) {
    double detune = string == 0 ? 0.9993 : 1.0007;  // the santur's doubled strings beat gently
    for (int k = 1; k <= partials; ++k) {
      double f = freq * detune * k * std::sqrt(1 + B * k * k);
      // Partials rise with k, so once one is too high for the sample rate the remaining ones are
      // too; kept, they would fold back as false tones.
      if (f > kSampleRate * 0.45) break;
      double amp = std::pow(static_cast<double>(k), -1.1) * (k == 1 ? 1.0 : brightness) * 0.5;
      double decay = 2.2 + 1.6 * k;  // per second: upper partials die first
      // Multiplying by g once per sample gives the exponential decay without calling exp each
      // time. The first partial fades at 3.8 per second, the seventh at 13.4.
      double g = std::exp(-decay / kSampleRate), env = amp;
      Phasor osc(f, 0.3 * k);
      for (size_t i = 0; i < out.size(); ++i) {
        out[i] += static_cast<float>(osc.next() * env);
        env *= g;
        if (env < 1e-5) break;
      }
    }
  }
  // Hammer: a click of filtered noise at the strike.
  Rng rng(static_cast<uint32_t>(freq * 10));
  Biquad bp;
  bp.bandpass(freq * 4, 1.2);
  size_t n = std::min(out.size(), samplesFor(0.012));
  for (size_t i = 0; i < n; ++i) out[i] += bp.run(rng.next()) * 0.25f * (1 - static_cast<float>(i) / n);
  // Soft onset avoids a digital click.
  for (size_t i = 0; i < std::min<size_t>(out.size(), 40); ++i) out[i] *= i / 40.0f;
  return out;
}

Samples fmBell(float freq, double seconds, float ratio, float index, float decay) {
  Samples out = silence(seconds);
  double pc = 0, pm = 0, wc = kTwoPi * freq / kSampleRate, wm = wc * ratio;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double env = std::exp(-decay * t);
    // The modulation depth fades faster than the loudness, so the bell starts bright and ends near
    // a pure sine.
    double idx = index * std::exp(-decay * 1.5 * t);
    out[i] = static_cast<float>(std::sin(pc + idx * std::sin(pm)) * env);
    pc += wc;
    pm += wm;
  }
  for (size_t i = 0; i < std::min<size_t>(out.size(), 60); ++i) out[i] *= i / 60.0f;
  return out;
}

Samples ney(float freq, double seconds) {
  Samples out = silence(seconds);
  Rng rng(static_cast<uint32_t>(freq * 7));
  Biquad breath;
  breath.bandpass(freq * 2.2, 2.0);
  double ph = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double vib = 1 + 0.0045 * std::sin(kTwoPi * 5.2 * t) * smoothstep(0.1f, 0.4f, static_cast<float>(t));
    // Phase is accumulated rather than computed from t, so the vibrato bends the pitch without
    // jumps in the wave.
    ph += kTwoPi * freq * vib / kSampleRate;
    double tone = std::sin(ph) * 0.65 + std::sin(2 * ph) * 0.22 + std::sin(3 * ph) * 0.08;
    out[i] = static_cast<float>(tone) + breath.run(rng.next()) * 0.35f;
  }
  // Short notes get a shorter release: 0.65 s gives 0.26 s, and from 0.875 s up it stays at 0.35
  // s.
  applyAttackRelease(out, 0.09, std::min(0.35, seconds * 0.4));
  return out;
}

Samples drumLow(double seconds) {
  Samples out = sineDrop(seconds, 120, 58, 9);
  Rng rng(5);
  Samples body = silence(seconds);
  for (float& s : body) s = rng.next();
  lowpass(body, 300);
  applyDecay(body, 22);
  mixInto(out, body, 0, 0.6f);
  return out;
}

Samples drumHigh(double seconds) {
  Samples out = noiseSweep(seconds, 2600, 2200, 1.5f, 9);
  applyDecay(out, 30);
  // Jingles on the frame ring on a little longer.
  Samples jingle = noiseSweep(seconds, 7000, 7500, 3.0f, 17);
  applyDecay(jingle, 12);
  mixInto(out, jingle, 0, 0.35f);
  Samples tone = sineDrop(seconds, 420, 360, 35);
  mixInto(out, tone, 0, 0.4f);
  return out;
}

Samples noiseSweep(double seconds, float f0, float f1, float q, uint32_t seed) {
  Samples out = silence(seconds);
  Rng rng(seed);
  Biquad bp;
  for (size_t i = 0; i < out.size(); ++i) {
    // Retuning every 32 samples saves work. The centre moves by equal ratios, so halfway from 2600
    // to 2200 Hz it is about 2392; both ends must be above zero.
    if (i % 32 == 0) {
      double t = static_cast<double>(i) / std::max<size_t>(1, out.size() - 1);
      bp.bandpass(f0 * std::pow(f1 / f0, t), q);
    }
    out[i] = bp.run(rng.next());
  }
  return out;
}

Samples sineDrop(double seconds, float f0, float f1, float decayPerSecond) {
  Samples out = silence(seconds);
  double ph = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    // The pitch falls quickly towards f1: from 120 to 58 Hz it is near 81 Hz after 0.04 s.
    double f = f1 + (f0 - f1) * std::exp(-t * 25);
    ph += kTwoPi * f / kSampleRate;
    out[i] = static_cast<float>(std::sin(ph) * std::exp(-decayPerSecond * t));
  }
  for (size_t i = 0; i < std::min<size_t>(out.size(), 30); ++i) out[i] *= i / 30.0f;
  return out;
}

void applyAttackRelease(Samples& s, double attack, double release) {
  size_t a = samplesFor(attack), r = samplesFor(release);
  for (size_t i = 0; i < s.size(); ++i) {
    float g = 1;
    if (i < a) g = static_cast<float>(i) / a;
    // Adding r to i avoids the unsigned underflow of size - r when the release outlasts the sound.
    // With 100 samples and r = 10 the gain goes from 0.9 at 90 to 0 at 99.
    if (i + r >= s.size() && r > 0) g *= static_cast<float>(s.size() - 1 - i) / r;
    s[i] *= g;
  }
}

void applyDecay(Samples& s, float perSecond) {
  double g = std::exp(-perSecond / kSampleRate), env = 1;
  for (float& v : s) {
    v = static_cast<float>(v * env);
    env *= g;
  }
}

void lowpass(Samples& s, float cutoff) {
  double a = 1 - std::exp(-kTwoPi * cutoff / kSampleRate), y = 0;
  for (float& v : s) {
    y += a * (v - y);
    v = static_cast<float>(y);
  }
}

void highpass(Samples& s, float cutoff) {
  double a = 1 - std::exp(-kTwoPi * cutoff / kSampleRate), y = 0;
  for (float& v : s) {
    y += a * (v - y);
    v = static_cast<float>(v - y);
  }
}

void reverb(Samples& s, float wet, float room, bool loop) {
  if (s.empty()) return;
  const int combLen[4] = {1557, 1617, 1491, 1422};
  const int apLen[2] = {225, 556};
  size_t n = s.size();
  // For a loop, run the buffer twice and keep the second pass: the tail of the end has then
  // already flowed into the start.
  size_t total = loop ? 2 * n : n + samplesFor(0.0);
  Samples out(n, 0.0f);
  std::vector<std::vector<float>> comb(4), ap(2);
  for (int i = 0; i < 4; ++i) comb[i].assign(combLen[i], 0.0f);
  for (int i = 0; i < 2; ++i) ap[i].assign(apLen[i], 0.0f);
  size_t ci[4] = {0, 0, 0, 0}, ai[2] = {0, 0};
  float damp[4] = {0, 0, 0, 0};
  for (size_t t = 0; t < total; ++t) {
    float x = s[t % n] * 0.25f;
    float acc = 0;
    for (int i = 0; i < 4; ++i) {
      float y = comb[i][ci[i]];
      // Smooths the feedback so high tones die first. Its gain at low frequencies is 1, so room
      // must stay below 1 or the echoes never fade.
      damp[i] = y * 0.6f + damp[i] * 0.4f;
      comb[i][ci[i]] = x + damp[i] * room;
      ci[i] = (ci[i] + 1) % comb[i].size();
      acc += y;
    }
    for (int i = 0; i < 2; ++i) {
      // The delayed value is read before its slot is overwritten. The two stages run in series,
      // each feeding acc to the next, and blur the comb echoes.
      float b = ap[i][ai[i]];
      float y = -acc + b;
      ap[i][ai[i]] = acc + b * 0.5f;
      ai[i] = (ai[i] + 1) % ap[i].size();
      acc = y;
    }
    if (!loop || t >= n) out[t % n] = acc;
  }
  // The dry sound is lowered only a little: wet 0.35 leaves 0.895 of it. s is changed only now
  // because the loop above still reads it, twice over for a loop.
  for (size_t i = 0; i < n; ++i) s[i] = s[i] * (1 - wet * 0.3f) + out[i] * wet;
}

void finish(Samples& s, float peak) {
  if (s.empty()) return;
  // The mean goes first, since removing it moves the peak. A buffer that is then all zero is left
  // unscaled, avoiding a division by zero.
  double mean = 0;
  for (float v : s) mean += v;
  mean /= s.size();
  float mx = 0;
  for (float& v : s) {
    v = static_cast<float>(v - mean);
    mx = std::max(mx, std::fabs(v));
  }
  if (mx > 0)
    for (float& v : s) v *= peak / mx;
}

float shurNote(int degree) {
  // Cents of the mode's steps from the tonic: D, E half-flat, F, G, A, B flat, C.
  static const int cents[7] = {0, 150, 300, 500, 700, 800, 1000};
  // Rounds down for negative degrees too, keeping step within 0..6 for the table. Degree -1 gives
  // octave -1 and step 6, which is 200 cents below the tonic; -7 gives octave -1 and step 0.
  int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
  int step = degree - octave * 7;
  return static_cast<float>(293.66 * std::pow(2.0, octave + cents[step] / 1200.0));
}

}  // namespace assetgen
