#pragma once
// The one player of the game's music loops and effects. Two switches, music and effects, live in
// stored settings ("_MUSIC", "_SFX"; absent means on) and gate every call.
#include <memory>
#include <string>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace shell {

class SoundManager : public platform::Component, public platform::Instance<SoundManager> {
 public:

  platform::AudioSource mainMusic, gameMusic;
  platform::AudioSource buttonSound1, buttonSound2, buttonSound3, onlineOnSound;
  platform::AudioSource loadingShowPanels, loadingShowPlayer, loadingShowVS, loadingRotateVS, loadingHideVS,
      loadingHidePanels;
  platform::AudioSource placeMarble, rotateBoard, findingOpponent;
  bool musicState = true;
  bool sfxState = true;

  // How many effect and music calls went through the switches (and so asked a source to play);
  // the automation state reports them, a muted or device-less run still counts.
  int effectsPlayed = 0;
  int musicStarted = 0;

  SoundManager() = default;
  SoundManager(const SoundManager&) = delete;
  ~SoundManager() override;
  void Awake() override;
  void Start() override;

  bool GetMusicState() const;
  bool GetSFXState() const;
  bool IsMusicOn() const { return musicState; }
  bool IsSFXOn() const { return sfxState; }
  void TurnMusicOn();
  void TurnMusicOff();
  void TurnSFXOn();
  void TurnSFXOff();

  void PlayMainMusic();
  void StopMainMusic();
  void PlayGameMusic();
  void StopGameMusic();

  void PlayButtonSound1() { Effect(buttonSound1); }
  void PlayButtonSound2() { Effect(buttonSound2); }
  void PlayButtonSound3() { Effect(buttonSound3); }
  void PlayOnlineOnSound() { Effect(onlineOnSound); }
  void PlayLoadingShowPanels() { Effect(loadingShowPanels); }
  void PlayLoadingShowPlayer() { Effect(loadingShowPlayer); }
  void PlayLoadingShowVS() { Effect(loadingShowVS); }
  void PlayLoadingRotateVS() { Effect(loadingRotateVS); }
  void PlayLoadingHideVS() { Effect(loadingHideVS); }
  void PlayLoadingHidePanels() { Effect(loadingHidePanels); }
  void PlayPlaceMarble() { Effect(placeMarble); }
  void PlayRotateBoard() { Effect(rotateBoard); }
  void PlayFindingOpponent() { Effect(findingOpponent); }
  void StopFindingOpponent();

  // Loads every clip from the build's resources; a missing clip leaves its source silent.
  void LoadClips();

 private:
  void Effect(platform::AudioSource& source);
  bool clipsLoaded_ = false;
  // The mixer, opened by the first sound manager of the run when nothing else has opened one.
  std::unique_ptr<platform::AudioDevice> device_;
};

}  // namespace shell
