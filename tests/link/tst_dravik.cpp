// The ESC object as a whole: the handshake, identity (version, serial number, name) and disconnecting, each
// against the simulated ESC over a real pseudo-terminal.
#include "escrig.h"
#include "testsupport.h"

#include <QSettings>
#include <QtTest>

#include <time.h>

using testsupport::EscRig;

namespace {

// Everything the ESC received, split into command frames ("F0" is binary command 0) and text lines (""
// is the empty line), whatever mode the ESC was in.
QStringList wire(const SimulatedEsc& sim)
{
    const QByteArray b = sim.receivedBytes();
    QStringList out;
    int i = 0;
    while (i < b.size()) {
        if (b.mid(i, 2) == "Zt" && i + 3 < b.size()) {
            const int len = uint8_t(b.at(i + 2));
            out.append(QStringLiteral("F%1").arg(int(uint8_t(b.at(i + 3)))));
            i += 5 + len;
            continue;
        }
        const int nl = b.indexOf('\n', i);
        const int end = nl < 0 ? b.size() : nl;
        const QByteArray text = b.mid(i, end - i);
        out.append(text.isEmpty() ? QStringLiteral("\"\"") : QString::fromLatin1(text));
        i = end + 1;
    }
    return out;
}

// CPU time used by the calling thread, in ms.
qint64 threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class ProbeEsc : public Dravik
{
public:
    using Dravik::paramIds;
    using Dravik::paramValues;
};

} // namespace

class TestDravik : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void handshake_data();
    void handshake();
    void readyAgainAfterRefusedModeSwitch();
    void versionBanner_data();
    void versionBanner();
    void sameBannerTwiceChangesNothing();
    void serialNumberGate_data();
    void serialNumberGate();
    void serialNumberLength_data();
    void serialNumberLength();
    void generatedNames();
    void renameIsStoredBySerialNumber();
    void renameWithoutSerialNumberIsNotKept();
    void connectResetsRunStateAndFlashStatus();
    void getterEdges();
    void unknownIdIsReportedAsMinusOne();
    void disconnectStopsRunningMotor_data();
    void disconnectStopsRunningMotor();
    void disconnectFromSilentEscIsBounded();
    void stopIsNotStuckBehindUnansweredCommands();
    void ownStopGoesOnceMore_data();
    void ownStopGoesOnceMore();
    void disconnectWhileQuittingDoesNotSpin();
    void bootloaderEmptiesTheQueue();
};

void TestDravik::init()
{
    QSettings().clear();
}

void TestDravik::handshake_data()
{
    QTest::addColumn<bool>("startBinary");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QSet<int>>("nacked");
    QTest::addColumn<QStringList>("expectedWire");
    QTest::addColumn<bool>("ready");

    QTest::newRow("text mode") << false << false << QSet<int>() << QStringList{"\"\""} << true;
    QTest::newRow("binary mode") << true << false << QSet<int>() << QStringList{"\"\"", "\"\"", "F0"} << true;
    QTest::newRow("binary mode, no-op refused")
        << true << false << QSet<int>{0} << QStringList{"\"\"", "\"\"", "F0"} << true;
    QTest::newRow("silent") << false << true << QSet<int>()
                            << QStringList{"\"\"", "\"\"", "F0", "F0", "\"\"", "\"\"", "F0", "F0"} << false;
}

void TestDravik::handshake()
{
    QFETCH(bool, startBinary);
    QFETCH(bool, silent);
    QFETCH(QSet<int>, nacked);
    QFETCH(QStringList, expectedWire);
    QFETCH(bool, ready);

    SimulatedEsc sim;
    sim.setStartInBinaryMode(startBinary);
    sim.setSilent(silent);
    sim.setNackedCommands(nacked);
    EscRig rig(&sim);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.connectAndWaitReady(), ready);
    if (!ready) {
        // Four tests of two sends each, 200 ms apart: never quicker than that.
        QVERIFY(clock.elapsed() >= 1400);
        QCOMPARE(rig.rec().errors, QStringList{QStringLiteral("Connection test retry limit exceeded.")});
        QVERIFY(!rig.esc()->isCommReady());
    } else {
        QVERIFY(rig.rec().errors.isEmpty());
        QCOMPARE(rig.rec().count("ready:1"), 1);
    }
    QTest::qWait(300);
    QCOMPARE(wire(sim), expectedWire);
}

