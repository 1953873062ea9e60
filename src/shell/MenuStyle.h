#pragma once
// The look shared by the menu windows: one palette, the generated button faces and panels, and
// builders for a window (panel, title band, "show"/"hide" clips), its buttons and its texts, so
// that every window of the menus reads as one game.
#include <functional>
#include <string>

#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"

namespace platform {
class Button;
class Image;
class Text;
}  // namespace platform

namespace shell::style {

inline constexpr platform::Color kInk = platform::Color::FromRGBA(0x2B2160FF);       // text on cream
inline constexpr platform::Color kInkSoft = platform::Color::FromRGBA(0x5A4F86FF);   // secondary text
inline constexpr platform::Color kTitle = platform::Color::FromRGBA(0xFFF3D1FF);     // titles on the band
inline constexpr platform::Color kGold = platform::Color::FromRGBA(0xF6BE45FF);
inline constexpr platform::Color kOnDark = platform::Color::FromRGBA(0xFFFFFFFF);
inline constexpr platform::Color kSubtleOnDark = platform::Color::FromRGBA(0xD9D2FFFF);

enum class ButtonKind { Primary, Secondary, Danger, Gold, Disabled };
enum class PanelKind { Large, Small, Plain };

// A window centred on the screen: an active holder named `name` (for the window's component)
// with the panel "Panel" under it: the panel picture, a title label (named `titleName`) on its
// band, a content area below, an Animator with "show" and "hide", touches taken only while it is
// up (IgnoreUiRaycastWhenInactive), and the panel inactive.
// Returns the panel.
platform::GameObject* Window(platform::GameObject* parent, const std::string& name, PanelKind kind,
                             const std::string& titleName, platform::Vec2 size);
// The panel's content area (below the title band).
platform::GameObject* Content(platform::GameObject* window);

// A face button; its label child is named `labelName` (the filler binds it by that name).
platform::Button* FaceButton(platform::GameObject* parent, const std::string& name, const std::string& labelName,
                             ButtonKind kind, platform::Vec2 anchor, platform::Vec2 position, platform::Vec2 size,
                             std::function<void()> onClick, int fontSize = 26);
// A round icon button (settings, close, arrows).
platform::Button* IconButton(platform::GameObject* parent, const std::string& name, const std::string& icon,
                             platform::Vec2 anchor, platform::Vec2 position, float size, std::function<void()> onClick,
                             bool gold = false);
// Body text that wraps inside its box, aligned to the reading direction's start.
platform::Text* Body(platform::GameObject* parent, const std::string& name, platform::Vec2 anchor,
                     platform::Vec2 position, platform::Vec2 size, int fontSize = 22,
                     platform::Color color = kInk);
platform::Image* Picture(platform::GameObject* parent, const std::string& name, const std::string& path,
                         platform::Vec2 anchor, platform::Vec2 position, platform::Vec2 size);
// The face picture path of a kind ("UI/button_primary", …).
const char* FacePath(ButtonKind kind);
void SetFace(platform::Button* button, ButtonKind kind);

// The layout is written for a left-to-right reader; a Persian build mirrors it horizontally
// (rows of choices start on the right), while pictures themselves are never mirrored.
struct Mirror {
  bool rtl = false;
  platform::Vec2 A(platform::Vec2 anchor) const { return rtl ? platform::Vec2{1 - anchor.x, anchor.y} : anchor; }
  platform::Vec2 P(platform::Vec2 position) const { return rtl ? platform::Vec2{-position.x, position.y} : position; }
};

// The mark of a chosen item: a gold tick badge on the item's top corner at the reading end,
// hidden until the item is chosen.
platform::GameObject* Mark(platform::GameObject* parent, const Mirror& m, const std::string& name, float badge = 44);
// A bold label, empty until its language file fills it.
platform::Text* Caption(platform::GameObject* parent, const std::string& name, platform::Vec2 anchor,
                        platform::Vec2 position, platform::Vec2 size, int fontSize, platform::Color color);
// A label whose text the program sets (numbers, codes): the language filler leaves it alone.
void AddDynamic(platform::Text* text);
// Choices inside a window (mode, difficulty, city, tutorial pages) answer with the menu's soft
// button sound; opening and closing windows has its own.
void ChoiceSound();
// The round close button on a window's top corner at the reading end.
platform::GameObject* CloseButton(platform::GameObject* window, const Mirror& m, const std::string& name,
                                  std::function<void()> onClick);

// A two-button prompt: title, text, a main action on the end side and a lesser one on the start.
// The window's component `Canvas` is added to the holder and given the window's animator.
template <class Canvas>
Canvas* Prompt(platform::GameObject* windows, const Mirror& m, const std::string& name, const std::string& family,
               const std::string& yesOp, const std::string& yesLabel, ButtonKind yesKind, std::function<void()> yes,
               const std::string& noOp, const std::string& noLabel, std::function<void()> no) {
  platform::GameObject* w = Window(windows, name, PanelKind::Small, family + "_Title", {490, 368});
  auto* c = w->parent()->AddComponent<Canvas>();
  c->animator = w->template GetComponent<platform::Animator>();
  platform::GameObject* body = Content(w);
  Body(body, family + "_Desc", {0.5f, 0}, {0, 18}, {420, 120}, 21);
  FaceButton(body, noOp, noLabel, ButtonKind::Secondary, {0.5f, 1}, m.P({-105, -28}), {190, 70}, std::move(no), 22);
  FaceButton(body, yesOp, yesLabel, yesKind, {0.5f, 1}, m.P({105, -28}), {190, 70}, std::move(yes), 22);
  return c;
}

}  // namespace shell::style
