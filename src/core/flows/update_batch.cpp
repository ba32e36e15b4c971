/*
 * Starts a batch of updates through the flow record and turns their endings into counts and a line
 * of text. One future is collected for each started flow, and a continuation sorts them by how
 * they ended once the last is done. Nothing here blocks the caller, but the flow record's event
 * loop must keep running for the batch to end.
 */
#include "flows/update_batch.h"

#include <QCoreApplication>
#include <QException>
#include <QList>

#include "cancel_token.h"
#include "flows/running_flows.h"

QString UpdateBatchResult::summary() const {
    QString text = updated == 1
                       ? QCoreApplication::translate("UpdateBatch", "Updated 1 app")
                       : QCoreApplication::translate("UpdateBatch", "Updated %1 apps").arg(updated);
    if (failed > 0) text += QCoreApplication::translate("UpdateBatch", ", %1 failed").arg(failed);
    if (canceled > 0) {
        text += QCoreApplication::translate("UpdateBatch", ", %1 canceled").arg(canceled);
    }
    return text;
}

namespace {

enum class Outcome { Updated, Failed, Canceled };

// Qt hands on a foreign exception wrapped in QUnhandledException. The inner try unwraps and
// rethrows it, so the outer handlers can tell OperationCanceled from a failure; a wrapper that
// holds nothing counts as failed.
Outcome outcomeOf(QFuture<void> done) {
    try {
        try {
            done.waitForFinished();
        } catch (const QUnhandledException& wrapper) {
            if (wrapper.exception()) std::rethrow_exception(wrapper.exception());
            throw;
        }
        // A future canceled without an exception gets here too, so a plain return from the wait
        // does not yet mean success.
        return done.isCanceled() ? Outcome::Canceled : Outcome::Updated;
    } catch (const OperationCanceled&) {
        return Outcome::Canceled;
    } catch (...) {
        return Outcome::Failed;
    }
}

}  // namespace

QFuture<UpdateBatchResult> updateAll(RunningFlows& flows, const std::vector<CatalogApp>& apps,
                                     const std::optional<std::string>& token) {
    QList<QFuture<void>> updates;
    for (const CatalogApp& app : apps) {
        if (flows.activeFor(QString::fromStdString(app.id))) continue;
        updates.push_back(flows.update(app, token));
    }
    if (updates.isEmpty()) return QtFuture::makeReadyFuture(UpdateBatchResult{});
    // whenAll hands over the futures themselves, failed ones included, so one error does not skip
    // the counting.
    return QtFuture::whenAll(updates.begin(), updates.end())
        .then([](const QList<QFuture<void>>& ended) {
            UpdateBatchResult result;
            for (const QFuture<void>& done : ended) {
                switch (outcomeOf(done)) {
                    case Outcome::Updated:
                        ++result.updated;
                        break;
                    case Outcome::Failed:
                        ++result.failed;
                        break;
                    case Outcome::Canceled:
                        ++result.canceled;
                        break;
                }
            }
            return result;
        });
}
