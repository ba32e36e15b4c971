#pragma once

#include <QFuture>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "models/catalog.h"

class RunningFlows;

// How a batch of updates ended.
struct UpdateBatchResult {
    int updated = 0;
    int failed = 0;
    int canceled = 0;

    // "Updated 3 apps, 1 failed", "Updated 1 app", "Updated 0 apps, 2 canceled".
    QString summary() const;
};

// Queues the update of each app in this order through the flow record, each with the usual
// progress and cancel; one that fails does not stop the others. Apps that already have a flow
// are left out. The future ends when every update has ended.
QFuture<UpdateBatchResult> updateAll(RunningFlows& flows, const std::vector<CatalogApp>& apps,
                                     const std::optional<std::string>& token);
