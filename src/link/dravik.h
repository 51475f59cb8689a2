#ifndef DRAVIK_H
#define DRAVIK_H

#include "dravikseriallink.h"
#include "draviktypes.h"

#include <QAtomicInteger>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cfloat>
#include <functional>

class QTimer;

// One ESC: its link, its stop-and-wait command queue, what the replies tell about it, and its identity.
//
// The object lives in a thread of its own. Only that thread touches the queue, the reply timer and the
// sequence bookkeeping, and only it writes queued commands to the link. A command operation called from
// another thread takes its sequence id atomically, builds the record and hands it over, returning the id at
// once. Parameter maps, name and serial number sit behind a mutex and getters return copies; flags and
// version numbers are atomics.
class Dravik : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ getId WRITE setId NOTIFY idChanged)
    Q_PROPERTY(int hwVerMaj READ getHwVerMaj NOTIFY hwVerMajChanged)
    Q_PROPERTY(int fwVerMaj READ getFwVerMaj NOTIFY fwVerMajChanged)
    Q_PROPERTY(int fwVerMin READ getFwVerMin NOTIFY fwVerMinChanged)
    Q_PROPERTY(int fwVerPtch READ getFwVerPtch NOTIFY fwVerPtchChanged)
    Q_PROPERTY(int fwVerBld READ getFwVerBld NOTIFY fwVerBldChanged)
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString serNo READ getSerNo WRITE setSerNo NOTIFY serialNumberChanged)
    Q_PROPERTY(DravikSerialLink* link READ getLink WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool connected READ isConnected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool commStateKnown READ isCommStateKnown WRITE setCommStateKnown NOTIFY commStateKnownChanged)
    Q_PROPERTY(bool commReady READ isCommReady WRITE setCommReady NOTIFY escCommReady)
    Q_PROPERTY(bool paramIdsKnown READ areParamIdsKnown WRITE setParamIdsKnown NOTIFY paramIdsKnownChanged)
    Q_PROPERTY(bool ignoreInput READ isIgnoringInput WRITE setIgnoreInput NOTIFY ignoreInputChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning)
    Q_PROPERTY(bool runningCli READ isRunningCli WRITE setRunningCli)
    Q_PROPERTY(bool unsavedParams READ hasUnsavedParams WRITE setUnsavedParams NOTIFY unsavedParamsChanged)
    Q_PROPERTY(uint8_t flashLockStatus READ getFlashLockStatus WRITE setFlashLockStatus NOTIFY flashLockStatusChanged)

public:
    // Text command ids.
    enum TextCommand {
        TXT_NOOP = 0,
        TXT_VERSION = 1,
        TXT_SET_LIST = 2,
        TXT_INPUT = 3,
        TXT_BINARY = 4,
        TXT_SERNO = 5,
        TXT_START = 6,
        TXT_STOP = 7,
        TXT_BOOTLOADER = 8,
    };
    // Binary command ids.
    enum BinaryCommand {
        BIN_NOOP = 0,
        BIN_ARM = 1,
        BIN_CLI_MODE = 2,
        BIN_CONFIG_MEM = 3,
        BIN_DISARM = 4,
        BIN_SET_DUTY = 5,
        BIN_SET_RPM = 7,
        BIN_SET_PARAM = 8,
        BIN_START = 9,
        BIN_STOP = 11,
        BIN_TELEM_RATE = 12,
        BIN_TELEM_VALUE = 14,
        BIN_PARAM_ID = 15,
        BIN_FLASH_LOCK = 16,
        BIN_FLASH_UNLOCK = 17,
        BIN_FLASH_STATUS = 18,
    };
    // Binary reply codes.
    enum ReplyCode : uint8_t { REPLY_PARAM_ID = 0x0F, REPLY_ACK = 0xFA, REPLY_NACK = 0xFB };

    static constexpr uint32_t FlashUnlockKey = 0x6B2E91C4;
    static constexpr float UnknownValue = FLT_MAX;

    explicit Dravik(QObject* parent = nullptr);
    ~Dravik() override;

    int getId() const { return id.loadRelaxed(); }
    int getHwVerMaj() const { return hwVerMaj.loadRelaxed(); }
    int getHwVerMin() const { return hwVerMin.loadRelaxed(); }
    int getFwVerMaj() const { return fwVerMaj.loadRelaxed(); }
    int getFwVerMin() const { return fwVerMin.loadRelaxed(); }
    int getFwVerPtch() const { return fwVerPtch.loadRelaxed(); }
    int getFwVerBld() const { return fwVerBld.loadRelaxed(); }
    QString getName() const;
    QString getSerNo() const;
    DravikSerialLink* getLink() const;
    bool isConnected() const { return connected.load(); }
    bool isCommStateKnown() const { return commStateKnown.load(); }
    bool isCommReady() const { return commReady.load(); }
    bool areParamIdsKnown() const { return paramIdsKnown.load(); }
    bool isIgnoringInput() const { return ignoreInput.load(); }
    bool isRunning() const { return running.load(); }
    bool isRunningCli() const { return runningCli.load(); }
    bool hasUnsavedParams() const { return unsavedParams.load(); }
    uint8_t getFlashLockStatus() const { return flashLockStatus.load(); }
    bool isNameDefault() const { return nameIsDefault.load(); }
    // The ESC has confirmed that it restarts into its boot loader: nothing of ours goes to it until the next
    // connectLink.
    bool isInBootloader() const { return bootloaderState.load() == BootloaderEntered; }

    QString getFwVersionStr() const;
    float getParamValue(const QString& name) const;
    float getParamValue(int id) const;
    QString getParamName(int id) const;
    int getParamId(const QString& name) const;
    // True when the ESC answered the latest look-up of the name's id without an id: the name keeps id -1 and
    // cannot be written, unlike one whose look-up is still due.
    bool isParamIdRefused(const QString& name) const;
    bool hasParam(const QString& name) const;
    ParamMap getParamValues() const;
    QMap<QString, int> getParamIds() const;

    // Commands queued or in flight, including those handed over and not yet queued.
    int pendingCommandCount() const { return bufferSize.loadAcquire() + handOvers.loadAcquire(); }

