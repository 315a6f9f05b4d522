#include "framework/widgets/DrawingThreadPool.h"

#include <QThreadPool>

namespace {

// The raster engine's pieces are image rows: shallow calls. Qt's default would be the
// process's 8 MiB of address space.
constexpr unsigned kDrawingThreadStackBytes = 512u << 10;

}  // namespace

void KeepDrawingThread() {
  QThreadPool* pool = QThreadPool::globalInstance();
  // One thread: the pieces then run one after another, as they would on the window's
  // thread. The window's own drawing is too small to be cut into more than a few pieces
  // (Qt cuts from 64 Ki pixels a piece); the pictures are drawn by pixman.
  pool->setMaxThreadCount(1);
  pool->setExpiryTimeout(-1);
  pool->setStackSize(kDrawingThreadStackBytes);
  pool->start([] {});
}
