/*
 * Checks how a bitmap is drawn onto a surface in memory: smoothing when enlarged or shrunk, alpha
 * blending, clipping, mirroring, device scale and refusals. A test makes a picture from raw
 * B,G,R,A bytes and passes it to DrawInto, which opens a graphics object on the TSurface's device
 * context and draws. The result is read back pixel by pixel with At, or the whole buffer is
 * compared. The scale is part of the context, so a test that needs one sets it before drawing.
 * Several tests also look at the spare bytes at the row ends, which catch writes beyond the
 * visible width.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "imaging/GdiPlus.h"
#include "tests/imaging/ImagingTestSupport.h"

namespace {

class DrawTest : public TGdiplusTest {};

// The fields stand in the order of the bytes in memory, so a braced colour reads blue first: {0,
// 0, 255, 255} is opaque red.
struct TColor {
  uint8_t Blue, Green, Red, Alpha;
};

// A drawing surface with a spare pixel at the end of every row, which drawing must not
// touch.
class TSurface {
 public:
  TSurface(int width, int height, TColor fill) : FWidth(width), FHeight(height) {
    // The whole buffer starts as padding and only the visible pixels are then filled, which leaves
    // the spare pixel of each row holding the marker.
    FBytes.resize(static_cast<size_t>(Stride()) * height, kPadding);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) Set(x, y, fill);
    }
    // The context keeps a raw pointer into FBytes, so the vector must not be resized, nor the
    // surface copied, once this is set.
    FContext = {FBytes.data(), width, height, Stride()};
  }
  // Bytes from one row to the next, spare pixel included: a surface 4 wide has rows of 20 bytes,
  // of which drawing may change 16.
  int Stride() const { return (FWidth + 1) * 4; }
  HDC Handle() { return &FContext; }
  void SetScale(double scale) { FContext.Scale = scale; }
  TColor At(int x, int y) const {
    const uint8_t* p = &FBytes[static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void Set(int x, int y, TColor color) {
    uint8_t* p = &FBytes[static_cast<size_t>(y) * Stride() + static_cast<size_t>(x) * 4];
    p[0] = color.Blue;
    p[1] = color.Green;
    p[2] = color.Red;
    p[3] = color.Alpha;
  }
  bool PaddingUntouched() const {
    for (int y = 0; y < FHeight; ++y) {
      for (int i = 0; i < 4; ++i) {
        if (FBytes[static_cast<size_t>(y) * Stride() + FWidth * 4 + i] != kPadding) return false;
      }
    }
    return true;
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  static constexpr uint8_t kPadding = 0xA5;
  int FWidth;
  int FHeight;
  std::vector<uint8_t> FBytes;
  TDeviceContext FContext{};
};

constexpr TColor kWhite{255, 255, 255, 255};

std::vector<uint8_t> Pixels(std::initializer_list<TColor> colors) {
  std::vector<uint8_t> bytes;
  for (const TColor& c : colors) bytes.insert(bytes.end(), {c.Blue, c.Green, c.Red, c.Alpha});
  return bytes;
}

std::vector<uint8_t> Uniform(int count, TColor color) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i)
    bytes.insert(bytes.end(), {color.Blue, color.Green, color.Red, color.Alpha});
  return bytes;
}

// Makes a new graphics object for each drawing and returns the status of the drawing alone; a
// failure to make the object is recorded as a test failure on its own. The status is left to the
// caller, since some tests expect a refusal.
GpStatus DrawInto(TSurface& surface, GpBitmap* picture, int x, int y, int width, int height) {
  GpGraphicsPtr graphics;
  EXPECT_EQ(GdipCreateFromHDC(surface.Handle(), &graphics), GpStatus::Ok);
  return GdipDrawImageRectI(graphics.get(), picture, x, y, width, height);
}

void ExpectNear(TColor actual, double blue, double green, double red, double tolerance) {
  EXPECT_NEAR(actual.Blue, blue, tolerance);
  EXPECT_NEAR(actual.Green, green, tolerance);
  EXPECT_NEAR(actual.Red, red, tolerance);
}

TEST_F(DrawTest, EnlargingInterpolatesBetweenPixelCentres) {
  // Four opaque colours, enlarged twice: pixel centres of the result fall at a quarter
  // and three quarters between the source centres, and the edges continue the edge
  // pixels.
  const TColor corners[2][2] = {{{0, 0, 200, 255}, {0, 200, 0, 255}},
                                {{200, 0, 0, 255}, {40, 80, 120, 255}}};
  GpBitmapPtr picture =
      MakePicture(2, 2, Pixels({corners[0][0], corners[0][1], corners[1][0], corners[1][1]}));
  TSurface surface(4, 4, kWhite);
  ASSERT_EQ(DrawInto(surface, picture.get(), 0, 0, 4, 4), GpStatus::Ok);
  // Result pixel x has its centre at (x + 0.5) / 2 - 0.5 in source pixels: -0.25, 0.25, 0.75 and
  // 1.25. The outer two lie beyond the source centres and are held to 0 and 1. The same weights
  // serve for rows.
  const double weight[4] = {0, 0.25, 0.75, 1};  // of the second source pixel
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
      // The expected value for one channel: blended along x in both source rows, then along y
      // between the two results. The pointer to member lets one formula serve blue, green and red.
      const auto mix = [&](uint8_t TColor::*channel) {
        const double top =
            corners[0][0].*channel * (1 - weight[x]) + corners[0][1].*channel * weight[x];
        const double bottom =
            corners[1][0].*channel * (1 - weight[x]) + corners[1][1].*channel * weight[x];
        return top * (1 - weight[y]) + bottom * weight[y];
      };
      ExpectNear(surface.At(x, y), mix(&TColor::Blue), mix(&TColor::Green), mix(&TColor::Red), 2);
    }
  }
  EXPECT_TRUE(surface.PaddingUntouched());
}

// Expected values are picture * a + below * (1 - a) with a = alpha / 255. Blue in the last case is
// 100 * (1 - 64 / 255) = 74.9, and half red over blue leaves 255 * 127 / 255 = 127 of the blue.
TEST_F(DrawTest, AlphaBlendsOverWhatIsThere) {
  const struct {
    const char* Name;
    TColor Picture;
    TColor Below;
    double Blue, Green, Red;
  } cases[] = {
      {"transparent keeps white", {0, 0, 0, 0}, kWhite, 255, 255, 255},
      {"transparent with colour keeps white", {10, 200, 30, 0}, kWhite, 255, 255, 255},
      {"opaque covers", {10, 200, 30, 255}, kWhite, 10, 200, 30},
      {"half black over white", {0, 0, 0, 128}, kWhite, 127, 127, 127},
      {"half red over blue", {0, 0, 255, 128}, {255, 0, 0, 255}, 127, 0, 128},
      {"a quarter green over gray", {0, 255, 0, 64}, {100, 100, 100, 255}, 74.9, 138.7, 74.9},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    // The picture has one colour throughout, so enlarging it must change nothing: each pixel,
    // those at the edges included, has to show the plain blend.
    GpBitmapPtr picture = MakePicture(3, 3, Uniform(9, test.Picture));
    TSurface surface(6, 6, test.Below);
    ASSERT_EQ(DrawInto(surface, picture.get(), 0, 0, 6, 6), GpStatus::Ok);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) ExpectNear(surface.At(x, y), test.Blue, test.Green, test.Red, 1);
    }
  }
}

TEST_F(DrawTest, ATransparentEdgeLeavesNoDarkFringe) {
  // Opaque red beside transparent black: straight-alpha filtering would blend in the
  // black and darken the red where they meet.
  const TColor red{0, 0, 255, 255};
  const TColor clear{0, 0, 0, 0};
  GpBitmapPtr picture = MakePicture(4, 1, Pixels({red, red, clear, clear}));
  // At width 3 the middle pixel covers source columns 1.33 to 2.67, half red and half clear, so a
  // blend must appear there too.
  for (const int width : {40, 3}) {  // enlarged and shrunk
    SCOPED_TRACE(width);
    TSurface surface(width, 5, kWhite);
    ASSERT_EQ(DrawInto(surface, picture.get(), 0, 0, width, 5), GpStatus::Ok);
    bool sawBlend = false;
    for (int x = 0; x < width; ++x) {
      const TColor pixel = surface.At(x, 2);
      // Red and white both have 255 in the red channel, so a right blend stays at 255 whatever the
      // mixture. Halfway along, straight-alpha filtering would give red 127 at alpha 127, which
      // over white comes to about 191.
      EXPECT_GE(pixel.Red, 254) << "x " << x;
      EXPECT_NEAR(pixel.Green, pixel.Blue, 1) << "x " << x;
      // Red has green 0 and white has green 255, so a value well between them proves that the edge
      // was smoothed. Without this a hard edge would pass the checks above.
      sawBlend = sawBlend || (pixel.Green > 20 && pixel.Green < 235);
    }
    EXPECT_TRUE(sawBlend);
  }
}

std::vector<uint8_t> Checkerboard(int width, int height) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Neighbours differ in both directions, the finest pattern a picture can hold, and its mean
      // is 127.5.
      const uint8_t v = (x + y) % 2 == 0 ? 0 : 255;
      bytes.insert(bytes.end(), {v, v, v, 255});
    }
  }
  return bytes;
}

TEST_F(DrawTest, ShrinkingAFineCheckerboardGivesEvenGray) {
  // Point sampling would give black and white. A shrink by less than 2 keeps a trace of
  // the pattern (no filter can average 1.5 pixels of a checkerboard to even gray), hence
  // the wider margin there.
  const struct {
    // Margin is how far a result may lie from even gray, in levels of 0 to 255.
    int SourceWidth, SourceHeight, Width, Height, Margin;
  } cases[] = {{1000, 1000, 200, 200, 16}, {999, 1001, 200, 200, 16}, {2000, 1800, 100, 90, 16},
               {64, 64, 7, 7, 16},         {300, 40, 200, 13, 32},    {30, 30, 20, 20, 32}};
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.SourceWidth << " x " << test.SourceHeight << " into "
                                    << test.Width << " x " << test.Height);
    GpBitmapPtr picture = MakePicture(test.SourceWidth, test.SourceHeight,
                                      Checkerboard(test.SourceWidth, test.SourceHeight));
    TSurface surface(test.Width, test.Height, kWhite);
    ASSERT_EQ(DrawInto(surface, picture.get(), 0, 0, test.Width, test.Height), GpStatus::Ok);
    // Each starts at the opposite extreme so that the first pixel replaces it.
    int lowest = 255;
    int highest = 0;
    for (int y = 0; y < test.Height; ++y) {
      for (int x = 0; x < test.Width; ++x) {
        lowest = std::min<int>(lowest, surface.At(x, y).Green);
        highest = std::max<int>(highest, surface.At(x, y).Green);
      }
    }
    // The mean of 127.5 lies between 127 and 128, so a margin of 16 allows 111 to 144 and one of
    // 32 allows 95 to 160.
    EXPECT_GE(lowest, 127 - test.Margin);
    EXPECT_LE(highest, 128 + test.Margin);
  }
}

// Where a one-colour picture lands: the rectangle, cut to the surface.
TEST_F(DrawTest, TheRectangleIsFilledAndClippedToTheSurface) {
  const TColor blue{255, 0, 0, 255};
  GpBitmapPtr picture = MakePicture(2, 3, Uniform(6, blue));
  // The cases lie inside, across a corner, wholly outside, across the top edge, over the entire
  // surface, at zero width and on a single pixel. {8, 7, 5, 5} keeps columns 8 and 9 of rows 7 to
  // 9. Nothing to draw still counts as Ok.
  const struct {
    int X, Y, Width, Height;
  } cases[] = {{3, 2, 4, 5},   {-3, -3, 5, 5},   {8, 7, 5, 5}, {20, 0, 5, 5},
               {0, -9, 10, 5}, {-5, -5, 30, 30}, {4, 4, 0, 3}, {1, 1, 1, 1}};
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message()
                 << test.X << ", " << test.Y << ", " << test.Width << ", " << test.Height);
    TSurface surface(10, 10, kWhite);
    ASSERT_EQ(DrawInto(surface, picture.get(), test.X, test.Y, test.Width, test.Height),
              GpStatus::Ok);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        const bool inside =
            x >= test.X && x < test.X + test.Width && y >= test.Y && y < test.Y + test.Height;
        const TColor pixel = surface.At(x, y);
        // Blue and white share a full blue channel, so this holds inside and outside alike; the
        // red channel tells the two apart.
        EXPECT_EQ(pixel.Blue, 255) << x << ", " << y;
        EXPECT_EQ(pixel.Red, inside ? 0 : 255) << x << ", " << y;
      }
    }
    EXPECT_TRUE(surface.PaddingUntouched());
  }
}

TEST_F(DrawTest, ANegativeSizeMirrors) {
  const TColor red{0, 0, 255, 255};
  const TColor blue{255, 0, 0, 255};
  GpBitmapPtr picture = MakePicture(2, 1, Pixels({red, blue}));
  TSurface surface(2, 2, kWhite);
  // The rectangle starts at its right and bottom edges and runs back to 0, so the source's first
  // pixel, red, lands in the right column. Two source columns fill exactly two, so no colours mix
  // and the tolerance can be 0.
  ASSERT_EQ(DrawInto(surface, picture.get(), 2, 2, -2, -2), GpStatus::Ok);
  ExpectNear(surface.At(0, 0), 255, 0, 0, 0);
  ExpectNear(surface.At(1, 0), 0, 0, 255, 0);
  ExpectNear(surface.At(0, 1), 255, 0, 0, 0);
}

// On a surface of several device pixels per unit the rectangle is given in units and the
// picture drawn into the device pixels it covers, with all their detail: just as into
// that device rectangle on a surface of one pixel per unit.
TEST_F(DrawTest, AScaledSurfaceDrawsIntoTheDevicePixelsTheRectangleCovers) {
  // No channel wraps: the largest values are 7 * 36 = 252, 11 * 22 = 242 and 3 * 36 + 5 * 22 =
  // 218. The gradient is therefore smooth, and a shift in position changes the bytes.
  std::vector<uint8_t> gradient;
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      const auto value = [](int v) { return static_cast<uint8_t>(v); };
      gradient.insert(gradient.end(), {value(7 * x), value(11 * y), value(3 * x + 5 * y), 255});
    }
  }
  GpBitmapPtr picture = MakePicture(37, 23, gradient);
  // The device rectangle comes from scaled edges, rounded with halves going up, and not from a
  // scaled size. At 1.5, x 1 and width 9 give edges 1.5 and 15, thus 2 and 15 and a width of 13,
  // where 9 * 1.5 = 13.5 would have rounded to 14.
  const struct {
    double Scale;
    int X, Y, Width, Height;  // units
    int DeviceX, DeviceY, DeviceWidth, DeviceHeight;
  } cases[] = {
      {2, 0, 0, 15, 15, 0, 0, 30, 30},    {2, 2, 3, 12, 9, 4, 6, 24, 18},
      {1.5, 0, 0, 20, 20, 0, 0, 30, 30},  {1.5, 1, 3, 9, 7, 2, 5, 13, 10},
      {1.25, 4, 4, -4, -4, 5, 5, -5, -5}, {3, -2, 1, 9, 4, -6, 3, 27, 12},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.Scale << ": " << test.X << ", " << test.Y << ", "
                                    << test.Width << ", " << test.Height);
    TSurface scaled(30, 30, kWhite);
    scaled.SetScale(test.Scale);
    ASSERT_EQ(DrawInto(scaled, picture.get(), test.X, test.Y, test.Width, test.Height),
              GpStatus::Ok);
    TSurface device(30, 30, kWhite);
    ASSERT_EQ(DrawInto(device, picture.get(), test.DeviceX, test.DeviceY, test.DeviceWidth,
                       test.DeviceHeight),
              GpStatus::Ok);
    // The buffers must match byte for byte, with no tolerance: both drawings should sample the
    // picture in the same way once the device rectangle is the same.
    EXPECT_EQ(scaled.Bytes(), device.Bytes());
    EXPECT_TRUE(scaled.PaddingUntouched());
  }
}

TEST_F(DrawTest, ASurfaceOfNoSensibleScaleIsRefused) {
  GpBitmapPtr picture = MakePicture(1, 1, Pixels({{0, 0, 0, 255}}));
  // Zero, negative, not a number and infinite: none of them can map units to pixels, and each must
  // be refused before a byte changes.
  for (const double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(scale);
    TSurface surface(4, 4, kWhite);
    surface.SetScale(scale);
    const std::vector<uint8_t> before = surface.Bytes();
    EXPECT_EQ(DrawInto(surface, picture.get(), 0, 0, 4, 4), GpStatus::InvalidParameter);
    EXPECT_EQ(surface.Bytes(), before);
  }
  // This scale is finite and positive, so it is not refused as a parameter. The rectangle's far
  // edge would be 4 * 1e12, far beyond a 32-bit integer, which is why the status differs.
  TSurface huge(4, 4, kWhite);
  huge.SetScale(1e12);
  EXPECT_EQ(DrawInto(huge, picture.get(), 0, 0, 4, 4), GpStatus::ValueOverflow);
}

TEST_F(DrawTest, RefusedDrawingsLeaveTheSurfaceAlone) {
  GpBitmapPtr empty;
  // A bitmap of no width or height, to be used as a picture with nothing to draw.
  GdipCreateBitmapFromScan0(0, 0, 0, PixelFormat32bppARGB, nullptr, &empty);
  GpBitmapPtr locked = MakePicture(1, 1, Pixels({{0, 0, 0, 255}}));
  BitmapData lock;
  // The lock is held until the end of the test, as the drawing of the locked picture below relies
  // on it. Even a lock for reading only keeps the picture from being drawn.
  ASSERT_EQ(
      GdipBitmapLockBits(locked.get(), nullptr, ImageLockModeRead, PixelFormat32bppARGB, &lock),
      GpStatus::Ok);
  TSurface surface(4, 4, kWhite);
  const std::vector<uint8_t> before = surface.Bytes();
  GpGraphicsPtr graphics;
  ASSERT_EQ(GdipCreateFromHDC(surface.Handle(), &graphics), GpStatus::Ok);
  EXPECT_EQ(GdipDrawImageRectI(graphics.get(), empty.get(), 0, 0, 4, 4), GpStatus::WrongState);
  EXPECT_EQ(GdipDrawImageRectI(graphics.get(), locked.get(), 0, 0, 4, 4), GpStatus::ObjectBusy);
  EXPECT_EQ(GdipDrawImageRectI(graphics.get(), nullptr, 0, 0, 4, 4), GpStatus::InvalidParameter);
  // The picture is still locked here, yet the answer is InvalidParameter and not ObjectBusy: a
  // null graphics object takes precedence over the state of the picture.
  EXPECT_EQ(GdipDrawImageRectI(nullptr, locked.get(), 0, 0, 4, 4), GpStatus::InvalidParameter);
  EXPECT_EQ(surface.Bytes(), before);
  EXPECT_EQ(GdipCreateFromHDC(nullptr, &graphics), GpStatus::InvalidParameter);
  EXPECT_EQ(GdipDeleteGraphics(nullptr), GpStatus::InvalidParameter);
  // Unlocking still succeeds, so the refused drawings left the lock in place.
  EXPECT_EQ(GdipBitmapUnlockBits(locked.get(), &lock), GpStatus::Ok);
}

}  // namespace
