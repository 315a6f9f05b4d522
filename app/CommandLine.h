#pragma once
// The program's command line: it opens its window and takes no arguments, but answers
// --help and --version as programs on a desktop do, and refuses anything else by name.
// Read before the application object exists, so that neither answer needs a display.

#include <string>

struct TCommandLine {
  enum class TAction { Run, Help, Version, Refuse };
  TAction Action = TAction::Run;
  // What to print: the help or version text for standard output, or the refusal (one
  // line) for standard error; each ends in a line break. Empty for Run.
  std::string Output;
};

// Exit statuses besides success: a refused command line, as getopt-style programs use.
inline constexpr int kUsageExitCode = 2;

TCommandLine ReadCommandLine(int argc, char** argv, const std::string& version);