void TestDravik::readyAgainAfterRefusedModeSwitch()
{
    // A refused switch back to text leaves the ESC not ready; the next successful test makes it ready again.
    SimulatedEsc sim;
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestFlashStatus();
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(1, Dravik::BIN_FLASH_STATUS).size(), 1, 8000);
    sim.setNackedCommands({Dravik::BIN_CLI_MODE});
    rig.rec().clear();
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("ready:0"), 8000);
    QVERIFY(!rig.esc()->isCommReady());

    sim.setNackedCommands({});
    rig.rec().clear();
    QMetaObject::invokeMethod(rig.esc(), &Dravik::testCommMode);
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("ready:1"), 8000);
    QVERIFY(rig.esc()->isCommReady());
    // Already ready: a further successful test does not announce it again.
    rig.rec().clear();
    QMetaObject::invokeMethod(rig.esc(), &Dravik::testCommMode);
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("known:1"), 8000);
    QTest::qWait(100);
    QVERIFY(!rig.rec().has("ready:1"));
}

void TestDravik::versionBanner_data()
{
    QTest::addColumn<QList<int>>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("without build") << QList<int>{1, 4, 2, -1} << "1.4.2";
    QTest::newRow("with build") << QList<int>{1, 4, 2, 177} << "1.4.2.177";
    QTest::newRow("hardware 3") << QList<int>{3, 2, 5, -1} << "3.2.5";
}

void TestDravik::versionBanner()
{
    QFETCH(QList<int>, version);
    QFETCH(QString, text);
    SimulatedEsc sim;
    sim.setVersion(version[0], version[1], version[2], version[3]);
    EscRig rig(&sim);
    QCOMPARE(rig.esc()->getFwVersionStr(), QString());
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
    QCOMPARE(rig.esc()->getFwVersionStr(), text);
    QCOMPARE(rig.esc()->getFwVerMaj(), version[0]);
    QCOMPARE(rig.esc()->getFwVerBld(), version[3]);
    QCOMPARE(rig.esc()->getHwVerMaj(), version[0]);
    QTRY_VERIFY(rig.rec().has("hwVer"));
}

void TestDravik::sameBannerTwiceChangesNothing()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestEscVersion();
    rig.esc()->requestEscVersion();
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(0, Dravik::TXT_VERSION).size(), 2, 8000);
    QCOMPARE(rig.rec().count("fwVer"), 1);
    QCOMPARE(rig.rec().count("hwVer"), 1);
    for (const TxStateData& r : rig.rec().responsesTo(0, Dravik::TXT_VERSION))
        QCOMPARE(int(r.status), int(DravikTypes::CmdDone));
}

void TestDravik::serialNumberGate_data()
{
    QTest::addColumn<QList<int>>("version");
    QTest::addColumn<bool>("asked");
    QTest::newRow("2.9.9") << QList<int>{2, 9, 9} << false;
    QTest::newRow("3.2.4") << QList<int>{3, 2, 4} << false;
    QTest::newRow("3.2.5") << QList<int>{3, 2, 5} << true;
    QTest::newRow("3.3.0") << QList<int>{3, 3, 0} << true;
    QTest::newRow("4.0.0") << QList<int>{4, 0, 0} << false;
}

void TestDravik::serialNumberGate()
{
    QFETCH(QList<int>, version);
    QFETCH(bool, asked);
    SimulatedEsc sim;
    sim.setVersion(version[0], version[1], version[2]);
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
    const uint16_t seq = rig.esc()->requestEscSerial();
    QCOMPARE(seq != 0, asked);
    if (asked) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("serno:" + sim.serialNumber()), 8000);
        QCOMPARE(rig.esc()->getSerNo(), sim.serialNumber());
    } else {
        QTest::qWait(200);
        QVERIFY(!sim.receivedLines().isEmpty());
        for (const SimTextLine& l : sim.receivedLines())
            QVERIFY(l.text != QLatin1String("serno"));
        QCOMPARE(rig.esc()->getSerNo(), QString());
    }
}

