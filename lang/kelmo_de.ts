<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CalibrationWidget</name>
    <message>
        <source>Calibrate</source>
        <translation>Kalibrieren</translation>
    </message>
    <message>
        <source>Error parsing log data, can&apos;t convert to float: %1</source>
        <translation>Fehler beim Auswerten der Protokolldaten, keine Umwandlung in eine Zahl möglich: %1</translation>
    </message>
    <message>
        <source>Could not find enough duty step separator records in R2V log file, aborting.</source>
        <translation>Die R2V-Protokolldatei enthält nicht genügend Trennzeilen zwischen den Tastgradstufen, Abbruch.</translation>
    </message>
    <message>
        <source>The log file appears to be for CL calibration, switching calibration type.</source>
        <translation>Die Protokolldatei scheint zu einer CL-Kalibrierung zu gehören, der Kalibriertyp wird gewechselt.</translation>
    </message>
    <message>
        <source>The log file appears to be for R2V calibration, switching calibration type.</source>
        <translation>Die Protokolldatei scheint zu einer R2V-Kalibrierung zu gehören, der Kalibriertyp wird gewechselt.</translation>
    </message>
    <message>
        <source>The log file appears to be for R2V calibration, aborting.</source>
        <translation>Die Protokolldatei scheint zu einer R2V-Kalibrierung zu gehören, Abbruch.</translation>
    </message>
    <message>
        <source>Calculating R2V...</source>
        <translation>R2V wird berechnet...</translation>
    </message>
    <message>
        <source>Calculating CL...</source>
        <translation>CL wird berechnet...</translation>
    </message>
    <message>
        <source>RPM to Voltage</source>
        <translation>Drehzahl zu Spannung</translation>
    </message>
    <message>
        <source>Current Limiter</source>
        <translation>Strombegrenzer</translation>
    </message>
    <message>
        <source>The fit failed: the log does not hold enough distinct points to determine the coefficients.</source>
        <translation>Die Anpassung ist fehlgeschlagen: Das Protokoll enthält nicht genügend verschiedene Punkte, um die Koeffizienten zu bestimmen.</translation>
    </message>
</context>
<context>
    <name>ConnectionWidget</name>
    <message>
        <source>ESC Connections</source>
        <translation>ESC-Verbindungen</translation>
    </message>
    <message>
        <source>Connection Properties</source>
        <translation>Verbindungseigenschaften</translation>
    </message>
    <message>
        <source>New Connection Properties</source>
        <translation>Eigenschaften der neuen Verbindung</translation>
    </message>
    <message>
        <source>&lt;new connection&gt;</source>
        <translation>&lt;neue Verbindung&gt;</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbinde...</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>Trenne...</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>No ports found.</source>
        <translation>Keine Ports gefunden.</translation>
    </message>
    <message>
        <source>ERROR: %1</source>
        <translation>FEHLER: %1</translation>
    </message>
    <message>
        <source>INVALID PORT</source>
        <translation>UNGÜLTIGER PORT</translation>
    </message>
    <message>
        <source>USED</source>
        <translation>BELEGT</translation>
    </message>
    <message>
        <source>Please select a Port.</source>
        <translation>Bitte einen Port auswählen.</translation>
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation>Verbinde mit %1...</translation>
    </message>
    <message>
        <source>Can&apos;t connect to %1</source>
        <translation>Verbindung mit %1 nicht möglich</translation>
    </message>
    <message>
        <source>Can&apos;t set Port to %1</source>
        <translation>Port kann nicht auf %1 gesetzt werden</translation>
    </message>
    <message>
        <source>Can&apos;t set Baud Rate to %1</source>
        <translation>Baudrate kann nicht auf %1 gesetzt werden</translation>
    </message>
    <message>
        <source>CONNECTED to %1, testing ESC communications...</source>
        <translation>VERBUNDEN mit %1, teste die Kommunikation mit dem ESC...</translation>
    </message>
    <message>
        <source>RE-CONNECTING: %1</source>
        <translation>NEU VERBINDEN: %1</translation>
    </message>
    <message>
        <source>DISCONNECTED: %1</source>
        <translation>GETRENNT: %1</translation>
    </message>
    <message>
        <source>CONNECTED: %1</source>
        <translation>VERBUNDEN: %1</translation>
    </message>
    <message>
        <source>COMMUNICATION ERROR with %1</source>
        <translation>KOMMUNIKATIONSFEHLER mit %1</translation>
    </message>
    <message>
        <source>ESC Removed.</source>
        <translation>ESC entfernt.</translation>
    </message>
    <message>
        <source>Rename ESC</source>
        <translation>ESC umbenennen</translation>
    </message>
    <message>
        <source>ESC name:</source>
        <translation>ESC-Name:</translation>
    </message>
    <message>
        <source>ESC Connection</source>
        <translation>ESC-Verbindung</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Add a new ESC connection. &lt;br/&gt;Shortcut: CTRL-N&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Eine neue ESC-Verbindung hinzufügen. &lt;br/&gt;Tastenkürzel: STRG-N&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Remove the current ESC. &lt;br/&gt;Shortcut: CTRL-SHIFT-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Den aktuellen ESC entfernen. &lt;br/&gt;Tastenkürzel: STRG-UMSCHALT-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ctrl+Shift+R</source>
        <translation>Ctrl+Shift+R</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Connect or disconnect the selected link. &lt;br/&gt;Shortcut: CTRL-SHIFT-C&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die ausgewählte Verbindung herstellen oder trennen. &lt;br/&gt;Tastenkürzel: STRG-UMSCHALT-C&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ctrl+Shift+C</source>
        <translation>Ctrl+Shift+C</translation>
    </message>
    <message>
        <source>Refresh Ports</source>
        <translation>Ports aktualisieren</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Refresh the list of serial ports&lt;br/&gt;Shortcut: CTRL-SHIFT-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die Liste der seriellen Ports aktualisieren&lt;br/&gt;Tastenkürzel: STRG-UMSCHALT-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Toggle List View</source>
        <translation>Listenansicht umschalten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Expand/Collapse the list of ESCs. &lt;br/&gt;Shortcut: CTRL-E&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die Liste der ESCs auf- oder zuklappen. &lt;br/&gt;Tastenkürzel: STRG-E&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ctrl+E</source>
        <translation>Ctrl+E</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Rename the selected ESC. &lt;br/&gt;Shortcut: CTRL-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Den ausgewählten ESC umbenennen. &lt;br/&gt;Tastenkürzel: STRG-R&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>ESC List</source>
        <translation>ESC-Liste</translation>
    </message>
    <message>
        <source>[ not connected ]</source>
        <translation>[ nicht verbunden ]</translation>
    </message>
    <message>
        <source>expand</source>
        <translation>aufklappen</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Reload Ports List</source>
        <translation>Portliste neu laden</translation>
    </message>
    <message>
        <source>Speed:</source>
        <translation>Geschwindigkeit:</translation>
    </message>
    <message>
        <source>Serial number %1 is not valid and was not saved.</source>
        <translation>Die Seriennummer %1 ist ungültig und wurde nicht gespeichert.</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine reguläre Datei</translation>
    </message>
    <message>
        <source>Could not open serial number file (%1) with error: %2</source>
        <translation>Die Seriennummerndatei (%1) konnte nicht geöffnet werden, Fehler: %2</translation>
    </message>
    <message>
        <source>Serial number %1 already found in file.</source>
        <translation>Die Seriennummer %1 steht bereits in der Datei.</translation>
    </message>
    <message>
        <source>Error writing serial number %1 to file %2: %3</source>
        <translation>Fehler beim Schreiben der Seriennummer %1 in die Datei %2: %3</translation>
    </message>
    <message>
        <source>Appended new serial number %1 to file %2.</source>
        <translation>Neue Seriennummer %1 an die Datei %2 angehängt.</translation>
    </message>
