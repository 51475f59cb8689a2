/*
 * Drives a log reader that splits a text file into header names and rows, and checks the exact
 * sequence of signals it emits. Each test writes its bytes into a fresh temporary folder and reads
 * them in one of two ways: synchronously on the test thread, or in a worker thread started by a
 * queued call. It then compares the recorded event lines with the expected ones. The threaded
 * tests cover a read that runs to its end, a read stopped by thread interruption, and a bound on
 * rows that have been handed on but not yet taken. The receiver releases that bound by calling
 * rowTaken.
 */
#include "logreader.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Every signal of a reader as one line of text, in the order they came; fields joined by '|'.
QStringList* recordEvents(LogReader* reader, QObject* context)
{
    // The list lives on the heap and is freed when `context` is destroyed. The returned pointer
    // therefore stays valid as long as the context does, even after the reader itself has been
    // deleted.
    auto* events = new QStringList;
    QObject::connect(context, &QObject::destroyed, [events] { delete events; });
    // Every connection uses `context` as its receiver. For a reader moved to another thread, the
    // lambdas run queued on the context's thread, so the list is only touched there.
    QObject::connect(reader, &LogReader::logHeadersChanged, context,
                     [events](const QStringList& h) { *events << "headers " + h.join('|'); });
    QObject::connect(reader, &LogReader::logRowReady, context,
                     [events](const QStringList& r) { *events << "row " + r.join('|'); });
    QObject::connect(reader, &LogReader::readerFinished, context, [events] { *events << QStringLiteral("finished"); });
    // The flag is appended as 1 or 0, so an error status ends in " 1", as unreadableFile expects.
    QObject::connect(reader, &LogReader::statusMessage, context, [events](const QString& m, bool isError) {
        *events << QStringLiteral("status %1 %2").arg(m).arg(isError);
    });
    QObject::connect(reader, &LogReader::filePathChanged, context,
                     [events](const QString& p) { *events << "pathChanged " + p; });
    QObject::connect(reader, &LogReader::logFormatChanged, context,
                     [events](int f) { *events << QStringLiteral("formatChanged %1").arg(f); });
    return events;
}

// The page's side: starts the reader's read with a queued signal.
class ReaderOwner : public QObject
{
    Q_OBJECT
signals:
    void readLog();
};

// Wired as the page wires it: no parent, a thread of its own, deleted when the thread finishes. Records the
// reader's signals in `seen` and starts the read. With `takeRows`, `context` takes every row as the page does.
LogReader* startInThread(const QString& path, int maxInFlight, QThread* thread, QObject* context, QStringList** seen,
                         bool takeRows = false)
{
    // Format 0 with a header line. Nothing is read until the queued readLog runs in the thread.
    auto* reader = new LogReader(path, 0, true);
    // With 0, readsInItsOwnThread gets all 500 rows without taking any. With 10,
    // rowsInFlightAreBounded sees the reader stop after ten untaken rows.
    reader->setMaxRowsInFlight(maxInFlight);
    // The reader has no parent and is moved before the thread starts and before readLog is queued.
    // This way readLog runs on the worker thread.
    reader->moveToThread(thread);
    // The reader is deleted on its own thread once the thread finishes. The tests observe this
    // through a QPointer that becomes null.
    QObject::connect(thread, &QThread::finished, reader, &QObject::deleteLater);
    *seen = recordEvents(reader, context);
    if (takeRows)
        QObject::connect(reader, &LogReader::logRowReady, context, [reader] { reader->rowTaken(); });
    thread->start();
    // Queued, so readLog runs from the worker's event loop rather than on the calling thread.
    QMetaObject::invokeMethod(reader, &LogReader::readLog, Qt::QueuedConnection);
    return reader;
}

} // namespace

class Tst_LogReader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lines_data();
    void lines();
    void unreadableFile_data();
    void unreadableFile();
    void secondReadAndSetters();
    void readsInItsOwnThread();
    void interruptionEndsTheRead();
    void rowsInFlightAreBounded();

private:
    QString writeFile(const QByteArray& bytes);

    // Recreated in init and deleted in cleanup, so every test function and every data row writes
    // into an empty folder.
    QTemporaryDir* dir = nullptr;
};

void Tst_LogReader::init()
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
}

void Tst_LogReader::cleanup()
{
    delete dir;
    dir = nullptr;
}

