/*
 * Converts a user record to and from a self-describing byte format and moves such bytes to and
 * from disk. Encoding appends the type name, a field count and the tagged fields to a Writer.
 * Decoding walks the same sequence with a bounds-checked Reader: ReadValue consumes a value by its
 * tag, then Assign matches it to a field by name. The encoder's names and kinds must therefore
 * agree with those in Assign. The file functions know nothing of the format and only pass bytes
 * along.
 */
#include "backend/SaveFileCodec.h"

#include "platform/storage/AtomicFile.h"

namespace backend {
namespace {
// These numbers are stored in the file, so changing one makes existing saves unreadable.
enum Kind : uint8_t { kInt = 1, kString = 2, kAbsentString = 3, kBool = 4, kIntList = 5, kAbsentList = 6 };

class Writer {
 public:
  void U8(uint8_t v) { out.push_back(v); }
  void U32(uint32_t v) {
    // Shifting fixes the byte order whatever the machine's own: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  void Field(const char* name, int32_t v) { Text(name), U8(kInt), I32(v); }
  void Field(const char* name, bool v) { Text(name), U8(kBool), U8(v ? 1 : 0); }
  void Field(const char* name, const std::optional<std::string>& v) {
    Text(name);
    if (v) {
      U8(kString);
      Text(*v);
    } else {
      U8(kAbsentString);
    }
  }
  void Field(const char* name, const AvatarList& v) {
    Text(name);
    if (v) {
      U8(kIntList);
      U32(static_cast<uint32_t>(v->size()));
      for (int32_t id : *v) I32(id);
    } else {
      U8(kAbsentList);
    }
  }
  std::vector<uint8_t> out;
};

// Keeps a reference to the bytes, which must outlive it. Each read checks the remaining length
// first, so pos never passes the end.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : data(bytes) {}
  bool U8(uint8_t& v) {
    if (pos + 1 > data.size()) return false;
    v = data[pos++];
    return true;
  }
  bool U32(uint32_t& v) {
    if (pos + 4 > data.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
    pos += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Text(std::string& s) {
    uint32_t n;
    // Comparing with what is left avoids adding n to pos, a sum that could wrap where size_t is 32
    // bits.
    if (!U32(n) || n > data.size() - pos) return false;
    s.assign(reinterpret_cast<const char*>(data.data() + pos), n);
    pos += n;
    return true;
  }
  bool AtEnd() const { return pos == data.size(); }
  size_t Left() const { return data.size() - pos; }

 private:
  const std::vector<uint8_t>& data;
  size_t pos = 0;
};

// One decoded value of any kind; the field table below picks the one it expects.
struct Value {
  // The kind tells which member counts: number serves both integers and bools, while text and list
  // stay empty for the absent kinds.
  uint8_t kind = 0;
  int32_t number = 0;
  std::optional<std::string> text;
  AvatarList list;
};

bool ReadValue(Reader& r, Value& v) {
  if (!r.U8(v.kind)) return false;
  switch (v.kind) {
    case kInt:
      return r.I32(v.number);
    case kBool: {
      uint8_t b;
      // Only 0 and 1 are accepted as a bool.
      if (!r.U8(b) || b > 1) return false;
      v.number = b;
      return true;
    }
    case kString: {
      std::string s;
      if (!r.Text(s)) return false;
      v.text = std::move(s);
      return true;
    }
    case kAbsentString:
    case kAbsentList:
      return true;
    case kIntList: {
      uint32_t n;
      // Checks the count against the bytes left before reserving memory, so a corrupt count cannot
      // cause a huge allocation. With 11 bytes left at most 2 elements fit, and a count of 3 is
      // refused.
      if (!r.U32(n) || n > r.Left() / 4) return false;
      v.list = std::make_shared<std::vector<int32_t>>();
      v.list->reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        int32_t id;
        if (!r.I32(id)) return false;
        v.list->push_back(id);
      }
      return true;
    }
    default:
      // An unknown kind has an unknown length, so the next field could not be found. Skipping
      // unfamiliar fields works only when their kind is a known one.
      return false;
  }
}

// A known field with a value of the wrong kind is an error: it means the file is not ours.
bool Assign(const std::string& name, const Value& v, UserDataModel& m, std::string& error) {
  auto wrong = [&] {
    error = "field " + name + " has the wrong kind";
    return false;
  };
  // The comma expression stores the number and then yields true.
  auto number = [&](int32_t& f) { return v.kind == kInt ? (f = v.number, true) : wrong(); };
  auto text = [&](std::optional<std::string>& f) {
    if (v.kind != kString && v.kind != kAbsentString) return wrong();
    // For the absent kind v.text holds nothing, so this clears the field instead of making it an
    // empty string.
    f = v.text;
    return true;
  };
  if (name == "userID") return number(m.userID);
  if (name == "udID") return text(m.udID);
  if (name == "email") return text(m.email);
  if (name == "alias") return text(m.alias);
  if (name == "currencyCount") return number(m.currencyCount);
  if (name == "winCountTtl") return number(m.winCountTtl);
  if (name == "winCountSh") return number(m.winCountSh);
  if (name == "winCountHz") return number(m.winCountHz);
  if (name == "winCountEs") return number(m.winCountEs);
  if (name == "matchCount") return number(m.matchCount);
  if (name == "xp") return number(m.xp);
  if (name == "avatarID") return number(m.avatarID);
  if (name == "unlockedAvatars") {
    if (v.kind != kIntList && v.kind != kAbsentList) return wrong();
    // The record shares the list that ReadValue newly created; null stands for absent.
    m.unlockedAvatars = v.list;
    return true;
  }
  if (name == "introducedBy") {
    if (v.kind != kBool) return wrong();
    m.introducedBy = v.number != 0;
    return true;
  }
  return true;  // a field of a newer build: skipped
}
}  // namespace

std::vector<uint8_t> EncodeUserDataModel(const UserDataModel& m) {
  Writer w;
  w.Text(kUserDataModelTypeName);
  // Must equal the number of Field calls below. Too small a count makes decoding fail on leftover
  // bytes, too large a one on a missing field.
  w.U32(14);
  w.Field("userID", m.userID);
  w.Field("udID", m.udID);
  w.Field("email", m.email);
  w.Field("alias", m.alias);
  w.Field("currencyCount", m.currencyCount);
  w.Field("winCountTtl", m.winCountTtl);
  w.Field("winCountSh", m.winCountSh);
  w.Field("winCountHz", m.winCountHz);
  w.Field("winCountEs", m.winCountEs);
  w.Field("matchCount", m.matchCount);
  w.Field("xp", m.xp);
  w.Field("avatarID", m.avatarID);
  w.Field("unlockedAvatars", m.unlockedAvatars);
  w.Field("introducedBy", m.introducedBy);
  // A member is not moved implicitly on return, so the explicit move saves copying the buffer.
  return std::move(w.out);
}

bool DecodeUserDataModel(const std::vector<uint8_t>& bytes, UserDataModel& out, std::string& error) {
  Reader r(bytes);
  std::string typeName;
  if (!r.Text(typeName)) {
    error = "no type name";
    return false;
  }
  if (typeName != kUserDataModelTypeName) {
    // The name comes from the file and may be very long, so the message takes at most 64 bytes of
    // it.
    error = "holds a " + typeName.substr(0, 64) + ", not a " + kUserDataModelTypeName;
    return false;
  }
  uint32_t count;
  if (!r.U32(count)) {
    error = "no field count";
    return false;
  }
  // Fields gather in a local record, so a failure halfway leaves the caller's record untouched.
  UserDataModel m;
  // Nothing is allocated from the count itself; an inflated one ends at the first read past the
  // data. If a name appears twice, the later value wins.
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    Value v;
    if (!r.Text(name) || !ReadValue(r, v)) {
      error = "field " + std::to_string(i) + " is cut short or malformed";
      return false;
    }
    if (!Assign(name, v, m, error)) return false;
  }
  if (!r.AtEnd()) {
    error = "bytes after the last field";
    return false;
  }
  out = std::move(m);
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  // The view borrows the vector's bytes without copying them, with an explicit length so zero
  // bytes are kept.
  if (platform::AtomicFile::Write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    return true;
  error = "cannot write " + path;
  return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  auto text = platform::AtomicFile::Read(path);
  if (!text) {
    error = "cannot read " + path;
    return false;
  }
  // Reached only after a successful read, so on failure the caller's bytes stay as they were.
  bytes.assign(text->begin(), text->end());
  return true;
}

}  // namespace backend
