#include "flows/next_step.h"

#include <QCoreApplication>

#include "errors.h"
#include "net/http_client.h"

QString nextStepFor(const std::exception& error) {
    const QString text = QString::fromUtf8(error.what());
    const bool refused = dynamic_cast<const CatalogUnauthorizedException*>(&error) ||
                         text.endsWith(QLatin1String("Download failed: 401")) ||
                         text.contains(QLatin1String("Status: 401."));
    if (refused) return QCoreApplication::translate("NextStep", "Log in to download this app");
    if (dynamic_cast<const HttpConnectFailed*>(&error)) {
        return QCoreApplication::translate("NextStep", "Check the server address in Settings");
    }
    if (text.contains(QLatin1String("SHA256 mismatch"))) {
        return QCoreApplication::translate(
            "NextStep", "The download was damaged or changed on the server; try again");
    }
    return {};
}
