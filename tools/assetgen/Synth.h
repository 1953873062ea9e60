// Sound synthesis: tones, plucks, filtered noise and a small reverb, all on mono float buffers.
#pragma once

#include <cstdint>

#include "assetgen/Registry.h"

namespace assetgen {

Samples silence(double seconds);
size_t samplesFor(double seconds);

// Adds a sound into buf starting at sample `at`; with wrap the part past the end continues at
// the start (loops stay seamless).
void mixInto(Samples& buf, const Samples& src, size_t at, float gain, bool wrap = false);

// Struck-string tone (santur-like): a few slightly inharmonic partials on two detuned strings.
Samples pluck(float freq, double seconds, float brightness = 1.0f);
// Bell / chime by two-operator FM.
Samples fmBell(float freq, double seconds, float ratio = 3.5f, float index = 2.5f, float decay = 6.0f);
// Breathy flute tone (ney-like) with slow attack and vibrato.
Samples ney(float freq, double seconds);
// Frame-drum strokes: the deep centre stroke and the bright edge stroke.
Samples drumLow(double seconds = 0.5);
Samples drumHigh(double seconds = 0.25);
// White noise through a band-pass whose centre glides from f0 to f1.
Samples noiseSweep(double seconds, float f0, float f1, float q, uint32_t seed);
// Sine whose pitch glides from f0 to f1 exponentially, with an exponential decay.
Samples sineDrop(double seconds, float f0, float f1, float decayPerSecond);

// Envelopes applied in place.
void applyAttackRelease(Samples& s, double attack, double release);
void applyDecay(Samples& s, float perSecond);
void lowpass(Samples& s, float cutoff);
void highpass(Samples& s, float cutoff);
// Schroeder reverb; with loop the tail wraps so the buffer repeats without a seam.
void reverb(Samples& s, float wet, float room, bool loop = false);
// Removes any DC offset and scales the peak to `peak`.
void finish(Samples& s, float peak);

// Frequency of a note in the Shur mode on D (degree 0 = D4; 7 steps an octave; the second
// degree is the half-flat E).
float shurNote(int degree);

}  // namespace assetgen
