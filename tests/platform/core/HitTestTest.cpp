/*
 * Checks which elements lie under a screen point and how pointer, wheel, back key and typed input
 * reach them. Each test builds its own small tree under a root that fills the screen, then either
 * asks the engine's hit test through NamesAt or drives the engine's Input as a device would. The
 * hit test needs no frame to have run first, while list layout, the back key and the placeholder
 * are checked after one. Pointer input is sent as a down and up pair, with moves between them for
 * a drag.
 */
#include <gtest/gtest.h>

#include "tests/support/EngineFixture.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Input.h"
#include "platform/ui/ScrollList.h"

using namespace platform;

namespace {

class HitTestTest : public korvish::test::EngineFixture {
 protected:
  // Keeps the order of the hit test, so front() is the topmost element. A tag is added after a
  // colon: the object Hole tagged Hole becomes "Hole:Hole", while an untagged one gives its bare
  // name.
  std::vector<std::string> NamesAt(Vec2 p) {
    std::vector<std::string> out;
    for (auto& h : engine->HitTest(p)) out.push_back(h.object->name + (h.tag.empty() ? "" : ":" + h.tag));
    return out;
  }
};

TEST_F(HitTestTest, ListsElementsUnderThePointTopmostFirstWithTags) {
  GameObject* root = Root();
  ui::AddImage(root, Color::Black());
  GameObject* board = ui::Node(root, "Board", {0, 0}, {100, 100}, {300, 300});
  ui::AddImage(board, Color::White());
  GameObject* hole = ui::Node(board, "Hole", {0, 0}, {10, 10}, {50, 50});
  hole->tag = "Hole";
  ui::AddImage(hole, Color::White());
  GameObject* marble = ui::Node(hole, "Marble", {0, 0}, {0, 0}, {50, 50});
  // Marble fills the same area as Hole and is drawn above it, but without raycastTarget it is
  // missing from the results, so Hole comes first.
  ui::AddImage(marble, Color::White())->raycastTarget = false;
  // A later root draws above the first one.
  GameObject* overlay = engine->scenes().persistentScene().CreateObject("Overlay");
  // Cleared and set by hand to a fixed 120×120 block at the top left, so it covers (105,105) but
  // not (130,130).
  overlay->rect = {};
  overlay->rect.anchorMin = overlay->rect.anchorMax = overlay->rect.pivot = {0, 0};
  overlay->rect.position = {0, 0};
  overlay->rect.size = {120, 120};
  ui::AddImage(overlay, Color::Clear());

  // Hole starts at 100 + 10 = 110 on both axes, so (130,130) is inside it and (105,105) is in
  // Board alone.
  EXPECT_EQ(NamesAt({130, 130}), (std::vector<std::string>{"Hole:Hole", "Board", "Root"}));
  EXPECT_EQ(NamesAt({105, 105}), (std::vector<std::string>{"Overlay", "Board", "Root"}));
  EXPECT_EQ(NamesAt({500, 900}), (std::vector<std::string>{"Root"}));
  // Drawing order follows the hierarchy: bringing the overlay's sibling forward changes the top.
  overlay->sortingOrder = -1;
  // The lower sortingOrder now puts the whole Overlay root beneath the first one, although it was
  // created later; Board leads because a child lies above its parent.
  EXPECT_EQ(NamesAt({105, 105}).front(), "Board");
}

// Two points are tried in each pose: (200,120) is above the flat quad and (120,200) inside it, and
// a quarter turn swaps the two answers. A hit test that used the unturned rectangle would fail
// both.
TEST_F(HitTestTest, FollowsTurnedAndScaledElements) {
  GameObject* root = Root();
  GameObject* quad = ui::Node(root, "Quad", {0, 0}, {100, 100}, {200, 100});
  quad->rect.pivot = {0.5f, 0.5f};
  quad->rect.position = {200, 200};  // centre at (200,200): spans x 100..300, y 150..250
  ui::AddImage(quad, Color::White());
  EXPECT_TRUE(NamesAt({200, 120}).empty());
  EXPECT_EQ(NamesAt({120, 200}), std::vector<std::string>{"Quad"});
  quad->rect.rotation = 90;  // now spans x 150..250, y 100..300
  EXPECT_EQ(NamesAt({200, 120}), std::vector<std::string>{"Quad"});
  EXPECT_EQ(NamesAt({120, 200}), std::vector<std::string>{});
  quad->rect.rotation = 0;
  quad->rect.scale = {0.5f, 0.5f};  // x 150..250
  EXPECT_EQ(NamesAt({120, 200}), std::vector<std::string>{});
  // At half size the quad spans x 150..250 and y 175..225 about its centre, so x 160 is still
  // inside while x 120 is not.
  EXPECT_EQ(NamesAt({160, 200}).front(), "Quad");
}

TEST_F(HitTestTest, GroupsThatDoNotBlockRaycastsAndClippingLetTouchesThrough) {
  GameObject* root = Root();
  ui::AddImage(root, Color::Black());
  GameObject* panel = ui::Node(root, "Panel", {0, 0}, {0, 0}, {200, 200});
  ui::AddImage(panel, Color::White());
  auto* group = panel->AddComponent<CanvasGroup>();
  EXPECT_EQ(NamesAt({50, 50}).front(), "Panel");
  // The panel stays active and in place; it merely stops taking touches, which then go to the root
  // behind it.
  group->blocksRaycasts = false;
  EXPECT_EQ(NamesAt({50, 50}), std::vector<std::string>{"Root"});
  group->blocksRaycasts = true;

  GameObject* view = ui::Node(root, "View", {0, 0}, {0, 300}, {200, 100});
  auto* list = view->AddComponent<ScrollList>();
  // The row is four times as high as its view, which spans y 300..400, so the row itself reaches
  // past (50,450) and just the clipping keeps it from being hit there.
  GameObject* row = ui::Node(list->content, "Row", {0, 0}, {0, 0}, {200, 400});
  ui::AddImage(row, Color::White());
  EXPECT_EQ(NamesAt({50, 350}).front(), "Row");
  EXPECT_EQ(NamesAt({50, 450}), std::vector<std::string>{"Root"});  // below the viewport: clipped
}

// The click comes on release, and only if the release is on the button as well. After that, one
// obstacle at a time is put in the way and removed before the next, so every failed click has a
// single cause; the last click shows that nothing was left blocked.
TEST_F(HitTestTest, TapsReachButtonsThroughTheHitTestAndRespectInteractable) {
  GameObject* root = Root();
  int clicks = 0;
  Button* b = ui::MakeButton(root, "Go", "Go", {0, 0}, {0, 0}, {100, 100}, Color::White(), [&] { ++clicks; });
  Input& in = engine->input();
  in.PointerDown({50, 50});
  EXPECT_TRUE(b->pressed());
  in.PointerUp({50, 50});
  EXPECT_EQ(clicks, 1);
  // Released somewhere else: no click.
  in.PointerDown({50, 50});
  in.PointerUp({300, 300});
  EXPECT_EQ(clicks, 1);
  b->interactable = false;
  in.PointerDown({50, 50});
  in.PointerUp({50, 50});
  EXPECT_EQ(clicks, 1);
  b->interactable = true;
  // The button's own flag is true again here; a group on its parent is enough to disable it.
  root->AddComponent<CanvasGroup>()->interactable = false;
  in.PointerDown({50, 50});
  in.PointerUp({50, 50});
  EXPECT_EQ(clicks, 1);
  root->GetComponent<CanvasGroup>()->interactable = true;
  // A count above zero holds back pointer input for the whole screen, whatever the state of the
  // button.
  in.blockCount = 1;
  in.PointerDown({50, 50});
  in.PointerUp({50, 50});
  EXPECT_EQ(clicks, 1);
  in.blockCount = 0;
  in.PointerDown({50, 50});
  in.PointerUp({50, 50});
  EXPECT_EQ(clicks, 2);
}

TEST_F(HitTestTest, DraggingAListScrollsItInsteadOfClickingItsRow) {
  GameObject* root = Root();
  GameObject* view = ui::Node(root, "View", {0, 0}, {0, 0}, {200, 300});
  auto* list = view->AddComponent<ScrollList>();
  int clicks = 0;
  // Ten rows of 80 make at least 800 of content in a view of 300, so there is something to scroll.
  // Every row counts clicks, so it does not matter which one the finger ends on.
  for (int i = 0; i < 10; ++i)
    ui::MakeButton(list->content, "Row" + std::to_string(i), "", {0, 0}, {0, 0}, {200, 80}, Color::White(),
                   [&] { ++clicks; });
  Frames(1);  // layout
  EXPECT_GT(list->scrollRange(), 0.f);
  Input& in = engine->input();
  in.PointerDown({100, 250});
  // The finger moves 150 px up in two steps and is released over the list, where a plain tap would
  // have clicked a row; having become a drag, it must not.
  in.PointerMove({100, 200});
  in.PointerMove({100, 100});
  in.PointerUp({100, 100});
  EXPECT_EQ(clicks, 0);
  EXPECT_GT(list->normalizedPosition(), 0.f);
  // Starts from the very end, so any movement towards the start shows as a value below 1.
  list->SetNormalizedPosition(1);
  EXPECT_FLOAT_EQ(list->normalizedPosition(), 1.f);
  in.Scroll({100, 100}, {0, 40});  // wheel up: back towards the start
  EXPECT_LT(list->normalizedPosition(), 1.f);
}

TEST_F(HitTestTest, BackKeyIsSeenInTheNextFrameOnlyAndCallsListeners) {
  Root();
  int heard = 0;
  int id = engine->input().AddBackListener([&] { ++heard; });
  engine->input().PressBack();
  // The press is held for the next frame: the flag is not yet up right after PressBack, is up once
  // that frame has run, and is down again one frame later.
  EXPECT_FALSE(engine->input().GetBackKeyDown());
  Frames(1);
  EXPECT_TRUE(engine->input().GetBackKeyDown());
  EXPECT_EQ(heard, 1);
  Frames(1);
  EXPECT_FALSE(engine->input().GetBackKeyDown());
  engine->input().RemoveBackListener(id);
  // A second press after removal must leave the count at 1, which shows that the id returned by
  // AddBackListener really ends the calls.
  engine->input().PressBack();
  Frames(1);
  EXPECT_EQ(heard, 1);
}

TEST_F(HitTestTest, InputFieldTakesTypingWithinItsLimit) {
  GameObject* root = Root();
  InputField* f = ui::MakeInputField(root, "Alias", "Name", {0, 0}, {0, 0}, {300, 60});
  f->characterLimit = 5;
  std::string ended;
  f->onEndEdit = [&](const std::string& t) { ended = t; };
  // Typing goes to the focused field; with none focused the text is dropped and not kept for the
  // field that gains focus later.
  engine->input().TypeText("ignored");  // nothing focused yet
  EXPECT_EQ(f->text, "");
  engine->input().PointerDown({10, 10});
  engine->input().PointerUp({10, 10});
  EXPECT_TRUE(f->isFocused());
  engine->input().TypeText("علی");
  // The limit counts characters, not bytes: the three Persian letters take six bytes in UTF-8 but
  // three of the five places, so two letters of Bob still fit.
  engine->input().TypeText("Bob");
  EXPECT_EQ(f->text, "علیBo");  // five characters, cut on a character boundary
  engine->input().PressKey(8);  // backspace
  EXPECT_EQ(f->text, "علیB");
  // The placeholder is looked at after a frame has run with text in the field.
  Frames(1);
  EXPECT_FALSE(f->placeholder->gameObject()->activeSelf());
  engine->input().PressKey(13);  // enter
  EXPECT_FALSE(f->isFocused());
  // Enter ends the edit and hands over the text as it stands after the cut and the backspace.
  EXPECT_EQ(ended, "علیB");
}

}  // namespace
