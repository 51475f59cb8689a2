/*
 * Checks the data logger from the outside: the exact bytes each row and header line become in
 * every format, the signals and file left by scripted sequences of slot calls, decimal points
 * under a German locale, a write that fails at a file-size limit, loggers driven from another
 * thread by queued signals, and the unique file name search. Every test runs in a fresh temporary
 * folder that init makes and cleanup removes, so names like log.csv never collide between tests or
 * data rows. recordEvents turns each logger signal into one text line in arrival order, and the
 * tests compare whole lists of those lines, so both which signals come and their order are
 * checked. readFile reads a log back in full right after a call returns.
 */
#include "datalogger.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointF>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Every signal of a logger as one line of text, in the order they came.
QStringList* recordEvents(DataLogger* logger, QObject* context)
{
    // The list is on the heap and is deleted only when the context object is destroyed, not with
    // the logger, so with the test object as context it still holds the close events reported
    // while a logger is destroyed in the middle of a script.
    auto* events = new QStringList;
    QObject::connect(context, &QObject::destroyed, [events] { delete events; });
    // The context is the receiver of each connection, so every lambda runs in the context's
    // thread: for a logger moved to another thread the lines are appended queued in the test's
    // thread, and only while its event loop runs, which the QTRY macros provide.
    QObject::connect(logger, &DataLogger::loggerError, context,
                     [events](const QString& e) { *events << "error: " + e; });
    QObject::connect(logger, &DataLogger::loggerMessage, context,
                     [events](const QString& m) { *events << "message: " + m; });
    QObject::connect(logger, &DataLogger::logStarted, context,
                     [events](int id, const QString& p) { *events << QStringLiteral("started %1 %2").arg(id).arg(p); });
    QObject::connect(logger, &DataLogger::logClosed, context,
                     [events](int id, const QString& p) { *events << QStringLiteral("closed %1 %2").arg(id).arg(p); });
    QObject::connect(logger, &DataLogger::idChanged, context,
                     [events](int id) { *events << QStringLiteral("idChanged %1").arg(id); });
    QObject::connect(logger, &DataLogger::logFormatChanged, context,
                     [events](int f) { *events << QStringLiteral("formatChanged %1").arg(f); });
    QObject::connect(logger, &DataLogger::filePathChanged, context,
                     [events](const QString& p) { *events << "pathChanged " + p; });
    QObject::connect(logger, &DataLogger::headersChanged, context,
                     [events](const QStringList& h) { *events << "headersChanged " + h.join(','); });
    return events;
}

// Returns an empty array when the file cannot be opened, so a missing log reads back like an empty
// one; tests that must tell them apart check for the file itself.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The owner's side as the telemetry page has it: three signals, connected to every logger.
class LogOwner : public QObject
{
    Q_OBJECT
signals:
    void startLogFile(int id);
    void stopLogFile(int id);
    // Each signal carries a logger id and reaches every logger; only the logger with that id acts.
    // logDataReady has the same arguments as DataLogger::writeData, so it connects to that slot
    // directly.
    void logDataReady(int id, QVariantList varlist);
};

} // namespace

// Each test function, and each data row of the data-driven ones, gets its own temporary folder
// through init and cleanup, so files from one row never reach the next.
class Tst_DataLogger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lines_data();
    void lines();
    void slotCalls_data();
    void slotCalls();
    void decimalPointInGermanLocale_data();
    void decimalPointInGermanLocale();
    void writeErrorClosesLog();
    void ownerDrivesLoggersInTheirThreads();
    void uniqueFileName_data();
    void uniqueFileName();
    void uniqueNameIsThePathOpened_data();
    void uniqueNameIsThePathOpened();
    void uniqueFileNameAllTaken();

private:
    // Joins a file name to the current temporary folder; a name with a subfolder stays relative to
    // it.
    QString path(const QString& name) const { return dir->filePath(name); }
    // Expected event texts write $D for the temporary folder, whose path changes every run; this
    // puts the real path in.
    QString expand(QString text) const { return text.replace(QLatin1String("$D"), dir->path()); }

    // Held through a pointer so that cleanup can destroy the folder, removing it with everything
    // in it, and init can make a new one.
    std::unique_ptr<QTemporaryDir> dir;
};

