<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AppUpdateSettings</name>
    <message>
        <source>App updates</source>
        <translation>App-Updates</translation>
    </message>
    <message>
        <source>Check for updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Every hour</source>
        <translation>Stündlich</translation>
    </message>
    <message>
        <source>Every 6 hours</source>
        <translation>Alle 6 Stunden</translation>
    </message>
    <message>
        <source>Every 24 hours</source>
        <translation>Alle 24 Stunden</translation>
    </message>
    <message>
        <source>Install updates automatically</source>
        <translation>Updates automatisch installieren</translation>
    </message>
    <message>
        <source>Apps that are running are updated after they have been closed</source>
        <translation>Laufende Apps werden aktualisiert, sobald sie beendet sind</translation>
    </message>
</context>
<context>
    <name>CatalogCard</name>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installiert</translation>
    </message>
</context>
<context>
    <name>CatalogScreen</name>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>All apps</source>
        <translation>Alle Apps</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installiert</translation>
    </message>
    <message>
        <source>Updates available</source>
        <translation>Updates verfügbar</translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation>Nicht installiert</translation>
    </message>
    <message>
        <source>Catalog order</source>
        <translation>Katalogreihenfolge</translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation>Nach Name</translation>
    </message>
    <message>
        <source>Recently installed</source>
        <translation>Zuletzt installiert</translation>
    </message>
    <message>
        <source>Refresh catalog</source>
        <translation>Katalog aktualisieren</translation>
    </message>
    <message>
        <source>Session expired, back to Guest</source>
        <translation>Sitzung abgelaufen, zurück zu Gast</translation>
    </message>
    <message>
        <source>Installed: </source>
        <translation>Installiert: </translation>
    </message>
    <message>
        <source>Install canceled: </source>
        <translation>Installation abgebrochen: </translation>
    </message>
    <message>
        <source>Install failed: </source>
        <translation>Installation fehlgeschlagen: </translation>
    </message>
</context>
<context>
    <name>DesktopSettings</name>
    <message>
        <source>Desktop</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>Create shortcuts for new installs</source>
        <translation>Verknüpfungen für neue Installationen anlegen</translation>
    </message>
    <message>
        <source>A shortcut on the desktop and in the Start menu</source>
        <translation>Eine Verknüpfung auf dem Desktop und im Startmenü</translation>
    </message>
    <message>
        <source>Keep running in the tray when the window is closed</source>
        <translation>Im Infobereich weiterlaufen, wenn das Fenster geschlossen wird</translation>
    </message>
    <message>
        <source>Start minimised to the tray</source>
        <translation>Minimiert im Infobereich starten</translation>
    </message>
    <message>
        <source>Show desktop notifications</source>
        <translation>Desktop-Benachrichtigungen anzeigen</translation>
    </message>
    <message>
        <source>While the window is in the background: installs and updates that end, and new updates</source>
        <translation>Solange das Fenster im Hintergrund ist: beendete Installationen und Updates sowie neue Updates</translation>
    </message>
    <message>
        <source>This desktop has no system tray.</source>
        <translation>Dieser Desktop hat keinen Infobereich.</translation>
    </message>
</context>
<context>
    <name>DownloadLimitSection</name>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Limit download speed</source>
        <translation>Download-Geschwindigkeit begrenzen</translation>
    </message>
    <message>
        <source>Download speed limit</source>
        <translation>Grenze der Download-Geschwindigkeit</translation>
    </message>
    <message>
        <source>Download speed limit unit</source>
        <translation>Einheit der Download-Grenze</translation>
    </message>
    <message>
        <source>One limit for all downloads together; it applies to running ones at once.</source>
        <translation>Eine Grenze für alle Downloads zusammen; sie gilt sofort auch für laufende.</translation>
    </message>
