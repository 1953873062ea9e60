// Frame systems: made on first use, one of a kind, ticked once a frame in the order of their
// kTickOrder, including one first asked for while another ticks; and an animator played from a
// tween's end starts in that same frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "platform/anim/Animator.h"
#include "platform/anim/Tween.h"
#include "platform/ui/Build.h"

using namespace platform;

namespace {

std::vector<std::string> ticks;

struct Late : FrameSystem {
  static constexpr int kTickOrder = 7;
  void Tick(Micros, Micros) override { ticks.push_back("late"); }
};

struct Early : FrameSystem {
  static constexpr int kTickOrder = -3;
  bool askForLate = false;
  void Tick(Micros, Micros) override {
    ticks.push_back("early");
    if (askForLate) Engine::Get().System<Late>();
  }
};

class FrameSystemTest : public korvish::test::EngineFixture {
 protected:
  void SetUp() override {
    korvish::test::EngineFixture::SetUp();
    ticks.clear();
  }
};

TEST_F(FrameSystemTest, OneOfAKindTickedInOrderFromTheFrameItIsMadeIn) {
  Late& late = engine->System<Late>();
  EXPECT_EQ(&late, &engine->System<Late>());
  engine->System<Early>();
  Frames(1);
  EXPECT_EQ(ticks, (std::vector<std::string>{"early", "late"}));
}

TEST_F(FrameSystemTest, ASystemMadeWhileAnotherTicksRunsInThatFrameInItsPlace) {
  engine->System<Early>().askForLate = true;
  Frames(1);
  EXPECT_EQ(ticks, (std::vector<std::string>{"early", "late"}));
  Frames(1);
  EXPECT_EQ(ticks, (std::vector<std::string>{"early", "late", "early", "late"}));
}

TEST_F(FrameSystemTest, AnAnimatorPlayedFromATweensEndStartsInTheSameFrame) {
  GameObject* o = ui::Node(Root(), "Window", {0, 0}, {0, 0}, {10, 10});
  ui::AddImage(o, Color::White());
  auto* anim = o->AddComponent<Animator>();
  anim->AddWindowClips(0.2f);
  Frames(1);
  size_t playingAtEnd = 99;
  Tweens::MoveTo(o, {5, 5}, 1.0 / 60)->OnComplete([&] {
    anim->SetTrigger("show");
    playingAtEnd = AnimatorSystem::Of(*engine).PlayingCount();
  });
  Frames(1);
  EXPECT_EQ(playingAtEnd, 1u);
  // The clip has already taken its first step in the frame the tween ended.
  EXPECT_LT(o->rect.scale.x, 1.f);
  EXPECT_GT(o->rect.scale.x, 0.8f);
}

}  // namespace
