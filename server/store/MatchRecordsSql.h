#pragma once
// The schema steps and statements of the match records that refereed rooms keep: one JSON text
// per match number, replaced when the room writes it again, with the node that holds the room and
// whether the record has a result, so that any node can settle a match whose room is gone.
namespace korvish::store::sql {

inline constexpr const char* kMatchRecordsSqlite = R"SQL(
CREATE TABLE match_records(
  match_id INTEGER PRIMARY KEY REFERENCES matches(id),
  record TEXT NOT NULL,
  saved INTEGER NOT NULL);
)SQL";

inline constexpr const char* kMatchRecordsPostgres = R"SQL(
CREATE TABLE match_records(
  match_id INTEGER PRIMARY KEY REFERENCES matches(id),
  record TEXT NOT NULL,
  saved BIGINT NOT NULL);
)SQL";

// The node holding the room and whether the record is decided (until now a record was stored only
// once decided); the open matches' index lets the sweep find what is left to settle without
// reading every match ever played.
inline constexpr const char* kMatchRecordOwners = R"SQL(
ALTER TABLE match_records ADD COLUMN node TEXT NOT NULL DEFAULT '';
ALTER TABLE match_records ADD COLUMN decided INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS matches_open ON matches(id) WHERE finished = 0;
UPDATE match_records SET decided = 1;
)SQL";

// A decided record is never replaced by an undecided one (a late write of an earlier state).
inline constexpr const char* kSaveMatchRecord =
    "INSERT INTO match_records(match_id, record, saved, node, decided) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(match_id) DO UPDATE SET record = excluded.record, saved = excluded.saved, "
    "node = excluded.node, decided = excluded.decided "
    "WHERE match_records.decided = 0 OR excluded.decided = 1";

// Matches not yet settled: those a refereed room recorded, and those of two players (never the
// house, user 65) whose room never stored a record.
inline constexpr const char* kUnsettledMatches =
    "SELECT m.id, m.user1, m.user2, m.started, r.record, r.node, r.decided, r.saved "
    "FROM matches m LEFT JOIN match_records r ON r.match_id = m.id "
    "WHERE m.finished = 0 AND (r.match_id IS NOT NULL OR (m.user1 <> 65 AND m.user2 <> 65)) "
    "ORDER BY m.id LIMIT ?1";

// The name of the cluster of nodes that share this database: written once by the first node that
// asks, read by every other, so that nodes reaching one database by differently spelled addresses
// are one cluster.
inline constexpr const char* kClusterIdentity = R"SQL(
CREATE TABLE IF NOT EXISTS cluster_identity(
  one INTEGER PRIMARY KEY CHECK (one = 1),
  id TEXT NOT NULL);
)SQL";
inline constexpr const char* kClaimClusterId =
    "INSERT INTO cluster_identity(one, id) VALUES (1, ?1) ON CONFLICT(one) DO NOTHING";
inline constexpr const char* kClusterId = "SELECT id FROM cluster_identity WHERE one = 1";

inline constexpr const char* kLoadMatchRecord = "SELECT record FROM match_records WHERE match_id = ?1";

}  // namespace korvish::store::sql