void Tst_DataLogger::init()
{
    dir = std::make_unique<QTemporaryDir>();
    // A folder that could not be made fails the test here, before any logger tries to write into
    // it.
    QVERIFY(dir->isValid());
}

void Tst_DataLogger::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder and every file the test left in it.
    dir.reset();
}

void Tst_DataLogger::lines_data()
{
    // Rows give the format number, the headers, one row of values, the exact bytes the file must
    // hold afterwards and the error texts in the order they are reported.
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("errors");

    const QStringList none;
    // Headers make the first line and the row the second; the float 1500 is written without a
    // fractional part.
    QTest::newRow("header and a row") << 0 << QStringList{"Timestamp", "RPM"} << QVariantList{"12:00", 1500.0f}
                                      << QByteArray("Timestamp,RPM\n12:00,1500\n") << none;
    // Floats are written as printf's %g writes them, at six significant digits: 1234567 rounds to
    // 1.23457e+06, 123456789 to 1.23457e+08, and 0.00001 becomes 1e-05.
    QTest::newRow("floats") << 0 << none << QVariantList{12.5f, 0.1f, 1234567.0f, 0.00001f, 123456789.0f}
                            << QByteArray("12.5,0.1,1.23457e+06,1e-05,1.23457e+08\n") << none;
    // Doubles follow the same rule: 100000 has exponent 5 and stays fixed, 1000000 has exponent 6
    // and switches to 1e+06, and 0.0001 at exponent -4 is still written plainly.
    QTest::newRow("doubles") << 0 << none << QVariantList{100000.0, 1000000.0, 0.0001, -2.5, 1e300, 0.0}
                             << QByteArray("100000,1e+06,0.0001,-2.5,1e+300,0\n") << none;
    // Non-finite values are written as text, and no error is reported for them.
    QTest::newRow("not finite") << 0 << none << QVariantList{qQNaN(), qInf(), -qInf()} << QByteArray("nan,inf,-inf\n")
                                << none;
    // Integers keep every digit, even beyond what a double holds exactly; true and false become 1
    // and 0, a QChar its code point (A is 65), and a byte array holding digits its number.
    QTest::newRow("integers in full")
        << 0 << none
        << QVariantList{qint64(5000000000), qint64(-5000000000), quint64(18446744073709551615ULL), -7, true, false,
                        QChar('A'),         QByteArray("42")}
        << QByteArray("5000000000,-5000000000,18446744073709551615,-7,1,0,65,42\n") << none;
    // Text goes into the line as it is, with no quotes and no escaping, even when it holds the
    // separator, quotes or a line break.
    QTest::newRow("text unquoted") << 0 << none << QVariantList{"a,b", "say \"hi\"", "two\nlines"}
                                   << QByteArray("a,b,say \"hi\",two\nlines\n") << none;
    // A value that cannot be converted leaves an empty field, so every later value keeps its
    // column; the error names its position counted from zero.
    QTest::newRow("invalid at position 2 keeps the separators")
        << 0 << none << QVariantList{"a", 1, QVariant(), 2.5, "e"} << QByteArray("a,1,,2.5,e\n")
        << QStringList{"Could not interpret value at position 2."};
    // Each failed value is reported by itself, in order. A byte array holding no number is written
    // as 0 yet still reported, while the point and the invalid value leave empty fields.
    QTest::newRow("every invalid value by its position")
        << 0 << none << QVariantList{QVariant(), "x", QByteArray("abc"), QPointF(1, 2)} << QByteArray(",x,0,\n")
        << QStringList{"Could not interpret value at position 0.", "Could not interpret value at position 2.",
                       "Could not interpret value at position 3."};
    // An empty row still ends its line, so each writeData call adds exactly one line.
    QTest::newRow("empty row") << 0 << none << QVariantList{} << QByteArray("\n") << none;
    QTest::newRow("one value") << 0 << none << QVariantList{"x"} << QByteArray("x\n") << none;
    // Format 1 separates fields with a blank and format 2 with a tab; headers and values use the
    // same separator.
    QTest::newRow("format 1 blank") << 1 << QStringList{"a", "b"} << QVariantList{1, 2.5f} << QByteArray("a b\n1 2.5\n")
                                    << none;
    QTest::newRow("format 2 tab") << 2 << QStringList{"a", "b"} << QVariantList{1, 2.5f} << QByteArray("a\tb\n1\t2.5\n")
                                  << none;
    // The literal holds NUL bytes, so its length is given as 10 or QByteArray would stop at the
    // first one; the string is split so that the NUL and the digit 2 are not read as one octal
    // escape.
    QTest::newRow("format 3 NUL and bare LF") << 3 << QStringList{"a", "b"} << QVariantList{1, 2.5f}
                                              << QByteArray("a\0b\n1\0"
                                                            "2.5\n",
                                                            10)
                                              << none;
}