void TestDravik::serialNumberLength_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("taken");
    QTest::newRow("25") << QString(25, QLatin1Char('A')) << false;
    QTest::newRow("26") << QString(26, QLatin1Char('A')) << true;
    QTest::newRow("27") << QString(27, QLatin1Char('A')) << false;
    QTest::newRow("26 with hyphens") << QStringLiteral("0123-4567-89AB-CDEF-012345") << true;
}

void TestDravik::serialNumberLength()
{
    QFETCH(QString, serial);
    QFETCH(bool, taken);
    SimulatedEsc sim;
    sim.setSerialNumber(serial);
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
    rig.esc()->requestEscSerial();
    QTRY_COMPARE_WITH_TIMEOUT(rig.rec().responsesTo(0, Dravik::TXT_SERNO).size(), 1, 8000);
    QCOMPARE(rig.esc()->getSerNo(), taken ? serial : QString());
    QCOMPARE(int(rig.rec().responsesTo(0, Dravik::TXT_SERNO).first().status),
             taken ? int(DravikTypes::CmdDone) : int(DravikTypes::CmdSent));
}

void TestDravik::generatedNames()
{
    Dravik esc;
    esc.setId(2);
    QCOMPARE(esc.getName(), QStringLiteral("ESC 2 [no link]"));
    QVERIFY(esc.isNameDefault());
    SimulatedEsc sim;
    QVERIFY(sim.start());
    auto* link = new DravikSerialLink;
    link->setPortName(sim.portName());
    esc.setLink(link);
    QCOMPARE(esc.getName(), QStringLiteral("ESC 2 on ") + sim.portName());
    esc.setLink(nullptr);
    QCOMPARE(esc.getName(), QStringLiteral("ESC 2 [no link]"));
    testsupport::flushDeferredDeletes();
}

void TestDravik::renameIsStoredBySerialNumber()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("fwVer"), 8000);
    rig.esc()->requestEscSerial();
    const QString serial = rig.sim().serialNumber();
    QTRY_COMPARE_WITH_TIMEOUT(rig.esc()->getSerNo(), serial, 8000);

    rig.esc()->renameEsc(QStringLiteral("Front left"));
    QCOMPARE(rig.esc()->getName(), QStringLiteral("Front left"));
    QCOMPARE(QSettings().value(QStringLiteral("ESC_NAMES/") + serial).toString(), QStringLiteral("Front left"));

    // Another object that learns the same serial number takes the stored name.
    Dravik other;
    other.setId(5);
    QCOMPARE(other.getName(), QStringLiteral("ESC 5 [no link]"));
    other.setSerNo(serial);
    QCOMPARE(other.getName(), QStringLiteral("Front left"));
    QVERIFY(!other.isNameDefault());
}

void TestDravik::renameWithoutSerialNumberIsNotKept()
{
    EscRig rig;
    rig.esc()->renameEsc(QStringLiteral("Rear"));
    QCOMPARE(rig.esc()->getName(), QStringLiteral("Rear"));
    QVERIFY(QSettings().childGroups().isEmpty());
    QVERIFY(rig.connectAndWaitReady());
    QCOMPARE(rig.esc()->getName(), QStringLiteral("ESC 1 on ") + rig.sim().portName());
}

void TestDravik::connectResetsRunStateAndFlashStatus()
{
    EscRig rig;
    rig.esc()->setRunning(true);
    rig.esc()->setRunningCli(true);
    rig.esc()->setFlashLockStatus(2);
    rig.rec().clear();
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(!rig.esc()->isRunning());
    QVERIFY(!rig.esc()->isRunningCli());
    QCOMPARE(int(rig.esc()->getFlashLockStatus()), 0);
    QVERIFY(rig.rec().has("flash:0"));
    // No stale run state: disconnecting does not wait for a stop that is not needed.
    QElapsedTimer clock;
    clock.start();
    rig.esc()->disconnectLink();
    QVERIFY(clock.elapsed() < 3000);
    for (const SimTextLine& l : rig.sim().receivedLines())
        QVERIFY(l.text != QLatin1String("stop"));
}

