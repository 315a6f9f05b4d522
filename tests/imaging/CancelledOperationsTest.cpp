// The picture operations under a progress (system/Progress.h): done in full they report
// their units to the end of the stage, and cancelled they stop at their first cancel
// point with a failure of their own kind, doing none of the work that follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/Bitmap.h"
#include "framework/Errors.h"
#include "framework/Streams.h"
#include "imaging/FindEncoderClassId.h"
#include "imaging/GdiPlus.h"
#include "imaging/RasterImport.h"
#include "system/Progress.h"
#include "tests/imaging/ImagingTestSupport.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/TestPngFiles.h"

namespace {

// Past one band of the encoder and of the band decoder, so that each has parts to stop
// between.
constexpr int kSide = 1024;

class CancelledOperationsTest : public TGdiplusTest {};

// Runs work with a progress of its own current, cancelled first when asked; the progress
// afterwards.
double RunUnder(bool cancelled, const std::function<void()>& work) {
  TProgress progress;
  // Cancelled before the work begins, so the first cancel point it reaches already sees the
  // request and the result depends on no timing.
  if (cancelled) progress.Cancel();
  const TProgressScope scope(&progress);
  // Gives the work the whole range from 0 to 1, so that a fraction of 1 afterwards means the stage
  // was reported to its end, and 0 that nothing was.
  ProgressStage(0, 1);
  work();
  return progress.Fraction();
}

// Hands back the status instead of checking it, because a cancelled save is expected to fail.
GpStatus SaveAsPng(GpBitmap* picture, TMemoryStream& stream) {
  CLSID classId{};
  FindEncoderClassId(u"image/png", classId);
  TStreamAdapter adapter(stream);
  return GdipSaveImageToStream(picture, &adapter, &classId, nullptr);
}

GpStatus LoadFrom(const std::vector<uint8_t>& file, GpBitmapPtr& picture) {
  TMemoryStream stream;
  stream.Write(file.data(), static_cast<int64_t>(file.size()));
  // Writing leaves the position at the end of the bytes; the decoder has to start from the first.
  stream.SetPosition(0);
  TStreamAdapter adapter(stream);
  return GdipCreateBitmapFromStream(&adapter, &picture);
}

// A file of this program's own, in bands.
std::vector<uint8_t> BandedPng() {
  // At kSide pixels a side the picture passes one band. It is encoded with no cancelled progress
  // current, as the callers build the file before RunUnder.
  GpBitmapPtr picture = MakePicture(kSide, kSide, PatternPixels(kSide, kSide));
  TMemoryStream stream;
  EXPECT_EQ(SaveAsPng(picture.get(), stream), GpStatus::Ok);
  return StreamContents(stream);
}

// A file that only libpng reads: interlaced.
std::vector<uint8_t> InterlacedPng() {
  TPngLayout layout;
  layout.Width = 256;
  layout.Height = 256;
  layout.ColorType = PNG_COLOR_TYPE_RGB;
  layout.Interlaced = true;
  // Three bytes a pixel for RGB, without padding: 256 * 256 * 3 = 196608 samples.
  layout.Samples.resize(size_t{256} * 256 * 3);
  for (size_t i = 0; i < layout.Samples.size(); ++i) layout.Samples[i] = (i * 7) & 0xFF;
  return WritePngForTest(layout);
}

std::vector<uint8_t> Bmp(int width, int height) {
  TBmpFixture fixture;
  fixture.Width = width;
  fixture.Height = height;
  std::vector<uint32_t> values(static_cast<size_t>(width) * height);
  // The product is cut to its low 32 bits, which scatters the index so that neighbouring pixels
  // differ; only pixel 0 has the value 0.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i * 2654435761u);
  fixture.Pixels = PackRows(width, height, 24, false, values);
  return WriteBmp(fixture);
}

// The same picture is saved in both passes, each into a fresh stream. An empty stream after the
// cancelled pass shows that not even the PNG signature went out.
TEST_F(CancelledOperationsTest, AnEncodingStopsBeforeItsFirstWrite) {
  GpBitmapPtr picture = MakePicture(kSide, kSide, PatternPixels(kSide, kSide));
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "in full");
    TMemoryStream stream;
    GpStatus status = GpStatus::Ok;
    const double fraction = RunUnder(cancelled, [&] { status = SaveAsPng(picture.get(), stream); });
    if (cancelled) {
      EXPECT_NE(status, GpStatus::Ok);
      EXPECT_EQ(stream.Size(), 0);
      EXPECT_DOUBLE_EQ(fraction, 0);
    } else {
      EXPECT_EQ(status, GpStatus::Ok);
      EXPECT_DOUBLE_EQ(fraction, 1);
    }
  }
}