void Tst_DataLogger::lines()
{
    QFETCH(int, format);
    QFETCH(QStringList, headers);
    QFETCH(QVariantList, row);
    QFETCH(QByteArray, bytes);

    const QString file = path("log.csv");
    // Logger id 1, the row's format and the file; startLog and writeData below pass the same id 1,
    // so the calls are not ignored.
    DataLogger logger(1, format, file);
    // Headers set before the start, so their line is the first one the start writes.
    logger.setHeaders(headers);
    const QStringList* events = recordEvents(&logger, this);
    // A spy for errors alone, so their texts can be compared with the row's list without the other
    // events in between.
    QSignalSpy errors(&logger, &DataLogger::loggerError);
    logger.startLog(1);
    // The start itself creates the file, before any row is written.
    QVERIFY(QFileInfo::exists(file));
    logger.writeData(1, row);
    // Each row is in the file as soon as the call returns.
    QCOMPARE(readFile(file), bytes);

    QStringList errorTexts;
    for (const auto& args : errors)
        errorTexts << args.at(0).toString();
    QTEST(errorTexts, "errors");
    // The recorded events begin with the start message naming the full path.
    QCOMPARE(events->first(), "message: Log file started: " + file);
}

// A script of slot calls on logger 1 (format 0, headers "t", "v", file $D/log.csv) and everything it reports.
// Calls name an id only where it is not 1.
void Tst_DataLogger::slotCalls_data()
{
    // Each row is a script of calls separated by "; ", the events it must report, a file name
    // under the folder and what that file must hold.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // null: the file must not exist

    // Expected events are one string with | between lines and $D for the folder, split by the
    // lambda below; started and closed each stand for the message and the signal one start or
    // close reports.
    const QString started = QStringLiteral("message: Log file started: $D/log.csv|started 1 $D/log.csv");
    const QString closed = QStringLiteral("message: Log file closed: $D/log.csv|closed 1 $D/log.csv");
    const QString notStarted = QStringLiteral("error: Log is not started, cannot write data.");
    auto list = [](const QString& joined) { return joined.split('|', Qt::SkipEmptyParts); };

    QTest::newRow("start, write, close") << QString("start; write; close") << list(started + '|' + closed)
                                         << QString("log.csv") << QByteArray("t,v\na,1\n");
    // A path into a missing folder: the whole script reports one error naming the folder, then the
    // write finds no log; the close adds nothing and neither file nor folder appears.
    QTest::newRow("missing folder") << QString("path missing/log.csv; start; write; close")
                                    << list("pathChanged $D/missing/log.csv|error: File path $D/missing does not "
                                            "exist.|" +
                                            notStarted)
                                    << QString("missing/log.csv") << QByteArray();
    // A folder in the way of log.csv makes the open fail and the write is refused, yet the close
    // still reports a close for the path. As log.csv is then a folder, the file column names x,
    // which must not exist.
    QTest::newRow("unwritable file, then close")
        << QString("mkdir log.csv; start; write; close")
        << list("error: Could not open log file $D/log.csv for writing.|" + notStarted + '|' + closed) << QString("x")
        << QByteArray();
    // A write with no start reports only its refusal.
    QTest::newRow("write before start") << QString("write") << list(notStarted) << QString("log.csv") << QByteArray();
    // After a close the file keeps what was written, here the header line alone, and a later write
    // is refused.
    QTest::newRow("write after close") << QString("start; close; write")
                                       << list(started + '|' + closed + '|' + notStarted) << QString("log.csv")
                                       << QByteArray("t,v\n");
    // Closing with no file open reports nothing, however often.
    QTest::newRow("close without a file")
        << QString("close; close") << QStringList() << QString("log.csv") << QByteArray();
    // A start while the log is open closes it first and then opens the same path anew, truncating
    // it: the file holds only the second header and row.
    QTest::newRow("start twice truncates")
        << QString("start; write; start; write; close") << list(started + '|' + closed + '|' + started + '|' + closed)
        << QString("log.csv") << QByteArray("t,v\na,1\n");
    // Every call with id 2 is ignored without an event, even a write or close while log 1 is open;
    // the file keeps only the header from the one start with id 1.
    QTest::newRow("another logger's id") << QString("start 2; write 2; close 2; start; write 2; close 2; start 2")
                                         << list(started) << QString("log.csv") << QByteArray("t,v\n");
    // Destroying the logger while its log is open closes it with both close events, and the rows
    // already written stay.
    QTest::newRow("destruction closes") << QString("start; write; destroy") << list(started + '|' + closed)
                                        << QString("log.csv") << QByteArray("t,v\na,1\n");
    // The new path is stored before the open log is closed, so the close already names it.
    QTest::newRow("new path while open reopens")
        << QString("start; write; path other.csv; write; close")
        << list(started + "|message: Log file closed: $D/other.csv|closed 1 $D/other.csv|message: Log file started: "
                          "$D/other.csv|started 1 $D/other.csv|pathChanged $D/other.csv|message: Log file closed: "
                          "$D/other.csv|closed 1 $D/other.csv")
        << QString("other.csv") << QByteArray("t,v\na,1\n");
    // Setting the path it already has emits nothing and opens nothing.
    QTest::newRow("same path does nothing")
        << QString("path log.csv") << QStringList() << QString("log.csv") << QByteArray();
    // With no open log a new path is only stored and announced; the next start opens it.
    QTest::newRow("new path without a file only stores")
        << QString("path other.csv; start; close")
        << list("pathChanged $D/other.csv|message: Log file started: $D/other.csv|started 1 $D/other.csv|message: "
                "Log file closed: $D/other.csv|closed 1 $D/other.csv")
        << QString("other.csv") << QByteArray("t,v\n");
    // Setting the headers it already has is silent; different headers while open emit the change
    // and add a header line between the rows, leaving the earlier lines as they are.
    QTest::newRow("headers while open add a line")
        << QString("start; headers t,v; write; headers x,y; write") << list(started + "|headersChanged x,y")
        << QString("log.csv") << QByteArray("t,v\na,1\nx,y\na,1\n");
    // Headers changed before a start are announced at once and written by the start.
    QTest::newRow("headers before start") << QString("headers x; start") << list("headersChanged x|" + started)
                                          << QString("log.csv") << QByteArray("x\n");
    // An empty header list writes no header line, so the first line is the row; the change is
    // still announced, with an empty join.
    QTest::newRow("no headers, no header line")
        << QString("headers ; start; write") << list("headersChanged |" + started) << QString("log.csv")
        << QByteArray("a,1\n");
    // Format 2 makes both the header line and the row tab-separated.
    QTest::newRow("format 2") << QString("format 2; start; write") << list("formatChanged 2|" + started)
                              << QString("log.csv") << QByteArray("t\tv\na\t1\n");
    // Formats outside 0 to 3 are dropped without an event and the logger keeps format 0; the final
    // check in slotCalls confirms it.
    QTest::newRow("format 4 and -1 refused") << QString("format 4; format -1; start; write") << list(started)
                                             << QString("log.csv") << QByteArray("t,v\na,1\n");
    // A format change while open applies to the lines after it: the header line keeps its comma
    // and the second row uses a blank.
    QTest::newRow("format change while open: next lines only")
        << QString("start; write; format 1; write") << list(started + "|formatChanged 1") << QString("log.csv")
        << QByteArray("t,v\na,1\na 1\n");
    // Setting the current format is silent.
    QTest::newRow("same format") << QString("format 0; start") << list(started) << QString("log.csv")
                                 << QByteArray("t,v\n");
    // Setting the same id is silent. After the id becomes 2, the start with id 1 is ignored and
    // only id 2 starts, writes and closes; the signals carry the new id.
    QTest::newRow("new id") << QString("id 1; id 2; start; start 2; write 2; close 2")
                            << list("idChanged 2|message: Log file started: $D/log.csv|started 2 "
                                    "$D/log.csv|message: Log file closed: $D/log.csv|closed 2 $D/log.csv")
                            << QString("log.csv") << QByteArray("t,v\na,1\n");
}