</context>
<context>
    <name>DownloadsScreen</name>
    <message>
        <source>Install</source>
        <translation>Installation</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallation</translation>
    </message>
    <message>
        <source>Roll back</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>In progress</source>
        <translation>Laufend</translation>
    </message>
    <message>
        <source>Pause all</source>
        <translation>Alle pausieren</translation>
    </message>
    <message>
        <source>Resume all</source>
        <translation>Alle fortsetzen</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>No recent downloads.</source>
        <translation>Keine Downloads in letzter Zeit.</translation>
    </message>
    <message>
        <source>Installed/Updated this session</source>
        <translation>In dieser Sitzung installiert/aktualisiert</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move up (Ctrl+Up)</source>
        <translation>Nach oben (Strg+Hoch)</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Move down (Ctrl+Down)</source>
        <translation>Nach unten (Strg+Runter)</translation>
    </message>
    <message>
        <source>Start next</source>
        <translation>Als Nächstes</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Installed: </source>
        <translation>Installiert: </translation>
    </message>
    <message>
        <source>Updated: %1 to %2</source>
        <translation>Aktualisiert: %1 auf %2</translation>
    </message>
    <message>
        <source>Uninstalled: </source>
        <translation>Deinstalliert: </translation>
    </message>
    <message>
        <source>Rolled back: </source>
        <translation>Zurückgesetzt: </translation>
    </message>
    <message>
        <source>Moved: </source>
        <translation>Verschoben: </translation>
    </message>
    <message>
        <source> canceled: </source>
        <translation> abgebrochen: </translation>
    </message>
    <message>
        <source> failed: </source>
        <translation> fehlgeschlagen: </translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message>
        <source>Not enough disk space to unpack: %1 available on %2, and %3 must stay free; the archive unpacks to more than that.</source>
        <translation>Nicht genug Speicherplatz zum Entpacken: %1 frei auf %2, und %3 müssen frei bleiben; das Archiv wird größer entpackt.</translation>
    </message>
    <message>
        <source>Cannot install %1: its id &quot;%2&quot; differs only in letter case from the installed app &quot;%3&quot;.</source>
        <translation>%1 kann nicht installiert werden: seine Kennung „%2“ unterscheidet sich nur in der Groß- und Kleinschreibung von der installierten App „%3“.</translation>
    </message>
    <message>
        <source>Download failed: started over from the beginning %1 times without finishing; try again later</source>
        <translation>Download fehlgeschlagen: %1-mal von vorn begonnen, ohne fertig zu werden; versuchen Sie es später erneut</translation>
    </message>
    <message>
        <source>Download failed: the server announced %1 bytes, more than the %2 bytes expected</source>
        <translation>Download fehlgeschlagen: Der Server kündigte %1 Bytes an, mehr als die erwarteten %2 Bytes</translation>
    </message>
    <message>
        <source>Not enough disk space: %1 needed, %2 available on %3.</source>
        <translation>Nicht genug Speicherplatz: %1 benötigt, %2 frei auf %3.</translation>
    </message>
    <message>
        <source>Refusing update to an older or equal version %1 (this is %2)</source>
        <translation>Update auf eine ältere oder gleiche Version %1 abgelehnt (diese ist %2)</translation>
    </message>
    <message>
        <source>Refusing update version &quot;%1&quot;: only ASCII letters, digits and . + - _ are allowed</source>
        <translation>Update-Version „%1“ abgelehnt: Nur ASCII-Buchstaben, Ziffern und . + - _ sind erlaubt</translation>
    </message>
    <message>
        <source>SHA256 is missing for %1; cannot verify download.</source>
        <translation>SHA256 fehlt für %1; der Download kann nicht geprüft werden.</translation>
    </message>
    <message>
        <source>SHA256 is missing for this asset; cannot verify.</source>
        <translation>SHA256 fehlt für diese Datei; Prüfung nicht möglich.</translation>
    </message>
    <message>
        <source>SHA256 mismatch: expected %1, got %2</source>
        <translation>SHA256 stimmt nicht überein: erwartet %1, erhalten %2</translation>
    </message>
    <message>
        <source>Invalid application id &quot;%1&quot;%2; cannot install.</source>
        <translation>Ungültige App-Kennung „%1“%2; Installation nicht möglich.</translation>
    </message>
    <message>
        <source>Invalid application id &quot;%1&quot;; cannot uninstall.</source>
        <translation>Ungültige App-Kennung „%1“; Deinstallation nicht möglich.</translation>
    </message>
    <message>
        <source>Invalid application id &quot;%1&quot;; cannot move.</source>
        <translation>Ungültige App-Kennung „%1“; Verschieben nicht möglich.</translation>
    </message>
    <message>
        <source>Invalid archive name &quot;%1&quot;%2; cannot install.</source>
        <translation>Ungültiger Archivname „%1“%2; Installation nicht möglich.</translation>
    </message>
    <message>
        <source>App %1 is not installed; cannot update.</source>
        <translation>App %1 ist nicht installiert; Aktualisierung nicht möglich.</translation>
    </message>
    <message>
        <source>App %1 is not installed; cannot move.</source>
        <translation>App %1 ist nicht installiert; Verschieben nicht möglich.</translation>
    </message>
    <message>
        <source>App %1 is not installed; cannot roll back.</source>
        <translation>App %1 ist nicht installiert; Zurücksetzen nicht möglich.</translation>
    </message>
    <message>
        <source>No previous version of %1 is kept.</source>
        <translation>Von %1 ist keine vorherige Version aufbewahrt.</translation>
    </message>
    <message>
        <source>Cannot move %1 into its own folder.</source>
        <translation>%1 kann nicht in den eigenen Ordner verschoben werden.</translation>
    </message>
    <message>
        <source>Cannot move %1: %2 already exists.</source>
        <translation>%1 kann nicht verschoben werden: %2 gibt es schon.</translation>
    </message>
    <message>
        <source>%1 is already in %2.</source>
        <translation>%1 liegt bereits in %2.</translation>
    </message>
    <message>
        <source>%1 is no longer offered by the server</source>
        <translation>%1 wird vom Server nicht mehr angeboten</translation>
    </message>
    <message>
        <source>Close %1 and try again</source>
        <translation>Schließen Sie %1 und versuchen Sie es erneut</translation>
    </message>
    <message>
        <source>Download file not found after download.</source>
        <translation>Die heruntergeladene Datei fehlt nach dem Download.</translation>
    </message>
    <message>
        <source>Download failed: %1</source>
        <translation>Download fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Catalog unavailable. Status: %1. %2</source>
        <translation>Katalog nicht verfügbar. Status: %1. %2</translation>
    </message>
    <message>
        <source>Catalog answer too large: more than %1</source>
        <translation>Antwort des Katalogs zu groß: mehr als %1</translation>
    </message>
    <message>
        <source>Archive entry has an unsafe name: %1</source>
        <translation>Archiveintrag mit unsicherem Namen: %1</translation>
    </message>
    <message>
        <source>Archive entries differ only in letter case: %1</source>
        <translation>Archiveinträge unterscheiden sich nur in der Groß- und Kleinschreibung: %1</translation>
    </message>
    <message>
        <source>Unsupported archive format: %1</source>
        <translation>Nicht unterstütztes Archivformat: %1</translation>
    </message>
    <message>
        <source>Server stopped answering</source>
        <translation>Der Server antwortet nicht mehr</translation>
    </message>
    <message>
        <source>Invalid API key</source>
        <translation>Ungültiger API-Schlüssel</translation>
    </message>
    <message>
        <source>Auth failed: %1</source>
        <translation>Anmeldung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>App is not installed</source>
        <translation>Die App ist nicht installiert</translation>
    </message>
    <message>
        <source>Failed to start: %1</source>
        <translation>Start fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Python interpreter not found. Please install Python.</source>
        <translation>Python-Interpreter nicht gefunden. Bitte installieren Sie Python.</translation>
    </message>
    <message>
        <source>Unknown launch type: %1</source>
        <translation>Unbekannte Startart: %1</translation>
    </message>
    <message>
        <source>SHA256 file missing or empty</source>
        <translation>SHA256-Datei fehlt oder ist leer</translation>
    </message>
    <message>
        <source>SHA256 mismatch</source>
        <translation>SHA256 stimmt nicht überein</translation>
    </message>
    <message>
        <source>Updater %1 not found in package</source>
        <translation>Updater %1 nicht im Paket gefunden</translation>
    </message>
    <message>
        <source>Update signature missing</source>
        <translation>Update-Signatur fehlt</translation>
    </message>
    <message>
        <source>Update signature invalid</source>
        <translation>Update-Signatur ungültig</translation>
    </message>
    <message>
        <source>The answer is not an update description</source>
        <translation>Die Antwort ist keine Update-Beschreibung</translation>
    </message>
    <message>
        <source>Status: %1</source>
        <translation>Status: %1</translation>
    </message>
    <message>
        <source>Another update is in progress</source>
        <translation>Es läuft bereits ein anderes Update</translation>
    </message>