// Each file takes a different way through the decoder. A cancelled load must end with a failure,
// no image and a fraction of 0, so a second attempt by the other way would show if it gave a
// picture or reported any units.
TEST_F(CancelledOperationsTest, ADecodingStopsAndIsNotDoneAgainAnotherWay) {
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
  } files[] = {{"banded", BandedPng()}, {"interlaced, by libpng", InterlacedPng()}};
  for (const auto& file : files) {
    for (const bool cancelled : {false, true}) {
      SCOPED_TRACE(std::string(file.Name) + (cancelled ? ", cancelled" : ", in full"));
      GpBitmapPtr picture;
      GpStatus status = GpStatus::Ok;
      const double fraction = RunUnder(cancelled, [&] { status = LoadFrom(file.File, picture); });
      // Compares two truths: the load succeeds exactly when it was not cancelled.
      EXPECT_EQ(status == GpStatus::Ok, !cancelled);
      EXPECT_EQ(HoldsImage(picture.get()), !cancelled);
      EXPECT_DOUBLE_EQ(fraction, cancelled ? 0 : 1);
    }
  }
}

TEST_F(CancelledOperationsTest, ABmpReadStopsBetweenRowsAndKeepsWhatTheBitmapHeld) {
  const std::vector<uint8_t> file = Bmp(300, 700);
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "in full");
    TBitmap bitmap;
    bool failed = false;
    const double fraction = RunUnder(cancelled, [&] {
      // The error is caught inside the work, so that RunUnder still returns the fraction; past
      // this point it would end the test.
      try {
        bitmap.LoadFromBytes(file);
      } catch (const EReadError&) {
        failed = true;
      }
    });
    EXPECT_EQ(failed, cancelled);
    // The bitmap is new in each pass, so a width of 0 is what it held before the cancelled read.
    EXPECT_EQ(bitmap.Width(), cancelled ? 0 : 300);
    EXPECT_DOUBLE_EQ(fraction, cancelled ? 0 : 1);
  }
}

// The source bitmap is loaded once, outside RunUnder, so that the cancellation touches the copy
// alone. The copy's outcome is judged by the picture's pixels.
TEST_F(CancelledOperationsTest, ACopyIntoThePictureStopsBetweenRows) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(Bmp(64, 512));
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "in full");
    GpBitmapPtr picture;
    // A new picture in each pass, made without pixel data, starts as all zeros. The full copy of
    // the first pass therefore cannot be mistaken for work done in the cancelled one.
    ASSERT_EQ(GdipCreateBitmapFromScan0(64, 512, 0, PixelFormat32bppARGB, nullptr, &picture),
              GpStatus::Ok);
    const double fraction = RunUnder(cancelled, [&] { CopyToGPBitmap(bitmap, picture.get()); });
    const std::vector<uint8_t> pixels = PicturePixels(picture.get());
    const bool untouched =
        std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0; });
    EXPECT_EQ(untouched, cancelled);
    EXPECT_DOUBLE_EQ(fraction, cancelled ? 0 : 1);
  }
}

TEST_F(CancelledOperationsTest, ADrawingOfALargePictureStopsBeforeItsReduction) {
  // Opaque black, reduced far to fit: drawn in full it covers the white target.
  std::vector<uint8_t> black(size_t{2000} * 2000 * 4, 0);
  // Alpha is the fourth byte of each pixel, so indexes 3, 7, 11 and so on are set to 255 while the
  // colours stay 0.
  for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  GpBitmapPtr picture = MakePicture(2000, 2000, black);
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "in full");
    TBitmap target;
    // White again for each pass, so that any drawing shows as a change from 255 to 0.
    target.SetSizeWhite(20, 20);
    RunUnder(cancelled, [&] {
      GpGraphicsPtr graphics;
      // A failed ASSERT here leaves only the lambda, not the test; the check after RunUnder still
      // runs.
      ASSERT_EQ(GdipCreateFromHDC(target.Canvas().Handle(), &graphics), GpStatus::Ok);
      GdipDrawImageRectI(graphics.get(), picture.get(), 0, 0, 20, 20);
    });
    // Byte 40 of row 10 lies well inside the 20 x 20 area the drawing covers. It stays 255 only
    // when the cancelled drawing left the target alone.
    EXPECT_EQ(target.ScanLine(10)[40] == 255, cancelled);
  }
}

}  // namespace