void Tst_DataLogger::slotCalls()
{
    QFETCH(QString, script);
    QFETCH(QStringList, events);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    // Held by a unique_ptr so that a destroy step can delete the logger in the middle of the
    // script.
    auto logger = std::make_unique<DataLogger>(1, 0, path("log.csv"));
    logger->setHeaders({"t", "v"});
    const QStringList* seen = recordEvents(logger.get(), this);

    // Each call is an operation and an optional argument, split at the first blank.
    for (const QString& call : script.split(QStringLiteral("; "))) {
        const QString op = call.section(' ', 0, 0);
        const QString arg = call.section(' ', 1);
        // Only start, close and write use the id, and for them a missing argument means 1; the
        // other operations read the argument themselves.
        const int id = arg.isEmpty() ? 1 : arg.toInt();
        if (op == "start")
            logger->startLog(id);
        else if (op == "close")
            logger->closeLogFile(id);
        else if (op == "write")
            logger->writeData(id, {"a", 1});
        else if (op == "path")
            logger->setFilePath(path(arg));
        else if (op == "headers")
            logger->setHeaders(arg.isEmpty() ? QStringList() : arg.split(','));
        else if (op == "format")
            logger->setLogFormat(arg.toInt());
        else if (op == "id")
            logger->setId(arg.toInt());
        else if (op == "mkdir")
            QVERIFY(QDir(dir->path()).mkdir(arg));
        else if (op == "destroy")
            logger.reset();
        else
            QFAIL(qPrintable(call));
    }

    QStringList expected;
    for (const QString& e : events)
        expected << expand(e);
    // Every event is compared, in order, with $D replaced.
    QCOMPARE(*seen, expected);
    // A null expected content means no file may exist at that path; an empty file that exists
    // would fail here.
    if (content.isNull())
        QVERIFY(!QFileInfo(path(file)).isFile());
    else
        QCOMPARE(readFile(path(file)), content);
    // Checked for every row: a path into a missing folder must never create it.
    QVERIFY2(!QFileInfo::exists(path("missing")), "a missing folder must not be created");
    // After destroy there is no logger to ask. Otherwise the expected format comes from the script
    // text: a script holding format 2 ends in 2, one holding format 1 in 1, and format 4 or -1
    // match neither text, so 0 is expected.
    if (logger)
        QCOMPARE(logger->logFormat(), script.contains("format 2") ? 2 : script.contains("format 1") ? 1 : 0);
}

