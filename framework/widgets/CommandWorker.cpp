#include "framework/widgets/CommandWorker.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/widgets/Application.h"
#include "framework/widgets/Form.h"
#include "system/LargeBuffer.h"
#include "system/Progress.h"

namespace {

constexpr int kProgressSteps = 1000;
// Long enough for the commands on pictures below a megapixel on two cores.
constexpr auto kAwakeWait = std::chrono::milliseconds(1);
// Often enough that the bar moves smoothly, seldom enough to cost the window nothing.
constexpr int kProgressPollMilliseconds = 50;
const QString kCancelText = QStringLiteral("キャンセル");

// Eats the user's clicks, keys and wheel turns meant for the window or its controls while
// it lives; other windows (the progress dialog) get theirs.
class TInputBlocker : public QObject {
 public:
  explicit TInputBlocker(QWidget& window) : FWindow(window) { qApp->installEventFilter(this); }
  ~TInputBlocker() override { qApp->removeEventFilter(this); }
  TInputBlocker(const TInputBlocker&) = delete;
  TInputBlocker& operator=(const TInputBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::InputMethod:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget != nullptr && (widget == &FWindow || FWindow.isAncestorOf(widget));
  }

 private:
  QWidget& FWindow;
};

TCommandWorker::TStartHook& StartHook() {
  static TCommandWorker::TStartHook hook;
  return hook;
}

}  // namespace

TCommandWorker::TCommandWorker(TForm& window, QList<QWidget*> controls) : FWindow(window) {
  for (QWidget* control : controls) FControls.append(control);
  FThread.setMaxThreadCount(1);
  FThread.setExpiryTimeout(-1);
}

TCommandWorker::~TCommandWorker() { FThread.waitForDone(); }

void TCommandWorker::SetStartHook(TStartHook hook) { StartHook() = std::move(hook); }

void TCommandWorker::Cancel() {
  if (FProgress != nullptr) FProgress->Cancel();
}

bool TCommandWorker::Run(const QString& label, const std::function<void(TProgress&)>& work) {
  TProgress progress;
  std::exception_ptr failure;
  // The work's end, told under a standard mutex rather than by the future alone, so that
  // ThreadSanitizer sees everything the work did happen before what follows here.
  std::mutex endLock;
  std::condition_variable endChanged;
  bool ended = false;
  const auto hasEnded = [&] {
    const std::lock_guard guard(endLock);
    return ended;
  };
  const TStartHook hook = StartHook();
  FProgress = &progress;
  struct TRunning {
    TProgress*& Progress;
    ~TRunning() { Progress = nullptr; }
  } running{FProgress};

  QFuture<void> future = QtConcurrent::run(&FThread, [&] {
    {
      const TProgressScope scope(&progress);
      try {
        if (hook) hook(progress);
        work(progress);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    ReleaseKeptLargeBlock();
    {
      const std::lock_guard guard(endLock);
      ended = true;
    }
    endChanged.notify_all();
  });
  // Quick work is waited for awake, giving way to any thread ready to run: waking the
  // window's thread from its sleep took 25 us, a third of a small picture's command on
  // two cores. The pool's own end of the task follows at once and is waited for so too.
  const auto started = std::chrono::steady_clock::now();
  const auto awakeUntil = started + kAwakeWait;
  while (!hasEnded() && std::chrono::steady_clock::now() < awakeUntil) std::this_thread::yield();
  while (hasEnded() && !future.isFinished() && std::chrono::steady_clock::now() < awakeUntil) {
    std::this_thread::yield();
  }
  {
    std::unique_lock guard(endLock);
    endChanged.wait_until(guard, started + std::chrono::milliseconds(kQuietMilliseconds),
                          [&] { return ended; });
  }
  if (!hasEnded()) ShowBusyUntilDone(future, hasEnded, progress, label);
  {
    std::unique_lock guard(endLock);
    endChanged.wait(guard, [&] { return ended; });
  }
  future.waitForFinished();
  if (failure) {
    if (progress.Cancelled()) return false;
    std::rethrow_exception(failure);
  }
  return true;
}

void TCommandWorker::ShowBusyUntilDone(QFuture<void>& work, const std::function<bool()>& hasEnded,
                                       TProgress& progress, const QString& label) {
  // From now on no click or key reaches the window; until the busy look shows, nothing of
  // the window changes, so work that ends within kBusyShownAfterMilliseconds looks quick.
  const TInputBlocker blocker(FWindow);
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const bool wasActive = FWindow.isActiveWindow();
  std::vector<QPointer<QWidget>> disabled;
  bool shown = false;
  std::unique_ptr<QProgressDialog> dialog;
  QTimer poll;
  poll.setInterval(kProgressPollMilliseconds);
  QObject::connect(&poll, &QTimer::timeout, &FWindow, [&] {
    const int value = qRound(progress.Fraction() * kProgressSteps);
    if (dialog && value > dialog->value()) dialog->setValue(value);
  });
  const auto showBusy = [&] {
    shown = true;
    for (const QPointer<QWidget>& control : FControls) {
      if (control && control->isEnabled()) {
        control->setEnabled(false);
        disabled.push_back(control);
      }
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FWindow.SetBusy(true);
    // Not modal: the window stays closable while the dialog shows.
    dialog = std::make_unique<QProgressDialog>(label, kCancelText, 0, kProgressSteps, &FWindow);
    dialog->setWindowTitle(Application().Title());
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(kDialogAfterMilliseconds - kBusyShownAfterMilliseconds);
    dialog->setValue(0);
    QObject::connect(dialog.get(), &QProgressDialog::canceled, &FWindow, [&] {
      poll.stop();
      progress.Cancel();
    });
    poll.start();
  };
  {
    QEventLoop loop;
    QTimer showTimer;
    showTimer.setSingleShot(true);
    QObject::connect(&showTimer, &QTimer::timeout, &loop, showBusy);
    showTimer.start(kBusyShownAfterMilliseconds - kQuietMilliseconds);
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(work);
    if (!hasEnded()) loop.exec();
    // The loop also ends when the application quits (its window closed).
    if (!hasEnded()) progress.Cancel();
  }
  poll.stop();
  dialog.reset();
  if (!shown) return;
  FWindow.SetBusy(false);
  QApplication::restoreOverrideCursor();
  for (const QPointer<QWidget>& control : disabled) {
    if (control) control->setEnabled(true);
  }
  // The dialog took the activation: the window gets it back, so that an error box the
  // command shows next is owned by the window, as after quick work.
  if (wasActive && FWindow.isVisible()) QApplication::setActiveWindow(&FWindow);
  if (focus && focus->isEnabled() && focus->isVisible()) focus->setFocus();
}
