// The connection panel's serial numbers: renaming follows the current ESC's serial number, and the production
// log "data/serno.csv" records each new serial number once, only while both settings turn it on.
#include "connectionwidget.h"
#include "escmanager.h"
#include "panelfixture.h"
#include "portenumerator.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Key = QStringLiteral("Qm7%tR2pLx9!vB4nZe8w");
const QString Serial = QStringLiteral("3A5C-17F0-92BD-4E61-08C2D7");

QString dataDir()
{
    // initTestCase checks that DefaultDataPath lies under the home directory, because init and
    // cleanup delete this folder recursively.
    return DefaultDataPath + QStringLiteral("/data");
}

QString csvPath()
{
    // fileStates makes this path a folder, a FIFO or a link to a device, and checks the panel's
    // reason for refusing each one.
    return dataDir() + QStringLiteral("/serno.csv");
}

QByteArray readCsv()
{
    QFile f(csvPath());
    // A missing or unreadable file reads as empty, so tests that expect no file at all check with
    // QFile::exists instead.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeCsv(const QByteArray& content)
{
    QFile f(csvPath());
    // Succeeds only if every byte is written and flushed. Truncate drops earlier content, so the
    // file holds exactly the given bytes.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size() && f.flush();
}

// By default this turns the log on with the exact key. sync writes both values to the settings
// file at once, before a Fixture is built.
void turnLogOn(const QVariant& on = true, const QVariant& key = Key)
{
    QSettings s;
    s.setValue(QStringLiteral("SAVE_SERIAL_NUMBERS"), on);
    s.setValue(QStringLiteral("SAVE_SERIAL_NUMBERS_KEY"), key);
    s.sync();
}

// Time stamps a line written between `from` and now may carry, whole seconds either side.
QStringList stampsSince(const QDateTime& from)
{
    QStringList out;
    // The window runs from one second before `from` to one second after now, stepping in whole
    // seconds. For example, from 10:00:00.7 and now 10:00:01.2 gives the stamps 09:59:59, 10:00:00
    // and 10:00:01.
    const QDateTime to = QDateTime::currentDateTime().addSecs(1);
    for (QDateTime t = from.addSecs(-1); t <= to; t = t.addSecs(1))
        out << t.toString(QStringLiteral("MM/dd/yy hh:mm:ss"));
    return out;
}

// Checks one record as the log writes it: serial, version, time stamp, line end.
void checkRecord(const QByteArray& line, const QString& serial, const QString& version, const QDateTime& from)
{
    // Static, so the pattern is compiled once for all calls. The first two fields cannot hold a
    // comma, and the stamp must take the two-digit form that stampsSince produces.
    static const QRegularExpression form(
        QStringLiteral("^([^,]*),([^,]*),(\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d)\\n$"));
    // fromLatin1 maps each byte to one character, so every byte of the record reaches the pattern
    // unchanged.
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(line));
    QVERIFY2(m.hasMatch(), line.constData());
    QCOMPARE(m.captured(1), serial);
    QCOMPARE(m.captured(2), version);
    // The stamp is not parsed. Instead it must equal one of the formatted seconds in the window,
    // which checks its format and its time together.
    QVERIFY2(stampsSince(from).contains(m.captured(3)), qPrintable(m.captured(3)));
}

// A simulated ESC whose port is unlisted again when the test ends, however it ends.
struct Sim {
    SimulatedEsc esc;
    // The destructor unlists the virtual port even when a failed QVERIFY returns early, so later
    // tests do not find the port still listed.
    ~Sim() { PortEnumerator::removeVirtualPort(esc.portName()); }
};

// The panel, and what it logs of serial numbers.
struct Fixture : PanelFixture {
    // Lines of the log that speak of serial numbers, the only ones the log of serial numbers writes.
    QStringList serialLines() const { return log_().filter(QStringLiteral("serial number"), Qt::CaseInsensitive); }

    // The manager relays every ESC's report this way.
    void report(Dravik* esc, const QString& serial) { emit EscManager::instance()->escSerialNoChanged(esc, serial); }
};

QString appended(const QString& serial)
{
    // Must match the panel's message character for character, including the absolute path from
    // QFileInfo.
    return QStringLiteral("Appended new serial number %1 to file %2.")
        .arg(serial, QFileInfo(csvPath()).absoluteFilePath());
}