void Tst_DataLogger::decimalPointInGermanLocale_data()
{
    // One row changes Qt's default locale, the other the C library's; in both a comma is the
    // decimal separator.
    QTest::addColumn<bool>("cLibrary");
    QTest::newRow("Qt's default locale") << false;
    QTest::newRow("the C library's locale") << true;
}

void Tst_DataLogger::decimalPointInGermanLocale()
{
    QFETCH(bool, cLibrary);
    // Both locales are saved so they can be put back before the comparison.
    const QLocale previous;
    const QByteArray previousC = std::setlocale(LC_ALL, nullptr);
    if (cLibrary) {
        // The German locale goes by different names on different systems; without any of them the
        // row is skipped.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8") &&
            !std::setlocale(LC_ALL, "de_DE"))
            QSKIP("no German locale is installed");
    } else {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    DataLogger logger(1, 0, path("log.csv"));
    logger.startLog(1);
    // Values whose text holds a decimal point or an exponent, plus a 64-bit integer that a
    // thousands separator would change.
    logger.writeData(1, {12.5f, 0.1, 1234567.0f, 1234.5, qint64(5000000000)});
    // Restored before QCOMPARE, which returns on failure and would otherwise leave the German
    // locale in place for later tests.
    std::setlocale(LC_ALL, previousC.constData());
    QLocale::setDefault(previous);
    // Points and exponents as under the C locale, and no grouping of thousands.
    QCOMPARE(readFile(path("log.csv")), QByteArray("12.5,0.1,1.23457e+06,1234.5,5000000000\n"));
}

