/*
 * Holds the tables that describe each telemetry value, indexed by TelemetryValueId: its display
 * name, its unit and a one-letter type code, each table with exactly 16 entries, one per id from
 * TELEM_VALUE_NONE to TELEM_VALUE_FET_STEP, so all three must change together with the enum. It
 * also holds the log separators indexed by LogFormat and the default data paths.
 * registerDravikTypes() makes the record types known to Qt's meta-type system so they can travel
 * in queued signals between threads.
 */
#include "draviktypes.h"

#include "portinfo.h"

#include <QCoreApplication>
#include <QStandardPaths>

// Built before any translator exists, so the names stay as written; they are only marked here so the
// translation tools collect them in their own context.
const QStringList TelemetryValueNames = {
    QT_TRANSLATE_NOOP("Telem.Values", "None"),
    QT_TRANSLATE_NOOP("Telem.Values", "Amps"),
    QT_TRANSLATE_NOOP("Telem.Values", "Batt. Volts"),
    QT_TRANSLATE_NOOP("Telem.Values", "Motor Volts"),
    QT_TRANSLATE_NOOP("Telem.Values", "RPM"),
    QT_TRANSLATE_NOOP("Telem.Values", "Duty"),
    QT_TRANSLATE_NOOP("Telem.Values", "Comm. Period"),
    QT_TRANSLATE_NOOP("Telem.Values", "Bad Detects"),
    QT_TRANSLATE_NOOP("Telem.Values", "ADC Window"),
    QT_TRANSLATE_NOOP("Telem.Values", "Idle Time"),
    QT_TRANSLATE_NOOP("Telem.Values", "State"),
    QT_TRANSLATE_NOOP("Telem.Values", "Phase A Avg."),
    QT_TRANSLATE_NOOP("Telem.Values", "Phase B Avg."),
    QT_TRANSLATE_NOOP("Telem.Values", "Phase C Avg."),
    QT_TRANSLATE_NOOP("Telem.Values", "Composite Avg."),
    QT_TRANSLATE_NOOP("Telem.Values", "FET Step"),
};

// The micro sign U+00B5 followed by 's', used for the two time values.
static const QString microSeconds = QString(QChar(0x00B5)) + QLatin1Char('s');

// One unit per id; an empty string for values with no unit, such as RPM, Bad Detects, State and
// FET Step.
const QStringList TelemetryValueUnits = {
    QString(),           QStringLiteral("A"), QStringLiteral("V"), QStringLiteral("V"), QString(), QStringLiteral("%"),
    microSeconds,        QString(),           microSeconds,        QStringLiteral("%"), QString(), QStringLiteral("V"),
    QStringLiteral("V"), QStringLiteral("V"), QStringLiteral("V"), QString(),
};

// One type code per id, 'f' or 'i'; RPM is 'i' and Duty is 'f'; None has no code.
const QStringList TelemetryValueTypes = {
    QString(),           QStringLiteral("f"), QStringLiteral("f"), QStringLiteral("f"),
    QStringLiteral("i"), QStringLiteral("f"), QStringLiteral("i"), QStringLiteral("i"),
    QStringLiteral("i"), QStringLiteral("f"), QStringLiteral("i"), QStringLiteral("i"),
    QStringLiteral("i"), QStringLiteral("i"), QStringLiteral("f"), QStringLiteral("i"),
};

// Indexed by LogFormat: comma, space, tab, and a null character for LOG_FORMAT_NONE.
const QList<QChar> LogSeparators = {QLatin1Char(','), QLatin1Char(' '), QLatin1Char('\t'), QChar(0)};

// Fixed once during static initialisation, before main runs.
const QString UserDocumentsPath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

// Same translation unit as UserDocumentsPath, so the order of the two is fixed.
const QString DefaultDataPath = UserDocumentsPath + QStringLiteral("/Orvanto/Dravik");

// Queued connections find argument types by the name written in the signal, and the link's signals
// use the unqualified names brought in by the using declarations, so each record is registered
// under both spellings.
void registerDravikTypes()
{
    qRegisterMetaType<DravikTypes::binaryCommandStruct_t>("binaryCommandStruct_t");
    qRegisterMetaType<DravikTypes::binaryCommandStruct_t>("DravikTypes::binaryCommandStruct_t");
    qRegisterMetaType<DravikTypes::telemData_t>("telemData_t");
    qRegisterMetaType<DravikTypes::telemData_t>("DravikTypes::telemData_t");
    qRegisterMetaType<DravikTypes::TxStateData>("TxStateData");
    qRegisterMetaType<DravikTypes::TxStateData>("DravikTypes::TxStateData");
    qRegisterMetaType<QVector<float>>("QVector<float>");
    qRegisterMetaType<PortInfo>("PortInfo");
    // The fixed-width integer typedefs get their own names for signals that spell them out.
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<ParamMap>("ParamMap");
}
