/*
 * Checks the generated assets against the catalogue and registry that describe them, and the
 * generator's command line as a whole. The registry is built once from the avatar catalogue and
 * shared by the tests, which compare its entries with the documentation table, the pictures and
 * the sounds. Sounds are decoded to float samples and reduced to a few statistics before they are
 * judged. The tests on files need the generator to have filled the `res` folder beforehand, while
 * the pattern comparison and the parser test work in memory.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "assetgen/Catalogue.h"
#include "assetgen/Marble.h"
#include "assetgen/Registry.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace assetgen;

namespace {

// A variable that is set but empty counts as set and gives an empty string; the fallback is for an
// unset one.
std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}
fs::path sourceDir() { return envOr("KORVISH_SOURCE_DIR", KORVISH_DEFAULT_SOURCE_DIR); }
fs::path binDir() { return envOr("KORVISH_BIN_DIR", KORVISH_DEFAULT_BIN_DIR); }
fs::path resDir() { return binDir() / "res"; }

// A file that can't be opened gives an empty string, not an error, so callers must check the text
// they get.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const Catalogue& catalogue() {
  static Catalogue c = [] {
    Catalogue out;
    std::string error;
    // The load runs once per process, so a failure is reported in whichever test asks first. Later
    // tests get the same catalogue without a second message, which is why they check that it holds
    // designs.
    if (!loadCatalogue((sourceDir() / "assets/avatars.json").string(), out, error)) ADD_FAILURE() << error;
    return out;
  }();
  return c;
}

const Registry& registry() {
  static Registry r = buildRegistry(catalogue());
  return r;
}

// The text must match the size column of the documentation table character for character: a 64 by
// 32 picture gives "64×32", a looping sound of 2.5 seconds "2.50 s, loop".
std::string sizeText(const AssetEntry& s) {
  if (s.kind == AssetKind::Picture) return std::to_string(s.width) + "×" + std::to_string(s.height);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s%s", s.seconds, s.loops ? ", loop" : "");
  return buf;
}

struct SoundStats {
  size_t frames = 0;
  float peak = 0, mean = 0, first = 0, last = 0;
  size_t clipped = 0;
};

// No samples leave every figure at 0, which the caller's lower limit on the peak then turns into a
// failure. The sum is kept in double so that long sounds don't lose small values.
SoundStats statsOf(const std::vector<float>& s) {
  SoundStats st;
  st.frames = s.size();
  double sum = 0;
  for (float v : s) {
    st.peak = std::max(st.peak, std::fabs(v));
    sum += v;
    if (std::fabs(v) >= 0.9999f) ++st.clipped;
  }
  if (!s.empty()) {
    st.mean = static_cast<float>(sum / s.size());
    st.first = s.front();
    st.last = s.back();
  }
  return st;
}

bool loadWav(const fs::path& p, std::vector<float>& out, std::string& why) {
  SDL_AudioSpec spec;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(p.string().c_str(), &spec, &buf, &len)) {
    why = SDL_GetError();
    return false;
  }
  // SDL_LoadWAV hands over the samples in the file's own format, so this check must pass before
  // the buffer is read as 16-bit values.
  bool ok = spec.format == AUDIO_S16LSB && spec.channels == 1 && spec.freq == kSampleRate;
  if (!ok) why = "not 16-bit mono at 44.1 kHz";
  const int16_t* pcm = reinterpret_cast<const int16_t*>(buf);
  // `len` counts bytes, two to a sample. Dividing by 32767 maps the largest positive sample to
  // exactly 1; the lowest, -32768, lands just below -1.
  for (Uint32 i = 0; ok && i < len / 2; ++i) out.push_back(pcm[i] / 32767.0f);
  SDL_FreeWAV(buf);
  return ok;
}

bool loadOgg(const fs::path& p, std::vector<float>& out, std::string& why) {
  OggVorbis_File vf;
  if (ov_fopen(p.string().c_str(), &vf) != 0) {
    why = "not an Ogg Vorbis file";
    return false;
  }
  vorbis_info* vi = ov_info(&vf, -1);
  bool ok = vi && vi->channels == 1 && vi->rate == kSampleRate;
  if (!ok) why = "not mono at 44.1 kHz";
  int section = 0;
  while (ok) {
    float** pcm = nullptr;
    long n = ov_read_float(&vf, &pcm, 4096, &section);
    // A negative count is a decoding error and 0 is the end of the stream. Both leave the loop,
    // but only the error clears `ok`; ov_clear runs either way.
    if (n < 0) {
      ok = false;
      why = "decode error";
    }
    if (n <= 0) break;
    // The buffer belongs to the decoder and holds only until the next read, so the samples are
    // copied now. Channel 0 is the whole sound, since mono was checked above.
    out.insert(out.end(), pcm[0], pcm[0] + n);
  }
  ov_clear(&vf);
  return ok;
}

}  // namespace

// The resource table in docs/assets.md is what the other screens load by; it must list exactly
// what the generator makes, with the same sizes.
TEST(AssetDocs, ListExactlyTheGeneratedResources) {
  std::string doc = readFile(sourceDir() / "docs/assets.md");
  ASSERT_FALSE(doc.empty());
  std::map<std::string, std::string> documented;
  // Matches table rows whose first cell is a name in backticks, so headings and separator rows
  // drop out. The second cell may be padded to align the columns; the outer spaces are trimmed
  // before comparing.
  std::regex row(R"(\| `([^`]+)` \| ([^|]+) \|)");
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), row); it != std::sregex_iterator(); ++it)
    documented[(*it)[1]] = std::regex_replace((*it)[2].str(), std::regex("^ +| +$"), "");
  std::map<std::string, std::string> generated;
  for (const AssetEntry& s : registry().entries()) {
    // The emplace fails on a path already present, which catches duplicates that the map
    // comparison below could not show.
    EXPECT_TRUE(generated.emplace(s.path, sizeText(s)).second) << "listed twice: " << s.path;
  }
  EXPECT_EQ(documented, generated) << "regenerate the table with korvish-assetgen --list";
}

TEST(AssetCatalogue, EveryDesignHasItsPicture) {
  ASSERT_FALSE(catalogue().designs.empty());
  std::set<std::string> paths;
  for (const AssetEntry& s : registry().entries()) paths.insert(s.path);
  for (const Design& d : catalogue().designs) {
    std::string p = "Avatars/avatar" + std::to_string(d.id);
    EXPECT_TRUE(paths.count(p)) << p;
    // The registry and the disk are checked separately: a design can be registered while its
    // picture was never generated.
    EXPECT_TRUE(fs::exists(resDir() / (p + ".png"))) << p;
  }
  // The game's fixed needs: designs 1 and 2 (default and fall-back) and 53 (the computer).
  for (int id : {1, 2, 53}) EXPECT_TRUE(paths.count("Avatars/avatar" + std::to_string(id))) << id;
  for (const char* city : {"Shiraz", "Hormoz", "Esfehan", "Rasht"})
    for (const char* piece : {"MainBoard", "MainBackground", "QuarterBoard", "Hole", "Arrow"})
      EXPECT_TRUE(paths.count(std::string("CityAssets/") + city + "/" + piece)) << city << "/" << piece;
}

TEST(AssetFiles, PicturesDecodeAtTheirListedSizeAndShowSomething) {
  for (const AssetEntry& s : registry().entries()) {
    if (s.kind != AssetKind::Picture) continue;
    fs::path p = resDir() / (s.path + ".png");
    SDL_Surface* raw = IMG_Load(p.string().c_str());
    ASSERT_NE(raw, nullptr) << p << ": " << IMG_GetError();
    // One fixed layout, with bytes in the order R, G, B, A, lets the loop below find alpha at
    // offset 3 whatever format the PNG was stored in.
    SDL_Surface* img = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->w, s.width) << s.path;
    EXPECT_EQ(img->h, s.height) << s.path;
    size_t visible = 0;
    for (int y = 0; y < img->h; ++y) {
      // Rows are stepped by pitch, which may be larger than four bytes times the width.
      const uint8_t* row = static_cast<const uint8_t*>(img->pixels) + y * img->pitch;
      // Counts pixels with alpha above 8 of 255, so nearly transparent ones don't pass as content.
      // A 100 by 100 picture needs more than 200 of them, 2 percent of its area.
      for (int x = 0; x < img->w; ++x) visible += row[x * 4 + 3] > 8;
    }
    // Nothing generated is a blank or a mere speck.
    EXPECT_GT(visible, static_cast<size_t>(img->w) * img->h / 50) << s.path;
    SDL_FreeSurface(img);
  }
}

TEST(AssetFiles, SoundsHaveTheirLengthAndAreNeitherClippedNorOffset) {
  int checked = 0;
  for (const AssetEntry& s : registry().entries()) {
    if (s.kind == AssetKind::Picture) continue;
    fs::path p = resDir() / (s.path + extensionFor(s.kind));
    std::vector<float> pcm;
    std::string why;
    // Effects are read as WAV and the other sounds as Ogg Vorbis; both loaders insist on mono at
    // the common rate, so one sample is one frame from here on.
    bool ok = s.kind == AssetKind::Effect ? loadWav(p, pcm, why) : loadOgg(p, pcm, why);
    ASSERT_TRUE(ok) << p << ": " << why;
    SoundStats st = statsOf(pcm);
    // Adding 0.5 rounds to the nearest frame: 0.25 s at 44100 Hz gives 11025. The comparison is
    // exact, so a single extra or lost frame fails.
    size_t expected = static_cast<size_t>(s.seconds * kSampleRate + 0.5);
    EXPECT_EQ(st.frames, expected) << s.path;
    EXPECT_GT(st.peak, 0.3f) << s.path << " is almost silent";
    EXPECT_LT(st.peak, 0.98f) << s.path;
    EXPECT_EQ(st.clipped, 0u) << s.path;
    EXPECT_LT(std::fabs(st.mean), 0.01f) << s.path << " has a DC offset";
    if (s.loops) {
      // The end must run into the start without a jump.
      EXPECT_LT(std::fabs(st.last - st.first), 0.06f) << s.path;
    } else {
      // A sound played once starts from and ends in silence, so each end must itself be near zero;
      // a loop only needs its two ends to be close to each other.
      EXPECT_LT(std::fabs(st.first), 0.05f) << s.path << " starts with a click";
      EXPECT_LT(std::fabs(st.last), 0.02f) << s.path << " ends with a click";
    }
    EXPECT_LE(s.seconds, s.kind == AssetKind::Music ? 30.0 : 3.0) << s.path;
    ++checked;
  }
  // Keeps the test from passing without having looked at enough sounds, as it would with a
  // registry that lists none.
  EXPECT_GE(checked, 15);
}

// Designs must be told apart by shape, not only by colour: with the same three greys every
// pattern must give a clearly different picture from every other.
TEST(MarblePatterns, AreDistinctShapesInTheSameColours) {
  const std::array<Rgba, 3> greys = {rgb(0x202020), rgb(0xe0e0e0), rgb(0x808080)};
  const auto& names = knownPatterns();
  const int n = 48;
  std::vector<std::vector<float>> maps;
  for (const auto& p : names) {
    std::vector<float> m;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Samples at pixel centres, mapped to -1 … 1: x = 0 gives about -0.979 and x = 47 about
        // 0.979, so the grid is symmetric around the centre.
        float u = (x + 0.5f) / n * 2 - 1, v = (y + 0.5f) / n * 2 - 1;
        // Points outside the unit circle are 0 in every map, so they add no difference between two
        // patterns.
        m.push_back(u * u + v * v <= 1 ? luminance(patternColor(p, u, v, greys)) : 0.0f);
      }
    maps.push_back(std::move(m));
  }
  for (size_t a = 0; a < names.size(); ++a)
    for (size_t b = a + 1; b < names.size(); ++b) {
      double diff = 0;
      for (size_t i = 0; i < maps[a].size(); ++i) diff += std::fabs(maps[a][i] - maps[b][i]);
      // The mean is taken over the full 48 by 48 square. The circle fills about 79 percent of it,
      // so the limit of 0.06 asks for roughly 0.076 on the marble itself.
      diff /= maps[a].size();
      EXPECT_GT(diff, 0.06) << names[a] << " and " << names[b] << " look alike";
    }
}

TEST(MarblePatterns, EveryCatalogueRecipeUsesAKnownPattern) {
  std::set<std::string> used;
  for (const Design& d : catalogue().designs) used.insert(d.pattern);
  // Goes from the patterns to the designs: a pattern that no design uses fails here. Names outside
  // the known list are the parser's to refuse, as the next test shows.
  for (const auto& p : knownPatterns()) EXPECT_TRUE(used.count(p)) << p << " is drawn but no design uses it";
}

TEST(AssetCatalogue, RejectsBrokenRecipesWithAReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // Each recipe below breaks one rule and keeps the rest valid, so the reason can't come from
  // another fault. Colours are counted from 1: "red" in second place must be reported as "colour
  // 2".
  const Case cases[] = {
      {"not json", "not a JSON object"},
      {R"({"avatars":[]})", "no designs"},
      {R"({"avatars":[{"id":1,"rarity":0,"recipe":{"pattern":"plaid","colors":["#000000","#000000","#000000"]}}]})",
       "unknown pattern \"plaid\""},
      {R"({"avatars":[{"id":1,"rarity":0,"recipe":{"pattern":"solid","colors":["#000000","red","#000000"]}}]})",
       "colour 2"},
      {R"({"avatars":[{"id":1,"rarity":7,"recipe":{"pattern":"solid","colors":["#000000","#000000","#000000"]}}]})",
       "rarity"},
      {R"({"avatars":[{"id":1,"rarity":0,"recipe":{"pattern":"solid","colors":["#000000","#000000","#000000"]}},
                      {"id":1,"rarity":0,"recipe":{"pattern":"solid","colors":["#000000","#000000","#000000"]}}]})",
       "unique"},
      {R"({"avatars":[{"id":1,"rarity":0,"recipe":{"pattern":"solid","colors":["#000000"]}}]})", "three"},
  };
  for (const auto& c : cases) {
    Catalogue out;
    std::string error;
    EXPECT_FALSE(parseCatalogue(c.json, out, error)) << c.json;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
  }
}

// The command line: a catalogue of its own gives exactly its designs (an earlier run's extra
// design pictures go); a broken one fails the run with a message and writes nothing.
TEST(AssetgenCommand, FollowsTheCatalogueAndFailsLoudly) {
  fs::path tool = binDir() / "korvish-assetgen";
  ASSERT_TRUE(fs::exists(tool));
  korvish::test::TempDir folder("korvish-assetgen");
  fs::path dir = folder.path();
  {
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(dir / "good.json")
        << R"({"avatars":[{"id":7,"rarity":4,"recipe":{"pattern":"gem","colors":["#112233","#445566","#ffffff"]}},
                          {"id":70,"rarity":0,"recipe":{"pattern":"waves","colors":["#ff0000","#00ff00","#0000ff"]}}]})";
    std::ofstream(dir / "bad.json") << R"({"avatars":[{"id":7,"rarity":0,"recipe":{"pattern":"plaid","colors":[]}}]})";
  }
  // Left from an earlier catalogue: a design that no longer exists, and a file that is not ours.
  fs::create_directories(dir / "good" / "Avatars");
  std::ofstream(dir / "good" / "Avatars" / "avatar99.png") << "old";
  std::ofstream(dir / "good" / "Avatars" / "notes.txt") << "keep";
  std::string cmd = tool.string() + " --out " + (dir / "good").string() + " --catalogue " + (dir / "good.json").string() +
                    " --only Avatars/ >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::set<std::string> made;
  for (const auto& e : fs::directory_iterator(dir / "good" / "Avatars")) made.insert(e.path().filename().string());
  // Comparing the whole set proves three things at once: both designs were drawn, the stale
  // avatar99.png went, and the foreign notes.txt stayed.
  EXPECT_EQ(made, (std::set<std::string>{"avatar7.png", "avatar70.png", "notes.txt"}));

  // The error text goes next to the output folder, not into it, so the check that "bad" doesn't
  // exist depends on the tool alone.
  std::string bad = tool.string() + " --out " + (dir / "bad").string() + " --catalogue " + (dir / "bad.json").string() +
                    " 2>" + (dir / "err.txt").string();
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "bad"));
  EXPECT_NE(readFile(dir / "err.txt").find("unknown pattern"), std::string::npos);
}