QString alreadyFound(const QString& serial)
{
    return QStringLiteral("Serial number %1 already found in file.").arg(serial);
}

} // namespace

class TestSerialNumbers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void logNeedsExactKey_data();
    void logNeedsExactKey();
    void firstReportAppendedSecondAlreadyFound();
    void renameFollowsCurrentEscOnly();
    void unknownVersion_data();
    void unknownVersion();
    void fileStates_data();
    void fileStates();
    void writeFailureIsReported();
    void unsafeSerialIsRefused_data();
    void unsafeSerialIsRefused();
};

void TestSerialNumbers::initTestCase()
{
    // These names and IniFormat decide where the default QSettings file lies and make it plain
    // text, which logNeedsExactKey writes by hand.
    QCoreApplication::setOrganizationName("Orvanto");
    QCoreApplication::setApplicationName("Orvanto Kelmo");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The test's own home: never a user's documents.
    QVERIFY2(DefaultDataPath.startsWith(QDir::homePath()) && !DefaultDataPath.isEmpty(), qPrintable(DefaultDataPath));
}

void TestSerialNumbers::init()
{
    QSettings s;
    // Each test starts with no settings, so the log stays off unless the test turns it on.
    s.clear();
    s.sync();
    QDir(dataDir()).removeRecursively();
    // The data folder is recreated empty. "file missing" then means only the CSV is absent, while
    // "noFolder" removes the folder again.
    QVERIFY(QDir().mkpath(dataDir()));
}

void TestSerialNumbers::cleanup()
{
    QDir(dataDir()).removeRecursively();
}

// ---------------------------------------------------------------------------------------------------------------

void TestSerialNumbers::logNeedsExactKey_data()
{
    QTest::addColumn<QString>("ini"); // the settings file as a production station writes it by hand
    QTest::addColumn<bool>("on");

    const QString both = QStringLiteral("[General]\nSAVE_SERIAL_NUMBERS=%1\nSAVE_SERIAL_NUMBERS_KEY=%2\n");
    QTest::newRow("both set") << both.arg("true", Key) << true;
    // QSettings reads "1" as true, so this switch counts as on.
    QTest::newRow("switch as 1") << both.arg("1", Key) << true;
    // An empty string leaves an empty settings file, so neither setting exists.
    QTest::newRow("no settings") << QString() << false;
    QTest::newRow("switch off") << both.arg("false", Key) << false;
    QTest::newRow("switch only") << QStringLiteral("[General]\nSAVE_SERIAL_NUMBERS=true\n") << false;
    QTest::newRow("key only") << QStringLiteral("[General]\nSAVE_SERIAL_NUMBERS_KEY=%1\n").arg(Key) << false;
    QTest::newRow("empty key") << both.arg("true", "") << false;
    // Same letters as Key with each letter's case swapped; the comparison is case sensitive.
    QTest::newRow("key in other case") << both.arg("true", "qM7%Tr2PlX9!Vb4NzE8W") << false;
    QTest::newRow("key in upper case") << both.arg("true", Key.toUpper()) << false;
    QTest::newRow("key cut short") << both.arg("true", Key.left(19)) << false;
    QTest::newRow("key with one more") << both.arg("true", Key + "x") << false;
    // The quotes keep the trailing space inside the value, so the stored key is one character
    // longer than Key.
    QTest::newRow("key quoted with a space") << both.arg("true", "\"" + Key + " \"") << false;
    // The copy is needed because Key is const. replace swaps the ninth character for "y".
    QTest::newRow("key with one wrong") << both.arg("true", QString(Key).replace(8, 1, "y")) << false;
}

void TestSerialNumbers::logNeedsExactKey()
{
    QFETCH(QString, ini);
    QFETCH(bool, on);

    // The path follows the names set in initTestCase. Its folder may not exist yet after init
    // cleared the settings.
    const QString settingsFile = QSettings().fileName();
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile).absolutePath()));
    {
        QFile f(settingsFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The block closes the file, so its content is on disk before the Fixture is built.
        f.write(ini.toUtf8());
    }

    Fixture f;
    // This ESC has never reported a version, which is why the record expects "-1.-1.-1".
    Dravik* esc = EscManager::instance()->addEsc();
    const QDateTime from = QDateTime::currentDateTime();
    // The checks follow with no wait, so the log line and the file write must happen during the
    // emit.
    f.report(esc, Serial);

    if (on) {
        QCOMPARE(f.serialLines(), QStringList{appended(Serial)});
        checkRecord(readCsv(), Serial, "-1.-1.-1", from);
    } else {
        QCOMPARE(f.serialLines(), QStringList());
        // With the log off, the file is not even created.
        QVERIFY(!QFile::exists(csvPath()));
    }
}