// A file-size limit that falls between two lines makes the write fail; the log reports it and closes, and the next row
// finds no log.
void Tst_DataLogger::writeErrorClosesLog()
{
    // The current limits are saved and put back before any comparison.
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it turns
    // the excess into a failed write with EFBIG.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit drops, to 990 bytes, so it can be raised back afterwards.
    limited.rlim_cur = 990;

    const QString file = path("log.csv");
    DataLogger logger(1, 0, file);
    const QStringList* events = recordEvents(&logger, this);
    // Started before the limit is set and with no headers, so the file begins empty and only rows
    // count towards it.
    logger.startLog(1);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The text, a comma, 1.5 and the line end make 40 + 1 + 3 + 1 bytes.
    const QVariantList row{"0123456789012345678901234567890123456789", 1.5f}; // 45 bytes a line
    int rows = 0;
    // Writes until the log reports its close, and at most 100 rows so a logger that never fails
    // cannot loop forever; the list is never empty here since the start was reported.
    while (rows < 100 && !events->last().startsWith("closed")) {
        logger.writeData(1, row);
        ++rows;
    }
    // One more row after the close, which must be refused as there is no log.
    logger.writeData(1, row);
    // Limit and signal handler are restored before the checks, so a failing comparison leaves the
    // process as it was.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
    std::signal(SIGXFSZ, previousHandler);

    // 990 / 45 gives 22 rows that fill the file exactly to the limit; the 23rd write fails, so the
    // loop runs 23 times.
    QCOMPARE(rows, 990 / 45 + 1);
    // The error carries the system's text for EFBIG; the close follows it, and the last line is
    // the refused extra write.
    QCOMPARE(*events, QStringList({"message: Log file started: " + file, "started 1 " + file,
                                   "error: File write error: " + QString::fromLocal8Bit(std::strerror(EFBIG)),
                                   "message: Log file closed: " + file, "closed 1 " + file,
                                   "error: Log is not started, cannot write data."}));
    // The failed row left no bytes behind: the file holds the 22 full lines.
    QCOMPARE(QFileInfo(file).size(), 990);
}

