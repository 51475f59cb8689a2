#ifndef DRAVIKTYPES_H
#define DRAVIKTYPES_H

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>

// Records that travel between the link thread, the ESC threads and the pages. Plain values, copied into
// queued signals.
namespace DravikTypes {

// 8-bit Fletcher sums of a frame.
struct chksum_t {
    uint8_t ck_a = 0;
    uint8_t ck_b = 0;

    void add(uint8_t byte)
    {
        ck_a = uint8_t(ck_a + byte);
        ck_b = uint8_t(ck_b + ck_a);
    }
};

// One binary reply frame ('C').
struct binaryCommandStruct_t {
    uint8_t cmd = 0;
    uint16_t seqId = 0;
    QByteArray data;
};

// One telemetry frame ('T'): rows x cols little-endian floats, row-major.
struct telemData_t {
    int rows = 0;
    int cols = 0;
    QByteArray data;
};

enum CommandStatus : uint8_t {
    CmdQueued = 0,
    CmdSent = 1,
    CmdTimedOut = 2,
    CmdDone = 3,
    CmdFailed = 4,
};

enum CommandType : int {
    CmdTypeNone = -1,
    CmdTypeText = 0,
    CmdTypeBinary = 1,
};

// One command of an ESC's queue, from queuing until it is answered, given up or dropped.
struct TxStateData {
    int type = CmdTypeNone;
    int cmd = -1;
    // The id the command was queued under; replies are matched to a command by it.
    uint16_t seqId = 0;
    int length = 0;
    uint8_t status = CmdQueued;
    uint8_t retries = 0;
    uint8_t maxRetries = 5;
    uint16_t timeoutMs = 2000;
    qint64 sentAtMs = 0;
    QVariant param1;
    QVariant param2;
    QByteArray data;
    QByteArray response;
};

} // namespace DravikTypes

using DravikTypes::binaryCommandStruct_t;
using DravikTypes::telemData_t;
using DravikTypes::TxStateData;

// Receive record of the ESC link: the frame or text line being assembled.
struct RxStateData {
    uint8_t type = 'C';
    uint8_t length = 0;
    // Wide enough for a full 255 x 255 telemetry block (260100 payload bytes).
    uint32_t count = 0;
    DravikTypes::chksum_t ck;
    QString textLine;
    DravikTypes::binaryCommandStruct_t cmd;
};

using ParamMap = QMap<QString, float>;

enum TelemetryValueId {
    TELEM_VALUE_NONE = 0,
    TELEM_VALUE_AMPS,
    TELEM_VALUE_BATT_VOLTS,
    TELEM_VALUE_MOTOR_VOLTS,
    TELEM_VALUE_RPM,
    TELEM_VALUE_DUTY,
    TELEM_VALUE_COMM_PERIOD,
    TELEM_VALUE_BAD_DETECTS,
    TELEM_VALUE_ADC_WINDOW,
    TELEM_VALUE_IDLE_TIME,
    TELEM_VALUE_STATE,
    TELEM_VALUE_PHASE_A,
    TELEM_VALUE_PHASE_B,
    TELEM_VALUE_PHASE_C,
    TELEM_VALUE_COMPOSITE,
    TELEM_VALUE_FET_STEP,
    TELEM_VALUE_COUNT
};

enum LogFormat { LOG_FORMAT_COMMA = 0, LOG_FORMAT_SPACE, LOG_FORMAT_TAB, LOG_FORMAT_NONE };

enum StatusLevel { STATUS_PLAIN = 0, STATUS_INFO = 1, STATUS_OK = 2, STATUS_WARNING = 3, STATUS_ERROR = 4 };

// Read-only after static initialisation; safe to read from any thread.
extern const QStringList TelemetryValueNames;
extern const QStringList TelemetryValueUnits;
extern const QStringList TelemetryValueTypes;
extern const QList<QChar> LogSeparators;
extern const QString UserDocumentsPath;
extern const QString DefaultDataPath;

// Registers every type that crosses a thread in a queued signal. Called by main and by every test.
void registerDravikTypes();

Q_DECLARE_METATYPE(DravikTypes::binaryCommandStruct_t)
Q_DECLARE_METATYPE(DravikTypes::telemData_t)
Q_DECLARE_METATYPE(DravikTypes::TxStateData)

#endif // DRAVIKTYPES_H
