// korvish-assetgen: draws the game's pictures and synthesizes its sounds into a resource folder.
//
//   korvish-assetgen --out DIR --catalogue avatars.json [--stamp FILE] [--only PREFIX]
//   korvish-assetgen --catalogue avatars.json --list      (the resource table as Markdown rows)
//   korvish-assetgen --out DIR --catalogue avatars.json --sheet FILE.png --only PREFIX
//                                                         (a contact sheet of pictures already made)

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assetgen/Catalogue.h"
#include "assetgen/Output.h"
#include "assetgen/Registry.h"
#include "assetgen/Text.h"

namespace fs = std::filesystem;
using namespace assetgen;

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: korvish-assetgen --out DIR --catalogue FILE [--stamp FILE] [--only PREFIX]\n"
               "       korvish-assetgen --catalogue FILE --list\n");
}

// Gives "64×32" for a picture and "1.50 s, loop" for a looping sound. Both --list and the size
// mismatch error use it.
std::string describeSize(const AssetEntry& s) {
  if (s.kind == AssetKind::Picture) return std::to_string(s.width) + "×" + std::to_string(s.height);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s%s", s.seconds, s.loops ? ", loop" : "");
  return buf;
}

// Makes one resource and writes it next to its final name first, so an interrupted run never
// leaves a truncated file under the name the game loads.
bool produce(const AssetEntry& s, const fs::path& outDir, std::string& error) {
  // Registry paths carry no extension; the kind decides it here, and removeStale builds its names
  // the same way.
  fs::path target = outDir / (s.path + extensionFor(s.kind));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    error = "cannot create " + target.parent_path().string() + ": " + ec.message();
    return false;
  }
  fs::path tmp = target;
  // Appends to the name, giving "x.png.part" in the same folder. The final rename therefore stays
  // within one file system, and removeStale knows leftovers by their ".part" extension.
  tmp += ".part";
  bool ok = false;
  if (s.kind == AssetKind::Picture) {
    Image img = s.picture();
    // The listed size is what --list prints without drawing anything, so a picture that differs
    // from it is refused before a file is written.
    if (img.width() != s.width || img.height() != s.height) {
      error = s.path + ": drawn " + std::to_string(img.width()) + "×" + std::to_string(img.height()) +
              ", listed " + describeSize(s);
      return false;
    }
    ok = writePng(img, tmp.string(), error);
  } else {
    Samples snd = s.sound();
    // Rounds to the nearest whole sample: a product of 11024.7 gives 11025. The generator has to
    // return exactly this many.
    size_t expected = static_cast<size_t>(s.seconds * kSampleRate + 0.5);
    if (snd.size() != expected) {
      error = s.path + ": made " + std::to_string(snd.size()) + " samples, listed " + std::to_string(expected);
      return false;
    }
    ok = s.kind == AssetKind::Effect ? writeWav(snd, kSampleRate, tmp.string(), error)
                                     : writeOgg(snd, kSampleRate, 0.3f, tmp.string(), error);
  }
  if (!ok) {
    // The writer may have left part of a file. The result of the removal is ignored so that error
    // keeps the writer's message.
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    error = "cannot rename into " + target.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Tiles the pictures on a checkerboard (to show transparency), each scaled into a 160 px cell.
bool writeContactSheet(const std::vector<const AssetEntry*>& pics, const std::string& resDir, const std::string& file,
                       std::string& error) {
  const int cell = 168, cols = 10;
  // Rounds up: 23 pictures give (23 + 9) / 10 = 3 rows, and no pictures give 0, which is reported
  // as an error.
  int rows = static_cast<int>((pics.size() + cols - 1) / cols);
  if (rows == 0) {
    error = "no pictures match";
    return false;
  }
  Image sheetImg(cols * cell, rows * cell);
  for (int y = 0; y < sheetImg.height(); ++y)
    for (int x = 0; x < sheetImg.width(); ++x) {
      // Squares of 12 pixels alternate by the parity of their column plus row: pixel (13, 0) is in
      // square 1 + 0, odd, so it gets the lighter grey.
      float v = (((x / 12) + (y / 12)) & 1) ? 0.55f : 0.42f;
      sheetImg.at(x, y) = {v, v, v, 1};
    }
  for (size_t i = 0; i < pics.size(); ++i) {
    std::string path = (fs::path(resDir) / (pics[i]->path + ".png")).string();
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw) {
      error = "cannot load " + path + ": " + IMG_GetError();
      return false;
    }
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    if (!s) {
      error = "cannot convert " + path;
      return false;
    }
    Image img(s->w, s->h);
    for (int y = 0; y < s->h; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
      for (int x = 0; x < s->w; ++x) {
        float a = row[x * 4 + 3] / 255.0f;
        // The loaded file has straight alpha while the picture is composited with premultiplied
        // colour, so each channel is multiplied by a. White at alpha 51 becomes 0.2 in all four.
        img.at(x, y) = {row[x * 4] / 255.0f * a, row[x * 4 + 1] / 255.0f * a, row[x * 4 + 2] / 255.0f * a, a};
      }
    }
    SDL_FreeSurface(s);
    // The smaller ratio keeps the whole picture inside 160 pixels with its shape unchanged. A
    // 320×80 picture gets k = 0.5 and becomes 160×40; one smaller than 160 in both directions is
    // enlarged.
    float k = std::min(160.0f / img.width(), 160.0f / img.height());
    float w = img.width() * k, h = img.height() * k;
    // Picture 23 goes to column 3, row 2, so its cell starts at (504, 336). The drawing below
    // centres it: 160×40 is moved in by 4 and 64 pixels.
    int cx = static_cast<int>(i % cols) * cell, cy = static_cast<int>(i / cols) * cell;
    sheetImg.compositeScaled(img, cx + (cell - w) / 2, cy + (cell - h) / 2, w, h);
  }
  return writePng(sheetImg, file, error);
}