signals:
    void doStartCmdTimer(int msec);
    void doStartAdvanceTimer();
    void idChanged(int id);
    void hwVerChanged();
    void fwVerChanged();
    // The five per-field version signals are never emitted: a change is announced by hwVerChanged and
    // fwVerChanged. They stay as the properties' notify signals.
    void hwVerMajChanged(int hwVerMaj);
    void fwVerMajChanged(int fwVerMaj);
    void fwVerMinChanged(int fwVerMin);
    void fwVerPtchChanged(int fwVerPtch);
    void fwVerBldChanged(int fwVerBld);
    void nameChanged(QString name);
    void serialNumberChanged(QString serno);
    void linkChanged(DravikSerialLink* link);
    void aboutToDisconnect();
    void connectedChanged(bool connected);
    void ignoreInputChanged(bool ignoreInput);
    void escCommReady(bool rdy);
    void commStateIsKnown(bool commState);
    void commStateKnownChanged(bool commStateKnown);
    void paramIdsKnownChanged(bool paramIdsKnown);
    void communicationError(QString escname, QString error);
    void switchedToCliMode();
    void switchedToBinaryMode();
    void paramSendResult(QString pName, int pId, bool ack);
    void paramsLoaded();
    void unsavedParamsChanged(bool unsavedParams);
    void flashLockStatusChanged(uint8_t flashLockStatus);
    void commandResponseReceived(TxStateData txData);
    // The end of a list read by readParamsList: the values it listed, to its caller alone. ok is false when the
    // ESC refused the list or listed nothing.
    void paramsListRead(uint16_t seqId, bool ok, ParamMap values);
    void telemetryDataReady(QVector<float> dataArray);
    void bootingInBootloaderMode();

