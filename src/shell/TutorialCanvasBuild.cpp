/*
 * Builds the tutorial window with four panels lying over each other, each holding its own picture,
 * texts, page dots and buttons. The buttons capture the component and call its page methods, so
 * turning a page only changes which panel is active. The first panel alone stays active at the
 * end, which is the state those methods start from.
 */
#include <functional>
#include <string>

#include "platform/anim/Animator.h"
#include "platform/ui/Build.h"
#include "platform/ui/Image.h"
#include "shell/TutorialCanvas.h"

namespace shell {

using namespace platform;
using style::ButtonKind;
using style::PanelKind;

TutorialCanvas* TutorialCanvas::Build(GameObject* windows, const style::Mirror& m, Links links) {
  GameObject* w = style::Window(windows, "TutorialCanvas", PanelKind::Large, "Tutorial_Title", {490, 720});
  // The component sits on the window's parent, while the animator it triggers is the window's own.
  auto* c = w->parent()->AddComponent<TutorialCanvas>();
  c->links = std::move(links);
  c->animator = w->GetComponent<Animator>();
  GameObject* body = style::Content(w);
  // Addresses of the component's fields, so the loop can fill panel1 to panel4 by index.
  GameObject** pages[] = {&c->panel1, &c->panel2, &c->panel3, &c->panel4};
  for (int i = 1; i <= 4; ++i) {
    GameObject* p = ui::Fill(body, "Panel" + std::to_string(i));
    *pages[i - 1] = p;
    GameObject* frame = ui::Node(p, "PictureFrame", {0.5f, 0}, {0, 18}, {424, 304});
    ui::AddImage(frame, Color(0.17f, 0.13f, 0.38f, 0.12f))->raycastTarget = false;
    // Page texts run place, turn, five in a row, time; the pictures show the board first.
    static const char* kPictures[] = {"Tutorial/page2", "Tutorial/page3", "Tutorial/page4", "Tutorial/page1"};
    style::Picture(frame, "Picture", kPictures[i - 1], {0.5f, 0.5f}, {0, 0}, {416, 296});
    style::Caption(p, "Tutorial_Title" + std::to_string(i), {0.5f, 0}, {0, 332}, {420, 36}, 24, style::kInk);
    style::Body(p, "Tutorial_Desc" + std::to_string(i), {0.5f, 0}, {0, 370}, {430, 120}, 16, style::kInkSoft);
    // Page dots.
    for (int d = 1; d <= 4; ++d) {
      // Before mirroring, the four dots stand at x = -27, -9, 9 and 27, a row centred on the
      // panel.
      GameObject* dot = ui::Node(p, "Dot" + std::to_string(d), {0.5f, 1}, m.P({-27.f + (d - 1) * 18.f, -96}), {10, 10});
      ui::AddImage(dot, d == i ? style::kGold : Color(0.17f, 0.13f, 0.38f, 0.25f))->raycastTarget = false;
    }
    // Going back sits on the reading direction's start side, going on on its end side.
    if (i > 1) {
      std::string back = "Panel" + std::to_string(i) + "to" + std::to_string(i - 1);
      // Each lambda has a type of its own, so each is wrapped in std::function to give the
      // conditional one common type.
      std::function<void()> fn = i == 2 ? std::function<void()>([c] { c->Panel2to1(); style::ChoiceSound(); })
                                 : i == 3 ? std::function<void()>([c] { c->Panel3to2(); style::ChoiceSound(); })
                                          : std::function<void()>([c] { c->Panel4to3(); style::ChoiceSound(); });
      style::IconButton(p, back, m.rtl ? "Icons/arrow_right" : "Icons/arrow_left", m.A({0, 1}), m.P({30, -24}), 70,
                     fn);
    }
    if (i < 4) {
      std::string next = "Panel" + std::to_string(i) + "to" + std::to_string(i + 1);
      std::function<void()> fn = i == 1 ? std::function<void()>([c] { c->Panel1to2(); style::ChoiceSound(); })
                                 : i == 2 ? std::function<void()>([c] { c->Panel2to3(); style::ChoiceSound(); })
                                          : std::function<void()>([c] { c->Panel3to4(); style::ChoiceSound(); });
      style::IconButton(p, next, m.rtl ? "Icons/arrow_left" : "Icons/arrow_right", m.A({1, 1}), m.P({-30, -24}), 70,
                     fn, true);
    } else {
      // The last page has no next one, so the button that ends the tutorial takes the next arrow's
      // place.
      style::IconButton(p, "TutorialDone", "Icons/check", m.A({1, 1}), m.P({-30, -24}), 70, [c] { c->TutorialDone(); },
                     true);
    }
    if (i > 1) p->SetActive(false);
  }
  return c;
}

}  // namespace shell
