#pragma once
// Drawing with the SDL renderer, into a window (letterboxed to the portrait logical size) or,
// headless, into an off-screen surface through the software renderer.
//
// Draw calls are recorded during a frame and carried out when it is presented (or read back).
// Off-screen, the surface keeps the last frame, so only the parts of the screen where this
// frame's calls differ from the last one's are drawn again.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/Math.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Rect;

namespace platform {

class Renderer;
class GameObject;
class Picture;

// What a widget needs to draw itself: where its local rectangle (0,0,w,h) lands on the screen and
// the alpha of every group above it.
struct DrawContext {
  Renderer* renderer = nullptr;
  Affine toScreen;
  Vec2 size;
  float alpha = 1;
  GameObject* object = nullptr;
};

class Renderer {
 public:
  struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const IRect&) const = default;
    bool Empty() const { return w <= 0 || h <= 0; }
  };

  // Headless: software renderer on a width×height surface. Otherwise a resizable window: drawn
  // by the graphics card, or, where drawing would happen on the CPU anyway (SDL's software
  // renderer, or OpenGL through a software rasteriser), off-screen as headless and presented
  // by copying only the changed areas into the window (see `presentsChangedAreas`).
  // Returns nullptr (and sets `error`) when SDL cannot make either.
  static std::unique_ptr<Renderer> Create(bool headless, int width, int height, const std::string& title,
                                          std::string& error);
  // Where a window for a width×height game goes in `usable` (the screen without panels), with
  // `frameTop`/`frameBottom` pixels of window frame above and below: the game's own size when
  // that fits, else the largest size of the same shape that fits, centred.
  static IRect FitWindow(int width, int height, IRect usable, int frameTop, int frameBottom);
  ~Renderer();

  SDL_Renderer* sdl() const { return renderer_; }
  SDL_Window* window() const { return window_; }
  bool headless() const { return window_ == nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  void BeginFrame(Color clear);
  void Present();

  // Solid or textured quad: the local rectangle `local` mapped through `m`, tinted by `c`.
  // `src` is the texture's source rectangle in pixels (ignored without a texture).
  void DrawQuad(SDL_Texture* tex, Rect src, const Affine& m, Rect local, Color c) { DrawQuad(tex, src, m, local, c, 0); }
  // A picture's `src` part into `local` through `m`, tinted by `c`. Same result as DrawQuad with
  // the picture's texture, but on the software renderer a still-standing element is drawn from a
  // resized, tinted copy made once (scaled or tinted software copies cost ten times a plain one).
  void DrawPicture(Picture& pic, Rect src, const Affine& m, Rect local, Color c);
  // `contentId` names what `tex` holds (a new id whenever the pixels change); 0 means unknown,
  // and such a texture is drawn afresh every frame.
  void DrawQuad(SDL_Texture* tex, Rect src, const Affine& m, Rect local, Color c, uint64_t contentId);
  // Triangles in screen space; `uv` in 0..1 of the texture, one per point.
  void DrawTriangles(SDL_Texture* tex, const std::vector<Vec2>& screenPts, const std::vector<Vec2>& uv,
                     const std::vector<int>& indices, Color c, uint64_t contentId = 0);

  // Clipping is intersected with the enclosing clip.
  void PushClip(Rect screen);
  void PopClip();

  // Reads back what was last drawn (call after a frame was drawn).
  bool SaveScreenshot(const std::string& pngPath, std::string& error);
  // Window pixel coordinates to logical ones (letterbox aware); identity when headless.
  Vec2 WindowToLogical(float x, float y) const;

  // The next frame is drawn whole (after something drew on the target behind the renderer's back).
  void Invalidate() { shown_.valid = false; }
  // The window changed (shown, uncovered, resized): the next few frames are drawn and presented
  // whole, since the driver may take a present or two to give the back buffer its new size.
  void WindowChanged() {
    Invalidate();
    wholeFramesLeft_ = 3;
  }
  // Draws the last presented frame again from scratch, over the whole screen. Right after a
  // frame was presented, the picture must not change: a check on partial redrawing.
  void RedrawAll();

  int drawCalls() const { return drawCalls_; }
  // What the last presented frame cost: pixels of the screen drawn again, and whether it was
  // drawn whole.
  int64_t redrawnPixels() const { return redrawnPixels_; }
  bool lastFrameWasWhole() const { return lastWhole_; }
  // Window frames presented, and frames not presented because they showed what was on screen.
  int64_t presentedFrames() const { return presentedFrames_; }
  int64_t skippedFrames() const { return skippedFrames_; }
  // Window pixels the last present sent to the screen (the whole output on the graphics card).
  int64_t lastPresentedPixels() const { return lastPresentedPixels_; }
  // The window is drawn off-screen on the CPU and only the changed areas are copied into it.
  bool presentsChangedAreas() const { return fromSurface_; }
  // Whether its still parts came from the layer of still calls (one plain copy per area).
  bool lastFrameUsedLayer() const { return lastLayered_; }
  bool software() const { return software_; }
  std::string name() const;
  size_t bakedCount() const { return baked_.size(); }

 private:
  Renderer() = default;
  // The current clip in whole pixels; false when nothing may draw.
  bool CurrentClip(IRect& out, bool& clipped) const;
  // Off-screen frame into the window: the changed areas at one to one, else the whole frame
  // stretched into the letterboxed game area.
  void PresentChangedAreas();
  // The game area in window pixels: the logical size fitted (scale that fits, rounded down, centred).
  static IRect FittedArea(int outW, int outH, int width, int height);
  bool fromSurface_ = false;
  std::vector<IRect> toPresent_;  // areas of the off-screen frame not yet in the window
  int64_t lastPresentedPixels_ = 0;
  Color clear_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Surface* target_ = nullptr;  // headless only
  int width_ = 0, height_ = 0;
  std::vector<Rect> clips_;
  SDL_Texture* keptFrame_ = nullptr;  // window only: the kept frame, logical size
  bool unchanged_ = false;
  int wholeFramesLeft_ = 0;  // the last flushed window frame equals the one on screen
  int64_t presentedFrames_ = 0, skippedFrames_ = 0;
  int drawCalls_ = 0;
  bool software_ = false;
  int64_t frame_ = 0;

  struct BakeKey {
    uint64_t picture;  // 0 = a plain colour block
    int sx, sy, sw, sh, w, h;
    uint32_t rgba;
    int quarterTurns;  // anticlockwise, 0..3
    bool operator==(const BakeKey&) const = default;
  };
  struct BakeKeyHash {
    size_t operator()(const BakeKey& k) const;
  };
  struct Baked {
    SDL_Texture* texture = nullptr;
    uint64_t id = 0;  // content id of the copy
    int64_t lastFrame = 0;
    int uses = 0;
  };
  // A plain copy for this key once it has been asked for twice, else nullptr.
  SDL_Texture* BakedCopy(const BakeKey& key, SDL_Surface* source);
  void TrimBaked();
  // A moving picture: resized and tinted by hand into a scratch texture, then a plain copy.
  bool DrawResizedNow(SDL_Surface* source, const BakeKey& key, const SDL_Rect& dst, uint64_t pictureId);
  SDL_Texture* scratch_ = nullptr;
  std::unordered_map<BakeKey, Baked, BakeKeyHash> baked_;
  size_t bakedPixels_ = 0;

  // One draw call as carried out, with the path (plain copy, fill, ...) already chosen.
  struct Command {
    enum Kind : uint8_t { Fill, Copy, CopyF, CopyEx, Geometry, Resized } kind = Fill;
    bool blend = true;  // fills: blended, or a plain fill
    bool hasSrc = false;
    bool clipped = false;
    SDL_Texture* texture = nullptr;
    SDL_Surface* source = nullptr;  // Resized: the picture's pixels
    uint64_t content = 0;           // id of the texture's pixels; 0 = unknown
    BakeKey key{};
    IRect src, clip, bounds;        // bounds: every pixel the call may touch, clipped
    float dst[4] = {0, 0, 0, 0};
    uint8_t color[4] = {255, 255, 255, 255};
    double angle = 0;
    uint32_t firstPoint = 0, pointCount = 0, firstIndex = 0, indexCount = 0;
    int age = 0;  // frames in a row it has been drawn the same (not compared)
  };
  struct DisplayList {
    std::vector<Command> commands;
    std::vector<Vec2> points, uvs;
    std::vector<int> indices;
    Color clear;
    bool valid = false;
    void Reset() {
      commands.clear();
      points.clear();
      uvs.clear();
      indices.clear();
      valid = false;
    }
  };
  // Adds `cmd` unless it falls outside the clip or the screen; `box` is its unclipped reach.
  void Emit(Command cmd, IRect box);
  void Execute(const DisplayList& list, const Command& cmd, const IRect* clip);
  void DrawWhole(const DisplayList& list);
  // Screen areas where `a` and `b` differ: every call of either that has no equal in the other
  // (matched in order) marks what it touches.
  // Also counts how long each of `b`'s calls has stood still.
  void Differences(const DisplayList& a, DisplayList& b, std::vector<IRect>& out) const;
  // Still calls that no changing call before them overlaps, drawn first into `layer_`; false
  // when there is no usable layer this frame. `inLayer` marks them in next_.
  bool PrepareLayer(std::vector<char>& inLayer);
  // The steps of Flush. True (and the frame taken as shown) when the new frame draws exactly
  // what the window shows.
  bool SameAsShown();
  // The areas that changed, grown and merged; false when redrawing the whole frame is cheaper.
  bool ChangedAreas(std::vector<IRect>& dirty);
  void RedrawAreas(const std::vector<IRect>& dirty);
  void RedrawFromLayer(const IRect& area, const std::vector<char>& inLayer);
  void RedrawArea(const IRect& area);
  void ShowKeptFrame();
  SDL_Texture* layer_ = nullptr;
  DisplayList layerList_;  // what the layer holds
  int64_t layerBuilt_ = -1000;
  bool SameCommand(const DisplayList& a, const Command& x, const DisplayList& b, const Command& y) const;
  // Carries out the recorded frame, partially when the target kept the last one.
  void Flush();
  void ExecuteResized(const Command& cmd);
  DisplayList shown_, next_;
  bool pending_ = false;
  bool keepsFrame_ = false;  // the target holds the last frame's pixels (off-screen surface)
  int64_t redrawnPixels_ = 0;
  bool lastWhole_ = true;
  bool lastLayered_ = false;
};

}  // namespace platform
