/*
 * Builds the menu's windows and controls from platform ui nodes and gives them one set of pictures
 * and colours. Window makes an active holder with a hidden panel inside; Content then finds the
 * area below the title band, and the button, text and picture builders fill it. Labels are created
 * empty and are known by their object names, so a name passed in here works as a key for whoever
 * fills in the text. No state is kept between calls. Positions grow downwards from the anchor, and
 * most builders expect the caller to have mirrored them already.
 */
#include "shell/MenuStyle.h"

#include "platform/anim/Animator.h"
#include "platform/core/Engine.h"
#include "platform/render/Pictures.h"
#include "platform/ui/Build.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "shell/IgnoreUiRaycastWhenInactive.h"
#include "shell/LanguageFillers.h"
#include "shell/SoundManager.h"

namespace shell::style {

using namespace platform;

namespace {
// The generated faces are drawn with round caps; as 9-slice pictures they keep their caps when a
// button is wider or narrower than the picture.
PicturePtr Face(const char* path, int caps) {
  PicturePtr p = Engine::Get().pictures().Load(path);
  // A border the picture already carries is kept; only a picture without one gets caps on all four
  // sides. A failed load is passed on as null, and SetFace then leaves the button's present sprite
  // in place.
  if (p && !p->HasBorder()) p->borderLeft = p->borderRight = p->borderTop = p->borderBottom = caps;
  return p;
}

// Title band height as a fraction of each panel picture's height.
float BandFraction(PanelKind kind) {
  // The fraction is applied to the window's height: a Large panel 700 high gets a band of 138 /
  // 880 * 700, about 110. Plain yields 0, which also makes Window leave out the title label.
  switch (kind) {
    case PanelKind::Large: return 138.f / 880.f;
    case PanelKind::Small: return 138.f / 480.f;
    case PanelKind::Plain: return 0;
  }
  return 0;
}
}  // namespace

const char* FacePath(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::Primary: return "UI/button_primary";
    case ButtonKind::Secondary: return "UI/button_secondary";
    case ButtonKind::Danger: return "UI/button_danger";
    case ButtonKind::Gold: return "UI/button_gold";
    case ButtonKind::Disabled: return "UI/button_disabled";
  }
  return "UI/button_primary";
}

// Changes only the look, so it can be called again on a finished button without touching its click
// handler. White as the tint leaves the picture's own colours unchanged.
void SetFace(Button* button, ButtonKind kind) {
  if (auto* img = button->GetComponent<Image>()) {
    if (PicturePtr p = Face(FacePath(kind), 56)) img->SetSprite(p);
    img->color = Color::White();
  }
}

GameObject* Window(GameObject* parent, const std::string& name, PanelKind kind, const std::string& titleName,
                   Vec2 size) {
  // The window's component sits on an always-active holder, so it wakes with the scene and its
  // static instance is there before the window first opens; the panel itself starts hidden.
  GameObject* holder = ui::Fill(parent, name);
  // A caller reaches the holder through the returned panel's parent() and adds its component
  // there, as Prompt does.
  GameObject* w = ui::Node(holder, "Panel", {0.5f, 0.5f}, {0, 0}, size);
  w->AddComponent<CanvasGroup>();
  auto* img = ui::AddImage(w, Color::White());
  const char* path = kind == PanelKind::Large ? "UI/panel" : kind == PanelKind::Small ? "UI/panel_small" : "UI/panel_plain";
  img->SetSprite(path);
  img->raycastTarget = true;  // a touch on the panel never reaches the menu behind it
  float band = BandFraction(kind) * size.y;
  if (!titleName.empty() && band > 0) {
    Text* t = ui::Label(w, titleName, "", {0.5f, 0}, {0, band * 0.22f}, {size.x - 60, band * 0.7f}, 30, kTitle);
    t->bold = true;
  }
  // Stretched over the whole panel, then moved down by the band and shortened by the same amount,
  // so that it still ends at the panel's bottom edge. A Small panel 368 high has a band of about
  // 106, which leaves about 262 for the content.
  GameObject* content = ui::Node(w, "Content", {0, 0}, {0, 0}, {0, 0});
  content->rect.anchorMin = {0, 0};
  content->rect.anchorMax = {1, 1};
  content->rect.pivot = {0, 0};
  content->rect.position = {0, band};
  content->rect.size = {0, -band};
  auto* anim = w->AddComponent<Animator>();
  anim->AddWindowClips(0.22f);
  w->AddComponent<IgnoreUiRaycastWhenInactive>();
  w->SetActive(false);
  return w;
}

