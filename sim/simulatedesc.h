#ifndef SIMULATEDESC_H
#define SIMULATEDESC_H

#include "simbootloader.h"
#include "simframecodec.h"
#include "simmotormodel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <thread>

class PseudoTerminal;

// One text line as the simulated ESC received it (line end and carriage returns removed).
struct SimTextLine {
    QString text;
    qint64 timeUs = 0; // monotonic time of the line feed
};
Q_DECLARE_METATYPE(SimTextLine)

// A stand-in for an ESC on a pseudo-terminal, served from a thread of its own.
//
// Text mode: command lines end with LF (a CR is tolerated); every answer line ends with CR LF and every reply
// ends with exactly one prompt "> \r\n", except "binary" and "bootloader", after which the ESC has left text
// mode. Every command of the console's list has an answer ("help" lists them); only the answers the program
// parses look like them (parameter lines only from "set list", the start and stop words only from those).
// "telemetry <Hz>" prints telemetry lines until the next command line arrives. "serno" exists from firmware
// 3.2.5 on hardware 3, the only ESCs the program asks. Binary mode: "Zt" command frames answered by "ZtC"
// reply frames (ACK, NACK, parameter id), and "ZtT" telemetry blocks at the commanded rate. Parameter ids are
// the indices of SimParamCatalog.
//
// Default telemetry slot map: slot k carries value id k + 1 for k = 0..14 (Amps ... FET Step), slot 15 none;
// a block has as many columns as the highest slot that carries a value, plus one.
//
// MAX_CURRENT 0 switches the ESC's own current limit off, as a calibration run does; any other value caps the
// motor's current (see SimMotorModel).
//
// Every public member is thread-safe. Settings meant for power-on (identity, start mode, parameters) may be
// changed while serving; they then apply from the next command or restart().
class SimulatedEsc : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Text, Binary, Bootloader };
    enum class ParamSet { Defaults = 0, Flash = 1, Active = 2 };

    static constexpr uint32_t FlashUnlockKey = 0x6B2E91C4;
    static constexpr int SlotCount = 16;
    // Output bytes waiting for the line above which no telemetry rows are produced.
    static constexpr int MaxTelemetryBacklog = 1024;

    explicit SimulatedEsc(QObject* parent = nullptr);
    ~SimulatedEsc() override;

    // --- Port and thread
    void setFriendlyName(const QString& name); // default "Simulated ESC"
    void setUsbIds(int vendorId, int productId);
    // Opens the pseudo-terminal, lists it with the port enumerator and starts serving. False if no pty.
    bool start();
    // Stops serving, unlists the port and closes it: the program sees its port hang up.
    void stop();
    bool isServing() const { return serving.load(); }
    QString portName() const;
    // Power cycle: back to the start mode, disarmed, telemetry off and default slots, active set = flash.
    void restart();

    // --- Identity
    void setVersion(int major, int minor, int patch, int build = -1);
    // 26 characters of A-F, digits and hyphens; an empty one makes "serno" answer without a number.
    void setSerialNumber(const QString& serial);
    QString serialNumber() const;
    int hardwareMajor() const;

    // --- Parameters (three sets of the catalogue's parameters)
    static int parameterId(const QString& name); // -1 if not in the catalogue
    // Simulates an ESC whose firmware lacks a parameter: not listed, id unknown, writes refused.
    void removeParameter(const QString& name);
    bool hasParameter(const QString& name) const;
    // Sets the value in one set, or in all three when `set` is omitted. False for an unknown name.
    bool setParameterValue(const QString& name, float value);
    bool setParameterValue(const QString& name, float value, ParamSet set);
    float parameterValue(const QString& name, ParamSet set = ParamSet::Active) const;
    QMap<QString, float> parameters(ParamSet set = ParamSet::Active) const;
    // Puts the ESC's erase-display sequence ESC "[J" in front of each "set list" line, as some firmware does.
    void setEraseBeforeListLines(bool on);

    // --- State
    Mode mode() const;
    bool flashLocked() const;
    void setFlashLocked(bool locked);
    float telemetryRate() const;
    QVector<int> telemetrySlots() const;
    void setTelemetrySlots(const QVector<int>& valueIds);
    int motorState() const;
    SimMotorModel motor() const;
    void setMotorConfig(const SimMotorModel::Config& config);

    // --- Motor faults, for the program's supervision of a run
    // While on, a start is acknowledged (and answered "started") but the motor stays armed and stopped: state 1.
    void setStartFails(bool on);
    // A running motor drops out of its running state unasked, to armed and stopped (state 1); the rotor spins
    // down. Nothing happens unless it runs.
    void stallMotor();
    // The ESC disarms by itself (state 0), as after too many bad detects; the motor stops and the set-points
    // are forgotten, as with a disarm command.
    void disarmByItself();

    // --- Telemetry flow
    // While paused no telemetry rows are produced (binary blocks and text lines); the commanded rate and slots
    // stay, and sending resumes at that rate.
    void setTelemetryPaused(bool on);
    bool telemetryPaused() const;
    // Binary telemetry rows written to the port since construction, counted when a block's last byte is
    // written. Rows skipped behind a backlog, held back by a pause, thrown away unread or carried in a block
    // with a spoilt checksum are not counted: what the program can receive.
    qint64 telemetryRowsSent() const;
    // The most rows one of those blocks carried, 0 before the first: what a block lost on the way can cost.
    int largestTelemetryBlockSent() const;

    // --- Bootloader: "bootloader" turns the ESC into its serial bootloader on the same port; GO starts the
    // ESC again with its settings at their defaults. The flash survives restarts.
    SimBootloader bootloader() const; // a copy: its flash, the commands it accepted
    QByteArray flashImage() const;    // the whole flash
    void setBootloaderExtendedErase(bool on);

    // --- Faults on demand
    void setStartInBinaryMode(bool on); // takes effect at start() and restart()
    void setSilent(bool on);            // receives and records, answers nothing, carries nothing out
    void setNackedCommands(const QSet<int>& binaryIds);
    void setRefusedTextCommands(const QStringList& commands); // answered by a "not found" line
    // Firmware whose id table lacks names it lists: these stay listed and keep their values, but a look-up of
    // their ids is answered 0xFFFF, as for a name the ESC does not have.
    void setUnresolvedParameters(const QStringList& names);
    void setReplyDelayMs(int ms);
    void corruptNextReplies(int count);   // reply frames with a spoilt checksum
    void corruptNextTelemetry(int count); // telemetry blocks with a spoilt checksum
    void setDuplicateReplies(bool on);    // each reply (frame or whole text reply) is sent twice
    // The next `count` replies are held back `delayMs` on top of the reply delay; later replies may overtake.
    void makeNextRepliesLate(int count, int delayMs);
    // Line noise: the bytes go out after what is already waiting, so they fall between two frames. Returns
    // the telemetry rows that go out before them: telemetryRowsSent() passes it with the first block after.
    qint64 sendNoise(const QByteArray& bytes);
    // Drops the port like a pulled cable; `unlist` also removes it from the enumerator.
    void hangUp(bool unlist = true);
    // Paces both directions at a nominal line speed, 10 bits a byte: the ESC takes the program's bytes and
    // sends its own no faster than the line carries them, on average at that speed; 0 (the default) does
    // neither and moves bytes at once.
    void setLineBaudRate(int baud);

    // --- Record of every received byte
    QByteArray receivedBytes() const;
    QVector<qint64> receivedByteTimes() const; // monotonic µs, one per byte
    QList<SimCommandFrame> receivedFrames() const;
    QList<SimTextLine> receivedLines() const;
    void clearRecord();
    // Wait, with the caller's events flowing, until the record holds at least n of them.
    bool waitForFrames(int n, int timeoutMs = 5000);
    bool waitForLines(int n, int timeoutMs = 5000);
    bool waitForBytes(int n, int timeoutMs = 5000);

    static qint64 nowUs(); // the monotonic clock of the record