QString Tst_LogReader::writeFile(const QByteArray& bytes)
{
    // Always the same name. Truncate means a second write in one test replaces the earlier
    // content.
    const QString path = dir->filePath(QStringLiteral("log.csv"));
    QFile f(path);
    // An empty path marks a failed open or short write. Every caller checks for it before reading.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

void Tst_LogReader::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("hasHeader");
    QTest::addColumn<QStringList>("events");

    const QByteArray header = "Timestamp,RPM,Volts,Amps,State\n";
    const QString headers = QStringLiteral("headers Timestamp|RPM|Volts|Amps|State");

    // An empty file gives no headers event even with hasHeader set, only finished.
    QTest::newRow("empty file") << QByteArray() << 0 << true << QStringList{"finished"};
    QTest::newRow("header only") << header << 0 << true << QStringList{headers, "finished"};
    // The "--" fields pass through as plain text, one field each.
    QTest::newRow("header and rows") << header + "100,1500,7.5,2.25,3\n200,--,--,--,--\n"
                                     << 0 << true
                                     << QStringList{headers, "row 100|1500|7.5|2.25|3", "row 200|--|--|--|--",
                                                    "finished"};
    QTest::newRow("no header: the first line is a row")
        << QByteArray("a,b\nc,d\n") << 0 << false << QStringList{"row a|b", "row c|d", "finished"};
    QTest::newRow("last line without a line end")
        << header + "1,2,3,4,5" << 0 << true << QStringList{headers, "row 1|2|3|4|5", "finished"};
    QTest::newRow("CR LF line ends") << QByteArray("Timestamp,RPM,Volts,Amps,State\r\n1,2,3,4,5\r\n6,7,8,9,0\r\n") << 0
                                     << true << QStringList{headers, "row 1|2|3|4|5", "row 6|7|8|9|0", "finished"};
    QTest::newRow("UTF-8 byte-order mark is not part of the first name")
        << QByteArray("\xEF\xBB\xBF") + header + "1,2,3,4,5\n"
        << 0 << true << QStringList{headers, "row 1|2|3|4|5", "finished"};
    // The explicit length of 18 keeps the embedded zero bytes: 2 for the mark plus 16 for eight
    // two-byte characters.
    QTest::newRow("UTF-16 byte-order mark selects UTF-16")
        << QByteArray("\xFF\xFE"
                      "a\0,\0b\0\n\0c\0,\0\xE9\0\n\0",
                      18)
        << 0 << true << QStringList{"headers a|b", QStringLiteral("row c|\u00e9"), "finished"};
    // ",x,," splits into four fields: empty, x, empty, empty. The empty line becomes a row with
    // one empty field, recorded as "row ".
    QTest::newRow("empty fields kept, empty line is one empty field")
        << QByteArray("h\n,x,,\n\n") << 0 << true << QStringList{"headers h", "row |x||", "row ", "finished"};
    QTest::newRow("no quoting") << QByteArray("h\n\"a,b\",c\n") << 0 << true
                                << QStringList{"headers h", "row \"a|b\"|c", "finished"};
    // Format 1 splits on every single blank, so the two blanks in "1 2  3" leave an empty field
    // between them: 1|2||3.
    QTest::newRow("blank delimiter") << QByteArray("h\n1 2  3\n") << 1 << true
                                     << QStringList{"headers h", "row 1|2||3", "finished"};
    QTest::newRow("tab delimiter, comma is no delimiter")
        << QByteArray("h\n1\t2,5\n") << 2 << true << QStringList{"headers h", "row 1|2,5", "finished"};
    // Length 13 keeps the zero bytes. The double zero between b and c gives an empty field, and
    // the comma in "d,e" stays inside one field.
    QTest::newRow("NUL delimiter") << QByteArray("h\na\0b\0\0c\nd,e\n", 13) << 3 << true
                                   << QStringList{"headers h", "row a|b||c", "row d,e", "finished"};
}

void Tst_LogReader::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(bool, hasHeader);
    QFETCH(QStringList, events);

    const QString path = writeFile(bytes);
    QVERIFY(!path.isEmpty());
    QObject context;
    // No worker thread here, so readLog runs synchronously and every signal is recorded by the
    // time it returns.
    LogReader reader(path, format, hasHeader);
    QStringList* seen = recordEvents(&reader, &context);
    QVERIFY(reader.readLog());
    QCOMPARE(*seen, events);
    // The kept headers are empty exactly when the first expected event is not a headers line.
    // value(0) yields an empty string for the empty-file row's list lookup only when the list is
    // empty, which it is not here.
    QCOMPARE(reader.logHeaders().isEmpty(), !events.value(0).startsWith(QLatin1String("headers")));
}

