/*
 * Fills the friends window from a fetched or given friend list and runs the add-friend panel.
 * Opening resets the page and starts a fetch; the answer becomes rows, which are then reordered by
 * presence, while waiting requests light the badge and open their own section. A generation
 * counter, raised by each reset, close and fetch, tells a late answer from the current one.
 * Sending a request blocks input until a timed routine closes the panel or a refusal ends the
 * wait, and blockingInput_ records that the block is held.
 */
#include "lobby/FriendsCanvas.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "backend/BackendLog.h"
#include "backend/InternetServices.h"
#include "backend/UserManager.h"
#include "lobby/FriendRequestItem.h"
#include "lobby/FriendUIItem.h"
#include "lobby/FriendsManager.h"
#include "platform/anim/Animator.h"
#include "platform/text/TextRenderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "shell/BlockCanvas.h"
#include "shell/LanguageManagerComponent.h"
#include "shell/ShownNames.h"

namespace lobby {

using backend::FriendData;
using backend::LogError;
using backend::LogLine;
using namespace platform;

namespace {

constexpr int32_t kFriends = 1;        // FriendData.State: the two are friends
constexpr int32_t kRequestWaiting = 4;  // a request from that player waits for this one

// Destroyed objects can stay among the children until the end of the frame, so they are left out
// here. The result is a separate list, so callers may destroy rows while walking it; a null parent
// gives an empty one.
std::vector<GameObject*> LiveChildren(GameObject* parent) {
  std::vector<GameObject*> out;
  if (!parent) return out;
  for (size_t i = 0; i < parent->childCount(); ++i)
    if (!parent->child(i)->isDestroyed()) out.push_back(parent->child(i));
  return out;
}

// The friend list from the friends manager, or straight from the web client without one.
void FetchFriends(std::function<void(std::optional<std::vector<FriendData>>)> callback) {
  if (auto* f = FriendsManager::instance) return f->GetFriends(std::move(callback));
  auto* net = backend::InternetServices::instance;
  if (!net) return callback(std::nullopt);
  net->GetFriends([callback](bool ok, std::optional<std::vector<FriendData>> list) {
    callback(ok ? std::move(list) : std::nullopt);
  });
}

}  // namespace

void FriendsCanvas::OnDestroy() {
  // The input block of a send lasts no longer than the window.
  if (blockingInput_)
    if (auto* block = shell::BlockCanvas::instance) block->Unblock();
  ReleaseInstance();
}

void FriendsCanvas::ShowFriends() {
  ResetPage();
  if (animator) animator->SetTrigger("show");
}

void FriendsCanvas::HideFriends() {
  if (animator) animator->SetTrigger("hide");
  DeleteAllChildren();
}

void FriendsCanvas::ResetPage() {
  if (mainPanel) mainPanel->SetActive(true);
  if (sentSuccessPanel) sentSuccessPanel->SetActive(false);
  if (idInput) idInput->SetText("");
  DeleteAllChildren();
  Initialize();
  SetPlayInteractable(false);
}

void FriendsCanvas::DeleteAllChildren() {
  // Raised before the rows go: an answer still under way then no longer matches and cannot put
  // rows back into a closed or emptied window.
  ++fetchGeneration_;
  friendUIItems.clear();
  SetPlayInteractable(false);
  for (GameObject* parent : {friendParent, requestParent})
    for (GameObject* row : LiveChildren(parent)) {
      // Out of sight and out of reach at once; the object itself goes at the end of the frame.
      row->SetActive(false);
      Destroy(row);
    }
}

void FriendsCanvas::OwnTexts() {
  // Badge and requests section start hidden; a waiting request in the list that follows brings
  // them back through AddARequestUI.
  SetBadgeStatus(false);
  HideAddFriendPanel();
  auto* u = backend::UserManager::instance;
  if (aliasText) aliasText->SetText(u ? shell::ShownName(u->alias) : std::string());
  if (userIDText) userIDText->SetText(u ? "#" + std::to_string(u->userID) : std::string());
}

void FriendsCanvas::Initialize() {
  OwnTexts();
  // The callback keeps this number. If a reset raises the counter from 5 to 7 while fetch 5 is
  // under way, once in DeleteAllChildren and once here, that answer finds 5 != 7 and is dropped.
  int generation = ++fetchGeneration_;
  Ref<FriendsCanvas> self(this);
  FetchFriends([self, generation](std::optional<std::vector<FriendData>> list) {
    FriendsCanvas* c = self.get();
    // No list: the window stays empty. An answer to a fetch that a reset or a close overtook
    // is not shown.
    if (!c || !list || generation != c->fetchGeneration_) return;
    c->CreateFriendsUI(*list);
  });
}

void FriendsCanvas::Initialize(const std::vector<FriendData>& friends) {
  // Rows from an earlier list would otherwise stand twice.
  DeleteAllChildren();
  OwnTexts();
  CreateFriendsUI(friends);
}

void FriendsCanvas::SetBadgeStatus(bool state) {
  if (badge) badge->SetActive(state);
  if (state) ShowRequestPanel();
  else HideRequestPanel();
}

bool FriendsCanvas::isBadgeShown() const { return badge && badge->activeSelf(); }

void FriendsCanvas::CreateFriendsUI(const std::vector<FriendData>& list) {
  for (const FriendData& f : list) {
    if (f.State == kFriends) AddAFriendUI(f);
    else if (f.State == kRequestWaiting) AddARequestUI(f);
  }
  // Online rows are moved last so that they end above the playing ones; swapping the two passes
  // would swap the groups.
  SendPlayingToTop();
  SendOnlinesToTop();
}

void FriendsCanvas::AddAFriendUI(const FriendData& data) {
  if (!friendUIItem || !friendParent) return;
  GameObject* o = Instantiate(friendUIItem, friendParent);
  o->name = "SelectFriend_" + std::to_string(data.UserId);
  o->SetActive(true);
  auto* item = o->GetComponent<FriendUIItem>();
  if (!item) return;
  item->Initialize(data.UserId, data.Alias, data.AvatarId, data.Status);
  item->InitializeUI();
  friendUIItems.push_back(item);
}

void FriendsCanvas::AddARequestUI(const FriendData& data) {
  // The badge is set before the template check, so a waiting request is signalled even when no row
  // can be built for it.
  SetBadgeStatus(true);
  ShowRequestPanel();
  if (!friendRequestItem || !requestParent) return;
  GameObject* o = Instantiate(friendRequestItem, requestParent);
  o->name = "FriendRequest_" + std::to_string(data.FriendshipId);
  o->SetActive(true);
  auto* item = o->GetComponent<FriendRequestItem>();
  if (!item) return;
  item->Initialize(data.FriendshipId, data.UserId, data.Alias);
  // SetBadgeStatus laid the sections out before this row existed; the height is worked out again
  // now that RequestRows counts it.
  LayOutSections();
  if (item->acceptButton) item->acceptButton->gameObject()->name = "AcceptFriendship_" + std::to_string(data.FriendshipId);
  if (item->declineButton)
    item->declineButton->gameObject()->name = "DeclineFriendship_" + std::to_string(data.FriendshipId);
  item->InitializeUI();
}

void FriendsCanvas::SendPlayingToTop() {
  for (FriendUIItem* item : friendUIItems) item->PlayingSendToTop();
}

void FriendsCanvas::SendOnlinesToTop() {
  for (FriendUIItem* item : friendUIItems) item->OnlineSendToTop();
}

void FriendsCanvas::TurnAllFriendItemsGlowOff() {
  for (FriendUIItem* item : friendUIItems) item->TurnOffGlow();
}

void FriendsCanvas::SelectFriend(int32_t id) {
  selectedFriendID = id;
  SetPlayInteractable(true);
}

void FriendsCanvas::SetPlayInteractable(bool on) {
  if (!playWithFriendsButton) return;
  playWithFriendsButton->interactable = on;
  shell::style::SetFace(playWithFriendsButton, on ? shell::style::ButtonKind::Gold : shell::style::ButtonKind::Disabled);
}

void FriendsCanvas::ShowAddFriendPanel() {
  // Each opening starts empty: a number typed for the last request is not the next one's.
  if (idInput && !blockingInput_) idInput->SetText("");
  if (addFriendError) addFriendError->SetText("");
  if (addFriendPanel) addFriendPanel->SetActive(true);
}

// Takes a pointer to the text's member, so the message is read from the language file loaded at
// this moment; without one the line is cleared.
void FriendsCanvas::ShowAddFriendError(std::string LanguageFile::*member) {
  auto* lang = shell::LanguageManager::instance;
  if (addFriendError) addFriendError->SetText(lang && lang->isLoaded() ? lang->GetLanguageFile().*member : std::string());
}

void FriendsCanvas::HideAddFriendPanel() {
  if (addFriendPanel) addFriendPanel->SetActive(false);
}

// With the numbers from Build, one request gives a height of 34 + 82 + 8 = 124, so the friends
// start at 78 + 124 + 8 = 210 and get 636 - 210 = 426. Two requests reach the 206 limit and move
// that start to 292; with the requests hidden it is 78.
void FriendsCanvas::LayOutSections() {
  if (!friendsPanel || !requestsPanel) return;
  float top = requestsTop;
  if (requestsPanel->activeSelf()) {
    // At least one row's height is kept, since the section is shown before its first row is added.
    size_t rows = std::max<size_t>(1, RequestRows().size());
    float height = std::min(requestsMaxHeight, requestsListTop + rows * requestRowStep + 8);
    requestsPanel->rect.size.y = height;
    top += height + 8;
  }
  // Guards against a zero or negative height, as when the layout numbers are still at their
  // defaults of 0.
  if (friendsPanelBottom <= top) return;
  friendsPanel->rect.position.y = top;
  friendsPanel->rect.size.y = friendsPanelBottom - top;
}

void FriendsCanvas::ShowRequestPanel() {
  if (requestsPanel) requestsPanel->SetActive(true);
  LayOutSections();
}

void FriendsCanvas::HideRequestPanel() {
  if (requestsPanel) requestsPanel->SetActive(false);
  LayOutSections();
}

std::optional<int32_t> FriendsCanvas::ReadUserNumber(const std::string& typed) {
  // The Persian build shows numbers in Persian digits, so a number copied from it reads too.
  std::string digits;
  for (char ch : platform::FromPersianDigits(typed))
    if (ch != '#') digits += ch;
  // Spaces around the number are forgiven; anything else that is not a digit is not a number.
  size_t first = digits.find_first_not_of(" \t");
  size_t last = digits.find_last_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const char* begin = digits.data() + first;
  const char* end = digits.data() + last + 1;
  int32_t number = 0;
  auto [stop, ec] = std::from_chars(begin, end, number);
  // from_chars reports overflow, so "3000000000" is refused, and it stops at the first foreign
  // character, so "12 3" fails on stop != end. It would take a leading minus sign, which the
  // isdigit check on the first character rules out. "#42 " gives 42, while "0" is refused because
  // only positive numbers pass.
  if (ec != std::errc() || stop != end || !std::isdigit(static_cast<unsigned char>(*begin)) || number <= 0)
    return std::nullopt;
  return number;
}

void FriendsCanvas::SendFriendRequest() {
  if (blockingInput_) return;
  if (addFriendError) addFriendError->SetText("");
  std::optional<int32_t> number = ReadUserNumber(idInput ? idInput->text : std::string());
  auto* net = backend::InternetServices::instance;
  if (!number || !net) {
    // Nothing to ask: the panel stays open and says why, so the number can be mended.
    LogError("Failed to send friend request");
    ShowAddFriendError(number ? &LanguageFile::Start_Friends_ErrorNoConnection : &LanguageFile::Start_Friends_ErrorNotANumber);
    return;
  }
  if (auto* block = shell::BlockCanvas::instance) block->Block();
  blockingInput_ = true;
  {
    Ref<FriendsCanvas> self(this);
    int32_t to = *number;
    // The callback holds a Ref rather than a plain pointer, since the window can be destroyed
    // before the answer comes.
    net->SendFriendRequest(to, [self, to](bool ok, int32_t friendshipID, int32_t refusal) {
      if (!ok) {
        LogError("Failed to send friend request");
        FriendsCanvas* c = self.get();
        if (!c || !c->blockingInput_) return;  // the panel closed already
        // A refusal is said at once, on the panel, which stays open with the typed number.
        c->closeAddFriend_.Stop();
        if (auto* block = shell::BlockCanvas::instance) block->Unblock();
        c->blockingInput_ = false;
        c->ShowAddFriendError(refusal == 404   ? &LanguageFile::Start_Friends_ErrorNoSuchPlayer
                              : refusal == 409 ? &LanguageFile::Start_Friends_ErrorAlreadyAsked
                              : refusal == 400 ? &LanguageFile::Start_Friends_ErrorYourself
                                               : &LanguageFile::Start_Friends_ErrorNoConnection);
        return;
      }
      LogLine("Sent friend request");
      // The other player is told even if this window is gone; only the change of page below needs
      // it.
      if (auto* f = FriendsManager::instance) f->SendFriendRequestByPush(to, friendshipID);
      if (FriendsCanvas* c = self.get()) {
        if (c->mainPanel) c->mainPanel->SetActive(false);
        if (c->sentSuccessPanel) c->sentSuccessPanel->SetActive(true);
      }
    });
  }
  closeAddFriend_.Stop();
  // The wait counts from the send, not from the answer.
  closeAddFriend_ = StartRoutine(CloseAddFriendPanelRoutine(addFriendPanelSeconds));
}

Routine FriendsCanvas::CloseAddFriendPanelRoutine(double seconds) {
  co_await WaitForSeconds(seconds);
  HideAddFriendPanel();
  // Back to the input page, ready for the next opening.
  if (mainPanel) mainPanel->SetActive(true);
  if (sentSuccessPanel) sentSuccessPanel->SetActive(false);
  if (auto* block = shell::BlockCanvas::instance) block->Unblock();
  blockingInput_ = false;
}

void FriendsCanvas::PlayWithFriend() {
  // Emptying the list disables the button but leaves selectedFriendID as it was, so the flag is
  // checked too; otherwise a selection from an earlier list could be invited.
  if (selectedFriendID <= 0 || !playWithFriendsButton || !playWithFriendsButton->interactable) return;
  if (links.playWithFriend) links.playWithFriend(selectedFriendID);
}

std::vector<GameObject*> FriendsCanvas::FriendRows() const { return LiveChildren(friendParent); }
std::vector<GameObject*> FriendsCanvas::RequestRows() const { return LiveChildren(requestParent); }

}  // namespace lobby
