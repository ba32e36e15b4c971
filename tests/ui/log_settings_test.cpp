// Settings' "Log": Open log folder hands the folder to the desktop, Copy log to clipboard copies
// the current file, at most its last 1 MiB from a whole line.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <fstream>

#include "screens/settings/log_settings.h"
#include "support/temp_dir.h"

namespace {

// Milliseconds that a wait may last at most. qWaitFor returns as soon as its condition holds, so a
// passing test does not spend them.
constexpr int kWait = 10000;

// Takes the URLs the launcher asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt looks the slot up by its name at run time, so `open` must stay a slot that takes one
    // QUrl. While the handler is set, "file" URLs land here instead of starting a file manager.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Qt keeps URL handlers for the whole process, so the entry has to go before the object it
    // points to does.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

class LogSettingsTest : public ::testing::Test {
protected:
    std::string logs() const { return dir.file("TovikLauncher/logs"); }
    TempDir dir;  // before the section, which is handed its folder
    // logs() reads `dir`, and members are built in the order of their declaration. The lambda
    // keeps its own copy of the path.
    LogSettings section{nullptr, [folder = logs()] { return folder; }};
};

TEST_F(LogSettingsTest, OpenLogFolderOpensTheLogsFolderMadeIfMissing) {
    UrlCatcher catcher;
    EXPECT_EQ(section.openButton()->text(), "Open log folder");
    section.openButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !catcher.opened.isEmpty(); }, kWait));
    EXPECT_EQ(catcher.opened.front(), QUrl::fromLocalFile(QString::fromStdString(logs())));
    EXPECT_TRUE(QDir(QString::fromStdString(logs())).exists());
}

TEST_F(LogSettingsTest, CopyLogTakesTheLastMebibyteOfTheCurrentFileFromAWholeLine) {
    QDir().mkpath(QString::fromStdString(logs()));
    {
        // The inner block ends the stream's life, so the file is flushed and closed before the
        // section reads it.
        std::ofstream file(logs() + "/launcher.log", std::ios::binary);
        // The lines are 33 to 37 bytes long and come to 1,468,890 bytes, well over 1 MiB, so the
        // start of the file has to be cut off.
        for (int i = 0; i < 40000; ++i) file << "2027-01-05T00:00:00.000Z event " << i << "\n";
    }
    std::ofstream(logs() + "/launcher.1.log") << "an older run\n";
    QString copied;
    QObject::connect(&section, &LogSettings::copied, [&](const QString& text) { copied = text; });
    EXPECT_EQ(section.copyButton()->text(), "Copy log to clipboard");
    section.copyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copied.isEmpty(); }, kWait));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    const QByteArray bytes = copied.toUtf8();
    EXPECT_LE(bytes.size(), 1024 * 1024);
    // Starting at a whole line costs less than one line of 37 bytes out of 1,048,576, so a copy
    // far below that would have lost lines it should hold.
    EXPECT_GT(bytes.size(), 1000 * 1000);
    EXPECT_TRUE(bytes.startsWith("2027-01-05T00:00:00.000Z event ")) << bytes.left(60).data();
    EXPECT_TRUE(bytes.endsWith(" event 39999\n"));
    EXPECT_FALSE(bytes.contains("an older run"));
}

TEST_F(LogSettingsTest, NoLogYetLeavesTheClipboardAlone) {
    // A known text makes any overwrite visible at the end.
    QGuiApplication::clipboard()->setText(QStringLiteral("what was there"));
    bool copied = false;
    QObject::connect(&section, &LogSettings::copied, [&] { copied = true; });
    section.copyButton()->click();
    // The notice says so, and nothing is copied.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QLabel* notice : section.window()->findChildren<QLabel*>("launcherNotice")) {
                if (notice->text() == QLatin1String("The log is empty")) return true;
            }
            return false;
        },
        kWait));
    EXPECT_FALSE(copied);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "what was there");
}

}  // namespace

#include "log_settings_test.moc"