void TestSerialNumbers::firstReportAppendedSecondAlreadyFound()
{
    Sim s;
    SimulatedEsc& sim = s.esc;
    // The version the ESC reports before its serial number becomes the record's second field.
    sim.setVersion(3, 4, 12);
    QVERIFY(sim.start());
    turnLogOn();
    // An earlier record with a different serial must stay byte for byte in front of the new line.
    QVERIFY(writeCsv("0000-1111-2222-3333-444455,3.2.5,01/02/24 10:00:00\n"));
    const QByteArray before = readCsv();

    // First run: the ESC reports its serial number after its version, and the line follows what was there.
    QDateTime from = QDateTime::currentDateTime();
    {
        Fixture f;
        QVERIFY(f.connectTo(sim.portName()));
        // Polls for up to 10 s, because the serial arrives over the simulated port rather than
        // from a direct emit.
        QTRY_COMPARE_WITH_TIMEOUT(f.serialLines(), QStringList{appended(Serial)}, 10000);
        const QByteArray now = readCsv();
        QVERIFY(now.startsWith(before));
        // Everything after the old bytes must be exactly one new record.
        checkRecord(now.mid(before.size()), Serial, "3.4.12", from);
    }
    const QByteArray afterFirst = readCsv();

    // A later run with the same ESC: reported as known, nothing appended.
    {
        Fixture f;
        QVERIFY(f.connectTo(sim.portName()));
        QTRY_COMPARE_WITH_TIMEOUT(f.serialLines(), QStringList{alreadyFound(Serial)}, 10000);
        // The file is byte for byte what the first run left.
        QCOMPARE(readCsv(), afterFirst);
    }
}

void TestSerialNumbers::renameFollowsCurrentEscOnly()
{
    Sim s;
    SimulatedEsc& sim = s.esc;
    QVERIFY(sim.start());
    turnLogOn();
    Fixture f;
    Dravik* current = f.connectTo(sim.portName());
    QVERIFY(current);
    // Waiting for renaming and for the first serial line makes sure the current ESC's own report
    // was handled before the other ESC's reports.
    QTRY_VERIFY(f.ui()->actionRename->isEnabled());
    QTRY_COMPARE(f.serialLines().size(), 1);

    // Another ESC's report leaves the current ESC's renaming alone, and is logged all the same.
    const QString otherSerial = QStringLiteral("0123-4567-89AB-CDEF-012345");
    Dravik* other = EscManager::instance()->addEsc();
    // An empty serial from another ESC must not disable renaming the current one.
    f.report(other, QString());
    QVERIFY(f.ui()->actionRename->isEnabled());
    f.report(other, otherSerial);
    QVERIFY(f.ui()->actionRename->isEnabled());
    QCOMPARE(f.serialLines().last(), appended(otherSerial));

    // The current ESC without a serial number cannot be renamed; with one again it can.
    const bool listView = f.ui()->actionToggleListView->isChecked();
    // Only the button matching the list-view state is shown, so that one is the one checked for
    // visibility.
    QToolButton* shown = listView ? f.ui()->btn_rename : f.ui()->btn_rename_2;
    QVERIFY(shown->isVisibleTo(f.panel.get()));
    // An empty serial for the current ESC disables the action and hides both buttons.
    f.report(current, QString());
    QVERIFY(!f.ui()->actionRename->isEnabled());
    QVERIFY(!f.ui()->btn_rename->isVisibleTo(f.panel.get()));
    QVERIFY(!f.ui()->btn_rename_2->isVisibleTo(f.panel.get()));
    f.report(current, Serial);
    QVERIFY(f.ui()->actionRename->isEnabled());
    QVERIFY(shown->isVisibleTo(f.panel.get()));

    // Leaving the ESC for a new connection leaves nothing to rename.
    f.panel->newConnection();
    QVERIFY(!f.ui()->actionRename->isEnabled());
    QVERIFY(!shown->isVisibleTo(f.panel.get()));
}