// As the telemetry page runs them: each logger in a thread of its own, reached only by the owner's queued
// signals, each acting on its own id; the thread ends when the logger has reported its close.
void Tst_DataLogger::ownerDrivesLoggersInTheirThreads()
{
    // The owner lives in the test's thread, so every connection to a moved logger is queued.
    LogOwner owner;
    // QPointer turns null once a logger is deleted, which is how the end of the test sees the
    // cleanup chain finish.
    QList<QPointer<DataLogger>> loggers;
    QList<QThread*> threads;
    QList<const QStringList*> events;
    for (int id : {1, 2}) {
        // Threads have no parent; each is deleted through the connections below once its logger is
        // gone.
        auto* thread = new QThread;
        auto* logger = new DataLogger(id, 0, path(QStringLiteral("esc%1.csv").arg(id)));
        logger->setHeaders({"Time", "Value"});
        // The logger is made without a parent, since QObject cannot move an object that has one,
        // and is moved before its thread starts.
        logger->moveToThread(thread);
        // Quitting a thread finishes it, which schedules the logger's deletion in that thread; the
        // logger's destruction then quits the thread and has the thread object deleted from the
        // test's thread.
        connect(thread, &QThread::finished, logger, &QObject::deleteLater);
        connect(logger, &QObject::destroyed, thread, &QThread::quit);
        connect(logger, &QObject::destroyed, thread, &QObject::deleteLater);
        // Recorded with the test object as context, so the lines are appended in the test's
        // thread.
        events << recordEvents(logger, this);
        // Queued connections: the owner's signals reach each logger in its own thread in the order
        // they were emitted.
        connect(&owner, &LogOwner::startLogFile, logger, &DataLogger::startLog);
        connect(&owner, &LogOwner::stopLogFile, logger, &DataLogger::closeLogFile);
        connect(&owner, &LogOwner::logDataReady, logger, &DataLogger::writeData);
        thread->start();
        loggers << logger;
        threads << thread;
    }

    // Both loggers get every signal; the interleaved ids check that each acts only on its own.
    emit owner.startLogFile(1);
    emit owner.logDataReady(1, {"12:00:00.001", 1.5f});
    emit owner.startLogFile(2);
    emit owner.logDataReady(2, {"12:00:00.002", qint64(5000000000)});
    emit owner.logDataReady(1, {"12:00:00.003", -0.25f});
    emit owner.stopLogFile(2);
    emit owner.stopLogFile(1);
    // A row for logger 1 after its stop: logger 1 refuses it, logger 2 ignores it as another id.
    emit owner.logDataReady(1, {"late"});

    // Waits for both lists to reach their full length, 5 for logger 1 with the refusal and 4 for
    // logger 2; the long timeouts allow for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(events[0]->size(), 5, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(events[1]->size(), 4, 20000);
    const QString esc1 = path("esc1.csv"), esc2 = path("esc2.csv");
    QCOMPARE(*events[0], QStringList({"message: Log file started: " + esc1, "started 1 " + esc1,
                                      "message: Log file closed: " + esc1, "closed 1 " + esc1,
                                      "error: Log is not started, cannot write data."}));
    QCOMPARE(*events[1], QStringList({"message: Log file started: " + esc2, "started 2 " + esc2,
                                      "message: Log file closed: " + esc2, "closed 2 " + esc2}));
    // Each file holds its own header and only its own rows, in the order sent, with -0.25 and the
    // 64-bit integer written in full.
    QCOMPARE(readFile(esc1), QByteArray("Time,Value\n12:00:00.001,1.5\n12:00:00.003,-0.25\n"));
    QCOMPARE(readFile(esc2), QByteArray("Time,Value\n12:00:00.002,5000000000\n"));

    // Quitting each thread starts the deletion chain set up above; wait confirms each thread
    // ended.
    for (QThread* thread : threads) {
        thread->quit();
        QVERIFY(thread->wait(20000));
    }
    // The deletions go through deleteLater, so the test keeps processing events until both loggers
    // are gone.
    QTRY_VERIFY_WITH_TIMEOUT(loggers[0].isNull() && loggers[1].isNull(), 20000);
}

void Tst_DataLogger::uniqueFileName_data()
{
    // Each row names the entries made in the folder first, a trailing / meaning a folder, and the
    // name the search must return.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty folder") << QStringList() << QString("report.csv");
    // Numbering starts at 1 and the first free number wins: with report and report-1 taken the
    // answer is report-2.
    QTest::newRow("report and report-1 taken") << QStringList{"report.csv", "report-1.csv"} << QString("report-2.csv");
    // The plain name is tried first, so a taken report-1 does not matter while report.csv is free.
    QTest::newRow("only report-1 taken") << QStringList{"report-1.csv"} << QString("report.csv");
    // Any entry with the name counts as taken, a folder too.
    QTest::newRow("a folder takes the name too") << QStringList{"report.csv/"} << QString("report-1.csv");
    // Only names with the requested extension count.
    QTest::newRow("other extensions do not count")
        << QStringList{"report.txt", "report-1.txt"} << QString("report.csv");
}

