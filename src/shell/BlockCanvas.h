#pragma once
// A full-screen layer over everything that swallows touches while scene changes run.
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"

namespace shell {

class BlockCanvas : public platform::Component, public platform::Instance<BlockCanvas> {
 public:
  platform::GameObject* blocker = nullptr;
  BlockCanvas() { ClaimInstance(); }
  BlockCanvas(const BlockCanvas&) = delete;
  ~BlockCanvas() override;
  void Block();
  void Unblock();
  bool isBlocking() const;
};

}  // namespace shell