// Pictures and sounds left over from an earlier run (a design dropped from the catalogue, a
// renamed piece) would still be found by anything that lists a folder, so they go. Only files
// of our own kinds inside our own folders are touched.
void removeStale(const Registry& reg, const fs::path& outDir, const std::string& only) {
  // Built from the whole registry, not just the entries chosen by --only, so a resource that was
  // skipped in this run still counts as wanted.
  std::set<std::string> wanted, folders;
  for (const AssetEntry& s : reg.entries()) {
    wanted.insert(s.path + extensionFor(s.kind));
    // Takes the top folder, the part before the first slash: "a/b/c" gives "a". The set keeps each
    // folder once, so it is walked once.
    folders.insert(s.path.substr(0, s.path.find('/')));
  }
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::path root = outDir / folder;
    if (!fs::is_directory(root, ec)) continue;
    // Collected first and removed after the walk, because deleting entries while a directory
    // iterator is running can disturb it.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string ext = it->path().extension().string();
      if (ext != ".png" && ext != ".wav" && ext != ".ogg" && ext != ".part") continue;
      // Relative to outDir and with forward slashes, so it can be compared with the registry paths
      // on any platform.
      std::string rel = fs::relative(it->path(), outDir, ec).generic_string();
      // rfind from position 0 is a starts-with test. With --only, files outside the prefix are
      // left alone.
      if (!only.empty() && rel.rfind(only, 0) != 0) continue;
      if (!wanted.count(rel)) stale.push_back(it->path());
    }
    for (const fs::path& p : stale) {
      // A file that cannot be removed is passed over without failing the run; only real removals
      // are printed.
      if (fs::remove(p, ec)) std::printf("korvish-assetgen: removed stale %s\n", p.string().c_str());
    }
  }
}

}  // namespace

