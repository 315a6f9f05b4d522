#pragma once
// The error types of the class library. Each carries the message the error box shows;
// messages are UTF-8, and every one of them is made in framework/Messages.h.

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
