#pragma once
// The error types of the class library. Each carries the message the error box shows;
// messages are UTF-8.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Files and streams.
class EStreamError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public EStreamError {  // "ファイル %s は開けません。 %s "
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {  // "ファイル "%s" を作成できません。%s"
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {  // "ストリームからの読み取りエラー"
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {  // "ストリームへの書き込みエラー", or naming the file
  using EStreamError::EStreamError;
};

// Pictures. A malformed file and a well-formed one in an encoding no reader here draws
// show the same text but are different errors.
class EInvalidGraphic : public Exception {  // "ビットマップ画像が無効です"
  using Exception::Exception;
};
class EUnsupportedGraphic : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};
// A well-formed file whose picture would be larger than a picture may be.
class EGraphicTooLarge : public EInvalidGraphic {
  using EInvalidGraphic::EInvalidGraphic;
};

// Memory that could not be had: a failed allocation, or a picture that could not be made.
class EOutOfMemory : public Exception {  // "メモリが不足しています"
  using Exception::Exception;
};

// Controls.
class EOutOfResources : public Exception {  // "テキストがメモの容量を超えています"
  using Exception::Exception;
};

// The messages, built from the file name (expanded against the current directory) and
// errno's text, or a reason of the caller's where no system text fits.
std::string FileOpenErrorMessage(const std::string& fileName, int errorNumber);
std::string FileOpenErrorMessage(const std::string& fileName, const std::string& reason);
std::string FileCreateErrorMessage(const std::string& fileName, int errorNumber);
std::string FileCreateErrorMessage(const std::string& fileName, const std::string& reason);
// "ファイル "%s" に書き込めません。%s" and "ファイル "%s" を読み込めません。%s": the file name
// expanded, then the reason (errno's text, or a text of the caller's).
std::string FileWriteErrorMessage(const std::string& fileName, int errorNumber);
std::string FileWriteErrorMessage(const std::string& fileName, const std::string& reason);
std::string FileReadErrorMessage(const std::string& fileName, const std::string& reason);
inline constexpr const char* kReadErrorMessage = "ストリームからの読み取りエラー";
inline constexpr const char* kWriteErrorMessage = "ストリームへの書き込みエラー";
inline constexpr const char* kInvalidGraphicMessage = "ビットマップ画像が無効です";
inline constexpr const char* kOutOfMemoryMessage = "メモリが不足しています";
inline constexpr const char* kMemoTooLargeMessage = "テキストがメモの容量を超えています";
// The reason given for a FIFO, socket or device: in the style of the system's texts,
// which have none for it.
inline constexpr const char* kNotARegularFileReason = "Not a regular file";

// The absolute form of a file name, without resolving links.
std::string ExpandFileName(const std::string& fileName);

// The system's text for an errno value, with trailing spaces, control characters and
// periods removed.
std::string SystemErrorText(int errorNumber);
