#pragma once
// The low-coin notice: the shop opens it when a design costs more than the player has, and the
// main menu over the city window when the entry fee is too high.
#include <functional>

#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "progression/ScreenLayout.h"

namespace progression {

class LowCoinCanvas : public platform::Component, public platform::Instance<LowCoinCanvas> {
 public:
  platform::Animator* animator = nullptr;

  LowCoinCanvas() { ClaimInstance(); }
  LowCoinCanvas(const LowCoinCanvas&) = delete;
  ~LowCoinCanvas() override;

  void ShowLowCoinCanvas();
  void HideLowCoinCanvas();
  bool isShowing() const;

  // The window under `windows`: title, text, a button towards the shop (`toShop`, named
  // `shopOp`) and the dismiss button (`dismiss`, named `dismissOp`). The label names are those
  // of the shop family's language members ("LowCoin_Title" …) under `labelPrefix`.
  static LowCoinCanvas* Build(platform::GameObject* windows, const Mirror& m, const std::string& labelPrefix,
                              const std::string& shopOp, std::function<void()> toShop, const std::string& dismissOp,
                              std::function<void()> dismiss);
};

}  // namespace progression
