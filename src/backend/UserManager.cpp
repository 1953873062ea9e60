/*
 * Holds the signed-in player's state and the current match's setup, and passes changes on to the
 * local store and the server. InitializeUserData fills the state from a stored record, starts the
 * presence and daily reward requests and schedules the menu. Later changes are made in memory
 * first, then handed to DataManager and, for alias, avatar and presence, to InternetServices;
 * either may be absent, and that step is then skipped. The owned-design list is shared with the
 * record, while the sorted list is a copy rebuilt after each change made here.
 */
#include "backend/UserManager.h"

#include <algorithm>

#include "backend/BackendLog.h"
#include "backend/DataManager.h"
#include "backend/InternetServices.h"
#include "economy/AvatarManager.h"
#include "economy/DailyRewardManager.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"

namespace backend {

const char* PlayerColorName(PlayerColor c) {
  switch (c) {
    case White: return "White";
    case Black: return "Black";
    default: return "NotSet";
  }
}

const char* GameModeName(GameMode m) {
  switch (m) {
    case LocalAI: return "LocalAI";
    case Online: return "Online";
    case FakeOnline: return "FakeOnline";
    default: return "LocalPVP";
  }
}

UserManager::UserManager() {
  ClaimInstance();
  otherPlayerAvatarID = -1;
}

UserManager::~UserManager() {
  ReleaseInstance();
}

void UserManager::Awake() {
  ClaimInstance();
  platform::Engine::Get().targetFrameRate = 60;
  platform::Engine::Get().keepScreenAwake = true;
  // The callback captures nothing and looks the instance up on each call, so it holds no pointer
  // to a destroyed manager; with no instance it reports an empty object. The design list is
  // dereferenced, so it must not be null when the state is read.
  platform::StateRegistry::Get().Register("player", [] {
    nlohmann::json j = nlohmann::json::object();
    const UserManager* u = UserManager::instance;
    if (!u) return j;
    j = {{"userID", u->userID},
         {"email", u->email},
         {"alias", u->alias},
         {"currencyCount", u->currencyCount},
         {"matchCount", u->matchCount},
         {"winCountTtl", u->winCountTtl},
         {"winCountSh", u->winCountSh},
         {"winCountHz", u->winCountHz},
         {"winCountEs", u->winCountEs},
         {"xp", u->xp},
         {"avatarID", u->avatarID},
         {"unlockedAvatars", *u->unlockedAvatars},
         {"unlockedAvatarsSorted", u->unlockedAvatarsSorted},
         {"currentStatus", u->currentStatus},
         {"introducedBy", u->introducedBy},
         {"thisTurnColor", PlayerColorName(u->thisTurnColor)},
         {"otherPlayerAvatarID", u->otherPlayerAvatarID},
         {"currentMode", GameModeName(u->currentMode)},
         {"otherPlayerNickname", u->otherPlayerNickname},
         {"otherPlayerUserID", u->otherPlayerUserID},
         {"thisTurnMatchId", u->thisTurnMatchId},
         {"otherPlayerLoadedLoading", u->otherPlayerLoadedLoading},
         {"otherPlayerLoadedGame", u->otherPlayerLoadedGame},
         {"isUserInitialized", u->initialized}};
    if (InternetServices::instance) j["isBusy"] = InternetServices::instance->isBusy;
    return j;
  });
}

void UserManager::OnDestroy() {
  // Only the current instance removes the entry, so destroying another one does not take the
  // report away from the manager in use.
  if (instance == this) platform::StateRegistry::Get().Unregister("player");
}

// The record must not be null. Absent texts become empty strings, and avatar 0 becomes 1 here
// while the record keeps its 0.
void UserManager::InitializeUserData(std::shared_ptr<UserDataModel> m) {
  userID = m->userID;
  email = m->email.value_or("");
  alias = m->alias.value_or("");
  currencyCount = m->currencyCount;
  matchCount = m->matchCount;
  winCountTtl = m->winCountTtl;
  winCountSh = m->winCountSh;
  winCountHz = m->winCountHz;
  winCountEs = m->winCountEs;
  xp = m->xp;
  avatarID = m->avatarID == 0 ? 1 : m->avatarID;
  // The record's own list object, so unlocks show up in the store's record at once. A record
  // without a list gets an empty one, shared the same way.
  if (!m->unlockedAvatars) m->unlockedAvatars = std::make_shared<std::vector<int32_t>>();
  unlockedAvatars = m->unlockedAvatars;
  // Must follow the list assignment above, because CreateSortedList reads the member.
  unlockedAvatarsSorted = CreateSortedList();
  introducedBy = m->introducedBy;
  initialized = true;

  if (auto* net = InternetServices::instance) {
    int32_t id = userID;
    // The start of the run is the game coming to the foreground: friends see this player online.
    net->SetOnlineStatus(id, currentStatus, [](bool ok) {
      LogLine(ok ? "sent latest status correctly" : "failed to send latest status");
    });
    // The two requests are chained so that the interval is set before the reward data arrives; if
    // the first fails, the second is not sent. The id is copied, so the later request is for the
    // player initialized here.
    net->GetDailyRewardInterval([net, id](bool ok, WallMicros interval) {
      if (!ok) return;
      if (economy::DailyRewardManager::instance) economy::DailyRewardManager::instance->SetTimeInterval(interval);
      net->GetDailyReward(id, [](bool ok2, std::optional<std::vector<int32_t>> rewards, WallMicros time) {
        if (!ok2) return;
        if (economy::DailyRewardManager::instance) economy::DailyRewardManager::instance->Initialize(rewards, time);
      });
    });
  }
  // Runs on a timer, not on the replies above, so a failed or slow request does not keep the menu
  // from opening.
  LoadStartAfterSeconds(1);
}

void UserManager::LoadStartAfterSeconds(double seconds) { StartRoutine(LoadStartRoutine(seconds)); }

platform::Routine UserManager::LoadStartRoutine(double seconds) {
  co_await platform::WaitForSeconds(seconds);
  // Cleared before the menu opens, so the menu's own code does not find the flag still set.
  if (InternetServices::instance) InternetServices::instance->isBusy = false;
  if (openMenu) openMenu();
}

// The new alias stands locally whatever the server answers: a refusal is only logged, and
// listeners are told either way.
void UserManager::SetAlias(const std::string& txt) {
  alias = txt;
  if (DataManager::instance) DataManager::instance->SaveAlias(txt);
  if (InternetServices::instance)
    InternetServices::instance->SetUserAlias(txt, [](bool ok) {
      LogLine(ok ? "changed alias successfully" : "didn't change alias");
    });
  // A copy: a listener may remove itself or another.
  auto listeners = aliasListeners;
  // Because the loop runs over the copy, a listener removed during it is still called this once,
  // and one added during it first hears the next change.
  for (auto& [id, fn] : listeners)
    if (fn) fn();
}

int UserManager::AddAliasListener(std::function<void()> listener) {
  // Ids come from a counter and not from positions, so removing one listener leaves the others'
  // ids valid.
  aliasListeners.emplace_back(++nextAliasListener, std::move(listener));
  return nextAliasListener;
}

void UserManager::RemoveAliasListener(int id) {
  std::erase_if(aliasListeners, [id](const auto& l) { return l.first == id; });
}

void UserManager::IncreaseCurrencyCount(int32_t count) {
  currencyCount += count;
  if (DataManager::instance) DataManager::instance->SaveCurrencyCount(currencyCount);
}

// The balance is not checked here, so the caller must make sure it covers the count: 30 less 50
// would be stored as -20.
void UserManager::DecreaseCurrencyCount(int32_t count) {
  currencyCount -= count;
  if (DataManager::instance) DataManager::instance->SaveCurrencyCount(currencyCount);
}

void UserManager::IncreaseWinCountBasedOnCity(const std::string& cityId) {
  // The total is over every city, as the back end's profile counts it.
  winCountTtl += 1;
  // City "2" raises the total and the Hz count; an id outside these three raises only the total,
  // so the total can exceed the three counts together. Nothing is saved here.
  if (cityId == "1")
    winCountSh += 1;
  else if (cityId == "2")
    winCountHz += 1;
  else if (cityId == "3")
    winCountEs += 1;
}

void UserManager::SetCurrentAvatar(int32_t id) {
  avatarID = id;
  if (DataManager::instance) DataManager::instance->SaveDefaultAvatar(id);
  if (InternetServices::instance)
    InternetServices::instance->SaveNewAvatar(id, [](bool ok) {
      LogLine(ok ? "saved new avatar successfully!" : "failed to save new avatar!");
    });
}

// Adding to the shared list changes the record that holds it too, which is why the save call is
// given no list. The id is not checked for duplicates: unlocking it twice lists it twice.
void UserManager::UnlockAvatar(int32_t id) {
  unlockedAvatars->push_back(id);
  unlockedAvatarsSorted = CreateSortedList();
  if (DataManager::instance) DataManager::instance->SaveUnlockedAvatars();
}

std::vector<int32_t> UserManager::CreateSortedList() const {
  // A design the catalogue does not know has no rarity; it goes after every known one, keeping
  // its place among the unknown.
  struct Entry {
    int32_t id;
    int rank;
  };
  std::vector<Entry> entries;
  for (int32_t id : *unlockedAvatars) {
    int rank = -1;
    if (economy::AvatarManager::instance)
      if (auto a = economy::AvatarManager::instance->GetAvatar(id)) rank = a->rarity;
    entries.push_back({id, rank});
  }
  // Highest rarity first; the sort must be stable to keep equal ranks in unlock order. With 7
  // (rarity 1), 9 (unknown, -1), 3 (rarity 2) and 5 (rarity 1), the result is 3, 7, 5, 9. Without
  // an AvatarManager every rank is -1 and the order stays as it was.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rank > b.rank; });
  std::vector<int32_t> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

void UserManager::OnApplicationPause(bool paused) {
  auto* net = InternetServices::instance;
  if (!net) return;
  // In an online match the server holds "playing" since the match began and refuses it from a
  // client: a report either way would only hide the player from friends as offline or idle.
  if (currentStatus >= 4) {
    LogLine(std::string("presence left to the server during the online match (") + (paused ? "paused" : "resumed") + ")");
    return;
  }
  if (paused) {
    // Status 1 is sent without touching currentStatus, so resuming can report the status held
    // before the pause.
    net->SetOnlineStatus(userID, 1, [](bool ok) {
      LogLine(ok ? "sent offline status correctly" : "failed to send offline status");
    });
  } else {
    net->SetOnlineStatus(userID, currentStatus, [](bool ok) {
      LogLine(ok ? "sent latest status correctly" : "failed to send latest status");
    });
  }
}

void UserManager::ResetMatchValues() {
  const GameMode mode = currentMode;  // the menu's choice stands
  // Fields not named here take MatchSetup's defaults, so opponent, match id, colour and loaded
  // flags are all reset.
  SetUpMatch({.mode = mode});
}

// Writes every match field, so nothing of the previous match remains. The single opponentLoaded
// value sets both loaded flags.
void UserManager::SetUpMatch(const MatchSetup& setup) {
  currentMode = setup.mode;
  thisTurnColor = setup.color;
  SetOpponent(setup.opponent);
  thisTurnMatchId = setup.matchId;
  otherPlayerLoadedLoading = setup.opponentLoaded;
  otherPlayerLoadedGame = setup.opponentLoaded;
  resumedSeat = setup.resumed;
}

// Folds the two loaded flags into one: if the opponent has loaded only the loading screen,
// opponentLoaded is false, and passing this result back to SetUpMatch would clear that flag as
// well.
MatchSetup UserManager::CurrentMatch() const {
  return {.mode = currentMode,
          .color = thisTurnColor,
          .opponent = {otherPlayerNickname, otherPlayerAvatarID, otherPlayerUserID},
          .matchId = thisTurnMatchId,
          .opponentLoaded = otherPlayerLoadedLoading && otherPlayerLoadedGame,
          .resumed = resumedSeat};
}

void UserManager::SetOpponent(const Opponent& opponent) {
  otherPlayerNickname = opponent.nickname;
  otherPlayerAvatarID = opponent.avatarID;
  otherPlayerUserID = opponent.userID;
}

}  // namespace backend
