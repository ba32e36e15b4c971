<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AppUpdateSettings</name>
    <message>
        <source>App updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every hour</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 6 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every 24 hours</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install updates automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apps that are running are updated after they have been closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read settings: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot save settings: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CatalogCard</name>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CatalogScreen</name>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Catalog order</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recently installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh catalog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session expired, back to Guest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install canceled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install failed: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DownloadLimitSection</name>
    <message>
        <source>Downloads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Limit download speed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download speed limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download speed limit unit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One limit for all downloads together; it applies to running ones at once.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DownloadsScreen</name>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Roll back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No recent downloads.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed/Updated this session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move up (Ctrl+Up)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move down</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move down (Ctrl+Down)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated: %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstalled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rolled back: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> canceled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> failed: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FlowProgress</name>
    <message>
        <source>retrying in %1 s (attempt %2 of %3)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FolderSettings</name>
    <message>
        <source>Change…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move installed apps to the install folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep the previous version after an update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moving…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the install folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the downloads folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the installed app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the %1 installed apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move %1 to %2?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved 1 app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved %1 apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomeAppCard</name>
    <message>
        <source>Launch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More actions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>… on disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> on disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update to %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomeCardList</name>
    <message>
        <source>Installed applications</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>No installed applications.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default order</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recently updated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size on disk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launched: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated: %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update canceled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove &quot;%1&quot; from this device?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstalled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall canceled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstall failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Roll back to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove previous version (…)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove previous version (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Moved: %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move canceled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Move failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rolled back: %1 to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Roll back canceled: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Roll back failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removed the previous version of </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Removing failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open folder failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update all (%1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LanguageSettings</name>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Takes effect when the launcher starts again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read settings: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language saved: takes effect at the next start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot save settings: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LastLaunchLogDialog</name>
    <message>
        <source>(No launch output yet. Run in debug mode and launch an app.)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last launch log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LauncherShell</name>
    <message>
        <source>Home</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Catalog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (Ctrl+%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last launch log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Guest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logged in as </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logged out (Guest)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logout failed: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 update available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 updates available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause and quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LauncherTabBar</name>
    <message>
        <source>Screens</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LibraryNoMatch</name>
    <message>
        <source>No apps match this filter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show all</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No apps match “%1”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LibraryToolbar</name>
    <message>
        <source>Search</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search (Ctrl+F)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sort</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LogSettings</name>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The launcher&apos;s log helps with a bug report. It holds no token and no API key.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open log folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy log to clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open the log folder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The log is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log copied to the clipboard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read the log: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Login with API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter your API key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NextStep</name>
    <message>
        <source>Log in to download this app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check the server address in Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download was damaged or changed on the server; try again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProgressPanel</name>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunningFlows</name>
    <message>
        <source>install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>uninstall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>roll back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>move</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Canceling…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pausing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for another install…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpacking</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uninstalling</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Rolling back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finishing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copying</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> – %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> – </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 is running. Quit anyway?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SelfUpdateProgressView</name>
    <message>
        <source>Downloading update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unpacking update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting the updater…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for an install to finish…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Launcher update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Canceling…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>API base URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open state.json location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Client Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current version: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latest version: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates are installed by your package manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Installing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have the latest version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Path: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error: %1. Path: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log in to install launcher updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not check for updates: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update canceled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update failed: </source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Spinner</name>
    <message>
        <source>Loading</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateBatch</name>
    <message>
        <source>Updated 1 app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated %1 apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 canceled</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateConfirmation</name>
    <message>
        <source>Install update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update to %1? The launcher will close and restart.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