</context>
<context>
    <name>DataGrapherWidget</name>
    <message>
        <source>Data Grapher</source>
        <translation>Datendiagramm</translation>
    </message>
    <message>
        <source>Values</source>
        <translation>Werte</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>Min.</source>
        <translation>Min.</translation>
    </message>
    <message>
        <source>Max.</source>
        <translation>Max.</translation>
    </message>
    <message>
        <source>Mean</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Variance</source>
        <translation>Varianz</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle selection of all values for graphing.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Alle Werte für das Diagramm an- oder abwählen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Reset Min., Max., Mean, and Variance figures for all values.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Min., Max., Mittel und Varianz aller Werte zurücksetzen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Rotate color scheme for all values.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Das Farbschema aller Werte weiterdrehen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Recolor</source>
        <translation>Umfärben</translation>
    </message>
    <message>
        <source>Avg. Samples:</source>
        <translation>Mittelung über:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Number of samples used to calculate mean and variance.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anzahl der Messwerte für Mittel und Varianz.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Time Span:</source>
        <translation>Zeitspanne:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Time span of graph window, in seconds.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Zeitspanne des Diagrammfensters in Sekunden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Graph</source>
        <translation>Diagramm</translation>
    </message>
    <message>
        <source>Unit type of %1</source>
        <translation>Einheit von %1</translation>
    </message>
    <message>
        <source>Current value of %1</source>
        <translation>Aktueller Wert von %1</translation>
    </message>
    <message>
        <source>Maximum recorded value of %1</source>
        <translation>Größter gemessener Wert von %1</translation>
    </message>
    <message>
        <source>Minimum recorded value of %1</source>
        <translation>Kleinster gemessener Wert von %1</translation>
    </message>
    <message>
        <source>Arithmetic mean of %1</source>
        <translation>Arithmetisches Mittel von %1</translation>
    </message>
    <message>
        <source>Variance of %1 in (%2)^2 units</source>
        <translation>Varianz von %1 in (%2)^2</translation>
    </message>
    <message>
        <source>Graph line color.</source>
        <translation>Farbe der Kurve.</translation>
    </message>
    <message>
        <source>Graph this value.</source>
        <translation>Diesen Wert im Diagramm zeigen.</translation>
    </message>
</context>
<context>
    <name>DataLogger</name>
    <message>
        <source>Log file started: %1</source>
        <translation>Protokolldatei gestartet: %1</translation>
    </message>
    <message>
        <source>Log file closed: %1</source>
        <translation>Protokolldatei geschlossen: %1</translation>
    </message>
    <message>
        <source>File path %1 does not exist.</source>
        <translation>Der Dateipfad %1 existiert nicht.</translation>
    </message>
    <message>
        <source>Could not open log file %1 for writing.</source>
        <translation>Die Protokolldatei %1 konnte nicht zum Schreiben geöffnet werden.</translation>
    </message>
    <message>
        <source>Log is not started, cannot write data.</source>
        <translation>Das Protokoll ist nicht gestartet, Daten können nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Could not interpret value at position %1.</source>
        <translation>Der Wert an Position %1 konnte nicht interpretiert werden.</translation>
    </message>
    <message>
        <source>File write error: %1</source>
        <translation>Fehler beim Schreiben der Datei: %1</translation>
    </message>
    <message>
        <source>Directory path %1 does not exist.</source>
        <translation>Der Ordnerpfad %1 existiert nicht.</translation>
    </message>
    <message>
        <source>Could not find a unique file name in %1. Delete some files first.</source>
        <translation>In %1 wurde kein freier Dateiname gefunden. Bitte zuerst einige Dateien löschen.</translation>
    </message>
</context>
<context>
    <name>Dravik</name>
    <message>
        <source> on %2</source>
        <translation> an %2</translation>
    </message>
    <message>
        <source> [no link]</source>
        <translation> [keine Verbindung]</translation>
    </message>
    <message>
        <source>Connection test retry limit exceeded.</source>
        <translation>Höchstzahl der Versuche für den Verbindungstest überschritten.</translation>
    </message>
    <message>
        <source>Command send retry limit exceeded.</source>
        <translation>Höchstzahl der Sendeversuche für den Befehl überschritten.</translation>
    </message>
    <message>
        <source>Comm. state unknown or disabled, cannot send command %1. Try restarting the ESC.</source>
        <translation>Kommunikationsstatus unbekannt oder deaktiviert, Befehl %1 kann nicht gesendet werden. Bitte den ESC neu starten.</translation>
    </message>
</context>
<context>
    <name>EscConfigWidget</name>
    <message>
        <source>current</source>
        <comment>as in &apos;currently loaded&apos;</comment>
        <translation>aktuell</translation>
    </message>
    <message>
        <source>No ESC selected!</source>
        <translation>Kein ESC ausgewählt!</translation>
    </message>
    <message>
        <source>ESC disconnected!</source>
        <translation>ESC getrennt!</translation>
    </message>
    <message>
        <source>saved</source>
        <translation>gespeichert</translation>
    </message>
    <message>
        <source>default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>active</source>
        <translation>aktiv</translation>
    </message>
    <message>
        <source>Loaded %1 configuration parameter values for %2.</source>
        <translation>Konfigurationsparameterwerte (%1) für %2 geladen.</translation>
    </message>
    <message>
        <source>Requesting active parameter values...</source>
        <translation>Fordere aktive Parameterwerte an...</translation>
    </message>
    <message>
        <source>Requesting saved parameter values...</source>
        <translation>Fordere gespeicherte Parameterwerte an...</translation>
    </message>
    <message>
        <source>Requesting default parameter values...</source>
        <translation>Fordere Standard-Parameterwerte an...</translation>
    </message>
    <message>
        <source>The active ESC changed while saving. Nothing saved.</source>
        <translation>Der aktive ESC hat sich während des Speicherns geändert. Nichts gespeichert.</translation>
    </message>
    <message>
        <source>%1 (does not exist)</source>
        <translation>%1 (nicht vorhanden)</translation>
    </message>
    <message>
        <source>The parameter ids of %1 are not known yet. Nothing saved; please try again in a moment.</source>
        <translation>Die Parameter-IDs von %1 sind noch nicht bekannt. Nichts gespeichert; bitte gleich noch einmal versuchen.</translation>
    </message>
    <message>
        <source>One or more parameter(s) could not be saved:</source>
        <translation>Ein oder mehrere Parameter konnten nicht gespeichert werden:</translation>
    </message>
    <message>
        <source>Parameter save warning.</source>
        <translation>Warnung beim Speichern der Parameter.</translation>
    </message>
    <message>
        <source>Possible problem(s) exist. Click the Details button for more information.

Do you wish to ignore this and continue saving?</source>
        <translation>Es bestehen mögliche Probleme. Weitere Informationen über die Schaltfläche Details.

