/*
 * Checks the contract of whenDone, which hands the outcome of a QFuture to a result handler or a
 * failure handler tied to an owner QObject. Most tests go through watch, whose handlers write into
 * a shared Seen record, and then look at what was recorded. A test that expects an outcome polls
 * with QTest::qWaitFor, which also processes the events that deliver it. A test that expects
 * silence has nothing to poll for, so it calls drainEvents first and then asserts that the record
 * is empty.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPromise>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.h"
#include "when_done.h"

namespace {

// What the continuations saw, and on which thread.
struct Seen {
    std::vector<std::string> results;
    std::vector<std::string> failures;
    std::vector<QThread*> threads;
};

// The pool is waited for first, so whatever its tasks post is already queued when the passes
// begin. Several passes are made because handling one event can post another. Deferred deletions
// are asked for by type, since a plain sendPostedEvents does not carry them out when no event loop
// is running.
void drainEvents() {
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Both handlers hold the record through a shared_ptr copy, so it outlives the test's own scope if
// a continuation is still pending. Each handler adds to threads, so a non-empty threads means that
// an outcome of either kind arrived.
template <typename T>
void watch(QObject* owner, const QFuture<T>& future, const std::shared_ptr<Seen>& seen) {
    whenDone(
        owner, future,
        [seen](const T& value) {
            seen->results.push_back(value);
            seen->threads.push_back(QThread::currentThread());
        },
        [seen](const std::exception& error) {
            seen->failures.push_back(error.what());
            seen->threads.push_back(QThread::currentThread());
        });
}

TEST(WhenDone, TheResultArrivesOnTheOwnersThread) {
    QObject owner;
    auto seen = std::make_shared<Seen>();
    watch(&owner, QtConcurrent::run([] { return std::string("state"); }), seen);
    // Waiting on threads rather than results ends the wait on a failure too, so a wrong outcome
    // shows up in the checks below instead of as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen->threads.empty(); }, 5000));
    EXPECT_EQ(seen->results, std::vector<std::string>{"state"});
    EXPECT_TRUE(seen->failures.empty());
    EXPECT_EQ(seen->threads.front(), owner.thread());
}

TEST(WhenDone, AFailureArrivesWithTheTasksOwnText) {
    // QtConcurrent wraps what a task throws; the continuation gets the original back, so a
    // notice can show its text form.
    const std::vector<std::function<std::string()>> tasks = {
        []() -> std::string { throw InstallException("SHA256 mismatch"); },
        []() -> std::string { throw PlainException("Download failed: 404"); },
        []() -> std::string { throw std::runtime_error("disk full"); },
    };
    // Paired with tasks by index. The second text carries the prefix "Exception: ", which the
    // thrown message itself lacks.
    const std::vector<std::string> texts = {"SHA256 mismatch", "Exception: Download failed: 404",
                                            "disk full"};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        QObject owner;
        auto seen = std::make_shared<Seen>();
        watch(&owner, QtConcurrent::run(tasks[i]), seen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seen->threads.empty(); }, 5000)) << texts[i];
        EXPECT_TRUE(seen->results.empty()) << texts[i];
        EXPECT_EQ(seen->failures, std::vector<std::string>{texts[i]});
    }
}

TEST(WhenDone, AnErrorInTheResultHandlerReachesTheFailureHandler) {
    QObject owner;
    std::vector<std::string> failures;
    bool called = false;
    whenDone(
        &owner, QtConcurrent::run([] {}),
        [&] {
            called = true;
            throw std::runtime_error("rebuild failed");
        },
        [&](const std::exception& error) { failures.push_back(error.what()); });
    // The failure is the last thing to happen here, so once it is recorded, called has its final
    // value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.empty(); }, 5000));
    EXPECT_TRUE(called);
    EXPECT_EQ(failures, std::vector<std::string>{"rebuild failed"});
}

TEST(WhenDone, NothingRunsOnceTheOwnerIsGone) {
    // The work ends strictly after its owner is destroyed, as when a window closes during a load.
    // QFuture::then(owner, ...) aborts here in debug builds.
    auto seen = std::make_shared<Seen>();
    for (int i = 0; i < 20; ++i) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto owner = std::make_unique<QObject>();
        watch(owner.get(), QtConcurrent::run([released] {
                  released.wait();
                  return std::string("late");
              }),
              seen);
        // This task covers the failure path. It waits on the same shared_future as the first, so
        // one set_value lets both go.
        const auto failing = QtConcurrent::run([released]() -> std::string {
            released.wait();
            throw std::runtime_error("late failure");
        });
        watch(owner.get(), failing, seen);
        // Must come before set_value: both tasks block until then, so neither can finish while the
        // owner is alive.
        owner.reset();
        release.set_value();
    }
    drainEvents();
    EXPECT_TRUE(seen->results.empty());
    EXPECT_TRUE(seen->failures.empty());
}

TEST(WhenDone, ACanceledFutureRunsNothing) {
    QObject owner;
    auto seen = std::make_shared<Seen>();
    QFuture<std::string> future;
    {
        QPromise<std::string> dropped;  // destroyed unfinished: the future ends canceled
        dropped.start();
        future = dropped.future();
    }
    watch(&owner, future, seen);
    drainEvents();
    EXPECT_TRUE(seen->threads.empty());
}

}  // namespace
