#include "platform/ui/Artwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace ui {
namespace {

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Add(Colour a, Colour b, double amount) {
  return {a.r + b.r * amount, a.g + b.g * amount, a.b + b.b * amount};
}

// A small integer hash, so that stars and ridges come out the same on every machine (no
// dependence on the standard library's random engines or floating-point trig tables).
std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

double Unit(std::uint32_t x) {
  return (Hash(x) & 0xFFFFFF) / double(0x1000000);
}

// One-dimensional value noise in [0, 1), smooth between integer points.
double Noise1(double x, std::uint32_t seed) {
  const double cell = std::floor(x);
  const double f = x - cell;
  const double s = f * f * (3 - 2 * f);
  const auto i = static_cast<std::uint32_t>(static_cast<std::int64_t>(cell));
  return Unit(i * 374761393u + seed) * (1 - s) + Unit((i + 1) * 374761393u + seed) * s;
}

double Ridge(double x, std::uint32_t seed, double scale) {
  double height = 0;
  double amplitude = 1;
  double total = 0;
  for (int octave = 0; octave < 5; ++octave) {
    height += Noise1(x / scale, seed + static_cast<std::uint32_t>(octave) * 7919u) * amplitude;
    total += amplitude;
    amplitude *= 0.5;
    scale *= 0.5;
  }
  return height / total;
}

// The pixels of a picture drawn at a scale: a picture laid out in units (the 640 x 480 of the
// background, the 32 x 32 of the icon) has that many units times the scale in pixels, and each
// pixel is drawn from the layout's point it stands for, so that a larger picture is sharper, not
// stretched. At scale 1 a pixel is a unit.
class Canvas {
 public:
  Canvas(int width, int height, double scale)
      : width_(Pixels(width, scale)),
        height_(Pixels(height, scale)),
        scale_(scale),
        pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

  static int Pixels(double units, double scale) {
    return std::max(1, static_cast<int>(std::lround(units * scale)));
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  double Scale() const { return scale_; }
  // The layout's point of a pixel: its top-left corner (Unit) or its centre (Centre).
  double Unit(int pixel) const { return pixel / scale_; }
  double Centre(int pixel) const { return (pixel + 0.5) / scale_; }
  Colour& At(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Glow(int x, int y, Colour colour, double amount) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    At(x, y) = Add(At(x, y), colour, amount);
  }
  // Fills the pixels that a rectangle of the layout covers.
  void Fill(double left, double top, double width, double height, Colour colour) {
    const int x1 = std::min(width_, static_cast<int>(std::lround((left + width) * scale_)));
    const int y1 = std::min(height_, static_cast<int>(std::lround((top + height) * scale_)));
    for (int y = std::max(0, static_cast<int>(std::lround(top * scale_))); y < y1; ++y)
      for (int x = std::max(0, static_cast<int>(std::lround(left * scale_))); x < x1; ++x)
        At(x, y) = colour;
  }

  TPicture ToPicture() const {
    TPicture picture;
    picture.Width = width_;
    picture.Height = height_;
    picture.Rgb.reserve(pixels_.size() * 3);
    for (const Colour& c : pixels_) {
      for (double channel : {c.r, c.g, c.b})
        picture.Rgb.push_back(static_cast<std::uint8_t>(std::clamp(channel, 0.0, 1.0) * 255 + 0.5));
    }
    return picture;
  }

 private:
  int width_;
  int height_;
  double scale_;
  std::vector<Colour> pixels_;
};

const Colour kRuneGlow{0.35, 0.85, 0.75};

// The sigil: a ring with an inscribed triangle and a vertical stroke, drawn as a soft glow
// around the strokes' distance field.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

double SigilDistance(double x, double y, double cx, double cy, double radius) {
  double d = std::fabs(std::hypot(x - cx, y - cy) - radius);
  const double pi = 3.14159265358979323846;
  std::array<std::pair<double, double>, 3> corners;
  for (int k = 0; k < 3; ++k) {
    const double angle = -pi / 2 + k * 2 * pi / 3;
    corners[static_cast<size_t>(k)] = {cx + radius * 0.92 * std::cos(angle),
                                       cy + radius * 0.92 * std::sin(angle)};
  }
  for (size_t k = 0; k < 3; ++k) {
    const auto& a = corners[k];
    const auto& b = corners[(k + 1) % 3];
    d = std::min(d, SegmentDistance(x, y, a.first, a.second, b.first, b.second));
  }
  d = std::min(d, SegmentDistance(x, y, cx, cy - radius * 1.25, cx, cy + radius * 1.25));
  return d;
}

// The strokes' edge is smoothed over 1.2 pixels, whatever the scale.
void DrawSigil(Canvas& canvas, double cx, double cy, double radius, double width) {
  const double edge = 1.2 / canvas.Scale();
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const double d = SigilDistance(canvas.Centre(x), canvas.Centre(y), cx, cy, radius);
      const double core = std::clamp(1.0 - (d - width * 0.5) / edge, 0.0, 1.0);
      const double halo = std::exp(-d / (width * 2.5)) * 0.45;
      canvas.Glow(x, y, kRuneGlow, core * 0.9 + halo);
    }
  }
}

// The add-on's name in block letters of 5 x 7 cells each, a column of cells between letters.
constexpr const char* kTitleText = "QORVANE";
constexpr int kTitleLeft = 300;
constexpr int kTitleTop = 26;
constexpr int kTitleCell = 6;
constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;