Dies ignorieren und mit dem Speichern fortfahren?</translation>
    </message>
    <message>
        <source>Parameter save error.</source>
        <translation>Fehler beim Speichern der Parameter.</translation>
    </message>
    <message>
        <source>Cannot save due to error(s). Click the Details button for more information.</source>
        <translation>Speichern wegen Fehlern nicht möglich. Weitere Informationen über die Schaltfläche Details.</translation>
    </message>
    <message>
        <source>No changed parameters detected.  Nothing saved.</source>
        <translation>Keine geänderten Parameter gefunden.  Nichts gespeichert.</translation>
    </message>
    <message>
        <source>Error saving parameter: %1</source>
        <translation>Fehler beim Speichern des Parameters: %1</translation>
    </message>
    <message>
        <source>Attempting to reconnect using new baud rate.</source>
        <translation>Versuche, mit der neuen Baudrate neu zu verbinden.</translation>
    </message>
    <message>
        <source>Verify Changed Parameters</source>
        <translation>Geänderte Parameter prüfen</translation>
    </message>
    <message>
        <source>No changed parameters detected, but some previously set parameters (or loaded defaults)&lt;br&gt;have not been saved to permament memory yet. You can save them now.</source>
        <translation>Keine geänderten Parameter gefunden, aber einige zuvor gesetzte Parameter (oder geladene Standardwerte)&lt;br&gt;sind noch nicht dauerhaft gespeichert. Sie können jetzt gespeichert werden.</translation>
    </message>
    <message numerus="yes">
        <source>%n parameter(s) modified:&lt;br&gt;</source>
        <comment>one or more params have changed</comment>
        <translation>
            <numerusform>%n Parameter geändert:&lt;br&gt;</numerusform>
            <numerusform>%n Parameter geändert:&lt;br&gt;</numerusform>
        </translation>
    </message>
    <message>
        <source>&lt;table border=&quot;0&quot;&gt;&lt;thead&gt;&lt;tr&gt;&lt;th&gt;Parameter &lt;/th&gt;&lt;th&gt;Old Value &lt;/th&gt;&lt;th&gt;New Value &lt;/th&gt;&lt;/tr&gt;&lt;/thead&gt;&lt;tbody&gt;</source>
        <translation>&lt;table border=&quot;0&quot;&gt;&lt;thead&gt;&lt;tr&gt;&lt;th&gt;Parameter &lt;/th&gt;&lt;th&gt;Alter Wert &lt;/th&gt;&lt;th&gt;Neuer Wert &lt;/th&gt;&lt;/tr&gt;&lt;/thead&gt;&lt;tbody&gt;</translation>
    </message>
    <message>
        <source>Some other parameter value(s) have not been saved to permanent memory yet.&lt;br&gt;Choosing the Save to Permanent Memory option will also save those parameter(s).</source>
        <translation>Einige andere Parameterwerte sind noch nicht dauerhaft gespeichert.&lt;br&gt;Mit „Dauerhaft speichern“ werden auch diese Parameter gespeichert.</translation>
    </message>
    <message>
        <source>Do you wish to continue?</source>
        <translation>Fortfahren?</translation>
    </message>
    <message>
        <source>Save to Volatile Memory</source>
        <translation>Flüchtig speichern</translation>
    </message>
    <message>
        <source>The settings will be immediately active and persist UNTIL the ESC is restarted.</source>
        <translation>Die Einstellungen gelten sofort und bleiben BIS zum Neustart des ESC erhalten.</translation>
    </message>
    <message>
        <source>Save to Permanent Memory</source>
        <translation>Dauerhaft speichern</translation>
    </message>
    <message>
        <source>The settings will be immediately active and persist AFTER the ESC is restarted.</source>
        <translation>Die Einstellungen gelten sofort und bleiben AUCH NACH dem Neustart des ESC erhalten.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Do not save any settings.</source>
        <translation>Keine Einstellungen speichern.</translation>
    </message>
    <message>
        <source>Could not load saved parameters.</source>
        <translation>Gespeicherte Parameter konnten nicht geladen werden.</translation>
    </message>
    <message>
        <source>Parameters saved to permanent memory.</source>
        <translation>Parameter dauerhaft gespeichert.</translation>
    </message>
    <message>
        <source>Could not save parameters to permanent memory.</source>
        <translation>Parameter konnten nicht dauerhaft gespeichert werden.</translation>
    </message>
    <message>
        <source>Could not load default parameters.</source>
        <translation>Standardparameter konnten nicht geladen werden.</translation>
    </message>
    <message>
        <source>Parameters saved to volatile memory.</source>
        <translation>Parameter flüchtig gespeichert.</translation>
    </message>
    <message numerus="yes">
        <source>Failed to save %n parameter(s)!</source>
        <translation>
            <numerusform>%n Parameter konnte nicht gespeichert werden!</numerusform>
            <numerusform>%n Parameter konnten nicht gespeichert werden!</numerusform>
        </translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>Konfigurieren</translation>
    </message>
    <message>
        <source>Load &amp;Current</source>
        <translation>&amp;Aktuelle laden</translation>
    </message>
    <message>
        <source>Gets the current configuration parameters in Dravik volatile memory, and displays them.</source>
        <translation>Liest die aktuellen Konfigurationsparameter aus dem flüchtigen Speicher des Dravik und zeigt sie an.</translation>
    </message>
    <message>
        <source>Load &amp;Saved</source>
        <translation>&amp;Gespeicherte laden</translation>
    </message>
    <message>
        <source>Loads parameter values stored in flash (persistent) memory to volatile memory, requests them, and then displays them here.</source>
        <translation>Lädt die im Flash (dauerhaften) Speicher abgelegten Parameterwerte in den flüchtigen Speicher, fordert sie an und zeigt sie hier an.</translation>
    </message>
    <message>
        <source>Load &amp;Defaults</source>
        <translation>&amp;Standardwerte laden</translation>
    </message>
    <message>
        <source>Loads default parameter values into Dravik volatile memory, requests them, and then displays them here.</source>
        <translation>Lädt die Standard-Parameterwerte in den flüchtigen Speicher des Dravik, fordert sie an und zeigt sie hier an.</translation>
    </message>
    <message>
        <source>Sa&amp;ve to ESC...</source>
        <translation>Im ESC spei&amp;chern...</translation>
    </message>
    <message>
        <source>Saves currently displayed parameters to Dravik volatile or persistent  memory.</source>
        <translation>Speichert die angezeigten Parameter im flüchtigen oder dauerhaften Speicher des Dravik.</translation>
    </message>
    <message>
        <source>Save &amp;to File</source>
        <translation>In &amp;Datei speichern</translation>
    </message>
    <message>
        <source>Save displayed values to a text file on your computer (dravik.txt format).</source>
        <translation>Die angezeigten Werte in einer Textdatei auf dem Computer speichern (Format dravik.txt).</translation>
    </message>
    <message>
        <source>Load &amp;from File</source>
        <translation>Aus Datei &amp;laden</translation>
    </message>
    <message>
        <source>Load saved values from a text file on your computer (dravik.txt format), and display them (does not send to Dravik).</source>
        <translation>Gespeicherte Werte aus einer Textdatei auf dem Computer laden (Format dravik.txt) und anzeigen (ohne sie an den Dravik zu senden).</translation>
    </message>
    <message>
        <source>Warning: Some parameter value(s) only exist in volatile memory on this ESC.</source>
        <translation>Warnung: Einige Parameterwerte stehen auf diesem ESC nur im flüchtigen Speicher.</translation>
    </message>
    <message>
        <source>Feed forward terms used for the RPM controller.  Closed loop RPM mode will not function until FF1 &amp;amp; FF2 terms have been set. These values should be calculated using the dravikCal program with the –r2v option.</source>
        <translation>Vorsteuerungsterme des Drehzahlreglers.  Der geregelte Drehzahlbetrieb funktioniert erst, wenn FF1 &amp;amp; FF2 gesetzt sind. Diese Werte sollten mit dem Programm dravikCal und der Option –r2v berechnet werden.</translation>
    </message>
    <message>
        <source>CL1TERM through CL5TERM are used by the virtual current limiter which will not function until they are set.  If CL1TERM through CL5TERM is not set, a PI controller will be used for current limiting instead. CL1TERM through CL5TERM can be calculated using the dravikCal program with the –cl option.</source>
        <translation>CL1TERM bis CL5TERM werden vom virtuellen Strombegrenzer verwendet, der erst funktioniert, wenn sie gesetzt sind.  Sind CL1TERM bis CL5TERM nicht gesetzt, begrenzt stattdessen ein PI-Regler den Strom. CL1TERM bis CL5TERM lassen sich mit dem Programm dravikCal und der Option –cl berechnen.</translation>
    </message>
    <message>
        <source>P Term:</source>
        <translation>P-Term:</translation>
    </message>
    <message>
        <source>The P term for the RPM PI controller.</source>
        <translation>Der P-Term des PI-Drehzahlreglers.</translation>
    </message>
    <message>
        <source>I Term:</source>
        <translation>I-Term:</translation>
    </message>
    <message>
        <source>The I term for the RPM PI controller.</source>
        <translation>Der I-Term des PI-Drehzahlreglers.</translation>
    </message>
    <message>
        <source>P N-Factor:</source>
        <translation>P-N-Faktor:</translation>
    </message>
    <message>
        <source>The N-factor that scales the P term of the RPM PI controller.</source>
        <translation>Der N-Faktor, der den P-Term des PI-Drehzahlreglers skaliert.</translation>
    </message>
    <message>
        <source>I N-Factor:</source>
        <translation>I-N-Faktor:</translation>
    </message>
    <message>
        <source>The N-factor that scales the I term of the RPM PI controller.</source>
        <translation>Der N-Faktor, der den I-Term des PI-Drehzahlreglers skaliert.</translation>
    </message>
    <message>
        <source>Motor poles:</source>
        <translation>Motorpole:</translation>
    </message>
    <message>
        <source> The number of magnetic poles used in the motor’s construction.  This value only needs to be set correctly if you want to use the RPM closed loop mode.</source>
        <translation> Die Anzahl der Magnetpole des Motors.  Dieser Wert muss nur für den geregelten Drehzahlbetrieb richtig gesetzt sein.</translation>
    </message>
    <message>
        <source>Max. Current:</source>
        <translation>Max. Strom:</translation>
    </message>
    <message>
        <source> A</source>
        <translation> A</translation>
    </message>
    <message>
        <source>The maximum amount of current in amps that the ESC will allow.  Current is dynamically regulated.  Always set this value low and only increase it if you know what you are doing.</source>
        <translation>Der höchste Strom in Ampere, den der ESC zulässt.  Der Strom wird dynamisch geregelt.  Diesen Wert immer niedrig ansetzen und nur erhöhen, wenn Sie wissen, was Sie tun.</translation>
    </message>
    <message>
        <source>Advance:</source>
        <translation>Vorzündung:</translation>
    </message>
    <message>
        <source> °</source>
        <translation> °</translation>
    </message>
    <message>
        <source>The amount of timing advance in electrical degrees.  There are 60 electrical degrees in a commutation cycle.  This value can be set from 0 to 30 degrees.</source>
        <translation>Die Zeitvorverlegung in elektrischen Grad.  Ein Kommutierungszyklus hat 60 elektrische Grad.  Der Wert kann von 0 bis 30 Grad gesetzt werden.</translation>
    </message>
    <message>
        <source>Audio Volume:</source>
        <translation>Lautstärke:</translation>
    </message>
    <message>
        <source>Volume setting for speech and beeping on Dravik v3.  Valid range is 0 to 5.</source>
        <translation>Lautstärke für Sprache und Pieptöne beim Dravik v3.  Gültiger Bereich ist 0 bis 5.</translation>
    </message>
    <message>
        <source>CAN ID:</source>
        <translation>CAN-ID:</translation>
    </message>
    <message>
        <source>If using CAN Bus with Orvanto, this ID must match the motor port number from the mixing table (1-16).</source>
        <translation>Bei Verwendung des CAN-Busses mit Orvanto muss diese ID der Motor-Portnummer aus der Mischertabelle entsprechen (1-16).</translation>
    </message>
    <message>
        <source>Startup Mode:</source>
        <translation>Startmodus:</translation>
    </message>
    <message>
        <source>This is the run mode that the ESC defaults to when first powered on. 0 == normal open loop operation, 1 == closed loop RPM mode, 2 == closed loop thrust mode (not yet implemented).</source>
        <translation>Der Betriebsmodus, in dem der ESC nach dem Einschalten startet. 0 == normaler ungeregelter Betrieb, 1 == geregelter Drehzahlbetrieb, 2 == geregelter Schubbetrieb (noch nicht umgesetzt).</translation>
    </message>
    <message>
        <source>Braking:</source>
        <translation>Bremsen:</translation>
    </message>
    <message>
        <source>Enable or disable active freewheeling feature.</source>
        <translation>Aktiven Freilauf ein- oder ausschalten.</translation>
    </message>
    <message>
        <source>Direction:</source>
        <translation>Drehrichtung:</translation>
    </message>
    <message>
        <source>Motor direction. 1 = forward, -1 = reverse.</source>
        <translation>Drehrichtung des Motors. 1 = vorwärts, -1 = rückwärts.</translation>
    </message>
    <message>
        <source>Serial Baud Rate:</source>
        <translation>Serielle Baudrate:</translation>
    </message>
    <message>
        <source>The UART baud rate.  Allowable range 9600 to 921600</source>
        <translation>Die Baudrate der UART.  Zulässiger Bereich 9600 bis 921600</translation>
    </message>
    <message>
        <source>Min. Valid:</source>
        <translation>Min. gültig:</translation>
    </message>
    <message>
        <source> µs</source>
        <translation> µs</translation>
    </message>
    <message>
        <source>The minimum input PWM pulse length in microseconds which the ESC will consider to be valid. For DJI Naza this value has to be 900!</source>
        <translation>Die kürzeste Eingangs-PWM-Pulslänge in Mikrosekunden, die der ESC als gültig ansieht. Für DJI Naza muss dieser Wert 900 sein!</translation>
    </message>
    <message>
        <source>Min. Throttle:</source>
        <translation>Min. Gas:</translation>
    </message>
    <message>
        <source>The input PWM pulse length in microseconds for the lowest throttle setting.</source>
        <translation>Die Eingangs-PWM-Pulslänge in Mikrosekunden für die niedrigste Gasstellung.</translation>
    </message>
    <message>
        <source>Motor Start:</source>
        <translation>Motorstart:</translation>
    </message>
    <message>
        <source>The input PWM pulse length in microseconds at which the motor will be started.  Once running, the throttle can be brought as low as PWM_LO_VALUE as long as the motor does not stall.</source>
        <translation>Die Eingangs-PWM-Pulslänge in Mikrosekunden, bei der der Motor gestartet wird.  Läuft er, kann das Gas bis PWM_LO_VALUE gesenkt werden, solange der Motor nicht stehen bleibt.</translation>
    </message>
    <message>
        <source>Min. Period:</source>
        <translation>Min. Periode:</translation>
    </message>
    <message>
        <source>The minimum period in microseconds that the ESC will consider an input PWM waveform to be valid.  Default value represents approx 450Hz. For MultiWii and ArduCopter APM this value needs to be changed to 2000!</source>
        <translation>Die kürzeste Periode in Mikrosekunden, bei der der ESC ein Eingangs-PWM-Signal als gültig ansieht.  Der Standardwert entspricht etwa 450 Hz. Für MultiWii und ArduCopter APM muss dieser Wert auf 2000 geändert werden!</translation>
    </message>
    <message>
        <source>Low Pass Filter:</source>
        <translation>Tiefpassfilter:</translation>
    </message>
    <message>
        <source>lowpass on PWM input values (0 = none, 10 = heavy, no upper limit)</source>
        <translation>Tiefpass auf die PWM-Eingangswerte (0 = keiner, 10 = stark, keine Obergrenze)</translation>
    </message>
    <message>
        <source>Max. Valid:</source>
        <translation>Max. gültig:</translation>
    </message>
    <message>
        <source>The maximum input PWM pulse length in microseconds which the ESC will consider to be valid.</source>
        <translation>Die längste Eingangs-PWM-Pulslänge in Mikrosekunden, die der ESC als gültig ansieht.</translation>
    </message>
    <message>
        <source>Max. Throttle:</source>
        <translation>Max. Gas:</translation>
    </message>
    <message>
        <source>The input PWM pulse length in microseconds for the highest throttle setting.</source>
        <translation>Die Eingangs-PWM-Pulslänge in Mikrosekunden für die höchste Gasstellung.</translation>
    </message>
    <message>
        <source>RPM Scale:</source>
        <translation>Drehzahlskala:</translation>
    </message>
    <message>
        <source>The scale of the input PWM pulse length.  In closed loop RPM run mode, PWM_LO_VALUE will indicate 0 RPM and PWM_HI_VALUE will indicate this RPM. Closed loop modes only!</source>
        <translation>Die Skala der Eingangs-PWM-Pulslänge.  Im geregelten Drehzahlbetrieb steht PWM_LO_VALUE für 0 U/min und PWM_HI_VALUE für diese Drehzahl. Nur in geregelten Modi!</translation>
    </message>
    <message>
        <source>Max. Period:</source>
        <translation>Max. Periode:</translation>
    </message>
    <message>
        <source>The maximum period in microseconds that the ESC will consider an input PWM waveform to be valid. Default value represents approx 40Hz.</source>
        <translation>Die längste Periode in Mikrosekunden, bei der der ESC ein Eingangs-PWM-Signal als gültig ansieht. Der Standardwert entspricht etwa 40 Hz.</translation>
    </message>
    <message>
        <source>Min. Comm. Period:</source>
        <translation>Min. Komm.-Periode:</translation>
    </message>
    <message>
        <source>The minimum commutation period allowed, in microseconds.</source>
        <translation>Die kürzeste zulässige Kommutierungsperiode in Mikrosekunden.</translation>
    </message>
    <message>
        <source>Max. Comm. Period:</source>
        <translation>Max. Komm.-Periode:</translation>
    </message>
    <message>
        <source>The maximum commutation period allowed, in microseconds.</source>
        <translation>Die längste zulässige Kommutierungsperiode in Mikrosekunden.</translation>
    </message>
    <message>
        <source>Switch Freq:</source>
        <translation>Schaltfrequenz:</translation>
    </message>
    <message>
        <source> KHz</source>
        <translation> kHz</translation>
    </message>
    <message>
        <source>The output PWM pulse frequency used to power the motor windings in KHz.  Valid range is from 4KHz to 64KHz.</source>
        <translation>Die Ausgangs-PWM-Frequenz für die Motorwicklungen in kHz.  Gültiger Bereich ist 4 kHz bis 64 kHz.</translation>
    </message>
    <message>
        <source>Good Dets. Start:</source>
        <translation>Gute Erk. Start:</translation>
    </message>
    <message>
        <source>Once started, the number of good, in order, zero crossings needed to be detected before the motor is considered to be in the running state.</source>
        <translation>Die Anzahl guter, aufeinanderfolgender Nulldurchgänge, die nach dem Start erkannt werden müssen, bevor der Motor als laufend gilt.</translation>
    </message>
    <message>
        <source>Bad Dets. Disarm:</source>
        <translation>Fehlerk. Entschärfen:</translation>
    </message>
    <message>
        <source>The number of missed zero crossing detects allowed before the ESC considers the motor to NOT be running, at which point it will go into the disarmed state.</source>
        <translation>Die Anzahl verpasster Nulldurchgänge, nach der der ESC den Motor als NICHT laufend ansieht und in den entschärften Zustand wechselt.</translation>
    </message>
    <message>
        <source>RPM Low Pass:</source>
        <translation>Drehzahl-Tiefpass:</translation>
    </message>
    <message>
        <source>Lowpass measured RPM values for closed loop control (0 = none, 0.99 = max, &amp;gt;=1 not allowed).</source>
        <translation>Tiefpass auf die gemessenen Drehzahlen für die Regelung (0 = keiner, 0.99 = max., &amp;gt;=1 nicht zulässig).</translation>
    </message>
    <message>
        <source>Blanking:</source>
        <translation>Austastung:</translation>
    </message>
    <message>
        <source>The number of microseconds to ignore back EMF after a commutation.</source>
        <translation>Die Zeit in Mikrosekunden, in der die Gegen-EMK nach einer Kommutierung ignoriert wird.</translation>
    </message>
    <message>
        <source>Start Current:</source>
        <translation>Startstrom:</translation>
    </message>
    <message>
        <source>The amount of current allowed to the motor during startup.</source>
        <translation>Der beim Start zulässige Motorstrom.</translation>
    </message>
    <message>
        <source>Start Voltage:</source>
        <translation>Startspannung:</translation>
    </message>
    <message>
        <source> V</source>
        <translation> V</translation>
    </message>
    <message>
        <source>The amount of voltage presented to the motor during startup. Allowable range is 0.1v to 3.0v</source>
        <translation>Die beim Start an den Motor gelegte Spannung. Zulässiger Bereich ist 0,1 V bis 3,0 V</translation>
    </message>
    <message>
        <source>Start Align Volt.:</source>
        <translation>Ausricht.-Spannung:</translation>
    </message>
    <message>
        <source>Maximum voltage during alignment (around 0.8 * START_VOLTAGE).</source>
        <translation>Höchste Spannung beim Ausrichten (etwa 0.8 * START_VOLTAGE).</translation>
    </message>
    <message>
        <source>Start Align Time:</source>
        <translation>Ausricht.-Zeit:</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>Milliseconds allowed to align rotor in known position.</source>
        <translation>Millisekunden, um den Rotor in eine bekannte Stellung auszurichten.</translation>
    </message>
    <message>
        <source>Start Steps Num:</source>
        <translation>Anzahl Startschritte:</translation>
    </message>
    <message>
        <source>Steps without commutation.</source>
        <translation>Schritte ohne Kommutierung.</translation>
    </message>
    <message>
        <source>Start Steps Period:</source>
        <translation>Startschrittperiode:</translation>
    </message>
    <message>
        <source>Microseconds betweet steps.</source>
        <translation>Mikrosekunden zwischen den Schritten.</translation>
    </message>
    <message>
        <source>Start Step Accel.:</source>
        <translation>Startschritt-Beschl.:</translation>
    </message>
    <message>
        <source>Microseconds each following step will be shorter (acceleration).</source>
        <translation>Mikrosekunden, um die jeder folgende Schritt kürzer wird (Beschleunigung).</translation>
    </message>
    <message>
        <source>D Term:</source>
        <translation>D-Term:</translation>
    </message>
    <message>
        <source>Max. Rate:</source>
        <translation>Max. Rate:</translation>
    </message>
    <message>
        <source> °/s</source>
        <translation> °/s</translation>
    </message>
    <message>
        <source>Duty Time:</source>
        <translation>Einschaltzeit:</translation>
    </message>
    <message>
        <source> %</source>
        <translation> %</translation>
    </message>
    <message>
        <source>Scale:</source>
        <translation>Skala:</translation>
    </message>
    <message>
        <source>FF 1:</source>
        <translation>FF 1:</translation>
    </message>
    <message>
        <source>0.0</source>
        <translation>0.0</translation>
    </message>
    <message>
        <source>FF 2:</source>
        <translation>FF 2:</translation>
    </message>
    <message>
        <source>THR 1:</source>
        <translation>THR 1:</translation>
    </message>
    <message>
        <source>THR 2:</source>
        <translation>THR 2:</translation>
    </message>
    <message>
        <source>1.0</source>
        <translation>1.0</translation>
    </message>
    <message>
        <source>CL 1:</source>
        <translation>CL 1:</translation>
    </message>
    <message>
        <source>CL 2:</source>
        <translation>CL 2:</translation>
    </message>
    <message>
        <source>CL 3:</source>
        <translation>CL 3:</translation>
    </message>
    <message>
        <source>CL 4:</source>
        <translation>CL 4:</translation>
    </message>
    <message>
        <source>CL 5:</source>
        <translation>CL 5:</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>Basic setup parameters.</source>
        <translation>Grundeinstellungen.</translation>
    </message>
    <message>
        <source>&amp;PWM Input</source>
        <translation>&amp;PWM-Eingang</translation>
    </message>
    <message>
        <source>Paremeters relating to PWM input.</source>
        <translation>Parameter des PWM-Eingangs.</translation>
    </message>
    <message>
        <source>&amp;Advanced</source>
        <translation>&amp;Erweitert</translation>
    </message>
    <message>
        <source>Various tunable parameters.</source>
        <translation>Verschiedene einstellbare Parameter.</translation>
    </message>
    <message>
        <source>Servo &amp;Mode</source>
        <translation>Servo&amp;modus</translation>
    </message>
    <message>
        <source>Settings for use as a stepper-motor controller (gimbal motors).</source>
        <translation>Einstellungen für den Betrieb als Schrittmotorsteuerung (Gimbal-Motoren).</translation>
    </message>
    <message>
        <source>Cali&amp;brated Terms</source>
        <translation>Kali&amp;brierte Terme</translation>
    </message>
    <message>
        <source>Paramters derived from calibration run.</source>
        <translation>Aus einem Kalibrierlauf abgeleitete Parameter.</translation>
    </message>
    <message>
        <source>Open Loop</source>
        <translation>Ungeregelt</translation>
    </message>
    <message>
        <source>CL RPM</source>
        <translation>Geregelt Drehzahl</translation>
    </message>
    <message>
        <source>CL Thrust</source>
        <translation>Geregelt Schub</translation>
    </message>
    <message>
        <source>Servo (v1.5+)</source>
        <translation>Servo (v1.5+)</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Ein</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>Rückwärts</translation>
    </message>
    <message>
        <source>Parameter File</source>
        <translation>Parameterdatei</translation>
    </message>
    <message>
        <source>All File Types</source>
        <translation>Alle Dateitypen</translation>
    </message>
    <message>
        <source>Select or Create Dravik Settings File</source>
        <translation>Dravik-Einstellungsdatei auswählen oder anlegen</translation>
    </message>
    <message>
        <source>Could not open params file: %1</source>
        <translation>Parameterdatei konnte nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>Could not write params file %1: %2</source>
        <translation>Parameterdatei %1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a number: &quot;%2&quot;. The value was left out.</source>
        <translation>%1 ist keine Zahl: „%2“. Der Wert wurde ausgelassen.</translation>
    </message>
    <message>
        <source>only %1 of %2 bytes could be written</source>
        <translation>nur %1 von %2 Bytes konnten geschrieben werden</translation>
    </message>
    <message>
        <source>Saved parameters to file: %1</source>
        <translation>Parameter in Datei gespeichert: %1</translation>
    </message>
    <message>
        <source>Select Saved Parameters File</source>
        <translation>Gespeicherte Parameterdatei auswählen</translation>
    </message>
    <message>
        <source>Could not open params file (%1): %2</source>
        <translation>Parameterdatei (%1) konnte nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>The file is too large to be a parameter file</source>
        <translation>Die Datei ist zu groß für eine Parameterdatei</translation>
    </message>
    <message>
        <source>Could not read params file (%1): %2</source>
        <translation>Parameterdatei (%1) konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Loaded configuration parameter values from file %1.</source>
        <translation>Konfigurationsparameter aus Datei %1 geladen.</translation>
    </message>
