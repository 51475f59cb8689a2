/*
 * Runs the USB DFU method's probe and flash through FlashTool, FlashProbe and FlashRunner against
 * a fake dfu-util, then checks the arguments it recorded and the output it printed. initTestCase
 * points KELMO_FAKE_DFU_RECORD at a file in the temporary folder, and recorded() reads the
 * zero-separated arguments back from it. init clears KELMO_FAKE_DFU_DEVICE so that each test
 * starts with a device present unless it sets "none".
 */
#include "flashprobe.h"
#include "flashrunner.h"
#include "flashtool.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The USB method's program as the page starts it. No USB device can be had here: the tests' "bin" folder holds a
// fake dfu-util that answers as one ESC in its DFU bootloader would, and records its arguments.
class TestUsbFlash : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QFile::exists(FlashTool::flashToolPath(FlashTool::UsbDfuMethod)));
        qputenv("KELMO_FAKE_DFU_RECORD", dir.filePath(QStringLiteral("args")).toLocal8Bit());
    }
    void init() { qunsetenv("KELMO_FAKE_DFU_DEVICE"); }

    void probe_data()
    {
        QTest::addColumn<bool>("attached");
        QTest::newRow("device in DFU mode") << true;
        QTest::newRow("no device") << false;
    }
    void probe()
    {
        QFETCH(bool, attached);
        if (!attached)
            qputenv("KELMO_FAKE_DFU_DEVICE", "none");
        const FlashProbe::Result r =
            FlashProbe::run(FlashTool::flashToolPath(FlashTool::UsbDfuMethod),
                            FlashTool::probeArguments(FlashTool::UsbDfuMethod, QString()), 20000);
        // The probe must end normally whether or not a device is there, and presence is judged
        // only from its output.
        QCOMPARE(int(r.status), int(FlashProbe::Result::Finished));
        QCOMPARE(FlashTool::bootloaderDetected(FlashTool::UsbDfuMethod, r.output), attached);
        // Each run's record is expected to replace the previous one, so only the probe's single
        // argument is seen here.
        QCOMPARE(recorded(), QStringList{"-l"});
    }

    void flashRun()
    {
        // Spaces, quotes, a semicolon and an apostrophe in the name check that the path reaches
        // the program as one unchanged argument, the last one compared below.
        const QString file = dir.filePath(QStringLiteral("my \"new\" fw; it's.bin"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, '\x5a'));
        f.close();

        FlashRunner runner;
        QString html;
        connect(&runner, &FlashRunner::outputReady, this, [&html](const QString& h) { html += h; });
        bool ended = false;
        int code = -1;
        // code and status keep these values unless the finished signal arrives, and ended is what
        // the wait below watches.
        QProcess::ExitStatus status = QProcess::CrashExit;
        connect(&runner, &FlashRunner::finished, this, [&](int c, QProcess::ExitStatus s) {
            ended = true;
            code = c;
            status = s;
        });
        const QStringList args = FlashTool::flashArguments(FlashTool::UsbDfuMethod, file, QString(), true);
        QVERIFY(runner.start(FlashTool::flashToolPath(FlashTool::UsbDfuMethod), args));
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QVERIFY(FlashRunner::succeeded(code, status));
        QCOMPARE(recorded(), (QStringList{"-a 0", "-d 0483:df11", "-s 0x08000000:leave", "-R", "-D", file}));
        // Progress redrawn with carriage returns shows one line break per step.
        QVERIFY2(html.contains(QStringLiteral("size = 3000<br />Download\t[                         ]   0%<br />"
                                              "Download\t[============             ]  50%<br />")),
                 qPrintable(html));
    }

private:
    QStringList recorded() const
    {
        QFile f(dir.filePath(QStringLiteral("args")));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<nothing recorded>")};
        QStringList args;
        const QList<QByteArray> parts = f.readAll().split('\0');
        // The last part is skipped, since it is empty when the record ends in a zero byte, so a
        // record of "-l" followed by a zero byte gives just "-l".
        for (int i = 0; i + 1 < parts.size(); ++i)
            args << QString::fromLocal8Bit(parts[i]);
        return args;
    }
};

KELMO_TEST_MAIN(TestUsbFlash)
#include "tst_usbflash.moc"
