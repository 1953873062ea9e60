#include "shell/SoundManager.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioDevice.h"
#include "platform/storage/StoredSettings.h"
#include "platform/system/Log.h"
#include "shell/StoredKeys.h"

namespace shell {

SoundManager* SoundManager::instance = nullptr;

SoundManager::SoundManager() = default;
// Sources stop before the mixer that plays them closes.
SoundManager::~SoundManager() = default;

namespace {
void Load(platform::AudioSource& s, const std::string& path, bool loop, float volume) {
  s.SetClip(platform::AudioClip::Load(path));
  s.SetLoop(loop);
  s.SetVolume(volume);
}
}  // namespace

void SoundManager::Awake() {
  instance = this;
  // The mixer lives as long as the sound manager unless something else opened it first.
  if (!platform::AudioDevice::Instance()) device = std::make_unique<platform::AudioDevice>();
  Load(mainMusic, "Music/mainMusic.ogg", true, 0.55f);
  Load(gameMusic, "Music/gameMusic.ogg", true, 0.45f);
  Load(buttonSound1, "Sounds/buttonSound1.wav", false, 0.8f);
  Load(buttonSound2, "Sounds/buttonSound2.wav", false, 0.8f);
  Load(buttonSound3, "Sounds/buttonSound3.wav", false, 0.8f);
  Load(onlineOnSound, "Sounds/onlineOnSound.wav", false, 0.9f);
  Load(loadingShowPanels, "Sounds/loadingShowPanels.wav", false, 0.9f);
  Load(loadingShowPlayer, "Sounds/loadingShowPlayer.wav", false, 0.9f);
  Load(loadingShowVS, "Sounds/loadingShowVS.wav", false, 0.9f);
  Load(loadingRotateVS, "Sounds/loadingRotateVS.wav", false, 0.9f);
  Load(loadingHideVS, "Sounds/loadingHideVS.wav", false, 0.9f);
  Load(loadingHidePanels, "Sounds/loadingHidePanels.wav", false, 0.9f);
  Load(placeMarble, "Sounds/placeMarble.wav", false, 1.0f);
  Load(rotateBoard, "Sounds/rotateBoard.wav", false, 1.0f);
  Load(findingOpponent, "Sounds/findingOpponent.wav", true, 0.8f);
}

void SoundManager::Start() {
  musicState = GetMusicState();
  sfxState = GetSFXState();
}

void SoundManager::OnDestroy() {
  if (instance == this) instance = nullptr;
}

bool SoundManager::GetMusicState() const { return platform::StoredSettings::Get().GetInt(keys::kMusic, 1) == 1; }
bool SoundManager::GetSFXState() const { return platform::StoredSettings::Get().GetInt(keys::kSfx, 1) == 1; }

void SoundManager::TurnMusicOn() {
  musicState = true;
  platform::StoredSettings::Get().SetInt(keys::kMusic, 1);
  mainMusic.Play();
}

void SoundManager::TurnMusicOff() {
  musicState = false;
  platform::StoredSettings::Get().SetInt(keys::kMusic, 0);
  mainMusic.Stop();
}

void SoundManager::TurnSFXOn() {
  sfxState = true;
  platform::StoredSettings::Get().SetInt(keys::kSfx, 1);
}

void SoundManager::TurnSFXOff() {
  sfxState = false;
  platform::StoredSettings::Get().SetInt(keys::kSfx, 0);
}

void SoundManager::PlayMainMusic() {
  if (musicState) mainMusic.Play();
}
void SoundManager::StopMainMusic() {
  if (musicState) mainMusic.Stop();
}
void SoundManager::PlayGameMusic() {
  if (musicState) gameMusic.Play();
}
void SoundManager::StopGameMusic() {
  if (musicState) gameMusic.Stop();
}

void SoundManager::PlayButtonSound1() { Effect(buttonSound1); }
void SoundManager::PlayButtonSound2() { Effect(buttonSound2); }
void SoundManager::PlayButtonSound3() { Effect(buttonSound3); }
void SoundManager::PlayOnlineOnSound() { Effect(onlineOnSound); }
void SoundManager::PlayLoadingShowPanels() { Effect(loadingShowPanels); }
void SoundManager::PlayLoadingShowPlayer() { Effect(loadingShowPlayer); }
void SoundManager::PlayLoadingShowVS() { Effect(loadingShowVS); }
void SoundManager::PlayLoadingRotateVS() { Effect(loadingRotateVS); }
void SoundManager::PlayLoadingHideVS() { Effect(loadingHideVS); }
void SoundManager::PlayLoadingHidePanels() { Effect(loadingHidePanels); }
void SoundManager::PlayPlaceMarble() { Effect(placeMarble); }
void SoundManager::PlayRotateBoard() { Effect(rotateBoard); }
void SoundManager::PlayFindingOpponent() { Effect(findingOpponent); }
void SoundManager::StopFindingOpponent() {
  if (sfxState) findingOpponent.Stop();
}

}  // namespace shell
