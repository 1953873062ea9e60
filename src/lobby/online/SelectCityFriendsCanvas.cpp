/*
 * Runs the city window of a friend invitation from its opening to the sending. Opening it writes
 * the fees, raises the loading layer and fetches the friend's record; the reply brings the
 * friend's coins, and from then on BothCanPay can weigh a city against both purses. Choosing a
 * city passes through that same check before the mark, the start button and the menu's city
 * change, and sending hands the friend and the city to the invite link. The window asks to be
 * closed through links.close; isOpen follows in ShowSelectFriends and HideSelectFriends, which
 * also number the openings so that late replies can be told apart.
 */
#include "lobby/online/SelectCityFriendsCanvas.h"

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserDataModel.h"
#include "backend/UserManager.h"
#include "lobby/CityManager.h"
#include "lobby/online/CityFeeTexts.h"
#include "platform/anim/Animator.h"
#include "platform/app/StateRegistry.h"
#include "platform/core/Engine.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace lobby {

using namespace platform;
namespace style = shell::style;

namespace {
// Rasht, Shiraz, Hormoz, Esfehan: the order of every city window.
constexpr const char* kCityIds[] = {"4", "1", "2", "3"};
}  // namespace

// Repeats the release of OnDestroy for a window that goes without it. The test on instance keeps
// an object that is not the current window from removing the registration of the one that is.
SelectCityFriendsCanvas::~SelectCityFriendsCanvas() {
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("selectCityFriends");
  }
}

void SelectCityFriendsCanvas::Awake() {
  ClaimInstance();
  // The reporter captures nothing and looks the window up at each call, so it holds no pointer to
  // a destroyed one; with no window it reports an empty object.
  StateRegistry::Get().Register("selectCityFriends", [] {
    nlohmann::json j = nlohmann::json::object();
    if (auto* c = SelectCityFriendsCanvas::instance) {
      j["selectCityFriendsOpen"] = c->isOpen;
      j["otherPlayerCoinCount"] = c->otherPlayerCoinCount;
      j["selectedCityID"] = c->selectedCityID;
    }
    return j;
  });
}

void SelectCityFriendsCanvas::OnDestroy() {
  if (instance == this) {
    ReleaseInstance();
    StateRegistry::Get().Unregister("selectCityFriends");
  }
}

// Returns the field itself, so that SetCitiesTexts can write the fee through it and BothCanPay can
// read it; null for an id other than "1" to "4".
int32_t* SelectCityFriendsCanvas::FeeOf(const std::string& city) {
  return city == "4" ? &rsEntryFee : city == "1" ? &shEntryFee : city == "2" ? &hzEntryFee : city == "3" ? &esEntryFee : nullptr;
}

GameObject* SelectCityFriendsCanvas::MarkOf(const std::string& city) {
  return city == "4" ? rsSelected : city == "1" ? shSelected : city == "2" ? hzSelected : city == "3" ? esSelected : nullptr;
}

// A purse equal to the fee is enough. With a fee of 500, coins of 800 and 500 pass, while 800 and
// 499 do not.
bool SelectCityFriendsCanvas::BothCanPay(const std::string& city) {
  int32_t* fee = FeeOf(city);
  // The fee fields start at 0, which every purse would cover, so a city missing from the city list
  // must be refused here before its fee is compared.
  if (!fee || !CityManager::instance || !CityManager::instance->GetCity(city)) return false;
  auto* user = backend::UserManager::instance;
  return user && user->currencyCount >= *fee && otherPlayerCoinCount >= *fee;
}

// Fading changes only the look: a faded button still takes touches, and SelectCity does the
// refusing.
void SelectCityFriendsCanvas::FadeCitiesNotPaid() {
  for (int i = 0; i < 4; ++i)
    if (cityPictures[i]) cityPictures[i]->color = Color(1, 1, 1, BothCanPay(kCityIds[i]) ? 1.f : 0.4f);
}