// One bit per cell (bit 4 = leftmost column).
struct Glyph {
  char letter;
  std::array<std::uint8_t, 7> rows;
};
constexpr std::array<Glyph, 7> kGlyphs{{
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
}};

void DrawTitle(Canvas& canvas, const char* text, int left, int top, int cell) {
  static_assert(kGlyphColumns == 5 && kGlyphRows == 7, "the glyphs' rows hold 5 bits, 7 rows");
  int x0 = left;
  for (const char* p = text; *p; ++p) {
    const auto glyph = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                    [&](const Glyph& g) { return g.letter == *p; });
    if (glyph != kGlyphs.end()) {
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (!(glyph->rows[static_cast<size_t>(row)] & (0x10 >> col))) continue;
          // Each row of a cell's units a shade darker towards the letter's foot.
          for (int y = 0; y < cell; ++y) {
            const double shade = 0.75 + 0.25 * (1.0 - double(row * cell + y) / (7 * cell));
            canvas.Fill(x0 + col * cell, top + row * cell + y, cell, 1,
                        Colour{0.95 * shade, 0.78 * shade, 0.42 * shade});
          }
        }
      }
    }
    x0 += (kGlyphColumns + 1) * cell;
  }
}

TPicture RenderBackground(double scale) {
  Canvas canvas(kBackgroundWidth, kBackgroundHeight, scale);
  const Colour zenith{0.02, 0.01, 0.05};
  const Colour horizon{0.24, 0.07, 0.12};
  for (int y = 0; y < canvas.Height(); ++y) {
    const Colour sky = Mix(zenith, horizon, std::pow(canvas.Unit(y) / 330.0, 1.6));
    for (int x = 0; x < canvas.Width(); ++x) canvas.At(x, y) = sky;
  }
  // Stars, fainter towards the horizon, each a unit's square of pixels.
  const int starSize = Canvas::Pixels(1, scale);
  for (std::uint32_t k = 0; k < 420; ++k) {
    const int x = static_cast<int>(Unit(k * 2 + 1) * kBackgroundWidth);
    const int y = static_cast<int>(std::pow(Unit(k * 2 + 2), 1.7) * 300);
    const double brightness = 0.25 + 0.75 * Unit(k + 99991) * (1.0 - y / 330.0);
    const int left = static_cast<int>(std::lround(x * scale));
    const int top = static_cast<int>(std::lround(y * scale));
    for (int dy = 0; dy < starSize; ++dy)
      for (int dx = 0; dx < starSize; ++dx)
        canvas.Glow(left + dx, top + dy, Colour{0.9, 0.9, 1.0}, brightness);
  }
  // A red moon behind the ridge.
  const double moonX = 500, moonY = 120, moonR = 46;
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const double ux = canvas.Unit(x), uy = canvas.Unit(y);
      const double d = std::hypot(ux - moonX, uy - moonY);
      if (d < moonR) {
        const double crater = 0.85 + 0.15 * Noise1((ux + uy * 0.7) / 9.0, 17);
        canvas.At(x, y) = Colour{0.78 * crater, 0.32 * crater, 0.22 * crater};
      } else {
        canvas.Glow(x, y, Colour{0.6, 0.15, 0.1}, 0.5 * std::exp(-(d - moonR) / 28.0));
      }
    }
  }
  // Two mountain ridges, the nearer one darker.
  const struct {
    double base, amplitude, scale;
    std::uint32_t seed;
    Colour colour;
  } ridges[] = {
      {250, 120, 220, 11, {0.10, 0.04, 0.09}},
      {330, 110, 160, 23, {0.03, 0.01, 0.03}},
  };
  for (const auto& ridge : ridges) {
    for (int x = 0; x < canvas.Width(); ++x) {
      const int top = static_cast<int>(
          ridge.base - ridge.amplitude * Ridge(canvas.Unit(x), ridge.seed, ridge.scale));
      const int first = static_cast<int>(std::ceil(top * scale));
      for (int y = std::max(first, 0); y < canvas.Height(); ++y) {
        const double depth = std::min(1.0, (canvas.Unit(y) - top) / 160.0);
        canvas.At(x, y) = Mix(ridge.colour, Colour{0, 0, 0}, depth * 0.6);
      }
    }
  }
  DrawSigil(canvas, 540, 370, 52, 3.0);
  DrawTitle(canvas, kTitleText, kTitleLeft, kTitleTop, kTitleCell);
  return canvas.ToPicture();
}

TPicture RenderIcon(double scale) {
  Canvas canvas(kIconSize, kIconSize, scale);
  for (int y = 0; y < canvas.Height(); ++y)
    for (int x = 0; x < canvas.Width(); ++x)
      canvas.At(x, y) =
          Mix(Colour{0.10, 0.03, 0.08}, Colour{0.01, 0.0, 0.02}, canvas.Unit(y) / 31.0);
  DrawSigil(canvas, 16, 16, 11, 1.6);
  return canvas.ToPicture();
}

}  // namespace

PictureArea BackgroundTitleArea() {
  const int letters = static_cast<int>(std::string_view(kTitleText).size());
  return {kTitleLeft, kTitleTop, (letters * (kGlyphColumns + 1) - 1) * kTitleCell,
          kGlyphRows * kTitleCell};
}

TPicture RenderArtwork(Artwork which, double scale) {
  switch (which) {
    case Artwork::Background:
      return RenderBackground(scale);
    case Artwork::Icon:
      return RenderIcon(scale);
    case Artwork::None:
      break;
  }
  return {};
}

}  // namespace ui
