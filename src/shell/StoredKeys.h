#pragma once
// Keys of the stored settings the menus and the sound switches keep. A missing key reads as 0
// (the sound switches read a missing key as 1). The keys carry no player-specific part.
namespace shell::keys {

inline constexpr const char* kTutorial = "_TUTORIAL";
inline constexpr const char* kAlias = "_ALIAS";
inline constexpr const char* kRateCanvas = "_RATECANVAS";
inline constexpr const char* kMarbleTutorial = "_MARBLETUTORIAL";
inline constexpr const char* kMusic = "_MUSIC";
inline constexpr const char* kSfx = "_SFX";

}  // namespace shell::keys
