/*
 * Table-driven checks of FlashTool's static functions: where the flashing programs are found, the
 * argument lists for a probe and for a flash run, which firmware files each method accepts, how
 * probe output is read as a bootloader answer, and how output and command lines become HTML.
 * Methods are given as plain ints; the row names tie 2 to serial, 3 to usb and 4 to dfuse, and 0
 * is used for an unknown method. No process is started: each row compares the result of one call
 * with a fixed value.
 */
#include "flashtool.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

// The flashing programs' fixed argument lists, the file checks, the bootloader test and the texts for the
// status view, from tables.
class TestFlashTool : public QObject
{
    Q_OBJECT

private slots:
    void programPaths_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("name");
        QTest::newRow("serial") << 2 << "stm32flash";
        QTest::newRow("usb") << 3 << "dfu-util";
        // The dfuse method and an unknown method have no program, so their path is an empty
        // string.
        QTest::newRow("dfuse") << 4 << "";
        QTest::newRow("unknown") << 0 << "";
    }
    void programPaths()
    {
        QFETCH(int, method);
        QFETCH(QString, name);
        // The folder is bin/ beside the test executable, with a trailing slash, and is compared in
        // native separators.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bin/");
        QCOMPARE(FlashTool::programFolder(), QDir::toNativeSeparators(folder));
        QCOMPARE(FlashTool::flashToolPath(method),
                 name.isEmpty() ? QString() : QDir::toNativeSeparators(folder + name));
    }

    void probeArguments_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QStringList>("arguments");
        // Two arguments "-b" and "115200" here, unlike the flash run's single "-b 115200".
        QTest::newRow("serial") << 2 << QStringList{"-b", "115200", "/dev/pts/7"};
        QTest::newRow("usb") << 3 << QStringList{"-l"};
        // dfuse gets an empty probe list, and the port given below appears only in the serial
        // list.
        QTest::newRow("dfuse") << 4 << QStringList{};
    }
    void probeArguments()
    {
        QFETCH(int, method);
        QFETCH(QStringList, arguments);
        QCOMPARE(FlashTool::probeArguments(method, QStringLiteral("/dev/pts/7")), arguments);
    }

    void flashArguments_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QStringList>("arguments");
        const QString port = QStringLiteral("/dev/ttyUSB0");
        // This file name, with spaces, quotes, a semicolon and an apostrophe, must come through as
        // one argument, unquoted.
        const QString odd = QStringLiteral("/tmp/my \"new\" fw; it's.bin");
        // In the serial flash list, each option and its value share one element, "-s 0x08000000"
        // appears only for .bin files (in any case), "-v" appears only when verify is set, and the
        // port comes last.
        QTest::newRow("serial bin verify")
            << 2 << "/f/fw.bin" << true
            << QStringList{"-b 115200", "-w", "/f/fw.bin", "-g 0x08000000", "-s 0x08000000", "-v", port};
        QTest::newRow("serial BIN") << 2 << "/f/FW.BIN" << false
                                    << QStringList{"-b 115200",     "-w", "/f/FW.BIN", "-g 0x08000000",
                                                   "-s 0x08000000", port};
        QTest::newRow("serial hex verify")
            << 2 << "/f/fw.hex" << true << QStringList{"-b 115200", "-w", "/f/fw.hex", "-g 0x08000000", "-v", port};
        QTest::newRow("serial hex") << 2 << "/f/fw.hex" << false
                                    << QStringList{"-b 115200", "-w", "/f/fw.hex", "-g 0x08000000", port};
        // Only the file name's own extension counts: ".bin" in a folder name does not add "-s".
        QTest::newRow("serial bin in the folder name only")
            << 2 << "/f.bin/fw" << false << QStringList{"-b 115200", "-w", "/f.bin/fw", "-g 0x08000000", port};
        QTest::newRow("serial odd name") << 2 << odd << false
                                         << QStringList{"-b 115200", "-w", odd, "-g 0x08000000", "-s 0x08000000", port};
        // The usb list ignores verify and does not use the port; dfuse returns an empty list.
        QTest::newRow("usb") << 3 << odd << true
                             << QStringList{"-a 0", "-d 0483:df11", "-s 0x08000000:leave", "-R", "-D", odd};
        QTest::newRow("dfuse") << 4 << "/f/fw.dfu" << true << QStringList{};
    }
    void flashArguments()
    {
        QFETCH(int, method);
        QFETCH(QString, file);
        QFETCH(bool, verify);
        QFETCH(QStringList, arguments);
        QCOMPARE(FlashTool::flashArguments(method, file, QStringLiteral("/dev/ttyUSB0"), verify), arguments);
    }

    void fileChecks_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("check");
        // Serial takes hex or bin and rejects dfu in any letter case with its own code; usb takes
        // only bin; dfuse takes only dfu.
        QTest::newRow("serial hex") << 2 << "fw.hex" << int(FlashTool::FileAccepted);
        QTest::newRow("serial bin") << 2 << "fw.bin" << int(FlashTool::FileAccepted);
        QTest::newRow("serial dfu") << 2 << "fw.dfu" << int(FlashTool::DfuFileForSerial);
        QTest::newRow("serial DFU") << 2 << "FW.DFU" << int(FlashTool::DfuFileForSerial);
        QTest::newRow("serial Dfu") << 2 << "fw.Dfu" << int(FlashTool::DfuFileForSerial);
        QTest::newRow("usb bin") << 3 << "fw.bin" << int(FlashTool::FileAccepted);
        QTest::newRow("usb BIN") << 3 << "fw.BIN" << int(FlashTool::FileAccepted);
        QTest::newRow("usb hex") << 3 << "fw.hex" << int(FlashTool::BinFileRequired);
        QTest::newRow("usb dfu") << 3 << "fw.dfu" << int(FlashTool::BinFileRequired);
        // "fw.bin/x" is refused for usb because its last name part has no .bin extension.
        QTest::newRow("usb bin folder") << 3 << "fw.bin/x" << int(FlashTool::BinFileRequired);
        QTest::newRow("dfuse dfu") << 4 << "fw.dfu" << int(FlashTool::FileAccepted);
        QTest::newRow("dfuse DFU") << 4 << "FW.DFU" << int(FlashTool::FileAccepted);
        QTest::newRow("dfuse bin") << 4 << "fw.bin" << int(FlashTool::DfuFileRequired);
    }
    void fileChecks()
    {
        QFETCH(int, method);
        QFETCH(QString, file);
        QFETCH(int, check);
        QCOMPARE(int(FlashTool::checkFile(method, file)), check);
    }

    void bootloaderDetection_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("detected");
        // Serial detection looks for "Version" with an upper-case V.
        const QByteArray serialOk("Interface serial_posix: 115200 8N1\nVersion      : 0x22\nOption 1     : 0x00\n");
        // Usb detection needs "[0483:df11]" exactly, in lower case; method 4 never detects, even
        // in the last row, which has both answers.
        const QByteArray dfuOk("Found DFU: [0483:df11] ver=2200, devnum=7, cfg=1, intf=0, alt=0\n");
        QTest::newRow("serial answers") << 2 << serialOk << true;
        QTest::newRow("serial silent") << 2 << QByteArray("Failed to init device, timeout.\n") << false;
        QTest::newRow("serial lower case") << 2 << QByteArray("version 0x22") << false;
        // The length 9 keeps the bytes after the zero, so "Version" is found in the whole array,
        // not just up to the first zero byte.
        QTest::newRow("serial after a zero byte") << 2 << QByteArray("x\0Version", 9) << true;
        QTest::newRow("serial takes no usb answer") << 2 << dfuOk << false;
        QTest::newRow("usb answers") << 3 << dfuOk << true;
        QTest::newRow("usb upper case") << 3 << QByteArray("[0483:DF11]") << false;
        QTest::newRow("usb other device") << 3 << QByteArray("Found DFU: [1d50:6017]") << false;
        QTest::newRow("usb takes no serial answer") << 3 << serialOk << false;
        QTest::newRow("dfuse") << 4 << (serialOk + dfuOk) << false;
    }
    void bootloaderDetection()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, output);
        QFETCH(bool, detected);
        QCOMPARE(FlashTool::bootloaderDetected(method, output), detected);
    }

    void runOutput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("html");
        // Run output: \r\n gives one break, and a lone \r or a lone \n gives one each, so "\n\r"
        // gives two. Markup is escaped, a zero byte ends the text, terminal escape bytes pass
        // through, and UTF-8 is decoded.
        QTest::newRow("crlf") << QByteArray("a\r\nb") << "a<br />b";
        QTest::newRow("lf") << QByteArray("a\nb\n") << "a<br />b<br />";
        QTest::newRow("cr progress") << QByteArray("10%\r20%\r") << "10%<br />20%<br />";
        QTest::newRow("lf then cr") << QByteArray("a\n\rb") << "a<br /><br />b";
        QTest::newRow("markup") << QByteArray("fw<v2>.bin & <a href=\"x\">y</a>")
                                << "fw&lt;v2&gt;.bin &amp; &lt;a href=&quot;x&quot;&gt;y&lt;/a&gt;";
        QTest::newRow("zero byte ends it") << QByteArray("ab\0cd\n", 6) << "ab";
        QTest::newRow("escape sequences stay") << QByteArray("\x1b[s 5%\x1b[u") << "\x1b[s 5%\x1b[u";
        QTest::newRow("utf-8") << QByteArray("Gr\xc3\xb6\xc3\x9f"
                                             "e\n")
                               << QString::fromUtf8("Größe<br />");
    }
    void runOutput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, html);
        QCOMPARE(FlashTool::runOutputHtml(bytes), html);
    }

    void probeOutput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("html");
        QTest::newRow("line feeds") << QByteArray("a\nb\n") << "a<br />b<br />";
        // Probe output turns only \n into a break; each \r stays in the text.
        QTest::newRow("carriage returns stay") << QByteArray("a\r\nb\r") << "a\r<br />b\r";
        QTest::newRow("markup") << QByteArray("<b>x</b>") << "&lt;b&gt;x&lt;/b&gt;";
        QTest::newRow("zero byte ends it") << QByteArray("ab\0cd", 5) << "ab";
    }
    void probeOutput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, html);
        QCOMPARE(FlashTool::probeOutputHtml(bytes), html);
    }

    void commandLine()
    {
        // commandLine joins the program and its arguments with single spaces and adds no quoting.
        // The HTML form escapes the result and adds "<br />", and an empty argument list gives the
        // program path alone.
        const QStringList args{"-b 115200", "-w", "/f/fw<v2> & 'x'.bin", "/dev/ttyUSB0"};
        QCOMPARE(FlashTool::commandLine("/app/bin/stm32flash", args),
                 QStringLiteral("/app/bin/stm32flash -b 115200 -w /f/fw<v2> & 'x'.bin /dev/ttyUSB0"));
        QCOMPARE(FlashTool::commandLineHtml("/app/bin/stm32flash", args),
                 QStringLiteral("/app/bin/stm32flash -b 115200 -w /f/fw&lt;v2&gt; &amp; 'x'.bin /dev/ttyUSB0<br />"));
        QCOMPARE(FlashTool::commandLine("/app/bin/dfu-util", {}), QStringLiteral("/app/bin/dfu-util"));
    }
};

KELMO_TEST_MAIN(TestFlashTool)
#include "tst_flashtool.moc"