public slots:
    void testCommMode();
    uint16_t requestEscVersion();
    uint16_t requestEscSerial();
    uint16_t requestParamsList();
    // Reads the ESC's parameter list for the caller only (paramsListRead): the values the pages follow, the
    // ids and paramIdsKnown stay as they are, and no id is looked up.
    uint16_t readParamsList();
    uint16_t sendTextNoOp();
    uint16_t sendBinaryNoOp();
    uint16_t setCliMode();
    uint16_t setBinMode();
    bool setParam(QString pname, float val);
    uint16_t loadSavedParams();
    uint16_t loadDefaultParams();
    uint16_t saveParams();
    // The sequence ids of the writes, one per name, in order.
    QList<uint16_t> sendParams(QStringList params);
    uint16_t toggleTelemetry(bool on, int rate);
    uint16_t toggleTelemetry(bool on);
    uint16_t requestTelemValue(int seq, int val);
    uint16_t setRpm(int rpm);
    uint16_t setDuty(int duty);
    uint16_t toggleArmed(bool on);
    uint16_t toggleRun(bool on);
    uint16_t toggleRunCli(bool on);
    uint16_t setBootloaderMode();
    // A line asking for the boot loader went to the ESC past the queue (typed into the console), its line end
    // just now: its answer, watched also while input is ignored, decides whether anything more may go to the
    // ESC. It counts as awaited for the "bootloader" command's answer time; a confirmation is taken later too.
    void expectBootloaderEntry();
    // Stops a motor started from the console (runningCli): at once, behind what is queued; while a boot loader
    // request is awaited, once the ESC has refused it or the wait is over; not at all once the ESC is in its
    // boot loader. A stop whose answer does not confirm it goes once more.
    void stopRunCli();
    uint16_t toggleFlashLock(bool on);
    uint16_t requestFlashStatus();
    void setId(int id);
    void setName(QString name);
    void renameEsc(QString name);
    void setSerNo(QString serNo);
    void setLink(DravikSerialLink* link);
    void setIgnoreInput(bool ignoreInput);
    void setRunning(bool running);
    void setRunningCli(bool runningCli);
    void setUnsavedParams(bool unsavedParams);
    void setFlashLockStatus(uint8_t flashLockStatus);
    bool connectLink();
    bool disconnectLink();
    void clearCommandBuffer();
    // Drops every queued binary command `binaryCmd`, the one awaiting its reply too (it is not sent again),
    // without a report; the other commands keep their place. Commands queued after the call are not touched.
    void dropQueuedCommands(int binaryCmd);

protected slots:
    void deleteLink();
    void sendNextCommand(uint16_t seqId);
    void sendNextCommand();
    void startCmdTimer(int msec);
    void advanceCmdBuffer();
    void scheduleAdvanceBuffer();
    void removeCommandFromBuffer(uint16_t seqId, bool advance);
    void removeCommandFromBuffer(uint16_t seqId);
    void commandResponseTimeout();
    void errorSwitchingToCommMode(int type);
    uint16_t rxGetShort(QByteArray data, int startIndex);
    float rxGetFloat(QByteArray data, int startIndex);
    void binaryCommandReceived(binaryCommandStruct_t cmdData);
    void telemDataReceived(telemData_t telemData);
    void textLineReceived(QString line);
    void textReceivedEnd();
    uint16_t sendTextCommand(int cmd, bool forceSend, QString param1);
    uint16_t sendTextCommand(int cmd, bool forceSend);
    uint16_t sendTextCommand(int cmd);
    int getVariantLength(QVariant var);
    void txAddChar(QByteArray* ba, DravikTypes::chksum_t* chk, uchar c);
    void txAddUInt(QByteArray* ba, DravikTypes::chksum_t* chk, uint i);
    void txAddShort(QByteArray* ba, DravikTypes::chksum_t* chk, ushort i);
    void txAddFloat(QByteArray* ba, DravikTypes::chksum_t* chk, float f);
    void txAddVariant(QByteArray* ba, DravikTypes::chksum_t* chk, QVariant var);
    uint16_t sendBinaryCommand(int cmd, bool forceSend, QVariant param1, QVariant param2);
    uint16_t sendBinaryCommand(int cmd, bool forceSend, QVariant param1);
    uint16_t sendBinaryCommand(int cmd, bool forceSend);
    uint16_t sendBinaryCommand(int cmd);
    void lookupParamNames();
    void setCommStateKnown(bool conn);
    void setCommReady(bool rdy);
    void setParamIdsKnown(bool known);
    void formatName();
    void setConnected(bool conn);
    void commTextModeChanged(bool txtMode);

public:
    // Building a command without queuing it: the exact bytes, the time-out and the send limit. A record with
    // type -1 means the command cannot be encoded.
    static TxStateData encodeTextCommand(int cmd, const QString& param1 = QString());
    static TxStateData encodeBinaryCommand(int cmd, uint16_t seqId, const QVariant& param1 = QVariant(),
                                           const QVariant& param2 = QVariant());

