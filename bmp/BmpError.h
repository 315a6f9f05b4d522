#pragma once
// What goes wrong in the BMP reader. The reader knows nothing of its callers' statuses or
// exceptions: each caller maps these in one place of its own.

#include <exception>

enum class TBmpError {
  None,
  CutShort,     // the file ends inside its headers, masks or colour table, or shrank
  Malformed,    // the headers or the run-length data are not a valid BMP
  Unsupported,  // a valid file in an encoding not drawn here
  OverLimit,    // a picture beyond the limits the caller gave
  OutOfMemory,  // the raster or working memory could not be had
};

// How the reader's pieces stop at the first fault; ReadBmp turns it back into its error.
class EBmpError : public std::exception {
 public:
  explicit EBmpError(TBmpError error) : FError(error) {}
  TBmpError Error() const { return FError; }
  const char* what() const noexcept override { return "BMP file not read"; }

 private:
  TBmpError FError;
};
