#include "image/thumbqueue.h"

#include <algorithm>
#include <system_error>

namespace {

enum State : std::uint8_t { Waiting, Running, Done };

}  // namespace

struct ThumbnailQueue::Shared {
    Shared(int count, Job job)
        : count(std::max(count, 0))
        , job(std::move(job))
        , first(static_cast<std::size_t>(this->count), Waiting)
        , second(static_cast<std::size_t>(this->count), Done)
        , firstWaiting(this->count)
    {
    }

    const int count;
    const Job job;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> first;   // State of each index's first pass
    std::vector<std::uint8_t> second;  // State of each index's second pass; Done when not asked
    int firstWaiting = 0;
    int secondWaiting = 0;
    int running = 0;
    int workers = 0;
    int wantedFirst = 0;
    int wantedLast = -1;
    int afterHint = 0;  // no first pass waits in (wantedLast, afterHint): they only ever start
    bool cancelled = false;

    int pickWanted(std::vector<std::uint8_t>& states) const
    {
        for (int i = wantedFirst; i <= wantedLast; ++i) {
            if (states[std::size_t(i)] == Waiting)
                return i;
        }
        return -1;
    }

    int pickOutside(std::vector<std::uint8_t>& states, int* hint)
    {
        for (int i = hint ? std::max(*hint, wantedLast + 1) : wantedLast + 1; i < count; ++i) {
            if (states[std::size_t(i)] == Waiting) {
                if (hint)
                    *hint = i;
                return i;
            }
        }
        if (hint)
            *hint = count;
        for (int i = wantedFirst - 1; i >= 0; --i) {
            if (states[std::size_t(i)] == Waiting)
                return i;
        }
        return -1;
    }

    // The next index to run under the lock, or -1; sets pass. A cell in view that shows a
    // camera preview gets its own picture before cells out of view get any.
    int pick(int& pass)
    {
        int i = -1;
        if (firstWaiting > 0 && (i = pickWanted(first)) >= 0) {
            pass = 1;
            --firstWaiting;
            return i;
        }
        if (secondWaiting > 0 && (i = pickWanted(second)) >= 0) {
            pass = 2;
            --secondWaiting;
            return i;
        }
        if (firstWaiting > 0 && (i = pickOutside(first, &afterHint)) >= 0) {
            pass = 1;
            --firstWaiting;
            return i;
        }
        // Second passes appear anywhere at any time, so their scan takes no hint.
        if (secondWaiting > 0 && (i = pickOutside(second, nullptr)) >= 0) {
            pass = 2;
            --secondWaiting;
            return i;
        }
        return -1;
    }
};

ThumbnailQueue::ThumbnailQueue(int count, Job job, int threads)
    : shared_(std::make_shared<Shared>(count, std::move(job)))
{
    start(threads);
}

ThumbnailQueue::~ThumbnailQueue()
{
    cancel();
    for (std::thread& worker : workers_) {
        if (worker.joinable())
            worker.detach();
    }
}

void ThumbnailQueue::start(int threads)
{
    for (int t = 0; t < threads; ++t) {
        try {
            {
                const std::lock_guard lock(shared_->mutex);
                ++shared_->workers;
            }
            workers_.emplace_back([shared = shared_] { work(shared); });
        } catch (const std::system_error&) {
            const std::lock_guard lock(shared_->mutex);
            --shared_->workers;
            break;  // no more threads to be had: the others manage
        }
    }
}

void ThumbnailQueue::setWanted(int first, int last)
{
    Shared& s = *shared_;
    {
        const std::lock_guard lock(s.mutex);
        s.wantedFirst = std::clamp(first, 0, s.count);
        s.wantedLast = std::clamp(last, s.wantedFirst - 1, s.count - 1);
        s.afterHint = s.wantedLast + 1;
    }
    s.changed.notify_all();
}

void ThumbnailQueue::again(int index)
{
    Shared& s = *shared_;
    {
        const std::lock_guard lock(s.mutex);
        if (s.cancelled || index < 0 || index >= s.count || s.first[std::size_t(index)] != Done)
            return;
        s.first[std::size_t(index)] = Waiting;
        ++s.firstWaiting;
        s.afterHint = std::min(s.afterHint, index);
    }
    s.changed.notify_all();
    // Workers that found nothing to do have ended; one comes back for the new work.
    bool none = false;
    {
        const std::lock_guard lock(s.mutex);
        none = s.workers == 0;
    }
    if (none && !workers_.empty())
        start(1);
}

void ThumbnailQueue::cancel()
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->cancelled = true;
    }
    shared_->changed.notify_all();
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
    const std::lock_guard lock(shared_->mutex);
    return shared_->running == 0 &&
           (shared_->cancelled || (shared_->firstWaiting == 0 && shared_->secondWaiting == 0));
}

void ThumbnailQueue::work(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        int pass = 0;
        int index = -1;
        while (!s.cancelled && (index = s.pick(pass)) < 0) {
            // A running first pass may still ask for a second one.
            if (s.running == 0) {
                --s.workers;
                s.changed.notify_all();
                return;
            }
            s.changed.wait(lock);
        }
        if (s.cancelled) {
            --s.workers;
            return;
        }
        std::vector<std::uint8_t>& states = pass == 1 ? s.first : s.second;
        states[std::size_t(index)] = Running;
        ++s.running;
        lock.unlock();
        bool again = false;
        try {
            again = s.job(index, pass);
        } catch (...) {
            again = false;  // the job reports its own failures; nothing may escape a thread
        }
        lock.lock();
        states[std::size_t(index)] = Done;
        --s.running;
        if (pass == 1 && again && s.second[std::size_t(index)] == Done) {
            s.second[std::size_t(index)] = Waiting;
            ++s.secondWaiting;
        }
        s.changed.notify_all();
    }
}
