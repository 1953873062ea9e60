/*
 * Carries out the admin commands against the store and lists them in a table that pairs each path
 * and its arguments with a function. A function fetches its arguments from Values, writes plain
 * text to `out` and returns the exit code. Edits go through the checked functions of the console
 * namespace, whose refusals end as a message and code 1, while listings read the store directly.
 * Argument names in a row and in its function must match, dashes included, because Text turns an
 * unknown name into an empty string.
 */
#include "server/admin/Commands.h"

#include "server/console/Edits.h"
#include "server/util/Time.h"

namespace korvish::admin {

// An argument that was not given and one given as empty text look the same here; Maybe tells them
// apart.
std::string Values::Text(const std::string& name) const {
    auto it = given.find(name);
    return it == given.end() ? std::string() : it->second;
}

std::optional<std::string> Values::Maybe(const std::string& name) const {
    auto it = given.find(name);
    if (it == given.end()) return std::nullopt;
    return it->second;
}

// The command line has checked the number's form and range already.
int32_t Values::Int(const std::string& name) const { return static_cast<int32_t>(std::stol(Text(name))); }

// Keeps an omitted option apart from zero: `--fee 0` yields 0, no `--fee` yields nothing.
std::optional<int64_t> Values::MaybeInt(const std::string& name) const {
    auto text = Maybe(name);
    if (!text) return std::nullopt;
    return std::stoll(*text);
}

namespace {

// A refusal of the checked edits: its reason, exit code 1.
int Refused(const store::Result& r, std::ostream& out) {
    out << r.message << "\n";
    return 1;
}

int ConfigSet(store::Store& s, const Values& v, std::ostream& out) {
    auto r = console::SetConfigChecked(s, v.Text("key"), v.Text("value"));
    if (!r.ok()) return Refused(r, out);
    out << v.Text("key") << " = " << v.Text("value") << "\n";
    return 0;
}

int ConfigList(store::Store& s, const Values&, std::ostream& out) {
    for (const auto& e : s.Configs()) out << e.id << "\t" << e.key << "\t" << e.value << "\n";
    return 0;
}

void PrintCity(const store::City& c, std::ostream& out) {
    out << c.cityId << "\t" << c.name << "\tfee " << c.entryFee << "\tprize " << c.prize << "\n";
}

int CitySet(store::Store& s, const Values& v, std::ostream& out) {
    store::City c;
    // The id is handed over as typed, because its row declares no number kind and so the command
    // line has not checked it. The city is printed from `c` only once the edit has succeeded.
    auto r = console::SetCityChecked(s, v.Text("id"), v.Maybe("--name"), v.MaybeInt("--fee"), v.MaybeInt("--prize"), c);
    if (!r.ok()) return Refused(r, out);
    PrintCity(c, out);
    return 0;
}

int CityList(store::Store& s, const Values&, std::ostream& out) {
    for (const auto& c : s.Cities()) PrintCity(c, out);
    return 0;
}

int CampaignAdd(store::Store& s, const Values& v, std::ostream& out) {
    int32_t id = 0;
    // The leading 0 fills the id field of the record passed in; the id to print comes back through
    // `id`.
    auto r = console::AddCampaignChecked(s, {0, v.Text("--title"), v.Text("--description"), v.Text("--url")}, id);
    if (!r.ok()) return Refused(r, out);
    out << id << "\n";
    return 0;
}

int CampaignRemove(store::Store& s, const Values& v, std::ostream& out) {
    auto r = console::RemoveCampaignChecked(s, v.Int("id"));
    if (!r.ok()) return Refused(r, out);
    out << "removed " << v.Int("id") << "\n";
    return 0;
}

int CampaignList(store::Store& s, const Values&, std::ostream& out) {
    for (const auto& c : s.Campaigns()) out << c.id << "\t" << c.title << "\t" << c.url << "\n";
    return 0;
}

int ShowUser(store::Store& s, const Values& v, std::ostream& out) {
    int32_t id = v.Int("id");
    auto u = s.GetUser(id);
    if (!u) {
        out << "no user " << id << "\n";
        return 1;
    }
    out << "UserId " << u->userId << "\nAlias " << u->alias << "\nCoins " << u->coins << "\nAvatarId " << u->avatarId
        << "\nMatchCount " << u->matchCount << "\nxp " << u->xp << "\nStatus " << u->status << "\nReferred "
        << (u->introduced ? "yes" : "no") << "\nCreated " << u->date << "\nWins";
    // Each win prints as city and count, so 12 wins in city 3 show as "3:12".
    for (const auto& w : u->cityWins) out << " " << w.cityId << ":" << w.wins;
    out << "\nDesigns";
    for (const auto& d : u->owned) out << " " << d.avatarId;
    out << "\n";
    return 0;
}

int ShowLedger(store::Store& s, const Values& v, std::ostream& out) {
    int64_t balance = 0;
    // The balance is a running sum from zero in the order the store returns the rows: amounts 500,
    // -200 and 50 print 500, 300 and 350. With no rows nothing is printed and the code is still 0,
    // whereas ShowUser reports a player it cannot find.
    for (const auto& e : s.Ledger(v.Int("id"))) {
        balance += e.amount;
        out << e.id << "\t" << util::LocalDateTime(e.at) << "\t" << e.reason << "\t" << e.amount << "\t" << balance;
        if (e.matchId) out << "\tmatch " << *e.matchId;
        if (e.purchaseId) out << "\tref " << *e.purchaseId;
        out << "\n";
    }
    return 0;
}

int OperatorAdd(store::Store& s, const Values& v, std::ostream& out) {
    std::string password;
    // AddOperator hands the password back through `password`, so it must be printed here or the
    // operator never learns it.
    auto r = console::AddOperator(s, v.Text("name"), password, util::NowSeconds());
    if (!r.ok()) return Refused(r, out);
    out << "operator " << v.Text("name") << "\npassword " << password
        << "\n(shown this once; only a salted hash of it is kept)\n";
    return 0;
}

int AnalyticsCounts(store::Store& s, const Values&, std::ostream& out) {
    int64_t total = 0;
    for (const auto& row : s.AnalyticsCounts()) {
        out << row.name << " " << row.count << "\n";
        total += row.count;
    }
    out << "total " << total << "\n";
    return 0;
}

int Audit(store::Store& s, const Values&, std::ostream& out) {
    auto [coins, ledger] = s.CoinTotals();
    out << "coins " << coins << "\nledger " << ledger << "\n" << (coins == ledger ? "balanced" : "MISMATCH") << "\n";
    // A mismatch also shows in the exit code, so a script need not read the text: coins 1200
    // against ledger 1150 returns 1.
    return coins == ledger ? 0 : 1;
}

}  // namespace

// Only first words of two-word paths belong here; "user" or "audit" take their help from their own
// row. A new group left out of this list still works but shows empty help.
const std::vector<Group>& AdminGroups() {
    static const std::vector<Group> groups = {
        {"config", "configuration values served by the configs path"},
        {"city", "the cities: names, entry fees and prizes"},
        {"campaign", "promotions shown in the leaderboard window"},
        {"operator", "accounts of the operator console"},
    };
    return groups;
}

// Register keeps pointers to these rows for its callbacks, so the vector must stay static and
// unchanged once built. An argument with only a name is required text. Names without dashes are
// taken by position in the order listed, so swapping "key" and "value" would change what users
// type.
const std::vector<Command>& AdminCommands() {
    static const std::vector<Command> commands = {
        {"config set", "set a value (AppVersion, ServerIP, IntroducedBy, RewardsHours, …)", {{"key"}, {"value"}},
         ConfigSet},
        {"config list", "list all values", {}, ConfigList},
        {"city set", "change a city's name, fee or prize (or add a city)",
         {{"id"}, {"--name", ArgKind::Text, false}, {"--fee", ArgKind::Count, false}, {"--prize", ArgKind::Count, false}},
         CitySet},
        {"city list", "list the cities", {}, CityList},
        {"campaign add", "add a campaign",
         {{"--title"},
          {"--description"},
          {"--url", ArgKind::Text, true, "address of its picture, e.g. http://HOST:PORT/korvish/pictures/NAME.png"}},
         CampaignAdd},
        {"campaign remove", "remove a campaign by id", {{"id", ArgKind::Int}}, CampaignRemove},
        {"campaign list", "list campaigns", {}, CampaignList},
        {"user", "show a player", {{"id", ArgKind::Int}}, ShowUser},
        {"ledger", "show every coin movement of a player", {{"id", ArgKind::Int}}, ShowLedger},
        {"operator add", "add an operator; prints its password once", {{"name"}}, OperatorAdd},
        {"analytics", "count the analytics events stored, per event name", {}, AnalyticsCounts},
        {"audit", "compare all coins held with the ledger", {}, Audit},
    };
    return commands;
}

}  // namespace korvish::admin