void Tst_LogReader::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("errorText");
    // The file's own error text, not its path.
    QTest::newRow("missing") << "missing.csv"
                             << "No such file or directory";
    QTest::newRow("a folder") << "folder"
                              << "file to open is a directory";
}

void Tst_LogReader::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QString, errorText);
    // The folder exists for both rows. For the "missing" row it sits beside the name being opened.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));

    QObject context;
    LogReader reader(dir->filePath(name), 0, true);
    QStringList* seen = recordEvents(&reader, &context);
    // An unopenable file makes readLog return false, with a single error status and no finished
    // event.
    QVERIFY(!reader.readLog());
    QCOMPARE(*seen, QStringList{"status Could not open log file: " + errorText + " 1"});
}

void Tst_LogReader::secondReadAndSetters()
{
    const QString path = writeFile("a,b\n1,2\n");
    QVERIFY(!path.isEmpty());
    QObject context;
    LogReader reader(path, 0, true);
    QCOMPARE(reader.delimiter(), ',');
    QStringList* seen = recordEvents(&reader, &context);

    // The same header again is no change; setHasHeader and an unchanged format or path emit nothing.
    QVERIFY(reader.readLog());
    // The second read re-emits rows and finished but no headers event, since the header is
    // unchanged.
    QVERIFY(reader.readLog());
    // With the header switched off, the third read hands "a,b" on as a row.
    reader.setHasHeader(false);
    reader.setLogFormat(0);
    reader.setFilePath(path);
    QVERIFY(reader.readLog());
    QCOMPARE(*seen, (QStringList{"headers a|b", "row 1|2", "finished", "row 1|2", "finished", "row a|b", "row 1|2",
                                 "finished"}));

    // A format outside the separator table is refused; a new one takes its delimiter.
    seen->clear();
    // Both 4 and -1 are refused, leave format 0 and emit nothing; the final compare shows only the
    // later changes.
    reader.setLogFormat(4);
    reader.setLogFormat(-1);
    QCOMPARE(reader.logFormat(), 0);
    reader.setLogFormat(2);
    QCOMPARE(reader.delimiter(), '\t');
    // Setting a path to a file that does not exist still emits pathChanged. No read is started by
    // it.
    reader.setFilePath(dir->filePath(QStringLiteral("other.csv")));
    QCOMPARE(*seen, (QStringList{"formatChanged 2", "pathChanged " + dir->filePath(QStringLiteral("other.csv"))}));
}

void Tst_LogReader::readsInItsOwnThread()
{
    QByteArray bytes = "Timestamp,RPM,Volts,Amps,State\n";
    for (int i = 0; i < 500; ++i)
        bytes += QByteArray::number(i) + ",1000,8,2,3\n";
    const QString path = writeFile(bytes);
    QVERIFY(!path.isEmpty());

    QObject context;
    auto* thread = new QThread;
    QStringList* seen = nullptr;
    // QPointer notices the reader's deletion, which happens on the worker thread after it
    // finishes.
    QPointer<LogReader> reader = startInThread(path, 0, thread, &context, &seen);

    QTRY_VERIFY_WITH_TIMEOUT(seen->contains(QStringLiteral("finished")), 30000);
    // 502 = one headers line + 500 rows + one finished.
    QCOMPARE(seen->size(), 502);
    QCOMPARE(seen->first(), QStringLiteral("headers Timestamp|RPM|Volts|Amps|State"));
    for (int i = 0; i < 500; ++i)
        QCOMPARE(seen->at(i + 1), QStringLiteral("row %1|1000|8|2|3").arg(i));
    QCOMPARE(seen->last(), QStringLiteral("finished"));

    thread->quit();
    QVERIFY(thread->wait(30000));
    // Deletion is waited for rather than assumed at wait's return, and the thread is deleted only
    // after the reader.
    QTRY_VERIFY(reader.isNull());
    delete thread;
}

