/*
 * Checks the shared Dravik types and tables: the defaults of a freshly built TxStateData, the
 * per-value telemetry name, unit and type tables, the log separator characters, the data folders,
 * and the metatype registration of the types passed between threads. The table and registration
 * checks are data-driven: each `_data` slot adds rows, and the matching slot fetches one row at a
 * time and compares it with the real tables or registry. The registration check looks types up by
 * name before anything in the slot can register them.
 */
#include "draviktypes.h"
#include "testsupport.h"

#include <QStandardPaths>

class TestDravikTypes : public QObject
{
    Q_OBJECT

private slots:
    void txStateDataDefaults();
    void telemetryTables_data();
    void telemetryTables();
    void logSeparators();
    void dataPaths();
    void queuedTypesRegistered_data();
    void queuedTypesRegistered();
};

void TestDravikTypes::txStateDataDefaults()
{
    // A default-constructed value is used, so each comparison pins one member initializer: type
    // and cmd start at -1, the counters at 0, maxRetries at 5 and timeoutMs at 2000, with empty
    // variants and byte arrays.
    const DravikTypes::TxStateData tx;
    QCOMPARE(tx.type, -1);
    QCOMPARE(tx.cmd, -1);
    QCOMPARE(tx.length, 0);
    QCOMPARE(int(tx.status), 0);
    QCOMPARE(int(tx.retries), 0);
    QCOMPARE(int(tx.maxRetries), 5);
    QCOMPARE(int(tx.timeoutMs), 2000);
    QCOMPARE(tx.sentAtMs, qint64(0));
    QVERIFY(!tx.param1.isValid());
    QVERIFY(!tx.param2.isValid());
    QVERIFY(tx.data.isEmpty());
    QVERIFY(tx.response.isEmpty());
}

void TestDravikTypes::telemetryTables_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("type");

    // The micro sign is built from its code point, U+00B5, so the expected text does not depend on
    // how the source file is encoded.
    const QString us = QString(QChar(0x00B5)) + QLatin1Char('s');
    // Row 0 is the placeholder entry, with empty unit and type strings.
    QTest::newRow("0 none") << 0 << "None"
                            << ""
                            << "";
    QTest::newRow("1") << 1 << "Amps"
                       << "A"
                       << "f";
    QTest::newRow("2") << 2 << "Batt. Volts"
                       << "V"
                       << "f";
    QTest::newRow("3") << 3 << "Motor Volts"
                       << "V"
                       << "f";
    QTest::newRow("4") << 4 << "RPM"
                       << ""
                       << "i";
    QTest::newRow("5") << 5 << "Duty"
                       << "%"
                       << "f";
    QTest::newRow("6 micro sign") << 6 << "Comm. Period" << us << "i";
    QTest::newRow("7") << 7 << "Bad Detects"
                       << ""
                       << "i";
    QTest::newRow("8 micro sign") << 8 << "ADC Window" << us << "i";
    QTest::newRow("9") << 9 << "Idle Time"
                       << "%"
                       << "f";
    QTest::newRow("10") << 10 << "State"
                        << ""
                        << "i";
    QTest::newRow("11") << 11 << "Phase A Avg."
                        << "V"
                        << "i";
    QTest::newRow("12") << 12 << "Phase B Avg."
                        << "V"
                        << "i";
    QTest::newRow("13") << 13 << "Phase C Avg."
                        << "V"
                        << "i";
    QTest::newRow("14") << 14 << "Composite Avg."
                        << "V"
                        << "f";
    QTest::newRow("15") << 15 << "FET Step"
                        << ""
                        << "i";
}

