/*
 * Turns exceptions into text or a yes/no that screens can act on, and fetches the catalog away
 * from the UI thread.
 */
#include "screens/screen_support.h"

#include <QtConcurrent>

#include "cancel_token.h"
#include "net/api_defaults.h"
#include "screens/error_translation.h"
#include "services/api_service.h"
#include "theme/launcher_theme.h"

QString errorText(const std::exception& error) {
    return translatedError(QString::fromUtf8(error.what()));
}

bool isCanceled(const std::exception& error) {
    return dynamic_cast<const OperationCanceled*>(&error) != nullptr;
}

bool isPaused(const std::exception& error) {
    return dynamic_cast<const DownloadPaused*>(&error) != nullptr;
}

void showFailureNotice(QWidget* context, const QString& prefix, const std::exception& error) {
    showLauncherSnackBar(context, prefix + errorText(error), launcher_theme::kRed);
}

QFuture<CatalogResponse> fetchCatalogOfState(StateService stateService) {
    // The task owns the store it was given. An exception from the load or the fetch is kept in the
    // future and thrown where the result is taken.
    return QtConcurrent::run([service = std::move(stateService)]() mutable {
        const AppState state = service.load();
        return ApiService(apiBaseUrlFromState(&state), kPlatformId).fetchCatalog(state.auth.jwt);
    });
}