void Tst_DataLogger::uniqueFileName()
{
    QFETCH(QStringList, existing);
    // Entries ending in / become folders, the rest empty files.
    for (const QString& name : existing) {
        if (name.endsWith('/'))
            QVERIFY(QDir(dir->path()).mkdir(name.chopped(1)));
        else
            QVERIFY(QFile(path(name)).open(QIODevice::WriteOnly));
    }
    QString name = QStringLiteral("untouched");
    // Success is an empty string, with the name, not a path, written through the pointer.
    QCOMPARE(DataLogger::getUniqueFileName(&name, dir->path(), "report", ".csv"), QString());
    QTEST(name, "expected");
    // The search only picks a name; it creates nothing.
    QVERIFY2(!QFileInfo::exists(path(name)), "nothing is created");

    // A missing folder, named as an absolute path even when given relative.
    name = QStringLiteral("untouched");
    // A missing folder is an error naming it, and the name is left as it was.
    QCOMPARE(DataLogger::getUniqueFileName(&name, path("gone"), "report", ".csv"),
             "Directory path " + path("gone") + " does not exist.");
    // A relative folder is reported as an absolute path, resolved against the current working
    // directory.
    QCOMPARE(DataLogger::getUniqueFileName(&name, "no-such-folder", "report", ".csv"),
             "Directory path " + QDir::current().absoluteFilePath("no-such-folder") + " does not exist.");
    QCOMPARE(name, QStringLiteral("untouched"));
}

void Tst_DataLogger::uniqueNameIsThePathOpened_data()
{
    // The prefix may hold a subfolder or begin with a slash; the rows check each.
    QTest::addColumn<QString>("prefix");
    QTest::newRow("plain") << "run";
    QTest::newRow("subfolder") << "sub/run";
    // With a leading slash the path callers open is the folder, two slashes and run.csv, which
    // still lies inside the folder.
    QTest::newRow("absolute") << "/run";
}

// The callers open folder + "/" + name; the name tested must be that path, whatever the prefix looks like.
void Tst_DataLogger::uniqueNameIsThePathOpened()
{
    QFETCH(QString, prefix);
    // The subfolder row needs sub to exist; the other rows do not use it.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("sub")));
    // The taken file is made at the path callers build by concatenation.
    const QString taken = dir->path() + QLatin1Char('/') + prefix + QStringLiteral(".csv");
    QFile f(taken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QString name;
    QCOMPARE(DataLogger::getUniqueFileName(&name, dir->path(), prefix, ".csv"), QString());
    // As that path is taken the search moves on to -1, keeping the prefix as given.
    QCOMPARE(name, prefix + QStringLiteral("-1.csv"));
    // The chosen name, joined the same way, is a free path.
    QVERIFY(!QFileInfo::exists(dir->path() + QLatin1Char('/') + name));
}

void Tst_DataLogger::uniqueFileNameAllTaken()
{
    // Fills every candidate, report.csv and report-1 through report-9999: 10000 files.
    for (int i = 0; i <= 9999; ++i) {
        QFile f(path(i == 0 ? QStringLiteral("report.csv") : QStringLiteral("report-%1.csv").arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QString name = QStringLiteral("untouched");
    // With every candidate taken the search gives up with an error and leaves the name alone.
    QCOMPARE(DataLogger::getUniqueFileName(&name, dir->path(), "report", ".csv"),
             "Could not find a unique file name in " + dir->path() + ". Delete some files first.");
    QCOMPARE(name, QStringLiteral("untouched"));

    // Freeing the last number shows the search reaches 9999.
    QVERIFY(QFile::remove(path("report-9999.csv")));
    QCOMPARE(DataLogger::getUniqueFileName(&name, dir->path(), "report", ".csv"), QString());
    QCOMPARE(name, QStringLiteral("report-9999.csv"));
}

KELMO_TEST_MAIN(Tst_DataLogger)
#include "tst_datalogger.moc"