protected:
    using LinkRef = QSharedPointer<DravikSerialLink>;
    LinkRef linkRef() const;

    uint16_t nextSeqId();
    // Queues a built record under its id: at once in the ESC thread, else handed over to it.
    uint16_t submit(uint16_t seqId, const TxStateData& rec, bool forceSend);
    void enqueue(uint16_t seqId, const TxStateData& rec, bool forceSend);
    void dropModeWaiters(int type);
    // The ESC confirmed (or refused) a switch of its command mode.
    void finishModeSwitch(bool confirmed, bool toText);
    void emptyBuffer();
    // Ends a command that cannot be carried out while the console has the ESC's input; the queue goes on.
    void interruptCommand(uint16_t seqId);
    void handleVersion(const QString& maj, const QString& min, const QString& ptch, const QString& bld,
                       TxStateData* rec);
    bool inOwnThread() const;
    // In the ESC thread: the answer to a boot loader request, whoever sent it.
    void settleBootloaderRequest(bool entered);
    // A boot loader request went within its answer time and has had no answer yet.
    bool isBootloaderAwaited() const;
    // In the ESC thread: lets a held stop go once the request's answer time is over.
    void followBootloaderWait();
    // Runs `call` in the ESC thread: at once there, else queued and counted as pending until it has run.
    void handOver(const std::function<void()>& call);
    // In the ESC thread: a stop of our own for a motor run from the console, held while a boot loader request
    // is awaited; `repeat` when it follows one whose answer did not confirm it.
    void queueCliStop(bool repeat);
    // Queues the stop and keeps it as ours, so its answer decides on a repeat.
    void sendCliStop(bool repeat);
    void releaseOwedStop();
    void watchBootloaderAnswer(const QString& line);

    QAtomicInt id{0};
    QAtomicInt hwVerMaj{-1};
    QAtomicInt hwVerMin{-1};
    QAtomicInt fwVerMaj{-1};
    QAtomicInt fwVerMin{-1};
    QAtomicInt fwVerPtch{-1};
    QAtomicInt fwVerBld{-1};
    QString name;
    QString serNo;
    std::atomic<bool> connected{false};
    std::atomic<bool> commStateKnown{false};
    std::atomic<bool> commReady{false};
    std::atomic<bool> paramIdsKnown{false};
    std::atomic<bool> nameIsDefault{true};
    std::atomic<bool> ignoreInput{false};
    std::atomic<bool> running{false};
    std::atomic<bool> runningCli{false};
    std::atomic<bool> unsavedParams{false};
    std::atomic<uint8_t> flashLockStatus{0};
    uint8_t commTestCount = 0;
    QAtomicInteger<quint16> seqCounter{0};
    uint16_t lastSentSeq = 0;
    uint16_t currentSeq = 0;
    ParamMap paramValues;
    QMap<QString, int> paramIds;
    QMap<uint16_t, TxStateData> cmdBuffer;
    QMap<uint16_t, QString> paramIdLookupBySeq;
    // Names whose latest id look-up the ESC refused (no id, or NACK). Their look-up entries stay, so this is
    // what tells them from look-ups still waiting for an answer.
    QSet<QString> paramIdsRefused;
    QMap<uint16_t, QString> paramSendBySeq;
    // The list reads of readParamsList by sequence id, with the values listed so far.
    QMap<uint16_t, ParamMap> listReadsBySeq;
    // The values listed so far by the "set list" of listingSeq, taken into paramValues when its reply ends.
    ParamMap listing;
    uint16_t listingSeq = 0;
    LinkRef link;
    QTimer* cmdTimer = nullptr;

    // Guards name, serNo, the parameter maps, the refused look-ups and the link pointer.
    mutable QMutex stateMutex;
    QAtomicInt bufferSize{0};
    QAtomicInt handOvers{0};
    std::atomic<bool> disconnecting{false};
    enum BootloaderState { BootloaderNone, BootloaderAsked, BootloaderEntered };
    std::atomic<int> bootloaderState{BootloaderNone};
    // When the latest boot loader request went, on a steady clock in ms.
    std::atomic<qint64> bootloaderAskedMs{0};
    // A console stop held back until a boot loader request is answered or its answer time is over.
    std::atomic<bool> cliStopOwed{false};
    std::atomic<bool> owedStopIsRepeat{false};
    // Stops the ESC object sent on its own for a console run, by sequence id: true for a repeat. ESC thread.
    QMap<uint16_t, bool> ownCliStops;
};

#endif // DRAVIK_H
