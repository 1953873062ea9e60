// Short sound effects, one per sound source of the game.
#include <cmath>

#include "assetgen/Synth.h"

namespace assetgen {

namespace {

// Every effect ends in a short fade so it never stops on a click.
Samples done(Samples s, float peak, double fade = 0.02) {
  // The attack time is zero, so sharp starts keep their edge and the release alone shapes the end.
  applyAttackRelease(s, 0.0, fade);
  finish(s, peak);
  return s;
}

Samples buttonTick(double len) {
  Samples s = sineDrop(len, 1800, 1100, 60);
  Samples n = noiseSweep(len, 3500, 3000, 2.0f, 3);
  // The decay is applied to the noise before mixing, so the tone underneath keeps its own
  // envelope.
  applyDecay(n, 120);
  mixInto(s, n, 0, 0.5f);
  return done(s, 0.7f);
}

// The pitch rises from 500 Hz towards 1400 Hz; after 1/60 s it is near 1070 Hz. The overtone at
// twice the phase decays faster than the main tone (40 against 28), so the sound mellows as it
// fades.
Samples buttonPop(double len) {
  Samples s = silence(len);
  double ph = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double f = 500 + 900 * (1 - std::exp(-t * 60));
    // Phase is summed sample by sample because f changes; computing sin(2 * pi * f * t) directly
    // would bend the pitch wrongly.
    ph += 2 * kPi * f / kSampleRate;
    s[i] = static_cast<float>(std::sin(ph) * std::exp(-t * 28) + 0.3 * std::sin(2 * ph) * std::exp(-t * 40));
  }
  // A 40-sample linear ramp from zero softens the onset, since done() adds no attack. The second
  // test guards buffers shorter than the ramp.
  for (size_t i = 0; i < 40 && i < s.size(); ++i) s[i] *= i / 40.0f;
  return done(s, 0.7f);
}

Samples buttonSoft(double len) {
  Samples s = silence(len);
  mixInto(s, fmBell(shurNote(4), 0.12, 2.0f, 1.2f, 30), 0, 0.8f);
  // The second note starts at 0.055 s, while the first still sounds, and ends at 0.195 s. In a
  // 0.22 s buffer that is just before the 0.02 s fade begins.
  mixInto(s, fmBell(shurNote(7), 0.14, 2.0f, 1.0f, 26), samplesFor(0.055), 0.7f);
  return done(s, 0.65f);
}

// Note k starts at step * k and is shortened by the same amount, so the notes ring out together at
// len. With step 0.09 and len 0.9, three notes start at 0, 0.09 and 0.18 s and last 0.9, 0.81 and
// 0.72 s. The last start must stay below len.
Samples chime(std::initializer_list<int> degrees, double step, double len, float peak) {
  Samples s = silence(len);
  int k = 0;
  for (int d : degrees) {
    mixInto(s, fmBell(shurNote(d), len - step * k, 3.5f, 1.8f, 5.5f), samplesFor(step * k), 0.6f);
    mixInto(s, pluck(shurNote(d), len - step * k, 0.8f), samplesFor(step * k), 0.5f);
    ++k;
  }
  // Reverb comes before done() so that the closing fade covers the reverb tail too.
  reverb(s, 0.35f, 0.78f);
  return done(s, peak, 0.08);
}

Samples whoosh(double len, float f0, float f1, uint32_t seed) {
  Samples s = noiseSweep(len, f0, f1, 1.4f, seed);
  // Swell in the middle, as something passes by.
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / s.size();
    // The squared sine is zero at the start, 0.5 a quarter of the way in and 1 in the middle, so a
    // very short final fade is enough.
    s[i] *= std::sin(kPi * t) * std::sin(kPi * t);
  }
  return done(s, 0.6f, 0.01);
}

Samples showPlayer(double len) {
  Samples s = drumLow(len);
  Samples shimmer = fmBell(shurNote(11), len, 4.0f, 1.5f, 7);
  // The shimmer is as long as the whole buffer but starts 0.03 s late, so mixInto has to cope with
  // the overhang.
  mixInto(s, shimmer, samplesFor(0.03), 0.35f);
  reverb(s, 0.3f, 0.7f);
  return done(s, 0.75f, 0.05);
}

Samples impact(double len) {
  Samples s = sineDrop(len, 150, 48, 5);
  Samples crack = noiseSweep(len, 1800, 400, 0.8f, 21);
  applyDecay(crack, 14);
  mixInto(s, crack, 0, 0.8f);
  reverb(s, 0.45f, 0.82f);
  return done(s, 0.85f, 0.1);
}