void TestDravik::getterEdges()
{
    ProbeEsc esc;
    esc.paramValues.insert(QStringLiteral("MAX_CURRENT"), 20.0f);
    esc.paramValues.insert(QStringLiteral("PTERM"), 0.25f);
    esc.paramIds.insert(QStringLiteral("MAX_CURRENT"), 0);
    esc.paramIds.insert(QStringLiteral("PTERM"), -1);
    QCOMPARE(esc.getParamValue(QString()), FLT_MAX);
    QCOMPARE(esc.getParamValue(QStringLiteral("NOPE")), FLT_MAX);
    QCOMPARE(esc.getParamId(QStringLiteral("NOPE")), -1);
    QCOMPARE(esc.getParamName(0), QStringLiteral("MAX_CURRENT"));
    QCOMPARE(esc.getParamValue(0), 20.0f);
    // -1 marks an unknown id; it names no parameter.
    QCOMPARE(esc.getParamName(-1), QString());
    QCOMPARE(esc.getParamValue(-1), FLT_MAX);
    QVERIFY(!esc.hasParam(QStringLiteral("NOPE")));
    QVERIFY(!esc.paramValues.contains(QStringLiteral("NOPE")));
    QVERIFY(!esc.paramIds.contains(QStringLiteral("NOPE")));
}

void TestDravik::unknownIdIsReportedAsMinusOne()
{
    SimulatedEsc sim;
    sim.removeParameter(QStringLiteral("AUDIO_VOLUME"));
    EscRig rig(&sim);
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->sendParams({QStringLiteral("AUDIO_VOLUME")});
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("sent:AUDIO_VOLUME:-1:0"), 8000);
}

void TestDravik::disconnectStopsRunningMotor_data()
{
    QTest::addColumn<bool>("textStart");
    QTest::newRow("started by binary command") << false;
    QTest::newRow("started by text command") << true;
}

void TestDravik::disconnectStopsRunningMotor()
{
    QFETCH(bool, textStart);
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->toggleArmed(true);
    if (textStart) {
        rig.esc()->toggleRunCli(true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.esc()->isRunningCli(), 8000);
    } else {
        rig.esc()->toggleRun(true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.esc()->isRunning(), 8000);
    }
    QVERIFY(rig.sim().motor().isRunning());
    rig.sim().clearRecord();
    rig.rec().clear();

    rig.esc()->disconnectLink();
    QVERIFY(!rig.link()->isConnected());
    QVERIFY(rig.rec().has("aboutToDisconnect"));
    // The stop went out, and was answered, before the port closed.
    if (textStart)
        QVERIFY(wire(rig.sim()).contains(QStringLiteral("stop")));
    else
        QCOMPARE(wire(rig.sim()).last(), QStringLiteral("F11"));
    QVERIFY(!rig.sim().motor().isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("connected:0"), 5000);
}

void TestDravik::disconnectFromSilentEscIsBounded()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->toggleArmed(true);
    rig.esc()->toggleRun(true);
    QTRY_VERIFY_WITH_TIMEOUT(rig.esc()->isRunning(), 8000);
    rig.sim().setSilent(true);
    rig.sim().clearRecord();
    QElapsedTimer clock;
    clock.start();
    rig.esc()->disconnectLink();
    // Up to 5000 ms for the run to end by itself, then up to 1000 ms for the stop.
    QVERIFY2(clock.elapsed() < 9000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!rig.link()->isConnected());
    QVERIFY(wire(rig.sim()).contains(QStringLiteral("F11")));
}