</context>
<context>
    <name>FlowNotifier</name>
    <message>
        <source>Install failed: %1</source>
        <translation>Installation fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Update failed: %1</source>
        <translation>Aktualisierung fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Installed: %1</source>
        <translation>Installiert: %1</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Updated: %1</source>
        <translation>Aktualisiert: %1</translation>
    </message>
    <message>
        <source>Now at version %1</source>
        <translation>Jetzt auf Version %1</translation>
    </message>
    <message>
        <source>1 update available</source>
        <translation>1 Update verfügbar</translation>
    </message>
    <message>
        <source>%1 updates available</source>
        <translation>%1 Updates verfügbar</translation>
    </message>
</context>
<context>
    <name>FlowProgress</name>
    <message>
        <source>retrying in %1 s (attempt %2 of %3)</source>
        <translation>neuer Versuch in %1 s (Versuch %2 von %3)</translation>
    </message>
</context>
<context>
    <name>FolderSettings</name>
    <message>
        <source>Change…</source>
        <translation>Ändern…</translation>
    </message>
    <message>
        <source>Move all</source>
        <translation>Alle verschieben</translation>
    </message>
    <message>
        <source>Move installed apps to the install folder</source>
        <translation>Installierte Apps in den Installationsordner verschieben</translation>
    </message>
    <message>
        <source>Keep the previous version after an update</source>
        <translation>Vorherige Version nach einem Update behalten</translation>
    </message>
    <message>
        <source>Moving…</source>
        <translation>Wird verschoben…</translation>
    </message>
    <message>
        <source>Choose the install folder</source>
        <translation>Installationsordner wählen</translation>
    </message>
    <message>
        <source>Choose the downloads folder</source>
        <translation>Download-Ordner wählen</translation>
    </message>
    <message>
        <source>Settings saved</source>
        <translation>Einstellungen gespeichert</translation>
    </message>
    <message>
        <source>Saving failed: </source>
        <translation>Speichern fehlgeschlagen: </translation>
    </message>
    <message>
        <source>the installed app</source>
        <translation>die installierte App</translation>
    </message>
    <message>
        <source>the %1 installed apps</source>
        <translation>die %1 installierten Apps</translation>
    </message>
    <message>
        <source>Move %1 to %2?</source>
        <translation>%1 nach %2 verschieben?</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>Jetzt nicht</translation>
    </message>
    <message>
        <source>Moved 1 app</source>
        <translation>1 App verschoben</translation>
    </message>
    <message>
        <source>Moved %1 apps</source>
        <translation>%1 Apps verschoben</translation>
    </message>
    <message>
        <source>, %1 failed</source>
        <translation>, %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>installRootDir</source>
        <translation>Installationsordner</translation>
    </message>
    <message>
        <source>downloadsDir</source>
        <translation>Download-Ordner</translation>
    </message>