void SelectCityFriendsCanvas::ShowSelectFriends(int32_t id) {
  // The reply compares its own copy of this number with the current one. If opening 1 is closed
  // (2) and the window opened again (3), the reply carrying 1 is dropped, although the window is
  // open.
  const int opening = ++opening_;
  isOpen = true;
  if (loadingPanel) loadingPanel->SetActive(true);
  if (animator) animator->SetTrigger("show");
  otherPlayerID = id;
  // Until the record arrives the friend counts as having no coins, so the purse of a friend from
  // an earlier opening cannot make a city with a fee payable.
  otherPlayerCoinCount = 0;
  otherPlayerAlias.clear();
  SetCitiesTexts();
  if (startButton) startButton->interactable = false;
  auto* net = backend::InternetServices::instance;
  // The window has already been told to show, so it has to be closed through the menu's link, not
  // just left.
  if (!net) {
    if (links.close) links.close();
    return;
  }
  Ref<SelectCityFriendsCanvas> self(this);
  net->GetUserData(id, [self, opening](bool ok, std::shared_ptr<backend::UserDataModel> record) {
    SelectCityFriendsCanvas* c = self.get();
    if (!c || opening != c->opening_ || !c->isOpen) return;
    if (!ok || !record) {
      backend::LogError("the friend's record is not available; the city window closes");
      if (c->links.close) c->links.close();
      return;
    }
    c->otherPlayerCoinCount = record->currencyCount;
    c->otherPlayerAlias = record->alias.value_or("");
    // Must come after the coin count is stored, because the fading reads it through BothCanPay.
    c->FadeCitiesNotPaid();
    if (c->loadingPanel) c->loadingPanel->SetActive(false);
  });
}

void SelectCityFriendsCanvas::HideSelectFriends() {
  ++opening_;  // a coin reply still on its way belongs to this closed opening
  isOpen = false;
  if (animator) animator->SetTrigger("hide");
}

// Gives each city's two texts with its id and keeps the fee handed back for BothCanPay. The
// callback uses FeeOf's result unchecked, so this table may name only ids that FeeOf knows.
void SelectCityFriendsCanvas::SetCitiesTexts() {
  ShowCityFees({{"4", rsEntry, rsPrize}, {"1", shEntry, shPrize}, {"2", hzEntry, hzPrize}, {"3", esEntry, esPrize}},
               [this](const char* cityId, int32_t fee) { *FeeOf(cityId) = fee; });
}

void SelectCityFriendsCanvas::SelectCity(const std::string& city) {
  // Clearing the marks first leaves at most one city marked, and none after a refused choice.
  DisableAllSelecteds();
  // Only a city of the list, and one that both players can pay, can be chosen.
  if (!BothCanPay(city)) return;
  if (GameObject* mark = MarkOf(city)) mark->SetActive(true);
  if (startButton) startButton->interactable = true;
  selectedCityID = city;
  if (links.chooseCity) links.chooseCity(city);
  else if (CityManager::instance) CityManager::instance->currentMap = city;
}

void SelectCityFriendsCanvas::SendRequest() {
  // An id of 0 is the value before any opening; without a friend and a city there is nothing to
  // send.
  if (selectedCityID.empty() || otherPlayerID == 0) return;
  if (loadingPanel) loadingPanel->SetActive(true);
  if (startButton) startButton->interactable = false;  // one invitation per opening
  if (links.invite) links.invite(otherPlayerID, selectedCityID);
}

void SelectCityFriendsCanvas::DisableAllSelecteds() {
  for (GameObject* o : {rsSelected, shSelected, hzSelected, esSelected})
    if (o) o->SetActive(false);
}

