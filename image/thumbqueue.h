#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Runs the thumbnail work of a folder on a few worker threads, the files the user can see
// first. Every index gets a first pass; an index whose first pass asks for it gets a second
// pass (the better picture for one shown from a preview): those in view before any first
// pass out of view, the others once no first pass is waiting. Jobs run on the workers only;
// what they produce reaches the user-interface thread by the caller's own means (a queued
// call).
class ThumbnailQueue {
public:
    // Runs job(index, pass) with pass 1 or 2; a first pass returns true to ask for a second.
    using Job = std::function<bool(int index, int pass)>;

    // threads 0 starts nothing until start() is called with more.
    ThumbnailQueue(int count, Job job, int threads);
    // Cancels without waiting: a worker stuck in a job (a read that does not return) is left
    // to end on its own. The workers share the queue's state, so none touches freed memory;
    // the job itself must not reach anything its owner destroys (see the browser's mailbox).
    ~ThumbnailQueue();

    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // Adds worker threads (those that cannot be had are done without).
    void start(int threads);

    // The indices [first, last] are in view: they go first, then those after them, then
    // those before them, nearest first.
    void setWanted(int first, int last);

    // Runs the first pass of index again (its picture was let go and is wanted back); does
    // nothing while that pass is waiting or running.
    void again(int index);

    // No job starts any more; running ones finish. Returns at once.
    void cancel();

    // Waits until the workers have ended (after cancel(), or when all work is done).
    void join();

    // True when every pass that was asked for has run (or the queue was cancelled and the
    // workers have stopped).
    bool idle() const;

private:
    struct Shared;
    static void work(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> workers_;
};
