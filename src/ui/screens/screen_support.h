#pragma once

#include <QFuture>
#include <QString>

#include <exception>
#include <functional>

#include "models/catalog.h"
#include "services/state_service.h"

class QWidget;

// The shell's reloadState as the screens get it: reloads the shell's state and completes once
// the shell shows it (canceled if the shell is gone).
using ReloadCallback = std::function<QFuture<void>()>;

// The error's text form, as a notice shows it after its prefix (in the window's language).
QString errorText(const std::exception& error);
// True for the error with which a canceled flow ends.
bool isCanceled(const std::exception& error);
// True for the error with which a flow ends whose download was paused: not a cancel, and
// nothing to tell; its row says "Paused" and offers Resume.
bool isPaused(const std::exception& error);
// A failure notice: the prefix and the error's text form on red.
void showFailureNotice(QWidget* context, const QString& prefix, const std::exception& error);

// On the thread pool: loads the state with the given store and fetches the catalog of its
// server with its token.
QFuture<CatalogResponse> fetchCatalogOfState(StateService stateService);