</context>
<context>
    <name>HomeAppCard</name>
    <message>
        <source>Launch</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>More actions</source>
        <translation>Weitere Aktionen</translation>
    </message>
    <message>
        <source>… on disk</source>
        <translation>… auf dem Datenträger</translation>
    </message>
    <message>
        <source>Folder missing</source>
        <translation>Ordner fehlt</translation>
    </message>
    <message>
        <source> on disk</source>
        <translation> auf dem Datenträger</translation>
    </message>
    <message>
        <source>Update to %1 (%2)</source>
        <translation>Auf %1 aktualisieren (%2)</translation>
    </message>
</context>
<context>
    <name>HomeCardList</name>
    <message>
        <source>Installed applications</source>
        <translation>Installierte Anwendungen</translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>No installed applications.</source>
        <translation>Keine installierten Anwendungen.</translation>
    </message>
    <message>
        <source>All apps</source>
        <translation>Alle Apps</translation>
    </message>
    <message>
        <source>Updates available</source>
        <translation>Updates verfügbar</translation>
    </message>
    <message>
        <source>Default order</source>
        <translation>Standardreihenfolge</translation>
    </message>
    <message>
        <source>Sort by name</source>
        <translation>Nach Name</translation>
    </message>
    <message>
        <source>Recently updated</source>
        <translation>Zuletzt aktualisiert</translation>
    </message>
    <message>
        <source>Size on disk</source>
        <translation>Größe auf dem Datenträger</translation>
    </message>
    <message>
        <source>Launched: </source>
        <translation>Gestartet: </translation>
    </message>
    <message>
        <source>Updated: %1 to %2</source>
        <translation>Aktualisiert: %1 auf %2</translation>
    </message>
    <message>
        <source>Update canceled: </source>
        <translation>Aktualisierung abgebrochen: </translation>
    </message>
    <message>
        <source>Update failed: </source>
        <translation>Aktualisierung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>Remove &quot;%1&quot; from this device?</source>
        <translation>„%1“ von diesem Gerät entfernen?</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Uninstalled: </source>
        <translation>Deinstalliert: </translation>
    </message>
    <message>
        <source>Uninstall canceled: </source>
        <translation>Deinstallation abgebrochen: </translation>
    </message>
    <message>
        <source>Uninstall failed: </source>
        <translation>Deinstallation fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Open folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>Roll back to %1</source>
        <translation>Zurück auf %1</translation>
    </message>
    <message>
        <source>Remove previous version (…)</source>
        <translation>Vorherige Version entfernen (…)</translation>
    </message>
    <message>
        <source>Remove previous version (%1)</source>
        <translation>Vorherige Version entfernen (%1)</translation>
    </message>
    <message>
        <source>Moved: %1 to %2</source>
        <translation>Verschoben: %1 nach %2</translation>
    </message>
    <message>
        <source>Move canceled: </source>
        <translation>Verschieben abgebrochen: </translation>
    </message>
    <message>
        <source>Move failed: </source>
        <translation>Verschieben fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Rolled back: %1 to %2</source>
        <translation>Zurückgesetzt: %1 auf %2</translation>
    </message>
    <message>
        <source>Roll back canceled: </source>
        <translation>Zurücksetzen abgebrochen: </translation>
    </message>
    <message>
        <source>Roll back failed: </source>
        <translation>Zurücksetzen fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Removed the previous version of </source>
        <translation>Vorherige Version entfernt: </translation>
    </message>
    <message>
        <source>Removing failed: </source>
        <translation>Entfernen fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Open folder failed: </source>
        <translation>Ordner öffnen fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Update all (%1)</source>
        <translation>Alle updaten (%1)</translation>
    </message>
    <message>
        <source>Desktop</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>Start menu</source>
        <translation>Startmenü</translation>
    </message>
    <message>
        <source>Shortcuts: %1</source>
        <translation>Verknüpfungen: %1</translation>
    </message>
    <message>
        <source>Remove desktop shortcut</source>
        <translation>Desktop-Verknüpfung entfernen</translation>
    </message>
    <message>
        <source>Create desktop shortcut</source>
        <translation>Desktop-Verknüpfung anlegen</translation>
    </message>
    <message>
        <source>Remove from Start menu</source>
        <translation>Aus dem Startmenü entfernen</translation>
    </message>
    <message>
        <source>Add to Start menu</source>
        <translation>Zum Startmenü hinzufügen</translation>
    </message>
    <message>
        <source>Desktop shortcut created: %1</source>
        <translation>Desktop-Verknüpfung angelegt: %1</translation>
    </message>
    <message>
        <source>Desktop shortcut removed: %1</source>
        <translation>Desktop-Verknüpfung entfernt: %1</translation>
    </message>
    <message>
        <source>Added to the Start menu: %1</source>
        <translation>Zum Startmenü hinzugefügt: %1</translation>
    </message>
    <message>
        <source>Removed from the Start menu: %1</source>
        <translation>Aus dem Startmenü entfernt: %1</translation>
    </message>
    <message>
        <source>Shortcut failed: </source>
        <translation>Verknüpfung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Verify files</source>
        <translation>Dateien prüfen</translation>
    </message>
