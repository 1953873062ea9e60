/*
 * Lays out the settings window from top to bottom: sound, rating and support, sharing, referral,
 * and the voucher entry panel above them. Build stores in the component the objects that its
 * methods later show, hide or write to, and wires each button to one of those methods. Anchors and
 * offsets at the sides pass through the mirror, while centred items need none. The panels end up
 * hidden, and the real switch states and the voucher's worth are filled in later by Start and
 * ShowSettings.
 */
#include <string>

#include "backend/UserManager.h"
#include "platform/anim/Animator.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "shell/SettingsCanvas.h"

namespace shell {

using namespace platform;
using style::ButtonKind;
using style::PanelKind;

SettingsCanvas* SettingsCanvas::Build(GameObject* windows, const style::Mirror& m, Links links) {
  GameObject* w = style::Window(windows, "SettingsCanvas", PanelKind::Large, "Settings_Title", {490, 700});
  // The component goes on the active holder, not on the hidden panel. The handlers below capture
  // it as a plain pointer, as their buttons sit under that same holder.
  auto* c = w->parent()->AddComponent<SettingsCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = style::Content(w);
  // The link is read when the button is pressed, and an empty one makes the press do nothing.
  style::CloseButton(w, m, "HideSettings", [c] {
    if (c->links.close) c->links.close();
  });

  // At y 20 a heading sits 34 in from the left edge; mirrored, the same call anchors it to the
  // right edge with an offset of -34.
  auto heading = [&](const std::string& name, float y) {
    Text* t = style::Caption(body, name, m.A({0, 0}), m.P({34, y}), {300, 34}, 22, style::kInk);
    t->align = TextAlign::Start;
    return t;
  };
  auto line = [&](float y) {
    GameObject* l = ui::Node(body, "Rule", {0.5f, 0}, {0, y}, {420, 2});
    ui::AddImage(l, Color(0.17f, 0.13f, 0.38f, 0.15f))->raycastTarget = false;
  };

  // Sound switches: each look calls the operation that leaves it.
  heading("Settings_Sound", 20);
  // The two looks are separate buttons at the same spot, of which one is active at a time. Their
  // object names are the operations they call, so c->musicOn points to the button named
  // "TurnMusicOff". Both are offset by 60 from the glyph at x: 100 for music and 316 for effects.
  auto toggle = [&](const char* icon, const char* onName, const char* offName, float x, GameObject** onLook,
                    GameObject** offLook, std::function<void()> turnOff, std::function<void()> turnOn) {
    style::Picture(body, std::string(icon) + "Glyph", icon, m.A({0, 0}), m.P({x, 62}), {52, 52})->color = style::kInk;
    Button* onB = ui::MakeButton(body, onName, "", m.A({0, 0}), m.P({x + 60, 66}), {92, 48}, Color::White(),
                                 std::move(turnOff));
    onB->GetComponent<Image>()->SetSprite("UI/toggle_on");
    Button* offB = ui::MakeButton(body, offName, "", m.A({0, 0}), m.P({x + 60, 66}), {92, 48}, Color::White(),
                                  std::move(turnOn));
    offB->GetComponent<Image>()->SetSprite("UI/toggle_off");
    // Starts with the "on" look alone; Start then shows the stored state.
    offB->gameObject()->SetActive(false);
    *onLook = onB->gameObject();
    *offLook = offB->gameObject();
  };
  toggle("Icons/music_on", "TurnMusicOff", "TurnMusicOn", 40, &c->musicOn, &c->musicOff, [c] { c->TurnMusicOff(); },
         [c] { c->TurnMusicOn(); });
  toggle("Icons/sound_on", "TurnSFXOff", "TurnSFXOn", 256, &c->sfxOn, &c->sfxOff, [c] { c->TurnSFXOff(); },
         [c] { c->TurnSFXOn(); });
  line(132);

  heading("Settings_RateAndSupport", 146);
  style::FaceButton(body, "Rate", "RateLabel", ButtonKind::Gold, m.A({0, 0}), m.P({34, 190}), {200, 62},
                 [] { SettingsCanvas::Rate(); }, 20);
  // Finds the button made just above by its object name, so both strings must change together.
  style::Picture(body->Find("Rate"), "Star", "Icons/star", {0.5f, 0.5f}, {0, 0}, {40, 40});
  style::FaceButton(body, "Support", "SupportLabel", ButtonKind::Secondary, m.A({1, 0}), m.P({-34, 190}), {200, 62},
                 [] { SettingsCanvas::Support(); }, 20);
  style::Picture(body->Find("Support"), "Mail", "Icons/mail", {0.5f, 0.5f}, {0, 0}, {40, 40});
  line(270);

  heading("Settings_ShareTitle", 284);
  Text* shareDesc = style::Body(body, "Settings_ShareDesc", m.A({0, 0}), m.P({34, 320}), {300, 76}, 17, style::kInkSoft);
  shareDesc->align = TextAlign::Start;
  auto* share = style::FaceButton(body, "Share", "ShareCode", ButtonKind::Primary, m.A({1, 0}), m.P({-34, 318}),
                               {112, 74}, [c] { c->Share(); }, 18);
  Text* code = share->gameObject()->Find("ShareCode")->GetComponent<Text>();
  // FaceButton lets the label fill the whole face. Here it becomes a strip along the bottom edge,
  // 26 high and raised by 6, which in a button 74 high covers 42 to 68 and leaves the upper part
  // to the share icon.
  code->rectTransform().anchorMin = {0, 1};
  code->rectTransform().anchorMax = {1, 1};
  code->rectTransform().pivot = {0.5f, 1};
  code->rectTransform().size = {0, 26};
  code->rectTransform().position = {0, -6};
  int userId = backend::UserManager::instance ? backend::UserManager::instance->userID : -1;
  // Read once, while building; -1 leaves the label empty. Share reads the number again when it is
  // pressed.
  code->text = userId == -1 ? std::string() : "#" + std::to_string(userId);
  style::AddDynamic(code);
  style::Picture(share->gameObject(), "ShareIcon", "Icons/share", {0.5f, 0}, {0, 6}, {38, 38});
  line(410);

  // Referral.
  Text* vdesc = style::Body(body, "Settings_VoucherDesc", m.A({0, 0}), m.P({34, 426}), {260, 76}, 17, style::kInkSoft);
  vdesc->align = TextAlign::Start;
  // Kept together with the button below, since ShowVoucherOffer switches both.
  c->voucherCaption = vdesc->gameObject();
  auto* voucher = style::FaceButton(body, "ShowAddVoucherPanel", "VoucherCoins", ButtonKind::Gold, m.A({1, 0}),
                                 m.P({-34, 428}), {150, 70}, [c] { c->ShowAddVoucherPanel(); }, 24);
  c->voucherButton = voucher->gameObject();
  // Stays empty until the back end answers the request made in ShowSettings.
  c->voucherCoinCountText = voucher->gameObject()->Find("VoucherCoins")->GetComponent<Text>();
  // Moves the number 18 away from the side where the coin is; mirroring swaps both sides.
  c->voucherCoinCountText->rectTransform().position = m.P({-18, 0});
  style::AddDynamic(c->voucherCoinCountText);
  style::Picture(voucher->gameObject(), "Gift", "Icons/coin", m.A({1, 0.5f}), m.P({-10, 0}), {40, 40})->rectTransform().pivot =
      m.A({1, 0.5f});

  // The entry panel over the window.
  GameObject* add = ui::Node(w, "AddVoucherPanel", {0.5f, 0.5f}, {0, 40}, {440, 330});
  ui::AddImage(add, Color::White(), "UI/panel_plain");
  c->addVoucherPanel = add;
  GameObject* in = ui::Fill(add, "InVoucherPanel");
  c->inVoucherPanel = in;
  style::Body(in, "Settings_EnterVoucherDesc", {0.5f, 0}, {0, 30}, {380, 70}, 20);
  auto* input = ui::MakeInputField(in, "VoucherInput", "", {0.5f, 0}, {0, 110}, {360, 70});
  input->GetComponent<Image>()->SetSprite("UI/input_field");
  input->GetComponent<Image>()->color = Color::White();
  input->textComponent->color = style::kInk;
  input->placeholder->color = Color(0.17f, 0.13f, 0.38f, 0.45f);
  // The placeholder's object is renamed because texts are bound to labels by object name.
  input->placeholder->gameObject()->name = "Settings_EnterVoucherPlaceholder";
  // Ten characters are enough for 2147483647, the largest number ParseFriendID takes. Ten digits
  // can still exceed it, and the parser then refuses them.
  input->characterLimit = 10;
  c->idInput = input;
  style::FaceButton(in, "SetVoucher", "Settings_SetVoucherButton", ButtonKind::Primary, {0.5f, 1}, m.P({-100, -30}),
                 {180, 66}, [c] { c->SetVoucher(); }, 22);
  style::FaceButton(in, "HideAddVoucherPanel", "Settings_NevermindVoucherButton", ButtonKind::Secondary, {0.5f, 1},
                 m.P({100, -30}), {180, 66}, [c] { c->HideAddVoucherPanel(); }, 22);
  GameObject* done = ui::Fill(add, "DoneVoucherPanel");
  c->doneVoucherPanel = done;
  style::Picture(done, "Check", "Icons/check", {0.5f, 0}, {0, 50}, {96, 96})->color = Color::FromRGBA(0x2FB38AFF);
  style::Body(done, "Settings_DoneVoucher", {0.5f, 0}, {0, 170}, {380, 90}, 22);
  // The entry page is left as the active one inside the hidden panel. ShowSettings and the voucher
  // methods use the panel and its two pages without a null check, so all three pointers must be
  // set before Build returns.
  done->SetActive(false);
  add->SetActive(false);
  return c;
}

}  // namespace shell