Samples spin(double len) {
  Samples s = silence(len);
  double ph = 0, pm = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kSampleRate;
    double f = 600 + 500 * t / len;
    ph += 2 * kPi * f / kSampleRate;
    pm += 2 * kPi * f * 1.41 / kSampleRate;
    // Level swings between 0.1 and 1. Because the rate itself is multiplied by t, the wobble heard
    // speeds up from 10 Hz to 38 Hz at the end, not to 24 Hz.
    double trem = 0.55 + 0.45 * std::sin(2 * kPi * (10 + 14 * t / len) * t);
    double env = std::sin(kPi * t / len);
    s[i] = static_cast<float>(std::sin(ph + 1.6 * std::sin(pm)) * trem * env);
  }
  Samples air = noiseSweep(len, 1500, 5000, 2.0f, 31);
  mixInto(s, air, 0, 0.25f);
  return done(s, 0.6f);
}

Samples placeMarble(double len) {
  // Glass marble dropping into a wooden hole: bright inharmonic clack over a short body thump.
  Samples s = silence(len);
  // The partials are not multiples of one base, which keeps the clack from sounding like a note.
  // Higher ones get larger decay values and lower levels: 0.5, 0.25, 0.167 and 0.125.
  const float partials[4] = {2150, 3420, 5230, 7010};
  const float decays[4] = {38, 52, 70, 90};
  for (int k = 0; k < 4; ++k) {
    Samples p = sineDrop(len, partials[k] * 1.02f, partials[k], decays[k]);
    mixInto(s, p, 0, 0.5f / (k + 1));
  }
  Samples body = sineDrop(len, 260, 170, 30);
  mixInto(s, body, 0, 0.9f);
  // A softer second bounce.
  Samples again = s;
  // The bounce is mixed from a copy, because adding s to itself would read samples that already
  // hold the bounce.
  mixInto(s, again, samplesFor(0.07), 0.25f);
  reverb(s, 0.12f, 0.6f);
  return done(s, 0.8f, 0.04);
}

Samples rotateBoard(double len) {
  // Wooden plate sliding round: low rumble with ratchet ticks, closing with a soft clunk.
  Samples s = noiseSweep(len, 300, 520, 0.9f, 41);
  for (size_t i = 0; i < s.size(); ++i) {
    float t = static_cast<float>(i) / s.size();
    // The factor 1.15 makes the rumble reach silence at 87% of the length, about 0.48 s of 0.55 s,
    // so the clunk is left alone at the end.
    s[i] *= 0.5f * std::sin(kPi * std::min(1.0f, t * 1.15f));
  }
  Samples tick = sineDrop(0.03, 2400, 1900, 140);
  for (double t = 0.1; t < 0.4; t += 0.05) mixInto(s, tick, samplesFor(t), 0.25f);
  // The clunk fills what remains after 0.38 s, so len must be larger than that; 0.55 s leaves 0.17
  // s.
  Samples clunk = drumLow(len - 0.38);
  mixInto(s, clunk, samplesFor(0.38), 0.8f);
  return done(s, 0.7f, 0.03);
}

Samples findingLoop(double len) {
  // A calm sonar ping twice per loop; the echo tail wraps round so the loop has no seam.
  Samples s = silence(len);
  Samples ping = fmBell(shurNote(4), 0.9, 1.0f, 0.6f, 4.5f);
  Samples pingHigh = fmBell(shurNote(7), 0.9, 1.0f, 0.6f, 4.5f);
  mixInto(s, ping, 0, 0.6f, true);
  // The second ping sits exactly half a loop after the first, which keeps the beat even when the
  // sound repeats.
  mixInto(s, pingHigh, samplesFor(len / 2), 0.45f, true);
  reverb(s, 0.5f, 0.8f, true);
  // finish() is called directly here: the fade in done() would leave a dip at the point where the
  // loop restarts.
  finish(s, 0.5f);
  return s;
}

Samples winFanfare(double len) {
  Samples s = silence(len);
  const int run[] = {0, 2, 3, 4, 7, 9, 11};
  // The loop bound must match the size of run. Starts are 0.07 s apart, so the last pluck begins
  // at 0.42 s, just before the closing bells at 0.5 s.
  for (int i = 0; i < 7; ++i) mixInto(s, pluck(shurNote(run[i]), len - 0.07 * i), samplesFor(0.07 * i), 0.45f);
  mixInto(s, fmBell(shurNote(14), len - 0.5, 3.5f, 2.0f, 3.0f), samplesFor(0.5), 0.35f);
  mixInto(s, fmBell(shurNote(11), len - 0.5, 3.5f, 2.0f, 3.0f), samplesFor(0.5), 0.3f);
  reverb(s, 0.35f, 0.8f);
  return done(s, 0.85f, 0.2);
}

Samples loseFall(double len) {
  Samples s = silence(len);
  const int run[] = {4, 3, 1, 0};
  // Halving the frequency puts the falling line one octave below the listed scale degrees.
  for (int i = 0; i < 4; ++i) mixInto(s, pluck(shurNote(run[i]) / 2, len - 0.22 * i, 0.6f), samplesFor(0.22 * i), 0.6f);
  reverb(s, 0.35f, 0.8f);
  return done(s, 0.75f, 0.2);
}

