#pragma once
// Every sound of the game: the two music loops and the short effects, gated by the music and
// effects switches that the settings window keeps in stored settings.
#include <memory>
#include <string>

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"

namespace platform {
class AudioDevice;
}

namespace shell {

class SoundManager : public platform::Component {
  // First member: destroyed last, after every source below has stopped.
  std::unique_ptr<platform::AudioDevice> device;

 public:
  static SoundManager* instance;

  platform::AudioSource mainMusic, gameMusic;
  platform::AudioSource buttonSound1, buttonSound2, buttonSound3, onlineOnSound;
  platform::AudioSource loadingShowPanels, loadingShowPlayer, loadingShowVS, loadingRotateVS, loadingHideVS,
      loadingHidePanels;
  platform::AudioSource placeMarble, rotateBoard, findingOpponent;

  bool musicState = true;
  bool sfxState = true;

  SoundManager();
  ~SoundManager() override;
  SoundManager(const SoundManager&) = delete;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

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

  void PlayButtonSound1();
  void PlayButtonSound2();
  void PlayButtonSound3();
  void PlayOnlineOnSound();
  void PlayLoadingShowPanels();
  void PlayLoadingShowPlayer();
  void PlayLoadingShowVS();
  void PlayLoadingRotateVS();
  void PlayLoadingHideVS();
  void PlayLoadingHidePanels();
  void PlayPlaceMarble();
  void PlayRotateBoard();
  void PlayFindingOpponent();
  void StopFindingOpponent();

 private:
  void Effect(platform::AudioSource& s) {
    if (sfxState) s.Play();
  }
};

}  // namespace shell