// Reads the options, loads the catalogue and builds the registry, then does one of three jobs:
// prints the table, tiles a contact sheet, or produces the resources on several threads. Exit
// status 2 means bad arguments, 1 means the work failed.
int main(int argc, char** argv) {
  std::string outDir, cataloguePath, stamp, only, sheet;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i past the value it takes, so the loop does not read that value as an option. Returns
    // false when the option is the last argument.
    auto next = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--out")
      ok = next(outDir);
    else if (a == "--catalogue")
      ok = next(cataloguePath);
    else if (a == "--stamp")
      ok = next(stamp);
    else if (a == "--only")
      ok = next(only);
    else if (a == "--sheet")
      ok = next(sheet);
    else if (a == "--list")
      list = true;
    else
      ok = false;
    if (!ok) {
      usage();
      return 2;
    }
  }
  // --list writes no files, so it is the one mode that works without --out.
  if (cataloguePath.empty() || (!list && outDir.empty())) {
    usage();
    return 2;
  }

  Catalogue catalogue;
  std::string error;
  if (!loadCatalogue(cataloguePath, catalogue, error)) {
    std::fprintf(stderr, "korvish-assetgen: %s\n", error.c_str());
    return 1;
  }
  // The lists below hold pointers to entries, so the registry must stay alive and unchanged until
  // the threads have joined.
  Registry reg = buildRegistry(catalogue);

  if (list) {
    for (const AssetEntry& s : reg.entries())
      std::printf("| `%s` | %s | %s |\n", s.path.c_str(), describeSize(s).c_str(), s.purpose.c_str());
    return 0;
  }

  // Here outDir is the folder the pictures are read from, and nothing is drawn anew. It therefore
  // returns before SDL_ttf is started.
  if (!sheet.empty()) {
    std::vector<const AssetEntry*> pics;
    for (const AssetEntry& s : reg.entries())
      if (s.kind == AssetKind::Picture && (only.empty() || s.path.rfind(only, 0) == 0)) pics.push_back(&s);
    if (!writeContactSheet(pics, outDir, sheet, error)) {
      std::fprintf(stderr, "korvish-assetgen: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }

  auto started = std::chrono::steady_clock::now();
  SDL_SetMainReady();
  // Started once, before any thread exists, because the generators that draw words share it.
  if (!initText(error)) {
    std::fprintf(stderr, "korvish-assetgen: %s\n", error.c_str());
    return 1;
  }

  std::vector<const AssetEntry*> work;
  for (const AssetEntry& s : reg.entries())
    if (only.empty() || s.path.rfind(only, 0) == 0) work.push_back(&s);
  // Music takes longest; starting it first keeps both cores busy to the end.
  std::stable_partition(work.begin(), work.end(), [](const AssetEntry* s) { return s->kind == AssetKind::Music; });

  // Each fetch_add hands out a different index, so no two threads make the same resource and the
  // work list needs no lock. An index past the end tells a thread to stop.
  std::atomic<size_t> nextJob{0};
  std::atomic<int> written{0};
  std::mutex errorsMutex;
  std::vector<std::string> errors;
  auto worker = [&] {
    for (;;) {
      size_t i = nextJob.fetch_add(1);
      if (i >= work.size()) return;
      std::string err;
      bool ok = false;
      // An exception leaving a thread function would end the whole program. Caught here, it
      // becomes one more error and the thread goes on with the next job.
      try {
        ok = produce(*work[i], outDir, err);
      } catch (const std::exception& e) {
        err = work[i]->path + ": " + e.what();
      }
      if (ok) {
        ++written;
      } else {
        std::lock_guard<std::mutex> lock(errorsMutex);
        errors.push_back(err);
      }
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, which gives 1 thread here; 16
  // cores give 8.
  unsigned n = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
  // After the joins no thread uses SDL_ttf or adds errors, so the shutdown and the unlocked
  // reading of errors below can follow.
  for (auto& t : threads) t.join();
  shutdownText();

  for (const auto& e : errors) std::fprintf(stderr, "korvish-assetgen: %s\n", e.c_str());
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::printf("korvish-assetgen: wrote %d of %zu resources into %s in %.0f ms (%u threads)\n", written.load(),
              work.size(), outDir.c_str(), ms, n);
  // Stops before the cleanup and the stamp, so a failed run removes no old files and does not
  // renew the stamp.
  if (!errors.empty()) return 1;
  removeStale(reg, outDir, only);
  // The stamp comes last, once the resources are in place and stale ones have been dealt with.
  if (!stamp.empty()) {
    std::ofstream st(stamp, std::ios::trunc);
    st << written.load() << " resources\n";
    if (!st) {
      std::fprintf(stderr, "korvish-assetgen: cannot write %s\n", stamp.c_str());
      return 1;
    }
  }
  return 0;
}
