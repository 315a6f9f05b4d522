#pragma once
// What goes wrong in the PNG codec. The codec knows nothing of its callers' statuses or
// exceptions: each caller maps these in one place of its own.

enum class TPngError {
  None,
  Malformed,      // a damaged or cut-short file
  Unsupported,    // no PNG signature
  OverLimit,      // a picture beyond kMaxPictureSide / kMaxPicturePixels
  OutOfMemory,    // working memory or the picture's could not be had
  WriteFailed,    // the byte sink took fewer bytes than it was given
  BadSetting,     // an encoder setting out of its range (a level the deflater lacks)
  DeflateFailed,  // zlib or libdeflate failed on good input
};