// Depends on the object name given in Window; the two strings have to stay equal.
GameObject* Content(GameObject* window) { return window->Find("Content"); }

Button* FaceButton(GameObject* parent, const std::string& name, const std::string& labelName, ButtonKind kind,
                   Vec2 anchor, Vec2 position, Vec2 size, std::function<void()> onClick, int fontSize) {
  Button* b = ui::MakeButton(parent, name, "", anchor, position, size, Color::White(), std::move(onClick));
  SetFace(b, kind);
  Text* t = ui::AddText(ui::Fill(b->gameObject(), labelName), "", fontSize,
                        kind == ButtonKind::Gold ? kInk : kOnDark);
  t->bold = true;
  // A label longer than its button (a longer translation) is drawn smaller, inside the face.
  t->fit = TextFit::Shrink;
  // Padding keeps the shrunken text off the edge of the face.
  t->fitPadding = 6;
  return b;
}

Button* IconButton(GameObject* parent, const std::string& name, const std::string& icon, Vec2 anchor, Vec2 position,
                   float size, std::function<void()> onClick, bool gold) {
  Button* b = ui::MakeButton(parent, name, "", anchor, position, {size, size}, Color::White(), std::move(onClick));
  b->GetComponent<Image>()->SetSprite(gold ? "UI/button_round_gold" : "UI/button_round");
  // The glyph scales with the button, 60 giving about 37, and takes no touches itself, so a tap on
  // it counts for the button beneath.
  GameObject* glyph = ui::Node(b->gameObject(), "Icon", {0.5f, 0.5f}, {0, 0}, {size * 0.62f, size * 0.62f});
  ui::AddImage(glyph, Color::White(), icon)->raycastTarget = false;
  return b;
}

// Lines are centred here; a caller that wants them at the reading edge sets align afterwards, as
// the settings window does with Start.
Text* Body(GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size, int fontSize,
           Color color) {
  Text* t = ui::Label(parent, name, "", anchor, position, size, fontSize, color);
  t->wrap = true;
  t->align = TextAlign::Center;
  return t;
}

Image* Picture(GameObject* parent, const std::string& name, const std::string& path, Vec2 anchor, Vec2 position,
               Vec2 size) {
  GameObject* o = ui::Node(parent, name, anchor, position, size);
  Image* img = ui::AddImage(o, Color::White(), path);
  // Lets a picture lie on top of a button without taking the button's touches.
  img->raycastTarget = false;
  img->preserveAspect = true;
  return img;
}

// The badge straddles the item's top edge. With badge 44 the pivot lies 33 across and 11 down
// inside it and is placed 11 above the edge, so the badge reaches from 22 above to 22 below. The
// pivot is mirrored along with the anchor, otherwise the overhang at the side would differ for a
// right-to-left reader.
GameObject* Mark(GameObject* parent, const Mirror& m, const std::string& name, float badge) {
  GameObject* mk = ui::Node(parent, name, m.A({1, 0}), m.P({-badge * 0.1f, -badge * 0.25f}), {badge, badge});
  mk->rect.pivot = m.A({0.75f, 0.25f});
  ui::AddImage(mk, Color::White(), "UI/button_round_gold")->raycastTarget = false;
  GameObject* tick = ui::Node(mk, "Tick", {0.5f, 0.5f}, {0, 0}, {badge * 0.62f, badge * 0.62f});
  ui::AddImage(tick, Color::White(), "Icons/check")->raycastTarget = false;
  mk->SetActive(false);
  return mk;
}

Text* Caption(GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position, Vec2 size, int fontSize,
              Color color) {
  Text* t = ui::Label(parent, name, "", anchor, position, size, fontSize, color);
  t->bold = true;
  return t;
}

void AddDynamic(Text* t) { t->gameObject()->AddComponent<DynamicText>(); }

void ChoiceSound() {
  if (SoundManager::instance) SoundManager::instance->PlayButtonSound3();
}

// Takes the panel rather than its content area, so the button lies on the title band. Mirrored,
// the anchor goes from {1, 0} to {0, 0} and the offset from -14 to 14.
GameObject* CloseButton(GameObject* window, const Mirror& m, const std::string& name, std::function<void()> onClick) {
  return IconButton(window, name, "Icons/close", m.A({1, 0}), m.P({-14, 14}), 60, std::move(onClick))->gameObject();
}

}  // namespace shell::style
