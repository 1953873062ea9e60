// The two music loops: a santur and frame-drum tune for the menus, a calmer ney tune for the
// match. Both are in the Shur mode on D with its half-flat second, and loop without a seam:
// notes and reverb that ring past the end continue at the start.
#include <cmath>

#include "assetgen/Synth.h"

namespace assetgen {

namespace {

struct Note {
  int step;    // grid position
  int degree;  // shurNote degree
  int length;  // in grid steps
};

// A drone whose frequencies complete whole cycles in the loop, so it joins up exactly.
void addDrone(Samples& s, double seconds, std::initializer_list<float> freqs, float gain) {
  for (float f : freqs) {
    double fq = std::round(f * seconds) / seconds;
    double swellHz = 2.0 / seconds;  // two slow breaths per loop
    for (size_t i = 0; i < s.size(); ++i) {
      double t = static_cast<double>(i) / kSampleRate;
      double ph = 2 * kPi * fq * t;
      double tone = std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.12 * std::sin(3 * ph);
      double swell = 0.75 + 0.25 * std::sin(2 * kPi * swellHz * t);
      s[i] += static_cast<float>(tone * swell * gain);
    }
  }
}

Samples menuMusic(double seconds) {
  const double eighth = 0.25;  // 6/8, dotted quarter = 80
  Samples s = silence(seconds);
  const Note melody[] = {
      {0, 0, 3},  {3, 2, 1},  {4, 1, 1},  {5, 0, 1},  {6, 2, 2},  {8, 3, 1},  {9, 4, 3},  {12, 3, 1},
      {13, 2, 1}, {14, 1, 1}, {15, 2, 2}, {17, 3, 1}, {18, 1, 2}, {20, 0, 4},  // A
      {24, 4, 3}, {27, 5, 1}, {28, 4, 1}, {29, 3, 1}, {30, 2, 2}, {32, 3, 1}, {33, 4, 3}, {36, 6, 1},
      {37, 5, 1}, {38, 4, 1}, {39, 3, 2}, {41, 2, 1}, {42, 1, 2}, {44, 2, 1}, {45, 0, 3},  // A'
      {48, 7, 3}, {51, 6, 1}, {52, 5, 1}, {53, 4, 1}, {54, 5, 2}, {56, 4, 1}, {57, 3, 3}, {60, 4, 1},
      {61, 3, 1}, {62, 2, 1}, {63, 3, 2}, {65, 4, 1}, {66, 2, 2}, {68, 1, 1}, {69, 2, 3},  // B
      {72, 0, 3}, {75, 2, 1}, {76, 1, 1}, {77, 0, 1}, {78, 2, 2}, {80, 3, 1}, {81, 4, 2}, {83, 3, 1},
      {84, 2, 1}, {85, 1, 1}, {86, 2, 1}, {87, 3, 1}, {88, 2, 1}, {89, 1, 1}, {90, 0, 6},  // A''
  };
  for (const Note& n : melody) {
    float f = shurNote(n.degree);
    size_t at = samplesFor(n.step * eighth);
    if (n.length >= 3) {
      // Long notes are rolled, as a santur player sustains them.
      double roll = 1.0 / 12;
      int strikes = static_cast<int>(n.length * eighth / roll);
      for (int k = 0; k < strikes; ++k)
        mixInto(s, pluck(f, 1.2, 0.7f), at + samplesFor(k * roll), k == 0 ? 0.5f : 0.22f, true);
    } else {
      mixInto(s, pluck(f, 1.6), at, 0.5f, true);
    }
  }
  // Bass strokes on each bar: mostly the tonic, the fifth below on the turn of each phrase.
  for (int bar = 0; bar < 16; ++bar) {
    int deg = (bar % 4 == 1) ? -3 : ((bar % 4 == 2) ? -4 : -7);
    if (bar >= 8 && bar < 12) deg = (bar % 2) ? -4 : -2;
    mixInto(s, pluck(shurNote(deg), 2.0, 0.5f), samplesFor(bar * 6 * eighth), 0.4f, true);
  }
  // Frame drum: deep stroke on the bar, edge strokes on the off-beats.
  for (int bar = 0; bar < 16; ++bar) {
    double b = bar * 6 * eighth;
    mixInto(s, drumLow(), samplesFor(b), 0.55f, true);
    mixInto(s, drumHigh(), samplesFor(b + 2 * eighth), 0.18f, true);
    mixInto(s, drumHigh(), samplesFor(b + 3 * eighth), 0.3f, true);
    mixInto(s, drumLow(), samplesFor(b + 4 * eighth), 0.25f, true);
    mixInto(s, drumHigh(), samplesFor(b + 5 * eighth), 0.2f, true);
  }
  addDrone(s, seconds, {shurNote(-7), shurNote(-3)}, 0.03f);
  reverb(s, 0.35f, 0.8f, true);
  finish(s, 0.7f);
  return s;
}

Samples matchMusic(double seconds) {
  const double beat = 0.6;  // 4/4, 100 beats a minute, ten bars
  Samples s = silence(seconds);
  const Note melody[] = {
      {0, 4, 3},  {3, 3, 1},  {4, 2, 2},  {6, 3, 2},  {8, 1, 3},  {11, 0, 1}, {12, 2, 4},
      {16, 3, 2}, {18, 4, 2}, {20, 5, 3}, {23, 4, 1}, {24, 3, 2}, {26, 2, 2}, {28, 1, 4},
      {32, 2, 2}, {34, 1, 1}, {35, 0, 5},
  };
  for (const Note& n : melody) {
    double len = n.length * beat;
    mixInto(s, ney(shurNote(n.degree), len + 0.05), samplesFor(n.step * beat), 0.32f, true);
  }
  // Quiet santur answers between the ney phrases.
  const Note answers[] = {{14, 7, 1}, {15, 6, 1}, {30, 4, 1}, {31, 3, 1}, {38, 2, 1}, {39, 1, 1}};
  for (const Note& n : answers) mixInto(s, pluck(shurNote(n.degree), 1.5, 0.6f), samplesFor(n.step * beat), 0.25f, true);
  for (int bar = 0; bar < 10; ++bar) {
    double b = bar * 4 * beat;
    mixInto(s, pluck(shurNote(bar % 5 == 3 ? -4 : -7), 2.2, 0.4f), samplesFor(b), 0.3f, true);
    mixInto(s, drumLow(), samplesFor(b), 0.3f, true);
    mixInto(s, drumHigh(), samplesFor(b + 2.5 * beat), 0.1f, true);
  }
  addDrone(s, seconds, {shurNote(-7), shurNote(-3)}, 0.045f);
  reverb(s, 0.45f, 0.84f, true);
  finish(s, 0.65f);
  return s;
}

}  // namespace

void registerMusic(Registry& reg) {
  reg.music("Music/mainMusic", 24.0, "menu music: santur and frame drum in the Shur mode, seamless loop",
            [] { return menuMusic(24.0); });
  reg.music("Music/gameMusic", 24.0, "match music: calm ney and santur in the Shur mode, seamless loop",
            [] { return matchMusic(24.0); });
}

}  // namespace assetgen
