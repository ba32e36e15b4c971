#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "services/repair_service.h"
#include "widgets/launcher_dialog.h"

class CancelToken;
class DownloadRateLimit;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// "Verify files" of an app's card menu: hashes the app's files against the list it was
// installed from (progress in bytes and files, Cancel), then says "All 1,234 files are intact"
// or lists what is missing, changed or unexpected, and offers "Repair (downloads 4.2 MB)" with
// the size known before the user confirms. Work runs on the thread pool.
class VerifyFilesDialog : public LauncherDialog {
    Q_OBJECT
public:
    VerifyFilesDialog(StateService stateService, std::optional<std::string> token,
                      DownloadRateLimit* rateLimit, const QString& appId, const QString& name,
                      QWidget* parent);
    ~VerifyFilesDialog() override;

    // Opens the dialog for the app and starts the check.
    static VerifyFilesDialog* start(StateService stateService, std::optional<std::string> token,
                                    DownloadRateLimit* rateLimit, const QString& appId,
                                    const QString& name, QWidget* parent);

    QLabel* status() const { return _status; }
    QPlainTextEdit* findings() const { return _findings; }
    QPushButton* repairButton() const { return _repair; }
    QPushButton* closeButton() const { return _close; }

private:
    void _verify();
    void _showReport(const RepairPlan& plan);
    void _startRepair();
    void _showProgress(std::int64_t done, std::int64_t total, const QString& line);

    StateService _stateService;
    std::optional<std::string> _token;
    DownloadRateLimit* _rateLimit;
    QString _appId;
    QString _name;
    std::shared_ptr<CancelToken> _cancel;
    std::optional<RepairPlan> _plan;
    QLabel* _status;
    QProgressBar* _bar;
    QPlainTextEdit* _findings;
    QPushButton* _repair;
    QPushButton* _close;
};