</context>
<context>
    <name>FirmwareUpdateWidget</name>
    <message>
        <source>Firmware Update</source>
        <translation>Firmware-Update</translation>
    </message>
</context>
<context>
    <name>FolderSelectorWidget</name>
    <message>
        <source>Folder Selector</source>
        <translation>Ordnerauswahl</translation>
    </message>
    <message>
        <source>Select Folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click to select a folder.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Klicken, um einen Ordner auszuwählen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Browse Folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Open the selected folder in the native file browser (Explorer/Finder/etc).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Den ausgewählten Ordner im Dateimanager des Systems öffnen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>LOG</source>
        <comment>name of default log files folder</comment>
        <translation>LOG</translation>
    </message>
    <message>
        <source>Log Folder:</source>
        <translation>Protokollordner:</translation>
    </message>
    <message>
        <source>Please select a folder.</source>
        <translation>Bitte einen Ordner auswählen.</translation>
    </message>
    <message>
        <source>Create Folder?</source>
        <translation>Ordner anlegen?</translation>
    </message>
    <message>
        <source>The folder you specified does not exist. Would you like to create it now?</source>
        <translation>Der angegebene Ordner existiert nicht. Soll er jetzt angelegt werden?</translation>
    </message>
    <message>
        <source>Failed to create folder %1</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>Select a Folder</source>
        <translation>Einen Ordner auswählen</translation>
    </message>
    <message>
        <source>Failed to open folder in browser. Does it exist?</source>
        <translation>Der Ordner konnte nicht im Dateimanager geöffnet werden. Existiert er?</translation>
    </message>
