#include "image/thumbqueue.h"

#include <algorithm>
#include <system_error>

ThumbnailQueue::ThumbnailQueue(int count, Job job, int threads)
    : count_(std::max(count, 0))
    , job_(std::move(job))
    , first_(static_cast<std::size_t>(count_), Waiting)
    , second_(static_cast<std::size_t>(count_), Done)
    , firstWaiting_(count_)
{
    start(threads);
}

ThumbnailQueue::~ThumbnailQueue()
{
    cancel();
    join();
}

void ThumbnailQueue::start(int threads)
{
    for (int t = 0; t < threads; ++t) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the others manage
        }
    }
}

void ThumbnailQueue::setWanted(int first, int last)
{
    const std::lock_guard lock(mutex_);
    wantedFirst_ = std::clamp(first, 0, count_);
    wantedLast_ = std::clamp(last, wantedFirst_ - 1, count_ - 1);
    afterHint_ = wantedLast_ + 1;
}

void ThumbnailQueue::cancel()
{
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

void ThumbnailQueue::join()
{
    for (std::thread& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
    workers_.clear();
}

bool ThumbnailQueue::idle() const
{
    const std::lock_guard lock(mutex_);
    return running_ == 0 && (cancelled_ || (firstWaiting_ == 0 && secondWaiting_ == 0));
}

int ThumbnailQueue::pickIn(std::vector<std::uint8_t>& states, int* afterHint)
{
    for (int i = wantedFirst_; i <= wantedLast_; ++i) {
        if (states[std::size_t(i)] == Waiting)
            return i;
    }
    for (int i = afterHint ? std::max(*afterHint, wantedLast_ + 1) : wantedLast_ + 1; i < count_; ++i) {
        if (states[std::size_t(i)] == Waiting) {
            if (afterHint)
                *afterHint = i;
            return i;
        }
    }
    if (afterHint)
        *afterHint = count_;
    for (int i = wantedFirst_ - 1; i >= 0; --i) {
        if (states[std::size_t(i)] == Waiting)
            return i;
    }
    return -1;
}

int ThumbnailQueue::pick(int& pass)
{
    if (firstWaiting_ > 0) {
        pass = 1;
        const int i = pickIn(first_, &afterHint_);
        if (i >= 0) {
            --firstWaiting_;
            return i;
        }
    }
    if (secondWaiting_ > 0) {
        pass = 2;
        // Second passes appear anywhere at any time, so their scan takes no hint.
        const int i = pickIn(second_, nullptr);
        if (i >= 0) {
            --secondWaiting_;
            return i;
        }
    }
    return -1;
}

void ThumbnailQueue::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        int pass = 0;
        int index = -1;
        while (!cancelled_ && (index = pick(pass)) < 0) {
            // A running first pass may still ask for a second one.
            if (running_ == 0) {
                changed_.notify_all();
                return;
            }
            changed_.wait(lock);
        }
        if (cancelled_)
            return;
        std::vector<std::uint8_t>& states = pass == 1 ? first_ : second_;
        states[std::size_t(index)] = Running;
        ++running_;
        lock.unlock();
        bool again = false;
        try {
            again = job_(index, pass);
        } catch (...) {
            again = false;  // the job reports its own failures; nothing may escape a thread
        }
        lock.lock();
        states[std::size_t(index)] = Done;
        --running_;
        if (pass == 1 && again) {
            second_[std::size_t(index)] = Waiting;
            ++secondWaiting_;
        }
        changed_.notify_all();
    }
}
