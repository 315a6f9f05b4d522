#pragma once
// A window's commands at work off the window's thread: the window goes on answering its
// window manager, repainting, moving and resizing while a command reads, converts,
// encodes, writes or decodes.
//
// Run starts the work on the worker's thread and returns once it has ended, so that a
// command reads as a sequence of steps and whatever the work throws reaches the command's
// caller on the window's thread, as it did before. Work that ends within
// kQuietMilliseconds leaves the window untouched: the window's thread waits for it. Past
// that the window's thread runs its events until the work ends, and no click or key
// reaches the window (none starts anything, now or later); past
// kBusyShownAfterMilliseconds the window shows it busy: its controls are disabled, the
// busy cursor shows and screen readers hear the window busy. Past kDialogAfterMilliseconds
// a progress dialog over the window tells what the command does and the fraction done,
// with a Cancel button (Escape cancels too).

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <functional>

class QWidget;
class TForm;
class TProgress;

class TCommandWorker {
 public:
  static constexpr int kQuietMilliseconds = 50;
  static constexpr int kBusyShownAfterMilliseconds = 100;
  static constexpr int kDialogAfterMilliseconds = 500;

  // controls: what is disabled while a command is at work.
  TCommandWorker(TForm& window, QList<QWidget*> controls);
  ~TCommandWorker();
  TCommandWorker(const TCommandWorker&) = delete;
  TCommandWorker& operator=(const TCommandWorker&) = delete;

  // Runs work with progress current on its thread (system/Progress.h); label is the
  // dialog's text. True when the work ended, false when it was cancelled: it failed or
  // threw ECancelled after a Cancel. Any other failure is thrown here. Not reentrant: the
  // controls that start commands are disabled meanwhile.
  bool Run(const QString& label, const std::function<void(TProgress&)>& work);

  bool Running() const { return FProgress != nullptr; }
  // Asks the running work to stop at its next cancel point (as the dialog's Cancel does);
  // Run then returns false, unless the work had already got past its last one.
  void Cancel();

  // For tests: runs first on the worker thread of every command, with the progress.
  using TStartHook = std::function<void(TProgress& progress)>;
  static void SetStartHook(TStartHook hook);

 private:
  // Shows the window busy and runs the window's events until the work has ended; when
  // the application quits meanwhile (its window closed), cancels the work.
  void ShowBusyUntilDone(QFuture<void>& work, const std::function<bool()>& hasEnded,
                         TProgress& progress, const QString& label);

  TForm& FWindow;
  QList<QPointer<QWidget>> FControls;
  TProgress* FProgress = nullptr;  // the running work's
  // One thread for every command, kept: a fresh thread each time cost a small picture's
  // command 0.3 to 1.5 ms, most of it the codecs' per-thread state made anew (compressors,
  // tables), against 13 us for a kept thread's hop there and back.
  QThreadPool FThread;
};