void TestDravik::disconnectWhileQuittingDoesNotSpin()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->toggleArmed(true);
    rig.esc()->toggleRun(true);
    QTRY_VERIFY_WITH_TIMEOUT(rig.esc()->isRunning(), 8000);

    qint64 cpuMs = -1;
    qint64 wallMs = -1;
    QTimer::singleShot(0, this, [&] {
        // The user quits while the motor runs: every event loop of this thread is told to end, so the
        // disconnect can no longer wait with events flowing. It must still wait, not burn a core doing so.
        QCoreApplication::exit(0);
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu0 = threadCpuMs();
        rig.esc()->disconnectLink();
        cpuMs = threadCpuMs() - cpu0;
        wallMs = wall.elapsed();
    });
    QCoreApplication::exec();

    QVERIFY(wallMs >= 0);
    QVERIFY(!rig.link()->isConnected());
    QVERIFY(wire(rig.sim()).contains(QStringLiteral("F11")));
    QVERIFY(!rig.sim().motor().isRunning());
    // A sleeping wait uses a few percent of a core; a spinning one all it can get.
    QVERIFY2(cpuMs * 4 < wallMs, qPrintable(QStringLiteral("cpu %1 ms in %2 ms").arg(cpuMs).arg(wallMs)));
}

void TestDravik::ownStopGoesOnceMore_data()
{
    // "own": stopRunCli, as a page asks for it; "disconnect": the one disconnectLink sends; "user": the stop the
    // console sends for a typed "stop".
    QTest::addColumn<QString>("stop");
    // Written to the link past the queue just before, as typed into the console.
    QTest::addColumn<QByteArray>("leftInLine");
    QTest::addColumn<bool>("refused");
    // The lines the ESC read from then on, as it reads them (up to a zero byte).
    QTest::addColumn<QStringList>("lines");
    // A boot loader request typed just after the stop was queued, before its answer: "unanswered" by the ESC, or
    // "entered" (the ESC restarts into its boot loader once it has answered the stop).
    QTest::addColumn<QString>("request");
    const QString stop = QStringLiteral("stop");
    const QString bootloader = QStringLiteral("bootloader");
    const QByteArray zero(1, '\0');
    QTest::newRow("confirmed") << QStringLiteral("own") << QByteArray() << false << QStringList{stop} << QString();
    QTest::newRow("behind a zero byte") << QStringLiteral("own") << zero << false << QStringList{QString(), stop}
                                        << QString();
    QTest::newRow("behind half a word") << QStringLiteral("own") << QByteArray("ar") << false
                                        << QStringList{QStringLiteral("arstop"), stop} << QString();
    QTest::newRow("refused twice: once more only")
        << QStringLiteral("own") << QByteArray() << true << QStringList{stop, stop} << QString();
    QTest::newRow("disconnect's, behind a zero byte")
        << QStringLiteral("disconnect") << zero << false << QStringList{QString(), stop} << QString();
    QTest::newRow("the user's, behind a zero byte")
        << QStringLiteral("user") << zero << false << QStringList{QString()} << QString();
    // The repeat is held like a first stop: until the request's answer time is over, or for good once the ESC
    // has restarted into its boot loader, which must see the flasher's byte first.
    QTest::newRow("behind a zero byte, a boot loader request awaited: repeat held")
        << QStringLiteral("own") << zero << false << QStringList{QString(), bootloader, stop}
        << QStringLiteral("unanswered");
    QTest::newRow("behind a zero byte, a boot loader request awaited, then entered: repeat dropped")
        << QStringLiteral("own") << zero << false << QStringList{QString(), bootloader} << QStringLiteral("entered");
}

