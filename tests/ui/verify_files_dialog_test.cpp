// "Verify files" as a user meets it: the dialog checks an installed app against a real
// loopback server's manifest, says that every file is intact, lists what is broken with the
// repair's download size on its button before anything is downloaded, and repairs on a click.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "net/download_rate_limit.h"
#include "screens/home/verify_files_dialog.h"
#include "services/install_service.h"
#include "support/file_bytes.h"
#include "support/manifest_apps.h"

namespace {

constexpr int kWaitMs = 30000;

TEST(VerifyFilesDialog, SaysAllIsIntactThenOffersAndRunsARepairOfTheBrokenFiles) {
    ManifestApps apps;
    const CatalogApp demo =
        apps.publish("demo", "1.0", {{"a.bin", noise(200000, 1)}, {"b.txt", "bee\n"}});
    InstallService(apps.states, std::nullopt).installApp(demo);
    DownloadRateLimit limit;

    QPointer<VerifyFilesDialog> intact = VerifyFilesDialog::start(
        apps.states, std::nullopt, &limit, QStringLiteral("demo"), QStringLiteral("Demo"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return intact->status()->text() == QStringLiteral("All 2 files are intact"); },
        kWaitMs))
        << intact->status()->text().toStdString();
    EXPECT_FALSE(intact->repairButton()->isVisible());
    intact->closeButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return intact.isNull(); }, kWaitMs));

    std::filesystem::remove(apps.appDir("demo") + "/a.bin");
    writeBytes(apps.appDir("demo") + "/notes.txt", "mine");
    apps.archives.resetCounts();
    QPointer<VerifyFilesDialog> broken = VerifyFilesDialog::start(
        apps.states, std::nullopt, &limit, QStringLiteral("demo"), QStringLiteral("Demo"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return broken->repairButton()->isVisible(); }, kWaitMs))
        << broken->status()->text().toStdString();
    EXPECT_EQ(broken->status()->text(), QStringLiteral("1 of 2 files are missing or changed"));
    EXPECT_EQ(broken->findings()->toPlainText(),
              QStringLiteral("Missing: a.bin\nUnexpected (kept): notes.txt"));
    // The size is known before anything is downloaded.
    EXPECT_TRUE(broken->repairButton()->text().startsWith(QStringLiteral("Repair (downloads ")));
    EXPECT_EQ(apps.archives.archiveBytesSent(), 0);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(broken->repairButton());
    EXPECT_EQ(face->text(QAccessible::Name), broken->repairButton()->text());

    broken->repairButton()->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return broken->status()->text().startsWith(
                QStringLiteral("Repaired 1 file (downloaded "));
        },
        kWaitMs))
        << broken->status()->text().toStdString();
    EXPECT_EQ(readBytes(apps.appDir("demo") + "/a.bin"), noise(200000, 1));
    EXPECT_EQ(readBytes(apps.appDir("demo") + "/notes.txt"), "mine");
    EXPECT_GT(apps.archives.archiveBytesSent(), 0);
    broken->closeButton()->click();
}

}  // namespace
