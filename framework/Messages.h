#pragma once
// Every text of an error that a user reads, and every function that makes one, in one
// place: the texts the error box shows are the program's own, used exactly, and the
// reasons inside them read alike wherever the error arose. UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

// The messages of the files' errors, built from the file name (expanded against the
// current directory) and errno's text, or a reason of the caller's where no system text
// fits: "ファイル %s は開けません。 %s ", "ファイル "%s" を作成できません。%s",
// "ファイル "%s" に書き込めません。%s" and "ファイル "%s" を読み込めません。%s".
std::string FileOpenErrorMessage(const std::string& fileName, int errorNumber);
std::string FileOpenErrorMessage(const std::string& fileName, const std::string& reason);
std::string FileCreateErrorMessage(const std::string& fileName, int errorNumber);
std::string FileCreateErrorMessage(const std::string& fileName, const std::string& reason);
std::string FileWriteErrorMessage(const std::string& fileName, int errorNumber);
std::string FileWriteErrorMessage(const std::string& fileName, const std::string& reason);
std::string FileReadErrorMessage(const std::string& fileName, const std::string& reason);

inline constexpr const char* kReadErrorMessage = "ストリームからの読み取りエラー";
inline constexpr const char* kWriteErrorMessage = "ストリームへの書き込みエラー";
inline constexpr const char* kInvalidGraphicMessage = "ビットマップ画像が無効です";
inline constexpr const char* kOutOfMemoryMessage = "メモリが不足しています";
inline constexpr const char* kMemoTooLargeMessage = "テキストがメモの容量を超えています";

// The reasons inside the files' messages. For a FIFO, socket or device: in the style of
// the system's texts, which have none for it.
inline constexpr const char* kNotARegularFileReason = "Not a regular file";
// A file another save or load holds by the folder lock.
inline constexpr const char* kFileInUseReason = "別のプログラムがこのファイルを使用中です";
// The lock file that could not be used, and errno's text.
std::string LockFileReason(const std::string& lockFile, int errorNumber);
// A picture the data file's save could not encode.
inline constexpr const char* kPictureNotEncodedReason = "画像を PNG に変換できません";
// A data file's block whose length field is negative, and one longer than a block may be.
std::string NegativeBlockLengthReason(int32_t length);
std::string BlockTooLongReason(int64_t length, int64_t limit);

// A memory stream asked for a negative size, a size above its limit, or one whose memory
// could not be had.
std::string MemoryStreamNegativeSizeMessage(int64_t size);
std::string MemoryStreamTooLargeMessage(int64_t size, int64_t limit);
std::string MemoryStreamNotAllocatedMessage(int64_t size);

// The absolute form of a file name, without resolving links.
std::string ExpandFileName(const std::string& fileName);

// The system's text for an errno value, with trailing spaces, control characters and
// periods removed.
std::string SystemErrorText(int errorNumber);
// The text without its trailing run of spaces, control characters and ASCII periods, so
// that a message built around it does not end in "..", a stray space or a line break.
std::string TrimSystemErrorText(std::string_view text);