void TestSerialNumbers::unknownVersion_data()
{
    QTest::addColumn<bool>("withEsc");
    QTest::newRow("ESC not asked for its version yet") << true;
    QTest::newRow("no ESC object") << false;
}

void TestSerialNumbers::unknownVersion()
{
    QFETCH(bool, withEsc);
    turnLogOn();
    Fixture f;
    // The null row shows a record is written even with no ESC, using the same unknown version.
    Dravik* esc = withEsc ? EscManager::instance()->addEsc() : nullptr;
    const QDateTime from = QDateTime::currentDateTime();
    f.report(esc, Serial);
    QCOMPARE(f.serialLines(), QStringList{appended(Serial)});
    checkRecord(readCsv(), Serial, "-1.-1.-1", from);
}

void TestSerialNumbers::fileStates_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("outcome"); // appended, found, or the open error's reason ("*" any)
    QTest::addColumn<QByteArray>("kept"); // what stands before the new line when one is appended

    const QByteArray old = "0000-1111-2222-3333-444455,3.2.5,01/02/24 10:00:00";
    // The open error's text depends on the system, so "*" only requires a reason to be present.
    QTest::newRow("no data folder") << "noFolder" << QByteArray() << "*" << QByteArray();
    QTest::newRow("file missing") << "file" << QByteArray() << "appended" << QByteArray();
    QTest::newRow("empty file") << "content" << QByteArray() << "appended" << QByteArray();
    QTest::newRow("last line ended") << "content" << old + "\n"
                                     << "appended" << old + "\n";
    // The missing line end is added before the new record, so kept is content plus "\n".
    QTest::newRow("last line without line end") << "content" << old << "appended" << old + "\n";
    // The blank fragment keeps its spaces and gets a line end before the new record.
    QTest::newRow("blank line without line end") << "content" << old + "\n  "
                                                 << "appended" << old + "\n  \n";
    // The serial counts as recorded wherever it appears in the file, even inside a comment line.
    QTest::newRow("serial in a comment") << "content"
                                         << "# " + Serial.toLatin1() + " checked by hand\n"
                                         << "found" << QByteArray();
    // A serial on a last line without a line end is still found.
    QTest::newRow("serial on a last line without end") << "content" << old + "\n" + Serial.toLatin1() + ",3.2.5,x"
                                                       << "found" << QByteArray();
    // The explicit length keeps the NUL byte, which a C string would end at, and the serial after
    // it must still be found.
    QTest::newRow("serial behind a NUL on its line")
        << "content" << old + "\n" + QByteArray("note\0 ", 6) + Serial.toLatin1() + ",3.2.5,x\n"
        << "found" << QByteArray();
    // The lower-case serial is not taken as a match, so a new record is appended after it.
    QTest::newRow("serial in lower case is another") << "content" << Serial.toLower().toLatin1() + ",3.2.5,x\n"
                                                     << "appended" << Serial.toLower().toLatin1() + ",3.2.5,x\n";
    QTest::newRow("file is a folder") << "folder" << QByteArray() << "*" << QByteArray();
    QTest::newRow("file is a FIFO") << "fifo" << QByteArray() << "not a regular file" << QByteArray();
    // QFile::link makes a symbolic link, which points the CSV path at a device file.
    QTest::newRow("file links to a device") << "device" << QByteArray() << "not a regular file" << QByteArray();
}

void TestSerialNumbers::fileStates()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, content);
    QFETCH(QString, outcome);
    QFETCH(QByteArray, kept);

    turnLogOn();
    // Each setup puts the CSV path in the row's named state. The "file" row needs no setup,
    // because init already left no CSV.
    if (setup == "noFolder")
        QVERIFY(QDir(dataDir()).removeRecursively());
    else if (setup == "content")
        QVERIFY(writeCsv(content));
    else if (setup == "folder")
        QVERIFY(QDir().mkpath(csvPath()));
    else if (setup == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(csvPath()).constData(), 0600), 0);
    else if (setup == "device")
        QVERIFY(QFile::link("/dev/zero", csvPath()));

    Fixture f;
    Dravik* esc = EscManager::instance()->addEsc();
    const QDateTime from = QDateTime::currentDateTime();
    f.report(esc, Serial);
    const QStringList lines = f.serialLines();
    // Exactly one serial line is logged, whatever the outcome.
    QCOMPARE(lines.size(), 1);

    if (outcome == "appended") {
        QCOMPARE(lines.first(), appended(Serial));
        const QByteArray now = readCsv();
        QVERIFY2(now.startsWith(kept), now.constData());
        checkRecord(now.mid(kept.size()), Serial, "-1.-1.-1", from);
    } else if (outcome == "found") {
        QCOMPARE(lines.first(), alreadyFound(Serial));
        // When the serial is found, the file keeps its original content.
        QCOMPARE(readCsv(), content);
    } else {
        const QString prefix = QStringLiteral("Could not open serial number file (%1) with error: ").arg(csvPath());
        QVERIFY2(lines.first().startsWith(prefix), qPrintable(lines.first()));
        const QString reason = lines.first().mid(prefix.size());
        QVERIFY(!reason.isEmpty());
        // Only rows with a named reason compare it exactly. "*" rows accept any non-empty reason.
        if (outcome != "*")
            QCOMPARE(reason, outcome);
        // A failed open must not create the missing folder.
        if (setup == "noFolder")
            QVERIFY(!QFileInfo::exists(dataDir()));
    }
}