</context>
<context>
    <name>LogReader</name>
    <message>
        <source>Could not open log file: %1</source>
        <translation>Die Protokolldatei konnte nicht geöffnet werden: %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Kelmo</source>
        <translation>Kelmo</translation>
    </message>
    <message>
        <source>Configure</source>
        <translation>Konfigurieren</translation>
    </message>
    <message>
        <source>Configure</source>
        <comment>tool bar label, at most 56 pixels wide</comment>
        <translation>Konfig.</translation>
    </message>
    <message>
        <source>Configure Dravik settings</source>
        <translation>Dravik-Einstellungen konfigurieren</translation>
    </message>
    <message>
        <source>Alt+Shift+C</source>
        <translation>Alt+Shift+C</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Kalibrieren</translation>
    </message>
    <message>
        <source>Dravik Calibration</source>
        <translation>Dravik-Kalibrierung</translation>
    </message>
    <message>
        <source>Alt+Shift+E</source>
        <translation>Alt+Shift+E</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Update Dravik firmware</source>
        <translation>Dravik-Firmware aktualisieren</translation>
    </message>
    <message>
        <source>Alt+Shift+U</source>
        <translation>Alt+Shift+U</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Adjust program settings</source>
        <translation>Programmeinstellungen anpassen</translation>
    </message>
    <message>
        <source>Alt+Shift+S</source>
        <translation>Alt+Shift+S</translation>
    </message>
    <message>
        <source>Telemetry</source>
        <translation>Telemetrie</translation>
    </message>
    <message>
        <source>View ESC diagnostic telemetry data</source>
        <translation>Diagnose-Telemetriedaten des ESC anzeigen</translation>
    </message>
    <message>
        <source>Alt+Shift+T</source>
        <translation>Alt+Shift+T</translation>
    </message>
    <message>
        <source>Console</source>
        <translation>Konsole</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Open a command-line interface to the connected Dravik&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Eine Kommandozeile zum verbundenen Dravik öffnen&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Alt+Shift+L</source>
        <translation>Alt+Shift+L</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Quit this program</source>
        <translation>Dieses Programm beenden</translation>
    </message>
    <message>
        <source>Alt+Shift+X</source>
        <translation>Alt+Shift+X</translation>
    </message>
    <message>
        <source>Reload Style</source>
        <translation>Stil neu laden</translation>
    </message>
    <message>
        <source>Alt+Shift+R</source>
        <translation>Alt+Shift+R</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Information about this program.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Informationen über dieses Programm.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Alt+Shift+A</source>
        <translation>Alt+Shift+A</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <source>No ESC Connected</source>
        <translation>Kein ESC verbunden</translation>
    </message>
    <message>
        <source>No ESC Selected</source>
        <translation>Kein ESC ausgewählt</translation>
    </message>
    <message>
        <source>CONN</source>
        <translation>VERB</translation>
    </message>
    <message>
        <source>DISC</source>
        <translation>GETR</translation>
    </message>
    <message>
        <source> [ver. unknown]</source>
        <translation> [Version unbekannt]</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;&lt;a href=&apos;%1&apos;&gt;Orvanto Dravik Configuration Utility&lt;/a&gt;&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Version: %2 (%3)&lt;/p&gt;&lt;p&gt;Published by &lt;a href=&apos;%4&apos;&gt;Orvanto&lt;/a&gt; for the &lt;a href=&apos;%5&apos;&gt;Kelmo project&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;In-context popup help tips (tooltips) are available for most buttons and form fields by using your mouse to hover the cursor over them. Some screens also have their own dedicated Help functions.&lt;/p&gt;&lt;p&gt;Additional help is available online for &lt;a href=&apos;%6&apos;&gt;Dravik&lt;/a&gt; and &lt;a href=&apos;%7&apos;&gt;Orvanto Kelmo&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;Built with the Qt widget toolkit, version %8. Qt is a registered trademark of its owner.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;&lt;a href=&apos;%1&apos;&gt;Orvanto Dravik Configuration Utility&lt;/a&gt;&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Version: %2 (%3)&lt;/p&gt;&lt;p&gt;Herausgegeben von &lt;a href=&apos;%4&apos;&gt;Orvanto&lt;/a&gt; für das &lt;a href=&apos;%5&apos;&gt;Kelmo-Projekt&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;Für die meisten Schaltflächen und Eingabefelder gibt es Hilfetexte (Tooltips), die erscheinen, wenn der Mauszeiger über ihnen verweilt. Einige Seiten haben außerdem eine eigene Hilfe.&lt;/p&gt;&lt;p&gt;Weitere Hilfe gibt es online zu &lt;a href=&apos;%6&apos;&gt;Dravik&lt;/a&gt; und &lt;a href=&apos;%7&apos;&gt;Orvanto Kelmo&lt;/a&gt;.&lt;/p&gt;&lt;p&gt;Erstellt mit dem Qt-Widget-Toolkit, Version %8. Qt ist eine eingetragene Marke ihres Inhabers.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>About Orvanto Kelmo</source>
        <translation>Über Orvanto Kelmo</translation>
    </message>
