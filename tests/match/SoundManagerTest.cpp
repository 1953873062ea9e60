// The sound switches: stored, read at start, and gating every call.
#include "tests/match/MatchFixture.h"

namespace {

TEST_F(MatchFixture, SwitchesStartOnAndAreRemembered) {
  engine->Frame();
  EXPECT_TRUE(sound->IsMusicOn());
  EXPECT_TRUE(sound->IsSFXOn());
  sound->PlayPlaceMarble();
  EXPECT_EQ(sound->effectsPlayed, 1);
  sound->TurnSFXOff();
  sound->TurnMusicOff();
  sound->PlayPlaceMarble();
  sound->PlayGameMusic();
  EXPECT_EQ(sound->effectsPlayed, 1);
  EXPECT_EQ(platform::StoredSettings::Get().GetInt("_SFX", 1), 0);
  EXPECT_EQ(platform::StoredSettings::Get().GetInt("_MUSIC", 1), 0);
  // A later start reads the stored switches.
  auto* second = engine->scenes().persistentScene().CreateObject("Second")->AddComponent<shell::SoundManager>();
  engine->Frame();
  EXPECT_FALSE(second->IsMusicOn());
  EXPECT_FALSE(second->IsSFXOn());
  second->TurnSFXOn();
  EXPECT_EQ(second->effectsPlayed, 0);  // turning effects on plays nothing by itself
  second->PlayRotateBoard();
  EXPECT_EQ(second->effectsPlayed, 1);
}

}  // namespace
