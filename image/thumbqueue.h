#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs the thumbnail work of a folder on a few worker threads, the files the user can see
// first. Every index gets a first pass; an index whose first pass asks for it gets a second
// pass once no first pass is waiting (the better picture for one shown from a preview).
// Jobs run on the workers only; what they produce reaches the user-interface thread by the
// caller's own means (a queued call).
class ThumbnailQueue {
public:
    // Runs job(index, pass) with pass 1 or 2; a first pass returns true to ask for a second.
    using Job = std::function<bool(int index, int pass)>;

    // threads 0 starts nothing until start() is called with more.
    ThumbnailQueue(int count, Job job, int threads);
    // Cancels and waits for the running jobs.
    ~ThumbnailQueue();

    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // Adds worker threads (those that cannot be had are done without).
    void start(int threads);

    // The indices [first, last] are in view: they go first, then those after them, then
    // those before them, nearest first.
    void setWanted(int first, int last);

    // No job starts any more; running ones finish. Returns at once.
    void cancel();

    // Waits until the workers have ended (after cancel(), or when all work is done).
    void join();

    // True when every pass that was asked for has run (or the queue was cancelled and the
    // workers have stopped).
    bool idle() const;

private:
    enum State : std::uint8_t { Waiting, Running, Done };

    void work();
    // The next index to run under the lock, or -1; sets pass.
    int pick(int& pass);
    int pickIn(std::vector<std::uint8_t>& states, int* afterHint);

    const int count_;
    const Job job_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> first_;   // State of each index's first pass
    std::vector<std::uint8_t> second_;  // State of each index's second pass; Done when not asked
    int firstWaiting_ = 0;
    int secondWaiting_ = 0;
    int running_ = 0;
    int wantedFirst_ = 0;
    int wantedLast_ = -1;
    int afterHint_ = 0;   // no first pass waits in (wantedLast_, afterHint_): they only ever start
    bool cancelled_ = false;
    std::vector<std::thread> workers_;
};
