#pragma once
// Qt's raster engine cuts large image conversions and fills into pieces for its global
// thread pool and waits for every piece. A piece whose thread cannot be started (the
// address space or the thread limit reached, as under ulimit -v) is never run, and the
// window waits for good: seen painting the progress dialog of a save under a tight limit
// on the address space. KeepDrawingThread starts the pool's one thread while it can be
// started and keeps it for the program's life, so that the pool never asks for another.

// Call once, on the window's thread, before anything is drawn.
void KeepDrawingThread();