void TestSerialNumbers::writeFailureIsReported()
{
    turnLogOn();
    const QByteArray old = "0000-1111-2222-3333-444455,3.2.5,01/02/24 10:00:00\n";
    QVERIFY(writeCsv(old));
    Fixture f;
    Dravik* esc = EscManager::instance()->addEsc();

    // A file size limit a few bytes past the old content stands in for a full disk: the write is cut short.
    // Nothing else in the process writes a file during the synchronous report.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    // The old content is 51 bytes, so the limit is 56. A record holding the 26-character serial
    // cannot fit in the 5 bytes left.
    tight.rlim_cur = rlim_t(old.size() + 5);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. The old handler is put back afterwards.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    f.report(esc, Serial);
    // The limit is lifted before any check, so the test's own output and later writes are not cut
    // short.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    const QString prefix = QStringLiteral("Error writing serial number %1 to file %2: ")
                               .arg(Serial, QFileInfo(csvPath()).absoluteFilePath());
    QCOMPARE(f.serialLines().size(), 1);
    QVERIFY2(f.serialLines().first().startsWith(prefix), qPrintable(f.serialLines().first()));
    const QByteArray cut = readCsv();
    QVERIFY(cut.startsWith(old));
    // At most 5 bytes of the new record reached the file.
    QVERIFY(cut.size() <= old.size() + 5);

    // The next report does not take the cut line for the serial number, and starts a line of its own.
    f.lines->clear();
    const QDateTime from = QDateTime::currentDateTime();
    f.report(esc, Serial);
    QCOMPARE(f.serialLines(), QStringList{appended(Serial)});
    const QByteArray now = readCsv();
    QVERIFY(now.startsWith(cut));
    // If the cut fragment has no line end, the new record must start after an added "\n". Being
    // logged as appended shows the fragment was not taken as the serial.
    const QByteArray lineEnd = cut.endsWith('\n') ? "" : "\n";
    QVERIFY(now.mid(cut.size()).startsWith(lineEnd));
    checkRecord(now.mid(cut.size() + lineEnd.size()), Serial, "-1.-1.-1", from);
}

void TestSerialNumbers::unsafeSerialIsRefused_data()
{
    QTest::addColumn<QString>("serial");
    // Each row puts a comma, line feed, carriage return or tab into the serial, which would break
    // the record's form.
    QTest::newRow("comma") << Serial + ",9.9.9";
    QTest::newRow("line feed") << Serial + "\nFAKE";
    QTest::newRow("carriage return") << Serial + "\r";
    QTest::newRow("tab") << "\t" + Serial;
}

void TestSerialNumbers::unsafeSerialIsRefused()
{
    QFETCH(QString, serial);
    turnLogOn();
    const QByteArray old = "0000-1111-2222-3333-444455,3.2.5,01/02/24 10:00:00\n";
    QVERIFY(writeCsv(old));
    Fixture f;
    f.report(EscManager::instance()->addEsc(), serial);
    QCOMPARE(
        f.serialLines(),
        QStringList{QStringLiteral("Serial number %1 is not valid and was not saved.").arg(serial.toHtmlEscaped())});
    // A refused serial leaves the file untouched.
    QCOMPARE(readCsv(), old);
}

KELMO_TEST_GUI_MAIN(TestSerialNumbers)
#include "tst_serialnumbers.moc"
