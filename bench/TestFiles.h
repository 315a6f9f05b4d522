#pragma once
// The files of one test picture in a folder, all named after its stem ("photo-1024"):
//   stem-32.bmp   32-bit BMP, no masks (the program's own form with alpha)
//   stem-32a.bmp  32-bit BMP with an alpha mask (the form other readers take alpha from)
//   stem-24.bmp   24-bit BMP
//   stem.rgba     the imported picture as raw RGBA, for pixel-exact checks
//   stem.dat      the data file the program saves from the imported stem-32.bmp

#include <string>

#include "bench/TestPictures.h"
#include "bench/WindowCommands.h"

std::string TestFileName(const std::string& folder, TPictureKind kind, int size,
                         const std::string& suffix);

// The data file is made by the window's own new-picture and save commands.
void WriteTestFiles(TWindowCommands& window, const std::string& folder, TPictureKind kind,
                    int size);
