#include "platform/hosted/live/screenshot_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/hosted/live/screenshot.h"
#include "platform/hosted/live/thread_name.h"

namespace hosted::live {

namespace {
// Pictures waiting to be saved, at most; more are dropped (their directory hangs).
constexpr size_t kMostWaiting = 8;
// How long the end of the program waits for a screenshot being saved.
constexpr auto kEndWait = std::chrono::seconds(1);
}  // namespace

struct ScreenshotThread::Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Picture> waiting;
  std::deque<std::string> outcomes;
  bool busy = false;     // a picture is being saved
  bool started = false;  // the thread runs
  bool stop = false;
};

namespace {

void Run(const std::shared_ptr<ScreenshotThread::Shared>& shared) {
  NameThisThread(kScreenshotThreadName);
  std::unique_lock<std::mutex> hold(shared->lock);
  for (;;) {
    shared->changed.wait(hold, [&] { return shared->stop || !shared->waiting.empty(); });
    if (shared->waiting.empty()) return;
    const Picture picture = shared->waiting.front();
    shared->waiting.pop_front();
    shared->busy = true;
    hold.unlock();
    std::string path, why;
    const std::string outcome = SaveScreenshot(picture, PicturesDirectory(), &path, &why)
                                    ? "screenshot saved as " + path
                                    : "no screenshot: " + why;
    hold.lock();
    shared->busy = false;
    shared->outcomes.push_back(outcome);
    shared->changed.notify_all();
  }
}

}  // namespace

ScreenshotThread::ScreenshotThread() : shared_(std::make_shared<Shared>()) {}

ScreenshotThread::~ScreenshotThread() {
  std::unique_lock<std::mutex> hold(shared_->lock);
  shared_->stop = true;
  shared_->changed.notify_all();
  // What is waiting is still saved, if its directory answers soon.
  shared_->changed.wait_for(hold, kEndWait, [&] { return !shared_->busy && shared_->waiting.empty(); });
}

bool ScreenshotThread::Save(const Picture& picture, std::string* why) {
  const std::lock_guard<std::mutex> hold(shared_->lock);
  if (shared_->waiting.size() + (shared_->busy ? 1 : 0) >= kMostWaiting) {
    *why = "the pictures directory does not answer (earlier screenshots are still waiting)";
    return false;
  }
  if (!shared_->started) {
    // Started at the first Print Screen, and never joined: a save that hangs on its
    // directory must not hold up the end of the program.
    try {
      std::thread(Run, shared_).detach();
    } catch (const std::system_error& e) {
      *why = std::string("no thread can be started to save it (") + e.code().message() + ")";
      return false;
    }
    shared_->started = true;
  }
  shared_->waiting.push_back(picture);
  shared_->changed.notify_all();
  return true;
}

bool ScreenshotThread::TakeOutcome(std::string* message) {
  const std::lock_guard<std::mutex> hold(shared_->lock);
  if (shared_->outcomes.empty()) return false;
  *message = std::move(shared_->outcomes.front());
  shared_->outcomes.pop_front();
  return true;
}

}  // namespace hosted::live