void Tst_LogReader::interruptionEndsTheRead()
{
    QByteArray bytes = "Timestamp,RPM,Volts,Amps,State\n";
    // 100000 rows, so the read is still going when the interruption is requested at row 2.
    for (int i = 0; i < 100000; ++i)
        bytes += QByteArray::number(i) + ",1000,8,2,3\n";
    const QString path = writeFile(bytes);
    QVERIFY(!path.isEmpty());

    ReaderOwner owner;
    QThread thread;
    auto* reader = new LogReader(path, 0, true);
    reader->moveToThread(&thread);
    connect(&thread, &QThread::finished, reader, &QObject::deleteLater);
    // The owner lives on the test thread, so recorded events arrive there queued.
    QStringList* seen = recordEvents(reader, &owner);
    // The owner asks for the stop while row 2 is handed on, from the reader's own thread so that the point is
    // exact; an owner on the GUI thread asks the same way, at any point of the read.
    connect(
        reader, &LogReader::logRowReady, reader,
        [](const QStringList& row) {
            // A DirectConnection runs this on the reader's thread while row 2 is being emitted.
            // The interruption is therefore already requested before row 3 would be read.
            if (row.value(0) == QLatin1String("2"))
                QThread::currentThread()->requestInterruption();
        },
        Qt::DirectConnection);
    // The owner and reader sit on different threads, so this connection is queued and readLog runs
    // on the worker.
    connect(&owner, &ReaderOwner::readLog, reader, &LogReader::readLog);
    thread.start();
    emit owner.readLog();

    // Once the read has returned, nothing more comes: what the owner holds after the thread ended is all.
    QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 4, 30000);
    thread.quit();
    QVERIFY(thread.wait(60000));
    // Delivers anything still queued to the owner's lambdas, so a late row or finished would show
    // up in the compare.
    QCoreApplication::processEvents();
    QCOMPARE(*seen, (QStringList{"headers Timestamp|RPM|Volts|Amps|State", "row 0|1000|8|2|3", "row 1|1000|8|2|3",
                                 "row 2|1000|8|2|3"}));
}

void Tst_LogReader::rowsInFlightAreBounded()
{
    QByteArray bytes = "Timestamp,RPM,Volts,Amps,State\n";
    for (int i = 0; i < 1000; ++i)
        bytes += QByteArray::number(i) + ",1000,8,2,3\n";
    const QString path = writeFile(bytes);
    QVERIFY(!path.isEmpty());

    QObject context;
    auto* thread = new QThread;
    QStringList* seen = nullptr;
    QPointer<LogReader> reader = startInThread(path, 10, thread, &context, &seen);

    // Nothing taken: the reader stops at the bound (plus the header) and stays there.
    QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 11, 30000);
    // The pause gives the reader time to overrun the bound, so the repeated count shows it stays
    // put.
    QTest::qWait(200);
    QCOMPARE(seen->size(), 11);
    // Half taken lets it go on to the bound again.
    for (int i = 0; i < 5; ++i)
        reader->rowTaken();
    QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 16, 30000);
    QTest::qWait(200);
    QCOMPARE(seen->size(), 16);

    // A reader waiting at the bound still ends at the interruption, without further rows.
    thread->requestInterruption();
    thread->quit();
    QVERIFY(thread->wait(30000));
    QCoreApplication::processEvents();
    QCOMPARE(seen->size(), 16);
    QVERIFY(!seen->contains(QStringLiteral("finished")));
    QTRY_VERIFY(reader.isNull());
    delete thread;

    // A receiver that takes every row gets the whole file.
    auto* thread2 = new QThread;
    QObject context2;
    QStringList* all = nullptr;
    // With takeRows set, every received row calls rowTaken, so the bound of 10 never holds the
    // read.
    startInThread(path, 10, thread2, &context2, &all, true);
    QTRY_VERIFY_WITH_TIMEOUT(all->contains(QStringLiteral("finished")), 30000);
    // 1002 = headers + 1000 rows + finished. Index 1000 is row 999 because index 0 is the headers
    // line.
    QCOMPARE(all->size(), 1002);
    QCOMPARE(all->at(1000), QStringLiteral("row 999|1000|8|2|3"));
    thread2->quit();
    QVERIFY(thread2->wait(30000));
    delete thread2;
}

KELMO_TEST_MAIN(Tst_LogReader)
#include "tst_logreader.moc"
