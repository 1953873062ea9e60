/*
 * Drives tweens, animator clips and the toast frame by frame on a real engine and checks values
 * both midway and after the end. Tweens are started on an object and report through `OnComplete`;
 * clips are started by a trigger and report by calling operations that a component on the same
 * object has exposed by name. The tests count those calls, so an event that is lost or repeated
 * shows up as well as a wrong end value.
 */
#include <gtest/gtest.h>

#include "tests/support/EngineFixture.h"
#include "platform/anim/Animator.h"
#include "platform/anim/Tween.h"
#include "platform/ui/Build.h"
#include "platform/ui/CanvasGroup.h"

using namespace platform;

namespace {

// The waits below count on frames of 1/60 s: `Frames(12)` is 0.2 s.
class AnimationTest : public korvish::test::EngineFixture {};

// Four tweens of different kinds share one object without disturbing each other. After 3 frames
// (0.05 s) the 0.1 s scaling must be under way; 60 more outlast the longest, 0.5 s.
TEST_F(AnimationTest, TweensReachTheirEndValuesAndCallBackOnce) {
  GameObject* root = Root();
  GameObject* o = ui::Node(root, "Q", {0, 0}, {0, 0}, {10, 10});
  ui::AddImage(o, Color::White());
  int scaled = 0, turned = 0, faded = 0, moved = 0;
  Tweens::ScaleTo(o, {1.2f, 1.2f}, 0.1)->OnComplete([&] { ++scaled; });
  Tweens::RotateBy(o, -90, 0.3)->OnComplete([&] { ++turned; });
  Tweens::FadeTo(o, 0.25f, 0.2)->OnComplete([&] { ++faded; });
  Tweens::MoveTo(o, {40, -20}, 0.5)->OnComplete([&] { ++moved; });
  Frames(3);
  EXPECT_GT(o->rect.scale.x, 1.f);
  EXPECT_LT(o->rect.scale.x, 1.2f);
  Frames(60);
  EXPECT_FLOAT_EQ(o->rect.scale.x, 1.2f);
  EXPECT_FLOAT_EQ(o->rect.scale.y, 1.2f);
  EXPECT_FLOAT_EQ(o->rect.rotation, -90.f);
  EXPECT_FLOAT_EQ(o->GetComponent<Image>()->color.a, 0.25f);
  EXPECT_EQ(o->rect.position, (Vec2{40, -20}));
  EXPECT_EQ(scaled + turned + faded + moved, 4);
  // Finished tweens must leave the system, not just stop changing the object.
  EXPECT_EQ(platform::TweenSystem::Of(*engine).ActiveCount(), 0u);
}

// With a CanvasGroup present the fade goes to the group's alpha and the image keeps its own;
// without one, as in the test before, the image's colour fades.
TEST_F(AnimationTest, TurnsAddUpAndAFadePrefersTheGroup) {
  GameObject* o = ui::Node(Root(), "Q", {0, 0}, {0, 0}, {10, 10});
  auto* img = ui::AddImage(o, Color::White());
  auto* group = o->AddComponent<CanvasGroup>();
  Tweens::RotateBy(o, 90, 0.3);
  Frames(5);
  Tweens::RotateBy(o, 90, 0.3);  // started mid-turn: ends at 180, not short of it
  Tweens::FadeTo(o, 0, 0.1);
  Frames(40);
  EXPECT_FLOAT_EQ(o->rect.rotation, 180.f);
  EXPECT_FLOAT_EQ(group->alpha, 0.f);
  EXPECT_FLOAT_EQ(img->color.a, 1.f);
}

// Each stage is started from inside the completion callback of the one before, so the tween system
// has to accept new tweens while it is finishing old ones.
TEST_F(AnimationTest, ChainedStagesRunInOrderAndATweenOfADestroyedObjectEndsSilently) {
  GameObject* root = Root();
  GameObject* q = ui::Node(root, "Q", {0, 0}, {0, 0}, {10, 10});
  std::vector<std::string> stages;
  Tweens::ScaleTo(q, {1.2f, 1.2f}, 0.1)->OnComplete([&] {
    stages.push_back("up");
    Tweens::RotateBy(q, -90, 0.3)->OnComplete([&] {
      stages.push_back("turned");
      Tweens::ScaleTo(q, {1, 1}, 0.1)->OnComplete([&] { stages.push_back("down"); });
    });
  });
  Frames(40);  // 0.5 s of stages plus a frame between each
  EXPECT_EQ(stages, (std::vector<std::string>{"up", "turned", "down"}));
  EXPECT_FLOAT_EQ(q->rect.scale.x, 1.f);

  GameObject* doomed = ui::Node(root, "D", {0, 0}, {0, 0}, {10, 10});
  bool called = false;
  Tweens::ScaleTo(doomed, {2, 2}, 0.5)->OnComplete([&] { called = true; });
  Destroy(doomed);
  // 40 frames are about 0.67 s, longer than the 0.5 s tween, so a callback that survived the
  // object would have run by now.
  Frames(40);
  EXPECT_FALSE(called);
  EXPECT_EQ(platform::TweenSystem::Of(*engine).ActiveCount(), 0u);
}

// Counts the calls clip events make. The names exposed in `Awake` must match those given to the
// animator's events.
class WindowProbe : public Component {
 public:
  int shown = 0, hidden = 0;
  void Awake() override {
    ExposeOperation("ShowDone", [this] { ++shown; });
    ExposeOperation("HideDone", [this] { ++hidden; });
  }
};

TEST_F(AnimationTest, ShowAndHideClipsAnimateTheWindowAndFireEventsAtTheirEnds) {
  GameObject* w = ui::Node(Root(), "Window", {0.5f, 0.5f}, {0, 0}, {200, 200});
  auto* probe = w->AddComponent<WindowProbe>();
  auto* anim = w->AddComponent<Animator>();
  anim->AddWindowClips(0.2f);
  // A time of -1 places the event at the clip's end, whatever its length.
  anim->AddEvent("show", -1, "ShowDone");
  anim->AddEvent("hide", -1, "HideDone");
  w->SetActive(false);

  // Triggering "show" on an inactive window activates it and applies the clip's first pose at
  // once, before any frame runs, so the window never appears at full size first.
  ASSERT_TRUE(anim->SetTrigger("show"));
  EXPECT_TRUE(w->activeSelf());
  EXPECT_FLOAT_EQ(w->GetComponent<CanvasGroup>()->alpha, 0.f);
  EXPECT_FLOAT_EQ(w->rect.scale.x, 0.8f);
  Frames(6);
  EXPECT_EQ(probe->shown, 0);
  Frames(6);  // 12 frames = 0.2 s
  EXPECT_EQ(probe->shown, 1);
  EXPECT_FLOAT_EQ(w->GetComponent<CanvasGroup>()->alpha, 1.f);
  EXPECT_FLOAT_EQ(w->rect.scale.x, 1.f);
  EXPECT_FALSE(anim->isPlaying());

  anim->SetTrigger("hide");
  Frames(12);
  EXPECT_EQ(probe->hidden, 1);
  // The hide clip ends by deactivating the window, yet its end event must still be delivered.
  EXPECT_FALSE(w->activeSelf());
  EXPECT_FLOAT_EQ(w->GetComponent<CanvasGroup>()->alpha, 0.f);
  // Another 0.2 s shows that neither end event fires again once its clip is over.
  Frames(12);
  EXPECT_EQ(probe->shown, 1);
  EXPECT_EQ(probe->hidden, 1);
  // A trigger with no clip behind it is reported by the return value.
  EXPECT_FALSE(anim->SetTrigger("spin"));
}

TEST_F(AnimationTest, EventsInsideAClipFireOnceWhenTheirTimeIsPassed) {
  GameObject* w = ui::Node(Root(), "W", {0, 0}, {0, 0}, {10, 10});
  auto* probe = w->AddComponent<WindowProbe>();
  auto* anim = w->AddComponent<Animator>();
  AnimationClip c;
  c.name = "pulse";
  // Scales from 1 to 2 over 0.5 s, with one event halfway and one at the end.
  c.tracks.push_back({TweenProperty::Scale, 0, 0.5f, {1, 1}, {2, 2}, false});
  c.events.push_back({0.25f, "ShowDone"});
  c.events.push_back({-1, "HideDone"});
  anim->AddClip(c);
  anim->MapTrigger("go", "pulse");
  anim->SetTrigger("go");
  // The event at 0.25 s falls on frame 15, so the checks stand on either side of it: 14 frames are
  // 0.233 s and 16 are 0.267 s.
  Frames(14);
  EXPECT_EQ(probe->shown, 0);
  Frames(2);
  EXPECT_EQ(probe->shown, 1);
  EXPECT_EQ(probe->hidden, 0);
  // 36 frames in all are 0.6 s, past the end: the halfway event has not repeated and the last
  // scale is held.
  Frames(20);
  EXPECT_EQ(probe->shown, 1);
  EXPECT_EQ(probe->hidden, 1);
  EXPECT_FLOAT_EQ(w->rect.scale.x, 2.f);
}

}  // namespace

#include "platform/ui/Toast.h"
#include "platform/ui/Text.h"

namespace {

// The toast lives in the persistent scene, and the second message reuses the same object.
TEST_F(AnimationTest, ToastShowsOverEverySceneAndGoesAwayOnItsOwn) {
  Toast::Show("Copied", 1.0);
  ASSERT_NE(Toast::instance, nullptr);
  GameObject* t = Toast::instance->gameObject();
  EXPECT_EQ(t->scene(), &engine->scenes().persistentScene());
  EXPECT_EQ(Toast::instance->label->text, "Copied");
  Frames(30);
  EXPECT_TRUE(t->activeSelf());
  EXPECT_FLOAT_EQ(GetAlpha(t), 1.f);
  Toast::Show("Again", 1.0);  // a new message starts its time afresh
  // 70 frames are 1.17 s after the second message and the toast is still active, so the 1.0 s
  // given is not its whole life; by 110 frames (1.83 s) it must be gone.
  Frames(70);
  EXPECT_TRUE(t->activeSelf());
  EXPECT_EQ(Toast::instance->label->text, "Again");
  Frames(40);
  EXPECT_FALSE(t->activeSelf());
}

}  // namespace