</context>
<context>
    <name>SerialConsoleWidget</name>
    <message>
        <source>No valid ESC connection.</source>
        <translation>Keine gültige ESC-Verbindung.</translation>
    </message>
    <message>
        <source>ESC communication error.</source>
        <translation>Fehler in der Kommunikation mit dem ESC.</translation>
    </message>
    <message>
        <source>Serial Console</source>
        <translation>Serielle Konsole</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Press Enter key or this button to send the command.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Eingabetaste oder diese Schaltfläche drücken, um den Befehl zu senden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Clear the console window. Shortcut is ALT-C&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Das Konsolenfenster leeren. Tastenkürzel ist ALT-C&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Alt+C</source>
        <translation>Alt+C</translation>
    </message>
    <message>
        <source>Binary Mode</source>
        <translation>Binärmodus</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle binary data display mode. Normally only plain-text data is shown in the console window. In binary display mode, all incoming data is shown in hexadecimal format.  Only use this mode for special situations.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die binäre Datenanzeige ein- oder ausschalten. Normalerweise zeigt die Konsole nur reinen Text. In der binären Anzeige werden alle empfangenen Daten hexadezimal dargestellt.  Diesen Modus nur in besonderen Fällen verwenden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Alt+B</source>
        <translation>Alt+B</translation>
    </message>
    <message>
        <source>Select command...</source>
        <translation>Befehl auswählen...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;This list contains most ESC commands. Select one to populate the command line on the right. If a command has no &amp;lt;parameter(s)&amp;gt; it will be sent automatically once you select it.  Some commands may not be available on all ESC versions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Diese Liste enthält die meisten ESC-Befehle. Ein ausgewählter Befehl wird rechts in die Kommandozeile übernommen. Ein Befehl ohne &amp;lt;Parameter&amp;gt; wird sofort nach der Auswahl gesendet.  Einige Befehle sind nicht auf allen ESC-Versionen verfügbar.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Enter a command and then press your Enter key (or the Send button to the right) to send the command to the ESC. Expand the list to see your command history and quickly re-send a command.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Einen Befehl eingeben und mit der Eingabetaste (oder der Schaltfläche Senden rechts) an den ESC senden. Die Liste zeigt die bisherigen Befehle, um einen Befehl schnell erneut zu senden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>Serial Link </source>
        <translation>Serielle Verbindung </translation>
    </message>
    <message>
        <source>Serial %1</source>
        <translation>Seriell %1</translation>
    </message>
    <message>
        <source>Failed to open serial port %1 because it no longer exists in the system.</source>
        <translation>Der serielle Port %1 konnte nicht geöffnet werden, da er im System nicht mehr vorhanden ist.</translation>
    </message>
    <message>
        <source>Failed to open serial port %1</source>
        <translation>Der serielle Port %1 konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>. It may already be in use, please check your connections.</source>
        <translation>. Er wird möglicherweise bereits verwendet, bitte die Verbindungen prüfen.</translation>
    </message>
    <message>
        <source> with error: %1 (%2)</source>
        <translation> mit Fehler: %1 (%2)</translation>
    </message>
    <message>
        <source>Link %1 unexpectedly disconnected!</source>
        <translation>Verbindung %1 wurde unerwartet getrennt!</translation>
    </message>
    <message>
        <source>Could not read data - link %1 is disconnected!</source>
        <translation>Daten konnten nicht gelesen werden – Verbindung %1 ist getrennt!</translation>
    </message>
    <message>
        <source>Could not send data - error on link %1</source>
        <translation>Daten konnten nicht gesendet werden – Fehler auf Verbindung %1</translation>
    </message>
