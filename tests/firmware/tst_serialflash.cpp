#include "flashprobe.h"
#include "flashrunner.h"
#include "flashtool.h"
#include "simulatedesc.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The program's side of the simulated ESC's port for a text exchange: sends a line and collects the answer
// until `end` arrives or the time is up.
QByteArray exchange(const QString& port, const QByteArray& line, const QByteArray& end, int timeoutMs = 5000)
{
    const int fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QByteArray("cannot open");
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    QByteArray answer;
    if (::write(fd, line.constData(), size_t(line.size())) == line.size()) {
        QElapsedTimer clock;
        clock.start();
        while (!answer.contains(end) && clock.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[512];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    answer.append(buf, int(n));
            }
        }
    }
    ::close(fd);
    return answer;
}

bool enterBootloader(SimulatedEsc& sim)
{
    const QByteArray booting("booting in boot loader mode\r\n");
    return exchange(sim.portName(), "bootloader\n", booting) == booting && sim.mode() == SimulatedEsc::Mode::Bootloader;
}

// Intel HEX, written here independently of any tool: an extended linear address record, 16-byte data records,
// the end record.
QByteArray intelHex(const QByteArray& data, uint32_t base)
{
    auto record = [](int type, uint16_t address, const QByteArray& bytes) {
        QByteArray r;
        r.append(char(bytes.size()));
        r.append(char(address >> 8));
        r.append(char(address & 0xFF));
        r.append(char(type));
        r.append(bytes);
        uint8_t sum = 0;
        for (char c : r)
            sum = uint8_t(sum + uint8_t(c));
        r.append(char(uint8_t(-sum)));
        return ":" + r.toHex().toUpper() + "\n";
    };
    QByteArray out;
    const QByteArray upper{char(base >> 24), char((base >> 16) & 0xFF)};
    out += record(4, 0, upper);
    for (int i = 0; i < data.size(); i += 16)
        out += record(0, uint16_t((base & 0xFFFF) + i), data.mid(i, 16));
    out += record(1, 0, QByteArray());
    return out;
}

} // namespace

