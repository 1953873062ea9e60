#pragma once
// Plain records of the operator console: operators, the audit log and the economy's figures.
#include <cstdint>
#include <string>

namespace korvish::store {

// One change an operator made, as the audit log keeps it.
struct AuditEntry {
    int64_t id = 0;
    std::string operatorName;
    std::string action;  // e.g. "credit", "city", "config", "campaign.add", "login"
    std::string detail;  // what changed, as text
    int64_t at = 0;      // unix seconds
};

// Coins created (positive ledger amounts) and destroyed (negative) on one day for one reason.
struct LedgerDay {
    int64_t day = 0;  // unix seconds of the day's start, UTC
    std::string reason;
    int64_t created = 0;
    int64_t destroyed = 0;  // a positive figure
};

struct Earner {
    int32_t userId = 0;
    std::string alias;
    int64_t earned = 0;  // sum of the positive ledger amounts in the period
};

// Two players' draws against each other in a period: paid the draw reward, or only the fee back.
struct DrawPair {
    int32_t userA = 0;  // the lower user number
    int32_t userB = 0;
    int64_t draws = 0;
    int64_t feeBack = 0;  // of them, draws past the daily allowance
    int64_t coins = 0;    // what the pair's draws paid them, less their fees
};

// One rewarded referral.
struct ReferralPair {
    int32_t referrer = 0;
    int32_t referred = 0;
    int64_t coins = 0;   // paid to each
    int64_t at = 0;
    int64_t drawsTogether = 0;  // draws of the two against each other since the referral
};

}  // namespace korvish::store