// A stop the ESC object sends on its own for a console run goes once more when the answer does not confirm it;
// the user's own stop is the user's to repeat.
void TestDravik::ownStopGoesOnceMore()
{
    QFETCH(QString, stop);
    QFETCH(QByteArray, leftInLine);
    QFETCH(bool, refused);
    QFETCH(QStringList, lines);
    QFETCH(QString, request);
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    QVERIFY(rig.link()->isTextMode());
    if (refused)
        rig.sim().setRefusedTextCommands({QStringLiteral("stop")});
    rig.esc()->setRunningCli(true);
    rig.sim().clearRecord();
    if (!leftInLine.isEmpty()) {
        rig.link()->writeBytes(leftInLine.constData(), leftInLine.size());
        QVERIFY(rig.sim().waitForBytes(leftInLine.size()));
    }

    auto received = [&rig] {
        QStringList out;
        for (const SimTextLine& l : rig.sim().receivedLines())
            out << l.text;
        return out;
    };
    if (stop == QLatin1String("disconnect")) {
        rig.esc()->disconnectLink();
        QCOMPARE(received(), lines);
        return;
    }
    qint64 requestedUs = 0;
    if (!request.isEmpty()) {
        // Noted in the ESC thread right behind the stop, so it is awaited before the stop's answer can be taken;
        // the line itself follows the stop on the wire, as the console writes it.
        rig.inEscThread([&rig, &requestedUs] {
            rig.esc()->stopRunCli();
            requestedUs = SimulatedEsc::nowUs();
            rig.esc()->expectBootloaderEntry();
            return true;
        });
        QVERIFY(rig.sim().waitForLines(1));
        const bool entered = request == QLatin1String("entered");
        if (entered) {
            // Its answer comes a moment after the stop's: long enough for a repeat sent at once to reach the ESC.
            rig.sim().makeNextRepliesLate(1, 100);
        } else {
            rig.sim().setSilent(true);
        }
        const QByteArray line("bootloader\n");
        rig.link()->writeBytes(line.constData(), line.size());
        QVERIFY(rig.sim().waitForLines(2));
        rig.sim().setSilent(false);
        if (entered) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.esc()->isInBootloader(), 10000);
            // The flasher's first byte: whatever the ESC object sent before it took the entry is ahead of it.
            const QByteArray sync(1, char(SimBootloader::Sync));
            rig.link()->writeBytes(sync.constData(), sync.size());
            const QByteArray expected = leftInLine + "stop\n" + line + sync;
            QVERIFY(rig.sim().waitForBytes(expected.size()));
            QCOMPARE(rig.sim().receivedBytes(), expected);
            QCOMPARE(received(), lines);
            return;
        }
    } else if (stop == QLatin1String("own")) {
        rig.esc()->stopRunCli();
    } else {
        rig.esc()->toggleRunCli(false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(received().size() >= lines.size() && rig.esc()->pendingCommandCount() == 0, 10000);
    // Anything more would be queued before the version's turn.
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(received().contains(QStringLiteral("version")) && rig.esc()->pendingCommandCount() == 0,
                             10000);
    QCOMPARE(received(), lines + QStringList{QStringLiteral("version")});
    if (!request.isEmpty()) {
        const qint64 heldUs = rig.sim().receivedLines().at(2).timeUs - requestedUs;
        const int answerMs = Dravik::encodeTextCommand(Dravik::TXT_BOOTLOADER).timeoutMs;
        QVERIFY2(heldUs >= (answerMs - 1) * 1000,
                 qPrintable(QStringLiteral("repeated %1 ms after the request").arg(heldUs / 1000)));
    }
}

void TestDravik::stopIsNotStuckBehindUnansweredCommands()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->toggleArmed(true);
    rig.esc()->toggleRun(true);
    QTRY_VERIFY_WITH_TIMEOUT(rig.esc()->isRunning(), 8000);
    rig.sim().setSilent(true);
    // Three commands nobody answers: five sends of 600 ms each, far longer than the drain allows.
    rig.esc()->setDuty(10);
    rig.esc()->setDuty(20);
    rig.esc()->setDuty(30);
    QVERIFY(rig.sim().waitForFrames(1, 5000));
    rig.esc()->disconnectLink();
    QVERIFY(!rig.link()->isConnected());
    // The stop reached the wire before the port closed.
    QVERIFY(wire(rig.sim()).contains(QStringLiteral("F11")));
}

void TestDravik::bootloaderEmptiesTheQueue()
{
    EscRig rig;
    QVERIFY(rig.connectAndWaitReady());
    rig.esc()->setBootloaderMode();
    rig.esc()->requestEscVersion();
    QTRY_VERIFY_WITH_TIMEOUT(rig.rec().has("bootloader"), 8000);
    QVERIFY(rig.link()->isLossExpected());
    QTRY_COMPARE(rig.esc()->pendingCommandCount(), 0);
    QCOMPARE(int(rig.rec().responsesTo(0, Dravik::TXT_BOOTLOADER).first().status), int(DravikTypes::CmdDone));
    QTest::qWait(300);
    QVERIFY(rig.rec().responsesTo(0, Dravik::TXT_VERSION).isEmpty());
}

KELMO_TEST_MAIN(TestDravik)
#include "tst_dravik.moc"