</context>
<context>
    <name>SerialPort</name>
    <message>
        <source>The device hung up</source>
        <translation>Das Gerät hat die Verbindung beendet</translation>
    </message>
    <message>
        <source>Write timed out</source>
        <translation>Zeitüberschreitung beim Schreiben</translation>
    </message>
</context>
<context>
    <name>StatusWidget</name>
    <message>
        <source>Status Widget</source>
        <translation>Statusanzeige</translation>
    </message>
    <message>
        <source> Configuration Utility ready.</source>
        <translation> Konfigurationsprogramm bereit.</translation>
    </message>
    <message>
        <source>%1 ERROR: %2</source>
        <translation>%1 FEHLER: %2</translation>
    </message>
</context>
<context>
    <name>Telem.Values</name>
    <message>
        <source>None</source>
        <translation>Keiner</translation>
    </message>
    <message>
        <source>Amps</source>
        <translation>Ampere</translation>
    </message>
    <message>
        <source>Batt. Volts</source>
        <translation>Akku-Volt</translation>
    </message>
    <message>
        <source>Motor Volts</source>
        <translation>Motor-Volt</translation>
    </message>
    <message>
        <source>RPM</source>
        <translation>U/min</translation>
    </message>
    <message>
        <source>Duty</source>
        <translation>Tastgrad</translation>
    </message>
    <message>
        <source>Comm. Period</source>
        <translation>Komm.-Periode</translation>
    </message>
    <message>
        <source>Bad Detects</source>
        <translation>Fehlerkennungen</translation>
    </message>
    <message>
        <source>ADC Window</source>
        <translation>ADC-Fenster</translation>
    </message>
    <message>
        <source>Idle Time</source>
        <translation>Leerlaufzeit</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>Phase A Avg.</source>
        <translation>Phase A Mittel</translation>
    </message>
    <message>
        <source>Phase B Avg.</source>
        <translation>Phase B Mittel</translation>
    </message>
    <message>
        <source>Phase C Avg.</source>
        <translation>Phase C Mittel</translation>
    </message>
    <message>
        <source>Composite Avg.</source>
        <translation>Gesamtmittel</translation>
    </message>
    <message>
        <source>FET Step</source>
        <translation>FET-Schritt</translation>
    </message>
