#pragma once
// A full-screen layer over everything that swallows touches while scene changes run.
#include "platform/core/GameObject.h"

namespace shell {

class BlockCanvas : public platform::Component {
 public:
  static BlockCanvas* instance;
  platform::GameObject* blocker = nullptr;
  BlockCanvas() { instance = this; }
  BlockCanvas(const BlockCanvas&) = delete;
  ~BlockCanvas() override;
  void Block();
  void Unblock();
  bool isBlocking() const;
};

}  // namespace shell
