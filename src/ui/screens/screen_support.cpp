#include "screens/screen_support.h"

#include "platform/cancel_token.h"
#include "theme/launcher_theme.h"

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

bool isCanceled(const std::exception& error) {
    return dynamic_cast<const OperationCanceled*>(&error) != nullptr;
}

void showFailureNotice(QWidget* context, const QString& prefix, const std::exception& error) {
    showLauncherSnackBar(context, prefix + errorText(error), launcher_theme::kRed);
}
