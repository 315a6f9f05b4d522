/*
 * Builds error texts by joining fixed wording with file names, reasons and numbers. The overloads
 * that take an errno value turn it into text and call the overload that takes a reason, so each
 * wording stands in one place. File names pass through ExpandFileName and system texts through
 * TrimSystemErrorText; a caller's own reason goes in unchanged.
 */
#include "framework/Messages.h"

#include <filesystem>
#include <system_error>

// Cuts from the end only: "Failed. \r\n" becomes "Failed", while a period inside the text stays. A
// text of nothing but such characters comes out empty.
std::string TrimSystemErrorText(std::string_view text) {
  size_t length = text.size();
  while (length > 0) {
    // Bytes of UTF-8 characters are 0x80 and up; as signed chars they would be negative, pass for
    // control characters and be cut off.
    const auto last = static_cast<unsigned char>(text[length - 1]);
    if (last > ' ' && last != '.' && last != 0x7F) break;
    --length;
  }
  return std::string(text.substr(0, length));
}

std::string SystemErrorText(int errorNumber) {
  return TrimSystemErrorText(std::generic_category().message(errorNumber));
}

std::string ExpandFileName(const std::string& fileName) {
  // No error escapes: an empty name or an unreadable current directory gives the name
  // as it was, which still identifies the file in a message.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(fileName, error);
  if (error) return fileName;
  // Works on the text alone: in /home/u, "a/../b.txt" becomes "/home/u/b.txt" even if a is a
  // symbolic link leading elsewhere.
  return absolute.lexically_normal().string();
}

std::string FileOpenErrorMessage(const std::string& fileName, const std::string& reason) {
  // The final space is part of the wording; trimming touches only the system text put in before
  // it.
  return "ファイル " + ExpandFileName(fileName) + " は開けません。 " + reason + " ";
}

std::string FileOpenErrorMessage(const std::string& fileName, int errorNumber) {
  return FileOpenErrorMessage(fileName, SystemErrorText(errorNumber));
}

std::string FileCreateErrorMessage(const std::string& fileName, const std::string& reason) {
  return "ファイル \"" + ExpandFileName(fileName) + "\" を作成できません。" + reason;
}

std::string FileCreateErrorMessage(const std::string& fileName, int errorNumber) {
  return FileCreateErrorMessage(fileName, SystemErrorText(errorNumber));
}

std::string FileWriteErrorMessage(const std::string& fileName, const std::string& reason) {
  return "ファイル \"" + ExpandFileName(fileName) + "\" に書き込めません。" + reason;
}

std::string FileWriteErrorMessage(const std::string& fileName, int errorNumber) {
  return FileWriteErrorMessage(fileName, SystemErrorText(errorNumber));
}

std::string FileReadErrorMessage(const std::string& fileName, const std::string& reason) {
  return "ファイル \"" + ExpandFileName(fileName) + "\" を読み込めません。" + reason;
}

std::string LockFileReason(const std::string& lockFile, int errorNumber) {
  return "ロックファイル " + ExpandFileName(lockFile) + " を使えません。" +
         SystemErrorText(errorNumber);
}

std::string NegativeBlockLengthReason(int32_t length) {
  return "ブロックの長さ " + std::to_string(length) + " が負です";
}

std::string BlockTooLongReason(int64_t length, int64_t limit) {
  return "ブロックの長さ " + std::to_string(length) + " バイトは上限の " + std::to_string(limit) +
         " バイトを超えています";
}

std::string MemoryStreamNegativeSizeMessage(int64_t size) {
  return "メモリストリームの大きさを負の値 (" + std::to_string(size) + ") にはできません";
}

std::string MemoryStreamTooLargeMessage(int64_t size, int64_t limit) {
  return "メモリストリームの大きさ " + std::to_string(size) + " バイトは上限の " +
         std::to_string(limit) + " バイトを超えています";
}

std::string MemoryStreamNotAllocatedMessage(int64_t size) {
  return "メモリストリームに " + std::to_string(size) + " バイトを確保できません";
}
