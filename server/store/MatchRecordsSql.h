#pragma once
// The schema step and statements of the match records that refereed rooms keep: one JSON text
// per match number, replaced when the room writes it again.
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

inline constexpr const char* kSaveMatchRecord =
    "INSERT INTO match_records(match_id, record, saved) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(match_id) DO UPDATE SET record = excluded.record, saved = excluded.saved";

inline constexpr const char* kLoadMatchRecord = "SELECT record FROM match_records WHERE match_id = ?1";

}  // namespace korvish::store::sql