</context>
<context>
    <name>LanguageSettings</name>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Takes effect when the launcher starts again</source>
        <translation>Gilt ab dem nächsten Start des Launchers</translation>
    </message>
    <message>
        <source>Language saved: takes effect at the next start</source>
        <translation>Sprache gespeichert: gilt ab dem nächsten Start</translation>
    </message>
</context>
<context>
    <name>LastLaunchLogDialog</name>
    <message>
        <source>(No launch output yet. Run in debug mode and launch an app.)</source>
        <translation>(Noch keine Ausgabe eines Starts. Im Debug-Modus ausführen und eine App starten.)</translation>
    </message>
    <message>
        <source>Last launch log</source>
        <translation>Protokoll des letzten Starts</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>LauncherShell</name>
    <message>
        <source>Home</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Catalog</source>
        <translation>Katalog</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Downloads</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>%1 (Ctrl+%2)</source>
        <translation>%1 (Strg+%2)</translation>
    </message>
    <message>
        <source>Last launch log</source>
        <translation>Protokoll des letzten Starts</translation>
    </message>
    <message>
        <source>Guest</source>
        <translation>Gast</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Logged in as </source>
        <translation>Angemeldet als </translation>
    </message>
    <message>
        <source>Login failed: </source>
        <translation>Anmeldung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Logged out (Guest)</source>
        <translation>Abgemeldet (Gast)</translation>
    </message>
    <message>
        <source>Logout failed: </source>
        <translation>Abmeldung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>1 update available</source>
        <translation>1 Update verfügbar</translation>
    </message>
    <message>
        <source>%1 updates available</source>
        <translation>%1 Updates verfügbar</translation>
    </message>
    <message>
        <source>Pause and quit</source>
        <translation>Pausieren und beenden</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>LauncherTabBar</name>
    <message>
        <source>Screens</source>
        <translation>Ansichten</translation>
    </message>
