#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// The library's task queue with a thread per open connection, up to `maxThreads`: threads are
// started as connections arrive and kept a while for the next ones, so a slow download holds
// its own thread and nobody else's. Connections beyond the limit wait in the queue.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t maxThreads) : _maxThreads(maxThreads) {}
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> task) override;
    // Runs what is queued, then joins every thread.
    void shutdown() override;

private:
    void _work(std::list<std::thread>::iterator self);
    void _joinFinished();

    std::size_t _maxThreads;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<std::function<void()>> _tasks;
    std::list<std::thread> _threads;
    std::list<std::list<std::thread>::iterator> _finished;
    std::size_t _idle = 0;
    bool _stopping = false;
};
