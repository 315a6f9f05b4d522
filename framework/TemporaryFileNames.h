#pragma once
// The names a save's temporary takes beside the file it replaces: ".picnote-" + 16 hex
// digits + ".tmp", so that a leftover is known by its name alone.

#include <string>
#include <string_view>

// Enough fresh names that only a directory actively hostile to us exhausts them.
constexpr int kTemporaryNameAttempts = 100;

// A fresh full name in directory; attempt tells apart the tries when the kernel's random
// generator is not to be had.
std::string TemporaryNameIn(const std::string& directory, int attempt);

bool IsTemporaryName(std::string_view name);