</context>
<context>
    <name>LauncherTray</name>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Pause all</source>
        <translation>Alle pausieren</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>%1 more</source>
        <translation>%1 weitere</translation>
    </message>
</context>
<context>
    <name>LibraryNoMatch</name>
    <message>
        <source>No apps match this filter</source>
        <translation>Keine App passt zu diesem Filter</translation>
    </message>
    <message>
        <source>Show all</source>
        <translation>Alle zeigen</translation>
    </message>
    <message>
        <source>No apps match “%1”</source>
        <translation>Keine App passt zu „%1“</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>Suche leeren</translation>
    </message>
</context>
<context>
    <name>LibraryToolbar</name>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Search (Ctrl+F)</source>
        <translation>Suchen (Strg+F)</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Sort</source>
        <translation>Sortierung</translation>
    </message>
</context>
<context>
    <name>LogSettings</name>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>The launcher&apos;s log helps with a bug report. It holds no token and no API key.</source>
        <translation>Das Protokoll des Launchers hilft bei einem Fehlerbericht. Es enthält kein Token und keinen API-Schlüssel.</translation>
    </message>
    <message>
        <source>Open log folder</source>
        <translation>Protokollordner öffnen</translation>
    </message>
    <message>
        <source>Copy log to clipboard</source>
        <translation>Protokoll in die Zwischenablage kopieren</translation>
    </message>
    <message>
        <source>Cannot open the log folder: %1</source>
        <translation>Der Protokollordner kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>The log is empty</source>
        <translation>Das Protokoll ist leer</translation>
    </message>
    <message>
        <source>Log copied to the clipboard</source>
        <translation>Protokoll in die Zwischenablage kopiert</translation>
    </message>
    <message>
        <source>Cannot read the log: %1</source>
        <translation>Das Protokoll kann nicht gelesen werden: %1</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Login with API key</source>
        <translation>Mit API-Schlüssel anmelden</translation>
    </message>
    <message>
        <source>API key</source>
        <translation>API-Schlüssel</translation>
    </message>
    <message>
        <source>Enter your API key</source>
        <translation>API-Schlüssel eingeben</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
</context>
<context>
    <name>NextStep</name>
    <message>
        <source>Log in to download this app</source>
        <translation>Melden Sie sich an, um diese App herunterzuladen</translation>
    </message>
    <message>
        <source>Check the server address in Settings</source>
        <translation>Prüfen Sie die Serveradresse in den Einstellungen</translation>
    </message>
    <message>
        <source>The download was damaged or changed on the server; try again</source>
        <translation>Der Download war beschädigt oder wurde auf dem Server geändert; versuchen Sie es erneut</translation>
    </message>