Samples drawPair(double len) {
  Samples s = silence(len);
  mixInto(s, pluck(shurNote(4), len), 0, 0.5f);
  mixInto(s, pluck(shurNote(0), len - 0.25), samplesFor(0.25), 0.5f);
  // The second step adds the first note again an octave lower, under the new one.
  mixInto(s, pluck(shurNote(4) / 2, len - 0.25), samplesFor(0.25), 0.35f);
  reverb(s, 0.3f, 0.78f);
  return done(s, 0.75f, 0.2);
}

Samples coins(double len) {
  Samples s = silence(len);
  const double at[] = {0, 0.07, 0.15, 0.21, 0.3};
  for (int i = 0; i < 5; ++i) {
    // The pitches cycle through 2400, 2750 and 3100 Hz, and the gaps in the start times are
    // uneven, so the clinks don't sound mechanical.
    float f = 2400 + 350 * static_cast<float>(i % 3);
    mixInto(s, fmBell(f, len - at[i], 1.41f, 1.5f, 18), samplesFor(at[i]), 0.5f);
  }
  reverb(s, 0.2f, 0.6f);
  return done(s, 0.7f, 0.05);
}

Samples chestOpen(double len) {
  Samples s = noiseSweep(0.25, 250, 600, 3.0f, 61);  // hinge creak
  for (size_t i = 0; i < s.size(); ++i) s[i] *= std::sin(kPi * i / s.size()) * 0.5f;
  // Padding follows the shaping loop on purpose: the half sine must span just the 0.25 s creak,
  // not the full length. The bell notes then start where the creak ends.
  s.resize(samplesFor(len), 0.0f);
  const int run[] = {7, 9, 11, 14};
  for (int i = 0; i < 4; ++i)
    mixInto(s, fmBell(shurNote(run[i]), len - 0.25 - 0.06 * i, 3.5f, 1.5f, 6), samplesFor(0.25 + 0.06 * i), 0.35f);
  reverb(s, 0.35f, 0.8f);
  return done(s, 0.75f, 0.1);
}

}  // namespace

// Each entry gives a length and a generator that runs when it is called, not during registration.
// The length is written twice, once for the registry and once inside the lambda, and the two must
// be changed together.
void registerEffects(Registry& reg) {
  reg.effect("Sounds/buttonSound1", 0.09, "button sound 1: light tick (marble list arrows)", [] { return buttonTick(0.09); });
  reg.effect("Sounds/buttonSound2", 0.16, "button sound 2: window open and close", [] { return buttonPop(0.16); });
  reg.effect("Sounds/buttonSound3", 0.22, "button sound 3: soft two-note blip", [] { return buttonSoft(0.22); });
  reg.effect("Sounds/onlineOnSound", 0.9, "online button lights up: rising chime", [] { return chime({0, 2, 4}, 0.09, 0.9, 0.7f); });
  reg.effect("Sounds/loadingShowPanels", 0.45, "loading screen: panels slide in (rising whoosh)",
             [] { return whoosh(0.45, 400, 3200, 71); });
  reg.effect("Sounds/loadingShowPlayer", 0.5, "loading screen: a player appears", [] { return showPlayer(0.5); });
  reg.effect("Sounds/loadingShowVS", 0.8, "loading screen: the versus sign lands", [] { return impact(0.8); });
  reg.effect("Sounds/loadingRotateVS", 0.6, "loading screen: the versus sign spins", [] { return spin(0.6); });
  reg.effect("Sounds/loadingHideVS", 0.4, "loading screen: the versus sign leaves (falling whoosh)",
             [] { return whoosh(0.4, 3200, 500, 73); });
  reg.effect("Sounds/loadingHidePanels", 0.45, "loading screen: panels slide out", [] { return whoosh(0.45, 2200, 300, 79); });
  reg.effect("Sounds/placeMarble", 0.3, "a marble is placed in a hole", [] { return placeMarble(0.3); });
  reg.effect("Sounds/rotateBoard", 0.55, "a quadrant turns (matches the 0.5 s animation)", [] { return rotateBoard(0.55); });
  reg.effect("Sounds/findingOpponent", 2.0, "searching for an opponent; plays looped", [] { return findingLoop(2.0); },
             true);
  reg.effect("Sounds/win", 1.6, "result window: win", [] { return winFanfare(1.6); });
  reg.effect("Sounds/lose", 1.4, "result window: loss", [] { return loseFall(1.4); });
  reg.effect("Sounds/draw", 1.2, "result window: draw", [] { return drawPair(1.2); });
  reg.effect("Sounds/coins", 0.6, "coins counted up (result window, daily reward)", [] { return coins(0.6); });
  reg.effect("Sounds/chestOpen", 0.9, "a daily-reward chest opens", [] { return chestOpen(0.9); });
}

}  // namespace assetgen