signals:
    // Emitted from the ESC's thread.
    void commandFrameReceived(const SimCommandFrame& frame);
    void textLineReceived(const SimTextLine& line);
    void recordChanged();

private:
    enum class ReplyKind { Frame, Text };

    void serve();
    void processBytes(const QByteArray& bytes, qint64 timeUs, QList<SimCommandFrame>& frames,
                      QList<SimTextLine>& lines);
    void handleTextLine(const SimTextLine& line);
    void handleFrame(const SimCommandFrame& frame);
    QStringList runTextCommand(const QStringList& words, bool& prompt);
    uint8_t runBinaryCommand(const SimCommandFrame& frame, QByteArray& payload);
    bool knowsSerialCommand() const;
    QStringList helpLines() const;
    QStringList statusLines() const;
    QString textTelemetryLine() const;
    QStringList parameterListLines() const;
    // The time the reply is due to leave.
    qint64 queueReply(QByteArray bytes, ReplyKind kind);
    void sendTelemetry(qint64 now);
    void sendTextTelemetry(qint64 now);
    void resetToPowerOn();
    void startApplication();
    void enterMode(Mode m);
    SimMotorModel::Settings motorSettings() const;
    qint64 nextWakeUs(qint64 now) const;
    QByteArray readIn(int fd, qint64 now, bool readable);
    // `telemetryRows`: the rows of a telemetry block, counted once its last byte is written.
    void appendOutput(const QByteArray& bytes, qint64 readyUs, int telemetryRows = 0);
    void dropOutput();
    void writeOut(qint64 now);
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    // One direction of a line at the nominal speed: byte n after the anchor is complete n x 10 bit times
    // after it. Scheduled by absolute time, so bytes that fell due while the thread slept go out on the next
    // pass instead of being lost; a stall longer than the catch-up bound costs its time.
    struct LineClock {
        qint64 anchorUs = 0;
        qint64 carried = 0; // bytes since the anchor
        void restart(qint64 atUs)
        {
            anchorUs = atUs;
            carried = 0;
        }
        qint64 doneUs(qint64 bytes, int baud) const;
        qint64 dueBy(qint64 nowUs, int baud) const;
        void boundLag(qint64 nowUs, int baud);
    };

    mutable QMutex mutex;
    std::unique_ptr<PseudoTerminal> pty;
    std::thread worker;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> serving{false};

    // Port identity
    QString friendlyName = QStringLiteral("Simulated ESC");
    int vendorId = 0;
    int productId = 0;

    // Firmware identity
    int verMajor = 3, verMinor = 2, verPatch = 5, verBuild = -1;
    QString serial = QStringLiteral("3A5C-17F0-92BD-4E61-08C2D7");

    // Parameters: values by catalogue id, in the sets Defaults, Flash, Active
    QVector<float> sets[3];
    QVector<bool> present;
    bool eraseBeforeListLines = false;

    // Protocol state
    Mode currentMode = Mode::Text;
    bool startInBinary = false;
    QByteArray textLine;
    bool textAfterCr = false; // the last text byte was a CR: an LF now ends no second line
    SimFrameCodec codec;
    SimBootloader loader;
    bool locked = false;
    float telemRate = 0.0f;
    qint64 nextRowUs = 0;
    QVector<int> slotMap;
    SimMotorModel model;
    qint64 modelTimeUs = 0;
    QString runMode = QStringLiteral("OPEN_LOOP");
    QString inputSource = QStringLiteral("PWM");
    float textTelemRate = 0.0f;
    qint64 nextTextRowUs = 0;

    // Faults
    bool silent = false;
    QSet<int> nacked;
    QStringList refused;
    QSet<int> unresolved; // catalogue ids
    int replyDelayMs = 0;
    int corruptReplies = 0;
    int corruptTelemetry = 0;
    bool duplicate = false;
    int lateCount = 0;
    int lateDelayMs = 0;
    int baudRate = 0;
    bool startFails = false;
    bool telemPaused = false;

    // Output: replies wait here until due (ordered by due time, equal times in queuing order), then go to
    // txPending, which the loop writes as the line (and the optional pacing) allows.
    std::multimap<qint64, QByteArray> scheduled;
    QByteArray txPending;
    // Pacing: where each direction of the line stands, and the moment it last fell quiet.
    LineClock txClock;
    LineClock rxClock;
    qint64 txFreeUs = 0;
    qint64 rxFreeUs = 0;
    qint64 txRetryUs = 0;
    bool rxIdle = true;
    int rxWaiting = 0;
    // Telemetry rows waiting in txPending, by the offset just past their block, and the count of those written.
    std::deque<std::pair<qint64, int>> rowMarks;
    qint64 rowsSent = 0;
    int largestBlockSent = 0;

    // Record
    QByteArray rxBytes;
    QVector<qint64> rxTimes;
    QList<SimCommandFrame> rxFrames;
    QList<SimTextLine> rxLines;
};

#endif // SIMULATEDESC_H
