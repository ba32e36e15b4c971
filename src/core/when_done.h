#pragma once

#include <QException>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <exception>
#include <type_traits>
#include <utility>

// Continues background work on the owner's thread (the window's UI thread, the command line's
// main thread): when `future` finishes, `onResult` gets its result (no argument for
// QFuture<void>) or `onFailure` gets its error as a std::exception (the task's own exception, not
// QtConcurrent's QUnhandledException wrapper; an exception thrown by `onResult` goes to
// `onFailure` too). Both run on `owner`'s thread. Once `owner` is destroyed neither runs, nor for
// a canceled future.
//
// Screens and the flow record use this instead of QFuture::then(context, ...) and
// onFailed(context, ...): Qt 6.4 requires such a context to outlive the future it waits on (debug
// builds abort, release builds race with the context's destruction, and a dropped continuation
// cancels the rest of the chain), yet a window can close while its work still runs. The watcher
// is owned by `owner`, and destroying it detaches it from the future safely from any thread's
// point of view.
template <typename T, typename OnResult, typename OnFailure>
void whenDone(QObject* owner, const QFuture<T>& future, OnResult onResult, OnFailure onFailure) {
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, onResult = std::move(onResult), onFailure = std::move(onFailure)]() mutable {
            watcher->deleteLater();
            QFuture<T> done = watcher->future();
            try {
                try {
                    done.waitForFinished();  // finished already; rethrows the task's exception
                } catch (const QUnhandledException& wrapper) {
                    if (wrapper.exception()) std::rethrow_exception(wrapper.exception());
                    throw;
                }
                if (done.isCanceled()) return;
                if constexpr (std::is_void_v<T>) {
                    onResult();
                } else {
                    onResult(done.result());
                }
            } catch (const std::exception& error) {
                onFailure(error);
            }
        });
    watcher->setFuture(future);
}