void TestDravikTypes::telemetryTables()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, type);

    // All three tables must have exactly TELEM_VALUE_COUNT entries, so they stay the same length.
    // Because the rows go up to id 15, the count must be at least 16 for at() to stay in range.
    QCOMPARE(TelemetryValueNames.size(), int(TELEM_VALUE_COUNT));
    QCOMPARE(TelemetryValueUnits.size(), int(TELEM_VALUE_COUNT));
    QCOMPARE(TelemetryValueTypes.size(), int(TELEM_VALUE_COUNT));
    QCOMPARE(TelemetryValueNames.at(id), name);
    QCOMPARE(TelemetryValueUnits.at(id), unit);
    QCOMPARE(TelemetryValueTypes.at(id), type);
}

void TestDravikTypes::logSeparators()
{
    // The four separators are indexed by the LOG_FORMAT_* constants rather than by literal
    // positions.
    QCOMPARE(LogSeparators.size(), 4);
    QCOMPARE(LogSeparators.at(LOG_FORMAT_COMMA), QChar(','));
    QCOMPARE(LogSeparators.at(LOG_FORMAT_SPACE), QChar(' '));
    QCOMPARE(LogSeparators.at(LOG_FORMAT_TAB), QChar('\t'));
    // "No separator" is the NUL character, not something printable.
    QCOMPARE(LogSeparators.at(LOG_FORMAT_NONE).unicode(), ushort(0));
}

void TestDravikTypes::dataPaths()
{
    // The path must be resolved to something non-empty, and it must equal Qt's writable documents
    // location as resolved when the test runs.
    QVERIFY(!UserDocumentsPath.isEmpty());
    QCOMPARE(UserDocumentsPath, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // The default data folder is a fixed two-level subfolder of the documents path, with no
    // trailing slash.
    QCOMPARE(DefaultDataPath, UserDocumentsPath + QStringLiteral("/Orvanto/Dravik"));
    QVERIFY(!DefaultDataPath.endsWith(QLatin1Char('/')));
}

void TestDravikTypes::queuedTypesRegistered_data()
{
    // The kind column picks which type's id the row must match; any value other than 0 to 2 falls
    // to the QVector<float> branch.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("kind");

    // Each struct is expected under both its plain name and its DravikTypes:: qualified name, so
    // both spellings must have been registered.
    QTest::newRow("reply, plain") << QByteArray("binaryCommandStruct_t") << 0;
    QTest::newRow("reply, qualified") << QByteArray("DravikTypes::binaryCommandStruct_t") << 0;
    QTest::newRow("telemetry, plain") << QByteArray("telemData_t") << 1;
    QTest::newRow("telemetry, qualified") << QByteArray("DravikTypes::telemData_t") << 1;
    QTest::newRow("command, plain") << QByteArray("TxStateData") << 2;
    QTest::newRow("command, qualified") << QByteArray("DravikTypes::TxStateData") << 2;
    QTest::newRow("telemetry row") << QByteArray("QVector<float>") << 3;
}

void TestDravikTypes::queuedTypesRegistered()
{
    QFETCH(QByteArray, name);
    QFETCH(int, kind);

    // Looked up by name before anything here asks for the type's id, which would register it as a side effect.
    // The test main has registered them exactly as the program's main does.
    const int found = QMetaType::type(name.constData());
    // The name is passed as the failure message, so a failed row shows which spelling is unknown.
    QVERIFY2(found != QMetaType::UnknownType, name.constData());
    int expected = QMetaType::UnknownType;
    switch (kind) {
    case 0:
        expected = qMetaTypeId<DravikTypes::binaryCommandStruct_t>();
        break;
    case 1:
        expected = qMetaTypeId<DravikTypes::telemData_t>();
        break;
    case 2:
        expected = qMetaTypeId<DravikTypes::TxStateData>();
        break;
    default:
        expected = qMetaTypeId<QVector<float>>();
        break;
    }
    // Both spellings of a type are compared with the same qMetaTypeId, so they must resolve to one
    // registration, not to two separate types.
    QCOMPARE(found, expected);
}

KELMO_TEST_MAIN(TestDravikTypes)

#include "tst_draviktypes.moc"
