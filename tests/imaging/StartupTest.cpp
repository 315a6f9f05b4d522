/*
 * Exercises the start-up state that the GDI+ calls depend on: they work while at least one
 * start-up is in force and return GdiplusNotInitialized once the last has ended. StartUp yields a
 * token, and the test that took it has to hand it back through GdiplusShutdown, since the state
 * outlives a single test and a leftover start-up would spoil the refusals expected later.
 * ExpectEveryOperationRefused runs through the calls with a picture and a graphics made before the
 * shutdown. The last test drives the same state through TGdiplusSession, where scope takes the
 * place of the token.
 */
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "imaging/FindEncoderClassId.h"
#include "imaging/GdiPlus.h"
#include "imaging/GdiplusSession.h"

namespace {

// Uses EXPECT because a gtest ASSERT can only return from a void function; after a failed start-up
// the test therefore goes on with whatever token holds.
uintptr_t StartUp() {
  uintptr_t token = 0;
  GdiplusStartupInput input;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), GpStatus::Ok);
  return token;
}

// Every operation that needs a start-up, on objects made while one was in force.
void ExpectEveryOperationRefused(GpBitmap* picture, GpGraphics* graphics) {
  const GpStatus refused = GpStatus::GdiplusNotInitialized;
  GpBitmapPtr created;
  EXPECT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, &created), refused);
  uint32_t width = 0;
  EXPECT_EQ(GdipGetImageWidth(picture, &width), refused);
  EXPECT_EQ(GdipGetImageHeight(picture, &width), refused);
  BitmapData data;
  EXPECT_EQ(GdipBitmapLockBits(picture, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data),
            refused);
  EXPECT_EQ(GdipBitmapUnlockBits(picture, &data), refused);
  uint32_t count = 0;
  uint32_t size = 0;
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), refused);
  ImageCodecInfo codecs[4];
  EXPECT_EQ(GdipGetImageEncoders(2, sizeof codecs, codecs), refused);
  // A recognisable value, so that the check below shows a failed lookup leaving the caller's class
  // id as it was.
  CLSID classId{0xABCD};
  EXPECT_EQ(FindEncoderClassId(u"image/png", classId), -1);
  EXPECT_EQ(classId, CLSID{0xABCD});
  TMemoryStream memory;
  TStreamAdapter adapter(memory);
  const CLSID anyEncoder{};
  EXPECT_EQ(GdipSaveImageToStream(picture, &adapter, &anyEncoder, nullptr), refused);
  // The refusal has to come before any output: not one byte may reach the stream.
  EXPECT_EQ(memory.Size(), 0);
  GpBitmapPtr decoded;
  EXPECT_EQ(GdipCreateBitmapFromStream(&adapter, &decoded), refused);
  TDeviceContext surface;
  GpGraphicsPtr newGraphics;
  EXPECT_EQ(GdipCreateFromHDC(&surface, &newGraphics), refused);
  EXPECT_EQ(newGraphics, nullptr);
  EXPECT_EQ(GdipDrawImageRectI(graphics, picture, 0, 0, 1, 1), refused);
}

TEST(StartupTest, EveryOperationIsRefusedAfterShutdownAndReleaseStillFrees) {
  const uintptr_t token = StartUp();
  GpBitmapPtr picture;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 0, PixelFormat32bppARGB, nullptr, &picture),
            GpStatus::Ok);
  TDeviceContext surface;
  GpGraphicsPtr graphics;
  ASSERT_EQ(GdipCreateFromHDC(&surface, &graphics), GpStatus::Ok);
  // Ends the start-up while picture and graphics are still held, which gives the calls below live
  // objects with no start-up behind them.
  ASSERT_EQ(GdiplusShutdown(token), GpStatus::Ok);

  ExpectEveryOperationRefused(picture.get(), graphics.get());
  // Release frees all the same (the leak checker of the sanitizer build sees it if not).
  EXPECT_EQ(GdipDisposeImage(picture.release()), GpStatus::GdiplusNotInitialized);
  // release() empties the owner first, so its destructor does not delete the object a second time,
  // even though the call reports an error.
  EXPECT_EQ(GdipDeleteGraphics(graphics.release()), GpStatus::GdiplusNotInitialized);
}

TEST(StartupTest, ATokenEndsItsStartUpOnce) {
  const uintptr_t token = StartUp();
  // Neither a token that was not handed out nor 0 may end the running start-up; the Ok for the
  // real token afterwards shows that it survived both.
  EXPECT_EQ(GdiplusShutdown(token + 1000), GpStatus::WrongState);
  EXPECT_EQ(GdiplusShutdown(0), GpStatus::WrongState);
  EXPECT_EQ(GdiplusShutdown(token), GpStatus::Ok);
  EXPECT_EQ(GdiplusShutdown(token), GpStatus::WrongState);
  uint32_t count = 0;
  uint32_t size = 0;
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::GdiplusNotInitialized);
}

TEST(StartupTest, NestedStartUpsRunUntilTheLastEnds) {
  const uintptr_t first = StartUp();
  const uintptr_t second = StartUp();
  EXPECT_NE(first, second);
  uint32_t count = 0;
  uint32_t size = 0;
  EXPECT_EQ(GdiplusShutdown(first), GpStatus::Ok);
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::Ok);
  // Repeating the first token must not count against the second start-up, which still has to end
  // with Ok below.
  EXPECT_EQ(GdiplusShutdown(first), GpStatus::WrongState);
  EXPECT_EQ(GdiplusShutdown(second), GpStatus::Ok);
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::GdiplusNotInitialized);
}

TEST(StartupTest, BadStartUpArgumentsStartNothing) {
  uintptr_t token = 0;
  GdiplusStartupInput input;
  EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), GpStatus::InvalidParameter);
  EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), GpStatus::InvalidParameter);
  input.GdiplusVersion = 2;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), GpStatus::UnsupportedGdiplusVersion);
  uint32_t count = 0;
  uint32_t size = 0;
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::GdiplusNotInitialized);
}

}  // namespace

TEST(StartupTest, ASessionRunsTheOperationsForItsLifeAndEndsOnce) {
  uint32_t count = 0;
  uint32_t size = 0;
  {
    // Ended by its destructor alone, at the close of this block; the refusal checked at the end
    // relies on that.
    const TGdiplusSession outer;
    ASSERT_EQ(outer.Status(), GpStatus::Ok);
    {
      TGdiplusSession inner;
      ASSERT_EQ(inner.Status(), GpStatus::Ok);
      EXPECT_EQ(inner.End(), GpStatus::Ok);
      EXPECT_EQ(inner.End(), GpStatus::WrongState);
    }
    // The inner session, ended by hand, did not end the outer one as it went.
    EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::Ok);
  }
  EXPECT_EQ(GdipGetImageEncodersSize(&count, &size), GpStatus::GdiplusNotInitialized);
}
