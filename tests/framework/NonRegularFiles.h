#pragma once
// Test helpers: names that lead to something other than a regular file, each of which
// would block (a FIFO without a writer, a device) or fail oddly (a socket) if opened as
// an ordinary file.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

enum class TSpecialFile { Fifo, Socket, LinkToDevice, LinkToFifo };

inline constexpr TSpecialFile kSpecialFiles[] = {
    TSpecialFile::Fifo, TSpecialFile::Socket, TSpecialFile::LinkToDevice, TSpecialFile::LinkToFifo};

inline const char* SpecialFileLabel(TSpecialFile kind) {
  switch (kind) {
    case TSpecialFile::Fifo:
      return "FIFO";
    case TSpecialFile::Socket:
      return "socket";
    case TSpecialFile::LinkToDevice:
      return "link to /dev/zero";
    case TSpecialFile::LinkToFifo:
      return "link to a FIFO";
  }
  return "?";
}

// Makes name a file of that kind; a linked FIFO lies beside it as name + ".fifo".
inline void MakeSpecialFile(TSpecialFile kind, const std::string& name) {
  switch (kind) {
    case TSpecialFile::Fifo:
      if (mkfifo(name.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + name);
      return;
    case TSpecialFile::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (name.size() >= sizeof address.sun_path) throw std::runtime_error("long path " + name);
      std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
      const int handle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool bound = handle >= 0 && bind(handle, reinterpret_cast<const sockaddr*>(&address),
                                             sizeof address) == 0;
      if (handle >= 0) close(handle);  // the socket's name stays after the socket closes
      if (!bound) throw std::runtime_error("bind " + name);
      return;
    }
    case TSpecialFile::LinkToDevice:
      std::filesystem::create_symlink("/dev/zero", name);
      return;
    case TSpecialFile::LinkToFifo:
      MakeSpecialFile(TSpecialFile::Fifo, name + ".fifo");
      std::filesystem::create_symlink(name + ".fifo", name);
      return;
  }
}
