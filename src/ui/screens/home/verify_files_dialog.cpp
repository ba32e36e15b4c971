/*
 * Runs a file check and an optional repair on pool threads and shows both in one dialog that
 * changes its widgets as it goes. The check yields a plan, the report decides whether Repair is
 * offered, and the repair works from that same plan. Workers get copies of the service, the token
 * and the plan, and report progress through calls queued to the dialog's thread, since widgets may
 * be touched only there. One cancel token is shared by both phases, the Cancel button and the
 * destructor.
 */
#include "screens/home/verify_files_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "cancel_token.h"
#include "flows/running_flows.h"
#include "theme/launcher_theme.h"
#include "when_done.h"

namespace {

// Groups digits the English way whatever the user's locale: 1234 becomes "1,234".
QString count(std::int64_t value) { return QLocale(QLocale::English).toString(qint64(value)); }

}  // namespace

// Only builds the widgets; the check begins when start() calls _verify(). The rate limit is kept
// as a plain pointer and not owned, so it has to outlive a repair that uses it, even one still
// winding down after the dialog has closed.
VerifyFilesDialog::VerifyFilesDialog(StateService stateService, std::optional<std::string> token,
                                     DownloadRateLimit* rateLimit, const QString& appId,
                                     const QString& name, QWidget* parent)
    : LauncherDialog(tr("Verify files of %1").arg(name), parent),
      _stateService(std::move(stateService)),
      _token(std::move(token)),
      _rateLimit(rateLimit),
      _appId(appId),
      _name(name),
      _cancel(std::make_shared<CancelToken>()) {
    // The dialog frees itself once closed, so a pointer returned by start() must not be kept
    // beyond that without a guard such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    _status = new QLabel(this);
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    _status->setFocusPolicy(Qt::TabFocus);
    content()->addWidget(_status);
    _bar = makeLauncherProgressBar(launcher_theme::kAccent, this);
    _bar->setAccessibleName(tr("Verify progress"));
    content()->addWidget(_bar);
    _findings = new QPlainTextEdit(this);
    _findings->setReadOnly(true);
    _findings->setAccessibleName(tr("Files found"));
    _findings->setMinimumHeight(140);
    _findings->hide();
    content()->addWidget(_findings);
    _repair = addAnswer(tr("Repair"), Answer::Confirm);
    // Stays hidden until a report finds something to repair.
    _repair->hide();
    _close = addAnswer(tr("Cancel"), Answer::Dismiss);
    connect(_close, &QPushButton::clicked, this, [this] {
        // Stops a running check or repair at its next safe point; the dialog goes at once.
        _cancel->cancel();
        reject();
    });
    connect(_repair, &QPushButton::clicked, this, &VerifyFilesDialog::_startRepair);
    setMinimumWidth(480);
}

// Covers the ways out that bypass the button, such as the parent being destroyed. The worker
// shares ownership of the token, so it can still read it after the dialog is gone.
VerifyFilesDialog::~VerifyFilesDialog() { _cancel->cancel(); }

VerifyFilesDialog* VerifyFilesDialog::start(StateService stateService,
                                            std::optional<std::string> token,
                                            DownloadRateLimit* rateLimit, const QString& appId,
                                            const QString& name, QWidget* parent) {
    auto* dialog = new VerifyFilesDialog(std::move(stateService), std::move(token), rateLimit,
                                         appId, name, parent);
    // open() returns at once, unlike exec(), so the check starts with the dialog already on
    // screen.
    dialog->open();
    dialog->_verify();
    return dialog;
}

void VerifyFilesDialog::_showProgress(std::int64_t done, std::int64_t total, const QString& line) {
    // The bar counts in thousandths because its range is an int, which byte counts can exceed:
    // 1,500,000,000 of 6,000,000,000 bytes gives 250. A total of zero shows an empty bar instead
    // of dividing by zero.
    _bar->setRange(0, 1000);
    _bar->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
    _status->setText(line);
}

void VerifyFilesDialog::_verify() {
    _status->setText(tr("Checking files…"));
    QPointer<VerifyFilesDialog> self(this);
    const auto onProgress = [self](const VerifyProgress& progress) {
        QMetaObject::invokeMethod(
            self,
            [self, progress] {
                if (!self) return;
                self->_showProgress(
                    progress.bytesDone, progress.bytesTotal,
                    tr("Checking files: %1 of %2 files, %3 of %4")
                        .arg(count(progress.filesDone), count(progress.filesTotal),
                             formatBytes(progress.bytesDone), formatBytes(progress.bytesTotal)));
            },
            Qt::QueuedConnection);
    };
    // The task captures no pointer to the dialog for its own work, only copies and the shared
    // token, because it may still be running when the dialog is deleted; whenDone then drops the
    // two handlers.
    whenDone(
        this,
        QtConcurrent::run([service = _stateService, token = _token, id = _appId.toStdString(),
                           cancel = _cancel, onProgress]() mutable {
            return RepairService(service, token).check(id, onProgress, cancel.get());
        }),
        [this](const RepairPlan& plan) { _showReport(plan); },
        [this](const std::exception& error) {
            // Without a plan there is nothing to repair: Repair stays hidden and closing is the
            // one action left.
            _bar->hide();
            _status->setText(tr("Verify failed: ") + QString::fromUtf8(error.what()));
            _close->setText(tr("Close"));
            adjustSize();
        });
}