</context>
<context>
    <name>ProgressPanel</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Fortsetzen</translation>
    </message>
</context>
<context>
    <name>RunningFlows</name>
    <message>
        <source>install</source>
        <translation>Installation</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>uninstall</source>
        <translation>Deinstallation</translation>
    </message>
    <message>
        <source>roll back</source>
        <translation>Rücksetzung auf die vorherige Version</translation>
    </message>
    <message>
        <source>move</source>
        <translation>Verschiebung</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>Canceling…</source>
        <translation>Wird abgebrochen…</translation>
    </message>
    <message>
        <source>Pausing…</source>
        <translation>Wird pausiert…</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message>
        <source>Waiting for another install…</source>
        <translation>Wartet auf eine andere Installation…</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Download läuft</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Wird geprüft</translation>
    </message>
    <message>
        <source>Unpacking</source>
        <translation>Wird entpackt</translation>
    </message>
    <message>
        <source>Uninstalling</source>
        <translation>Wird deinstalliert</translation>
    </message>
    <message>
        <source>Rolling back</source>
        <translation>Wird zurückgesetzt</translation>
    </message>
    <message>
        <source>Finishing</source>
        <translation>Wird abgeschlossen</translation>
    </message>
    <message>
        <source>Copying</source>
        <translation>Wird kopiert</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source> – %1 of %2</source>
        <translation> – %1 von %2</translation>
    </message>
    <message>
        <source> – </source>
        <translation> – </translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source> left</source>
        <translation> verbleibend</translation>
    </message>
    <message>
        <source>%1 %2 is running. Quit anyway?</source>
        <translation>%1 %2 läuft. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>An</source>
        <translation>Eine</translation>
    </message>
    <message>
        <source>A</source>
        <translation>Eine</translation>
    </message>
    <message>
        <source>Downloading %1 of changes</source>
        <translation>Download: %1 an Änderungen</translation>
    </message>
</context>
<context>
    <name>SelfUpdateProgressView</name>
    <message>
        <source>Downloading update</source>
        <translation>Update wird heruntergeladen</translation>
    </message>
    <message>
        <source>Checking update</source>
        <translation>Update wird geprüft</translation>
    </message>
    <message>
        <source>Unpacking update</source>
        <translation>Update wird entpackt</translation>
    </message>
    <message>
        <source>Starting the updater…</source>
        <translation>Updater wird gestartet…</translation>
    </message>
    <message>
        <source>Waiting for an install to finish…</source>
        <translation>Wartet auf das Ende einer Installation…</translation>
    </message>
    <message>
        <source>Launcher update</source>
        <translation>Launcher-Update</translation>
    </message>
    <message>
        <source>Canceling…</source>
        <translation>Wird abgebrochen…</translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>API base URL</source>
        <translation>Basis-URL der API</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Open state.json location</source>
        <translation>Ort von state.json öffnen</translation>
    </message>
    <message>
        <source>Client Update</source>
        <translation>Launcher-Update</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>Aktuelle Version</translation>
    </message>
    <message>
        <source>Current version: </source>
        <translation>Aktuelle Version: </translation>
    </message>
    <message>
        <source>Latest version</source>
        <translation>Neueste Version</translation>
    </message>
    <message>
        <source>Latest version: </source>
        <translation>Neueste Version: </translation>
    </message>
    <message>
        <source>Updates are installed by your package manager</source>
        <translation>Updates installiert Ihre Paketverwaltung</translation>
    </message>
    <message>
        <source>Check updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>Install update</source>
        <translation>Update installieren</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Wird gesucht…</translation>
    </message>
    <message>
        <source>Installing…</source>
        <translation>Wird installiert…</translation>
    </message>
    <message>
        <source>You have the latest version</source>
        <translation>Sie haben die neueste Version</translation>
    </message>
    <message>
        <source>Settings saved</source>
        <translation>Einstellungen gespeichert</translation>
    </message>
    <message>
        <source>Path: </source>
        <translation>Pfad: </translation>
    </message>
    <message>
        <source>Error: %1. Path: %2</source>
        <translation>Fehler: %1. Pfad: %2</translation>
    </message>
    <message>
        <source>Log in to install launcher updates</source>
        <translation>Melden Sie sich an, um Launcher-Updates zu installieren</translation>
    </message>
    <message>
        <source>Could not check for updates: </source>
        <translation>Die Suche nach Updates ist fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Update canceled</source>
        <translation>Update abgebrochen</translation>
    </message>
    <message>
        <source>Update failed: </source>
        <translation>Aktualisierung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>e.g. %1</source>
        <translation>z. B. %1</translation>
    </message>
