/*
 * Owns the game's audio sources and the two switches that decide whether they are asked to play.
 * Awake publishes the manager and its state report, then Start reads the switches from stored
 * settings and loads the clips without playing anything. From then on the music play calls test
 * musicState, and effects go through Effect, which tests sfxState. A source without a clip is not
 * played, but the call is still counted.
 */
#include "shell/SoundManager.h"

#include "platform/app/StateRegistry.h"
#include "platform/storage/StoredSettings.h"

namespace shell {

using namespace platform;

namespace {
constexpr const char* kMusicKey = "_MUSIC";
constexpr const char* kSfxKey = "_SFX";
}  // namespace

SoundManager::~SoundManager() {
  // The sources let go of their channels before the mixer closes.
  for (AudioSource* s : {&mainMusic, &gameMusic, &buttonSound1, &buttonSound2, &buttonSound3, &onlineOnSound,
                         &loadingShowPanels, &loadingShowPlayer, &loadingShowVS, &loadingRotateVS, &loadingHideVS,
                         &loadingHidePanels, &placeMarble, &rotateBoard, &findingOpponent}) {
    // This has to happen in the destructor body: device_ is declared last, so it is the first
    // member destroyed, ahead of the sources.
    s->Stop();
    s->SetClip(nullptr);
  }
  // Only the current instance withdraws the report, so destroying another manager leaves the
  // registered one in place.
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("sound");
  }
}

void SoundManager::Awake() {
  ClaimInstance();
  StateRegistry::Get().Register("sound", [] {
    nlohmann::json j = nlohmann::json::object();
    // The callback looks up the instance on every call, so it holds no pointer to a destroyed
    // manager and returns an empty object when there is none.
    if (auto* s = SoundManager::instance)
      j = {{"musicState", s->musicState}, {"sfxState", s->sfxState}, {"effectsPlayed", s->effectsPlayed},
           {"musicStarted", s->musicStarted}, {"gameMusicPlaying", s->gameMusic.IsPlaying()}};
    return j;
  });
}

void SoundManager::Start() {
  musicState = GetMusicState();
  sfxState = GetSFXState();
  LoadClips();
}

void SoundManager::LoadClips() {
  if (clipsLoaded_) return;
  clipsLoaded_ = true;
  // A device has to be open before the loading below, because clips are absent without one.
  if (!AudioDevice::Instance()) device_ = std::make_unique<AudioDevice>();
  struct Entry {
    AudioSource* source;
    const char* path;
    bool loop;
  };
  const Entry entries[] = {
      {&mainMusic, "Music/mainMusic.ogg", true},           {&gameMusic, "Music/gameMusic.ogg", true},
      {&buttonSound1, "Sounds/buttonSound1.wav", false},   {&buttonSound2, "Sounds/buttonSound2.wav", false},
      {&buttonSound3, "Sounds/buttonSound3.wav", false},   {&onlineOnSound, "Sounds/onlineOnSound.wav", false},
      {&loadingShowPanels, "Sounds/loadingShowPanels.wav", false},
      {&loadingShowPlayer, "Sounds/loadingShowPlayer.wav", false},
      {&loadingShowVS, "Sounds/loadingShowVS.wav", false}, {&loadingRotateVS, "Sounds/loadingRotateVS.wav", false},
      {&loadingHideVS, "Sounds/loadingHideVS.wav", false}, {&loadingHidePanels, "Sounds/loadingHidePanels.wav", false},
      {&placeMarble, "Sounds/placeMarble.wav", false},     {&rotateBoard, "Sounds/rotateBoard.wav", false},
      {&findingOpponent, "Sounds/findingOpponent.wav", true},
  };
  for (const Entry& e : entries) {
    e.source->SetClip(AudioClip::Load(e.path));
    e.source->SetLoop(e.loop);
  }
  mainMusic.SetVolume(0.6f);
  gameMusic.SetVolume(0.5f);
}

// Only a stored 1 reads as on, so any other number, not just 0, means off.
bool SoundManager::GetMusicState() const { return StoredSettings::Get().GetInt(kMusicKey, 1) == 1; }
bool SoundManager::GetSFXState() const { return StoredSettings::Get().GetInt(kSfxKey, 1) == 1; }

void SoundManager::TurnMusicOn() {
  musicState = true;
  StoredSettings::Get().SetInt(kMusicKey, 1);
  // Counted without testing the switch, since it has just been turned on.
  ++musicStarted;
  if (mainMusic.Clip()) mainMusic.Play();
}

void SoundManager::TurnMusicOff() {
  musicState = false;
  StoredSettings::Get().SetInt(kMusicKey, 0);
  mainMusic.Stop();
}

void SoundManager::TurnSFXOn() {
  sfxState = true;
  StoredSettings::Get().SetInt(kSfxKey, 1);
}

void SoundManager::TurnSFXOff() {
  sfxState = false;
  StoredSettings::Get().SetInt(kSfxKey, 0);
}

void SoundManager::PlayMainMusic() {
  if (!musicState) return;
  ++musicStarted;
  if (mainMusic.Clip()) mainMusic.Play();
}

void SoundManager::StopMainMusic() {
  if (musicState) mainMusic.Stop();
}

void SoundManager::PlayGameMusic() {
  if (!musicState) return;
  ++musicStarted;
  if (gameMusic.Clip()) gameMusic.Play();
}

void SoundManager::StopGameMusic() {
  if (musicState) gameMusic.Stop();
}

void SoundManager::StopFindingOpponent() {
  if (sfxState) findingOpponent.Stop();
}

void SoundManager::Effect(AudioSource& source) {
  // A muted call returns ahead of the counter, so effectsPlayed does not move while sfxState is
  // off.
  if (!sfxState) return;
  ++effectsPlayed;
  // Without an audio device (tests, headless runs) the clip is absent; the call still counts.
  if (source.Clip()) source.Play();
}

}  // namespace shell
