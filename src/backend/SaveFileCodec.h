#pragma once
// The save file's byte encoding: the record's type name, then every field by name with a kind
// tag and its value. An absent string and an absent list have tags of their own, so they read
// back absent rather than empty. Fields the reader does not know are skipped; fields the file does
// not hold keep their defaults, so older and newer files still read.
//
// Layout (integers little-endian):
//   text   := u32 length, bytes
//   file   := text typeName, u32 fieldCount, field*
//   field  := text name, u8 kind, value
//   kinds  := 1 int32 (i32) | 2 string (text) | 3 absent string | 4 bool (u8 0/1)
//           | 5 int32 list (u32 count, i32*) | 6 absent list
#include <cstdint>
#include <string>
#include <vector>

#include "backend/UserDataModel.h"

namespace backend {

inline constexpr const char* kUserDataModelTypeName = "UserDataModel";

std::vector<uint8_t> EncodeUserDataModel(const UserDataModel& record);

// False (with a reason) when the bytes are not a whole, well-formed UserDataModel.
bool DecodeUserDataModel(const std::vector<uint8_t>& bytes, UserDataModel& out, std::string& error);

// Writes the whole file to a new file beside it, flushes it to the disk and renames it over the
// old one, so a crash leaves either the old or the new file, never a torn one.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace backend