</context>
<context>
    <name>TelemetryWidget</name>
    <message>
        <source>Telemetry</source>
        <translation>Telemetrie</translation>
    </message>
    <message>
        <source>Telemetry Controls</source>
        <translation>Telemetriesteuerung</translation>
    </message>
    <message>
        <source>Freq.:</source>
        <translation>Freq.:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Set the telemetry refresh frequency in Hz (times per second).&lt;/p&gt;&lt;p&gt;If telemetry is already started, press Enter to send the new value to the ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die Aktualisierungsfrequenz der Telemetrie in Hz (Mal pro Sekunde).&lt;/p&gt;&lt;p&gt;Ist die Telemetrie schon gestartet, senden Sie den neuen Wert mit der Eingabetaste an den ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> Hz</source>
        <translation> Hz</translation>
    </message>
    <message>
        <source>Start &amp;Telemetry</source>
        <translation>&amp;Telemetrie starten</translation>
    </message>
    <message>
        <source>Run Controls</source>
        <translation>Laufsteuerung</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Set the desired percent of duty cycle at which to run the motor (0% is stopped, 50% is half power, 100% is full power).&lt;/p&gt;&lt;p&gt;If motor is already running, press Enter to send the new value to the ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Der Tastgrad in Prozent, mit dem der Motor laufen soll (0% steht, 50% ist halbe Leistung, 100% volle Leistung).&lt;/p&gt;&lt;p&gt;Läuft der Motor schon, senden Sie den neuen Wert mit der Eingabetaste an den ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>% Duty</source>
        <translation>% Tastgrad</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Set the desired rotations per minute at which to run the motor. RPM range is from 100 to 20,000 on Dravik version 3, and up to 10,000 on version 2.&lt;/p&gt;&lt;p&gt;NOTE: running at a particular RPM requires that the FF1 and FF2 Terms are configured on the ESC.&lt;/p&gt;&lt;p&gt;If motor is already running, press Enter to send the new value to the ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die Drehzahl in Umdrehungen pro Minute, mit der der Motor laufen soll. Der Bereich reicht von 100 bis 20.000 bei Dravik Version 3 und bis 10.000 bei Version 2.&lt;/p&gt;&lt;p&gt;HINWEIS: Der Betrieb mit vorgegebener Drehzahl setzt voraus, dass die Terme FF1 und FF2 auf dem ESC eingestellt sind.&lt;/p&gt;&lt;p&gt;Läuft der Motor schon, senden Sie den neuen Wert mit der Eingabetaste an den ESC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source> RPM</source>
        <translation> U/min</translation>
    </message>
    <message>
        <source>&amp;Arm</source>
        <translation>&amp;Scharfschalten</translation>
    </message>
    <message>
        <source>&amp;Run</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Logging</source>
        <translation>Protokollierung</translation>
    </message>
    <message>
        <source>Start &amp;Logging</source>
        <translation>Protoko&amp;llierung starten</translation>
    </message>
    <message>
        <source>Arm</source>
        <translation>Scharfschalten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle armed state of the current ESC (armed/disarmed).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Schaltet den aktuellen ESC scharf oder entschärft ihn.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle running the ESC at the specified Duty or RPM (must be Armed first).&lt;br/&gt;You may use the CTRL-Space key combination to trigger run/stop actions.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Lässt den Motor mit dem eingestellten Tastgrad oder der eingestellten Drehzahl laufen oder hält ihn an (der ESC muss zuerst scharfgeschaltet sein).&lt;br/&gt;Mit der Tastenkombination Strg+Leertaste lösen Sie Start und Stopp ebenfalls aus.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Start Logging</source>
        <translation>Protokollierung starten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle (start/stop) logging of telemetry data to a new file in the specified folder.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Startet oder beendet die Protokollierung der Telemetriedaten in eine neue Datei im angegebenen Ordner.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Start Telemetry</source>
        <translation>Telemetrie starten</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Toggle (start/stop) telemetry data flow.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Startet oder beendet den Telemetriedatenfluss.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>No ESC selected!</source>
        <translation>Kein ESC ausgewählt!</translation>
    </message>
    <message>
        <source>ESC disconnected!</source>
        <translation>ESC getrennt!</translation>
    </message>
    <message>
        <source>ESC communication error!</source>
        <translation>ESC-Kommunikationsfehler!</translation>
    </message>
    <message>
        <source>Running at a set RPM requires a valid FF-1 Term (derived from a calibration run). Use Duty % setting instead.</source>
        <translation>Der Betrieb mit vorgegebener Drehzahl erfordert einen gültigen FF-1-Term (aus einem Kalibrierlauf). Verwenden Sie stattdessen die Einstellung Tastgrad %.</translation>
    </message>
    <message>
        <source>Cannot run at %1 RPM: this ESC accepts %2 to %3 RPM.</source>
        <translation>Betrieb mit %1 U/min nicht möglich: Dieser ESC akzeptiert %2 bis %3 U/min.</translation>
    </message>
    <message>
        <source>Disarm</source>
        <translation>Entschärfen</translation>
    </message>
    <message>
        <source>&amp;Disarm</source>
        <translation>&amp;Entschärfen</translation>
    </message>
    <message>
        <source>Stop &amp;Telemetry</source>
        <translation>&amp;Telemetrie stoppen</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>S&amp;toppen</translation>
    </message>
    <message>
        <source>Stop &amp;Logging</source>
        <translation>Protoko&amp;llierung stoppen</translation>
    </message>
    <message>
        <source>ESC unexpectedly entered disarmed state.</source>
        <translation>Der ESC ist unerwartet in den entschärften Zustand gewechselt.</translation>
    </message>
    <message>
        <source>ESC could not start, or unexpectedly stopped running.</source>
        <translation>Der ESC konnte nicht starten oder hat unerwartet angehalten.</translation>
    </message>
    <message>
        <source>ESC must be armed first.</source>
        <translation>Der ESC muss zuerst scharfgeschaltet werden.</translation>
    </message>
    <message>
        <source>Error trying to set % Duty.</source>
        <translation>Fehler beim Setzen des Tastgrads in %.</translation>
    </message>
    <message>
        <source>Error trying to set RPM.</source>
        <translation>Fehler beim Setzen der Drehzahl.</translation>
    </message>
    <message>
        <source>Request for a telemetry value was rejected.</source>
        <translation>Die Anfrage nach einem Telemetriewert wurde abgelehnt.</translation>
    </message>
    <message>
        <source>Specify Log File Name</source>
        <translation>Namen der Protokolldatei angeben</translation>
    </message>
    <message>
        <source>Log file name prefix (w/out file extension):</source>
        <translation>Präfix des Protokolldateinamens (ohne Dateiendung):</translation>
    </message>
    <message>
        <source>Could not find a file name to use.</source>
        <translation>Es wurde kein verwendbarer Dateiname gefunden.</translation>
    </message>
</context>
<context>
    <name>TextBrowserDialog</name>
    <message>
        <source>Application Dialog</source>
        <translation>Programmdialog</translation>
    </message>
</context>
</TS>