</context>
<context>
    <name>SettingsSection</name>
    <message>
        <source>Cannot read settings: </source>
        <translation>Einstellungen können nicht gelesen werden: </translation>
    </message>
    <message>
        <source>Cannot save settings: </source>
        <translation>Einstellungen können nicht gespeichert werden: </translation>
    </message>
</context>
<context>
    <name>Spinner</name>
    <message>
        <source>Loading</source>
        <translation>Wird geladen</translation>
    </message>
</context>
<context>
    <name>UpdateBatch</name>
    <message>
        <source>Updated 1 app</source>
        <translation>1 App aktualisiert</translation>
    </message>
    <message>
        <source>Updated %1 apps</source>
        <translation>%1 Apps aktualisiert</translation>
    </message>
    <message>
        <source>, %1 failed</source>
        <translation>, %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>, %1 canceled</source>
        <translation>, %1 abgebrochen</translation>
    </message>
</context>
<context>
    <name>UpdateConfirmation</name>
    <message>
        <source>Install update</source>
        <translation>Update installieren</translation>
    </message>
    <message>
        <source>Update to %1? The launcher will close and restart.</source>
        <translation>Auf %1 aktualisieren? Der Launcher wird beendet und neu gestartet.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
</context>
<context>
    <name>VerifyFilesDialog</name>
    <message>
        <source>Verify files of %1</source>
        <translation>Dateien von %1 prüfen</translation>
    </message>
    <message>
        <source>Verify progress</source>
        <translation>Fortschritt der Prüfung</translation>
    </message>
    <message>
        <source>Files found</source>
        <translation>Gefundene Dateien</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Reparieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Checking files…</source>
        <translation>Dateien werden geprüft…</translation>
    </message>
    <message>
        <source>Checking files: %1 of %2 files, %3 of %4</source>
        <translation>Dateien werden geprüft: %1 von %2 Dateien, %3 von %4</translation>
    </message>
    <message>
        <source>Verify failed: </source>
        <translation>Prüfung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Missing: %1</source>
        <translation>Fehlt: %1</translation>
    </message>
    <message>
        <source>Changed: %1</source>
        <translation>Geändert: %1</translation>
    </message>
    <message>
        <source>Unreadable: %1</source>
        <translation>Nicht lesbar: %1</translation>
    </message>
    <message>
        <source>Unexpected (kept): %1</source>
        <translation>Unerwartet (bleibt erhalten): %1</translation>
    </message>
    <message>
        <source>All %1 files are intact</source>
        <translation>Alle %1 Dateien sind unversehrt</translation>
    </message>
    <message>
        <source>%1 of %2 files are missing or changed</source>
        <translation>%1 von %2 Dateien fehlen oder sind geändert</translation>
    </message>
    <message>
        <source>Repair (downloads %1)</source>
        <translation>Reparieren (lädt %1)</translation>
    </message>
    <message>
        <source>Repairing…</source>
        <translation>Wird repariert…</translation>
    </message>
    <message>
        <source>Downloading %1 of %2</source>
        <translation>Download: %1 von %2</translation>
    </message>
    <message>
        <source>Repaired 1 file (downloaded %1)</source>
        <translation>1 Datei repariert (%1 geladen)</translation>
    </message>
    <message>
        <source>Repaired %1 files (downloaded %2)</source>
        <translation>%1 Dateien repariert (%2 geladen)</translation>
    </message>
    <message>
        <source>The whole archive was downloaded: %1</source>
        <translation>Das ganze Archiv wurde geladen: %1</translation>
    </message>
    <message>
        <source>Repair failed: </source>
        <translation>Reparatur fehlgeschlagen: </translation>
    </message>
</context>
</TS>