// The real stm32flash, started from the "bin" folder as the update page starts it, against the simulated ESC's
// serial bootloader on its pseudo-terminal.
class TestSerialFlash : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QByteArray image;

    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return QString();
        return path;
    }

    struct Run {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QByteArray output;
        bool ended = false;
    };

    static Run flash(const QStringList& arguments)
    {
        FlashRunner runner;
        Run run;
        QObject::connect(&runner, &FlashRunner::finished, &runner, [&run](int code, QProcess::ExitStatus status) {
            run.exitCode = code;
            run.status = status;
            run.ended = true;
        });
        if (!runner.start(FlashTool::flashToolPath(FlashTool::SerialMethod), arguments))
            return run;
        if (!QTest::qWaitFor([&run] { return run.ended; }, 120000))
            return run;
        run.output = runner.output();
        return run;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(QFile::exists(FlashTool::flashToolPath(FlashTool::SerialMethod)),
                 "the build puts bin/ beside the test");
        // An image that spans several pages and ends off a word boundary, so the flasher pads the last block.
        for (int i = 0; i < 5001; ++i)
            image.append(char((i * 7 + (i >> 5)) & 0xFF));
    }

    void probe_data()
    {
        QTest::addColumn<bool>("bootloader");
        QTest::newRow("in the bootloader") << true;
        QTest::newRow("running its firmware") << false;
    }
    void probe()
    {
        QFETCH(bool, bootloader);
        SimulatedEsc sim;
        QVERIFY(sim.start());
        if (bootloader)
            QVERIFY(enterBootloader(sim));
        const FlashProbe::Result r =
            FlashProbe::run(FlashTool::flashToolPath(FlashTool::SerialMethod),
                            FlashTool::probeArguments(FlashTool::SerialMethod, sim.portName()), 20000);
        QCOMPARE(int(r.status), int(FlashProbe::Result::Finished));
        QCOMPARE(FlashTool::bootloaderDetected(FlashTool::SerialMethod, r.output), bootloader);
        QCOMPARE(r.exitCode == 0, bootloader);
        // A probe leaves the bootloader as it found it: still synchronised, nothing written, no jump.
        if (bootloader) {
            QCOMPARE(sim.mode(), SimulatedEsc::Mode::Bootloader);
            QVERIFY(sim.bootloader().isSynchronised());
            QCOMPARE(sim.flashImage(), SimBootloader().flash());
        }
    }

    void flashRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("probeFirst");
        QTest::addColumn<bool>("extendedErase");
        QTest::addColumn<int>("lineBaud");
        const QString odd = QStringLiteral("my \"new\" firmware; it's v2");
        QTest::newRow("bin, verify") << "fw.bin" << true << false << false << 0;
        QTest::newRow("bin") << "fw.bin" << false << false << false << 0;
        QTest::newRow("hex, verify") << "fw.hex" << true << false << false << 0;
        QTest::newRow("hex") << "fw.hex" << false << false << false << 0;
        // The probe leaves the bootloader synchronised: the flash run's new sync byte must be answered (NACK).
        QTest::newRow("bin after a probe") << "fw.BIN" << true << true << false << 0;
        QTest::newRow("odd name, bin") << odd + ".bin" << true << false << false << 0;
        QTest::newRow("odd name, hex") << odd + ".hex" << false << true << false << 0;
        QTest::newRow("extended erase") << "fw.bin" << true << false << true << 0;
        // Bytes taken and sent no faster than the line carries them.
        QTest::newRow("line at 115200 baud") << "fw.hex" << true << true << false << 115200;
    }
    void flashRun()
    {
        QFETCH(QString, name);
        QFETCH(bool, verify);
        QFETCH(bool, probeFirst);
        QFETCH(bool, extendedErase);
        QFETCH(int, lineBaud);
        const bool hex = name.endsWith(QLatin1String(".hex"));
        const QString file = writeFile(name, hex ? intelHex(image, SimBootloader::FlashBase) : image);
        QVERIFY(!file.isEmpty());

        SimulatedEsc sim;
        sim.setBootloaderExtendedErase(extendedErase);
        sim.setLineBaudRate(lineBaud);
        const float poles = sim.parameterValue(QStringLiteral("MOTOR_POLES"), SimulatedEsc::ParamSet::Defaults);
        sim.setParameterValue(QStringLiteral("MOTOR_POLES"), poles + 2, SimulatedEsc::ParamSet::Flash);
        sim.setParameterValue(QStringLiteral("MOTOR_POLES"), poles + 2, SimulatedEsc::ParamSet::Active);
        QVERIFY(sim.start());
        QVERIFY(enterBootloader(sim));
        if (probeFirst) {
            const FlashProbe::Result r =
                FlashProbe::run(FlashTool::flashToolPath(FlashTool::SerialMethod),
                                FlashTool::probeArguments(FlashTool::SerialMethod, sim.portName()), 20000);
            QVERIFY(FlashTool::bootloaderDetected(FlashTool::SerialMethod, r.output));
        }

        const QStringList args = FlashTool::flashArguments(FlashTool::SerialMethod, file, sim.portName(), verify);
        QCOMPARE(args.contains(QStringLiteral("-s 0x08000000")), !hex);
        const Run run = flash(args);
        QVERIFY2(run.ended, run.output.constData());
        QVERIFY2(FlashRunner::succeeded(run.exitCode, run.status), run.output.constData());

        // What the bootloader holds is the image, and verification read it back only when asked.
        const SimBootloader loader = sim.bootloader();
        QCOMPARE(loader.flash().left(image.size()).toHex(), image.toHex());
        QCOMPARE(loader.commands().contains(SimBootloader::ReadMemory), verify);
        QCOMPARE(loader.commands().last(), uint8_t(SimBootloader::Go));
        QCOMPARE(loader.jumpAddress(), SimBootloader::FlashBase);

        // After GO the ESC runs again, its settings back at their defaults.
        QCOMPARE(sim.mode(), SimulatedEsc::Mode::Text);
        QVERIFY(exchange(sim.portName(), "version\n", "> \r\n").contains("Dravik ver"));
        QCOMPARE(sim.parameterValue(QStringLiteral("MOTOR_POLES"), SimulatedEsc::ParamSet::Flash), poles);
        QCOMPARE(sim.parameterValue(QStringLiteral("MOTOR_POLES"), SimulatedEsc::ParamSet::Active), poles);
    }

    // A program that dies with the port open leaves the tty in exclusive mode, and a flasher not run as root
    // could no longer open it: the bootloader side clears the mode while the line is quiet.
    void exclusiveModeIsCleared()
    {
        SimulatedEsc sim;
        QVERIFY(sim.start());
        QVERIFY(enterBootloader(sim));
        const QByteArray port = sim.portName().toLocal8Bit();
        const int fd = ::open(port.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QCOMPARE(::ioctl(fd, TIOCEXCL), 0);
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&port] {
                const int again = ::open(port.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                int exclusive = 1;
                if (again >= 0) {
                    if (::ioctl(again, TIOCGEXCL, &exclusive) != 0)
                        exclusive = 1;
                    ::close(again);
                }
                return exclusive == 0;
            }(),
            5000);
    }

    // A flasher told not to erase runs into the old firmware: the bootloader refuses, the run fails, the flash
    // keeps what it held.
    void writeWithoutEraseFails()
    {
        const QString file = writeFile(QStringLiteral("noerase.bin"), image);
        SimulatedEsc sim;
        QVERIFY(sim.start());
        QVERIFY(enterBootloader(sim));
        QStringList args = FlashTool::flashArguments(FlashTool::SerialMethod, file, sim.portName(), false);
        args.insert(args.size() - 1, QStringLiteral("-e"));
        args.insert(args.size() - 1, QStringLiteral("0"));
        const Run run = flash(args);
        QVERIFY(run.ended);
        QVERIFY2(!FlashRunner::succeeded(run.exitCode, run.status), run.output.constData());
        QCOMPARE(sim.flashImage(), SimBootloader().flash());
        QCOMPARE(sim.mode(), SimulatedEsc::Mode::Bootloader);
    }
};

KELMO_TEST_MAIN(TestSerialFlash)
#include "tst_serialflash.moc"