SelectCityFriendsCanvas* SelectCityFriendsCanvas::Build(GameObject* windows, const style::Mirror& m, Links links) {
  GameObject* w = style::Window(windows, "SelectCityFriendsCanvas", style::PanelKind::Large, "SelectFriends_Title",
                                {490, 560});
  // The component sits on the window's parent, while the animator it triggers is the window's own.
  auto* c = w->parent()->AddComponent<SelectCityFriendsCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = style::Content(w);
  style::CloseButton(w, m, "HideSelectCityFriends", [c] {
    if (c->links.close) c->links.close();
  });

  struct Cell {
    const char* shortName;  // Rs, Sh, Hz, Es
    const char* folder;
    GameObject** mark;
    Text** entry;
    Text** prize;
  };
  // Each row holds the addresses of the component's fields, so the loop below fills them directly.
  // The rows must keep the order of kCityIds, as one index picks both: row 0, Rasht, takes id "4".
  const Cell cells[] = {{"Rs", "Rasht", &c->rsSelected, &c->rsEntry, &c->rsPrize},
                        {"Sh", "Shiraz", &c->shSelected, &c->shEntry, &c->shPrize},
                        {"Hz", "Hormoz", &c->hzSelected, &c->hzEntry, &c->hzPrize},
                        {"Es", "Esfehan", &c->esSelected, &c->esEntry, &c->esPrize}};
  for (int i = 0; i < 4; ++i) {
    const Cell& cell = cells[i];
    std::string id = kCityIds[i];
    // The four boxes are centred at x = -168.75, -56.25, 56.25 and 168.75 before mirroring: 112.5
    // apart and 108 wide, which leaves gaps of 4.5.
    GameObject* box = ui::Node(body, std::string("FriendCity_") + cell.folder, {0.5f, 0},
                               m.P({-168.75f + i * 112.5f, 16}), {108, 286});
    // The id is captured by value, because the string of this loop pass is gone when the button is
    // pressed.
    Button* b = ui::MakeButton(box, "SelectCity_" + id, "", {0.5f, 0}, {0, 8}, {98, 98}, Color::White(), [c, id] {
      c->SelectCity(id);
      style::ChoiceSound();
    });
    b->GetComponent<Image>()->SetSprite(std::string("CityAssets/") + cell.folder + "/Thumbnail");
    c->cityPictures[i] = b->GetComponent<Image>();
    *cell.mark = style::Mark(b->gameObject(), m, "CitySelected_" + id, 40);
    style::Caption(box, std::string("SelectFriends_City") + cell.shortName, {0.5f, 0}, {0, 112}, {112, 32}, 19,
                   style::kInk);
    style::Caption(box, std::string("SelectFriends_Entry") + cell.shortName, {0.5f, 0}, {0, 150}, {112, 24}, 15,
                   style::kInkSoft);
    *cell.entry = style::Caption(box, std::string("FriendEntryCount") + cell.shortName, {0.5f, 0}, {0, 174},
                                 {112, 32}, 24, style::kInk);
    style::Caption(box, std::string("SelectFriends_Prize") + cell.shortName, {0.5f, 0}, {0, 214}, {112, 24}, 15,
                   style::kInkSoft);
    *cell.prize = style::Caption(box, std::string("FriendPrizeCount") + cell.shortName, {0.5f, 0}, {0, 238},
                                 {112, 32}, 24, style::kInk);
    for (Text* t : {*cell.entry, *cell.prize}) {
      // A dash stands in both texts until SetCitiesTexts has a figure to show.
      t->text = "-";
      style::AddDynamic(t);
    }
  }

  auto* send = style::FaceButton(body, "SendRequest", "SelectFriends_SendRequestButton", style::ButtonKind::Primary,
                                 {0.5f, 1}, {0, -30}, {300, 80}, [c] { c->SendRequest(); }, 28);
  send->interactable = false;
  c->startButton = send;

  // The loading layer covers the content (and takes its touches) while the window waits.
  GameObject* loading = ui::Node(body, "LoadingPanel", {0.5f, 0.5f}, {0, -6}, {446, 432});
  ui::AddImage(loading, Color(1, 0.98f, 0.93f, 0.9f));
  style::Picture(loading, "LoadingIcon", "Icons/online", {0.5f, 0.5f}, {0, -40}, {84, 84});
  style::Body(loading, "SelectFriends_Waiting", {0.5f, 0.5f}, {0, 50}, {420, 70}, 22);
  loading->SetActive(false);
  c->loadingPanel = loading;
  return c;
}

}  // namespace lobby