void VerifyFilesDialog::_showReport(const RepairPlan& plan) {
    // Kept so that the repair does exactly what the user was shown, including the download size on
    // the button.
    _plan = plan;
    _bar->hide();
    _close->setText(tr("Close"));
    const VerifyReport& report = plan.report;
    QStringList lines;
    for (const std::string& path : report.missing)
        lines << tr("Missing: %1").arg(QString::fromStdString(path));
    for (const std::string& path : report.changed)
        lines << tr("Changed: %1").arg(QString::fromStdString(path));
    for (const std::string& path : report.unreadable) {
        lines << tr("Unreadable: %1").arg(QString::fromStdString(path));
    }
    // Extra files are listed for information; the label tells the user that they are kept.
    for (const std::string& path : report.extra) {
        lines << tr("Unexpected (kept): %1").arg(QString::fromStdString(path));
    }
    _findings->setPlainText(lines.join(QLatin1Char('\n')));
    _findings->setVisible(!lines.isEmpty());
    // The report itself decides this, not the list above, which also holds the extra files.
    if (report.intact()) {
        _status->setText(tr("All %1 files are intact").arg(count(report.filesChecked)));
        _close->setFocus();
        adjustSize();
        return;
    }
    _status->setText(tr("%1 of %2 files are missing or changed")
                         .arg(count(std::ssize(report.broken())), count(report.filesChecked)));
    _repair->setText(tr("Repair (downloads %1)").arg(formatBytes(plan.downloadBytes)));
    // The accessible name follows the new text, so a screen reader also announces the download
    // size.
    _repair->setAccessibleName(_repair->text());
    _repair->show();
    // Enter now starts the repair; until here the button was hidden and could not be the answer.
    _repair->setDefault(true);
    _repair->setFocus();
    adjustSize();
}

void VerifyFilesDialog::_startRepair() {
    // The plan exists only after a check has succeeded, and the task below dereferences it.
    if (!_plan) return;
    // A second click would otherwise start another repair of the same files alongside the first.
    _repair->setEnabled(false);
    // The same button closed the finished check; from here it stops the running repair.
    _close->setText(tr("Cancel"));
    _bar->show();
    _status->setText(tr("Repairing…"));
    QPointer<VerifyFilesDialog> self(this);
    const auto onProgress = [self](const FlowProgress& progress) {
        QMetaObject::invokeMethod(
            self,
            [self, progress] {
                // Other phases carry no download figures to show, so they leave the bar and the
                // status line as they are.
                if (!self || progress.phase != FlowPhase::Downloading) return;
                // An unknown total becomes 0, which _showProgress turns into an empty bar.
                const std::int64_t total = progress.total.value_or(0);
                self->_showProgress(progress.received, total,
                                    tr("Downloading %1 of %2")
                                        .arg(formatBytes(progress.received), formatBytes(total)));
            },
            Qt::QueuedConnection);
    };
    whenDone(
        this,
        QtConcurrent::run([service = _stateService, token = _token, limit = _rateLimit,
                           plan = *_plan, cancel = _cancel, onProgress]() mutable {
            // Built inside the task from its own copies, so the repair shares no service object
            // with the dialog.
            RepairService repair(service, token);
            repair.setRateLimit(limit);
            return repair.repair(plan, onProgress, cancel.get());
        }),
        [this](const RepairResult& result) {
            _bar->hide();
            _repair->hide();
            _findings->hide();
            _close->setText(tr("Close"));
            QString text =
                result.filesReplaced == 1
                    ? tr("Repaired 1 file (downloaded %1)").arg(formatBytes(result.bytesDownloaded))
                    : tr("Repaired %1 files (downloaded %2)")
                          .arg(count(std::int64_t(result.filesReplaced)),
                               formatBytes(result.bytesDownloaded));
            // A reason is present when the repair fetched the whole archive; it goes on a second
            // line to explain a download larger than the damaged files.
            if (!result.wholeArchiveReason.empty()) {
                text +=
                    QLatin1Char('\n') + tr("The whole archive was downloaded: %1")
                                            .arg(QString::fromStdString(result.wholeArchiveReason));
            }
            _status->setText(text);
            _close->setFocus();
            adjustSize();
        },
        [this](const std::exception& error) {
            _bar->hide();
            _close->setText(tr("Close"));
            _status->setText(tr("Repair failed: ") + QString::fromUtf8(error.what()));
            adjustSize();
        });
}
