#ifndef FLASHTOOL_H
#define FLASHTOOL_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the firmware update knows of its two flashing programs: where they are, their fixed argument lists, the
// files each method takes, how a probe's output tells that a bootloader answers, and how their output is shown
// in the page's rich-text status view. Everything here is a pure function of its arguments (the program folder
// is computed once), so the page stays a thin shell and all of it is checked from tables.
class FlashTool
{
public:
    // Flash method ids, as the page's radio buttons carry them.
    enum Method {
        SerialMethod = 2, // stm32flash over a serial port
        UsbDfuMethod = 3, // dfu-util over the ESC's USB DFU bootloader
        DfuSeMethod = 4,  // no program: refused by every run
    };

    // The result of checking a firmware file's name against a method (the file's existence is the page's).
    enum FileCheck {
        FileAccepted,
        DfuFileForSerial, // a ".dfu" file (any case) for the serial method
        BinFileRequired,  // the USB method without a ".bin" file
        DfuFileRequired,  // the DfuSe method without a ".dfu" file
    };

    static constexpr int InactivityTimeoutMs = 60000; // the flash run's timer, restarted by each output
    static constexpr int ProbePauseMs = 100;          // the pause after a probe is started
    static constexpr int ProbeLimitMs = 3000;         // the probe's limit after that pause

    // "stm32flash", "dfu-util", or empty for a method without a program.
    static QString programName(int method);
    // The folder "bin" beside the executable in native form, ending in a separator. Computed on first use.
    static QString programFolder();
    // The program folder followed by the method's program name; empty for a method without a program.
    static QString flashToolPath(int method);

    // The probe's arguments; empty for a method without a program.
    static QStringList probeArguments(int method, const QString& port);
    // The flash run's arguments; empty for a method without a program. Several of them are single arguments
    // holding a blank ("-b 115200"): the programs take them that way and the list is passed without a shell.
    static QStringList flashArguments(int method, const QString& file, const QString& port, bool verify);

    static FileCheck checkFile(int method, const QString& file);

    // Whether a probe's whole output shows that the method's bootloader answered (a case-sensitive search).
    static bool bootloaderDetected(int method, const QByteArray& probeOutput);

    // The command line as shown: the program path, then each argument after a blank. Plain text.
    static QString commandLine(const QString& program, const QStringList& arguments);

    // Texts for the rich-text status view, escaped so that no program output, file or port name can become
    // markup. The bytes up to the first zero byte count, read as UTF-8.
    // The command line followed by a line break.
    static QString commandLineHtml(const QString& program, const QStringList& arguments);
    // A probe's output: each line feed becomes a line break; carriage returns stay.
    static QString probeOutputHtml(const QByteArray& output);
    // A piece of a flash run's output: CR LF, LF and a lone CR each become one line break.
    static QString runOutputHtml(const QString& text);
    static QString runOutputHtml(const QByteArray& bytes);
    // Escapes markup in a file or port name, an ESC reply or any other text from outside.
    static QString escaped(const QString& text);
};

#endif // FLASHTOOL_H
