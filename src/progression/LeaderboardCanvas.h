#pragma once
// The leaderboard window: the total and the weekly ranking, each with a podium for ranks 1–3,
// further rows and the player's own row, and the campaign the back end announces. Every opening
// asks the back end anew; closing removes the further rows.
#include <functional>
#include <optional>
#include <vector>

#include "backend/InternetServices.h"
#include "backend/Records.h"
#include "platform/anim/Animator.h"
#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "progression/ScreenLayout.h"

namespace platform {
class Image;
class Text;
}  // namespace platform

namespace progression {

class LeaderboardItem;

class LeaderboardCanvas : public platform::Component, public platform::Instance<LeaderboardCanvas> {
 public:

  platform::Animator* animator = nullptr;
  platform::GameObject* total = nullptr;
  platform::GameObject* weekly = nullptr;
  platform::GameObject* totalTabOn = nullptr;
  platform::GameObject* totalTabOff = nullptr;
  platform::GameObject* weeklyTabOn = nullptr;
  platform::GameObject* weeklyTabOff = nullptr;
  platform::GameObject* totalParent = nullptr;
  platform::GameObject* weeklyParent = nullptr;
  LeaderboardItem* firstPlayerTotal = nullptr;
  LeaderboardItem* secondPlayerTotal = nullptr;
  LeaderboardItem* thirdPlayerTotal = nullptr;
  LeaderboardItem* myTotalItem = nullptr;
  LeaderboardItem* firstPlayerWeekly = nullptr;
  LeaderboardItem* secondPlayerWeekly = nullptr;
  LeaderboardItem* thirdPlayerWeekly = nullptr;
  LeaderboardItem* myWeeklyItem = nullptr;
  platform::GameObject* leaderboardItem = nullptr;  // the template of a further row
  platform::GameObject* campaingInfoPanel = nullptr;
  platform::Text* campaignInfoTitle = nullptr;
  platform::Text* campaignInfoDescription = nullptr;
  platform::Image* campaignInfoImage = nullptr;
  platform::Text* totalCampaignText = nullptr;
  platform::Text* totalCampaignTextS = nullptr;
  platform::Text* weeklyCampaignText = nullptr;
  platform::Text* weeklyCampaignTextS = nullptr;
  // The more-info buttons of both tabs: shown only once there is a campaign to tell of.
  std::vector<platform::GameObject*> moreInfoButtons;
  bool hasCampaign = false;

  LeaderboardCanvas() { ClaimInstance(); }
  LeaderboardCanvas(const LeaderboardCanvas&) = delete;
  ~LeaderboardCanvas() override;
  void Start() override;

  void ShowLeaderboard();
  void HideLeaderboard();
  void ShowTotal();
  void ShowWeekly();
  void ShowCampaignInfo();
  void HideCampaignInfo();
  void SetLeaderboardItems();
  void CreateTotalItems(const std::vector<backend::LeaderboardData>& others, const backend::LeaderboardData& user);
  void CreateWeeklyItems(const std::vector<backend::LeaderboardData>& others, const backend::LeaderboardData& user);
  void SetCampaignData(const backend::CampaignData& campaignData, const std::optional<backend::Picture>& sprite);
  void DeleteLeaderboardItems();

  int FurtherRows(bool weeklyList) const;

  // What the window asks of the menu around it.
  struct Links {
    std::function<void()> hide;  // the menu's HideLeaderboard
  };
  static LeaderboardCanvas* Build(platform::GameObject* windows, const Mirror& m, Links links);

 private:
  void CreateItems(const std::vector<backend::LeaderboardData>& others, const backend::LeaderboardData& user,
                   LeaderboardItem* first, LeaderboardItem* second, LeaderboardItem* third, LeaderboardItem* mine,
                   platform::GameObject* parent);
};

}  // namespace progression
