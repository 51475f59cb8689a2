#ifndef SIMBOOTLOADER_H
#define SIMBOOTLOADER_H

#include <QByteArray>
#include <QVector>

#include <cstdint>

// The ESC's serial (USART) bootloader as a flashing program sees it: a medium-density part with 128 KiB of
// flash at 0x08000000 in 1 KiB pages. It is fed the received bytes one at a time and answers with the bytes to
// send back. A value class with no locking: the simulated ESC owns one and guards it with its own mutex.
//
// Until synchronised it waits for 0x7F (answered by ACK) and ignores everything else. Then it takes two-byte
// commands (code, complement): GET, GET VERSION, GET ID, READ MEMORY, WRITE MEMORY, ERASE (or EXTENDED ERASE)
// and GO. A pair with a wrong complement, such as a second 0x7F from a flasher that synchronises again, is
// answered by NACK. Like real flash, a byte reads 0xFF once erased and cannot be written again until it is
// erased: a write over unerased bytes is refused. The flash starts out holding an old firmware.
class SimBootloader
{
public:
    static constexpr uint32_t FlashBase = 0x08000000;
    static constexpr int FlashSize = 128 * 1024;
    static constexpr int PageSize = 1024;
    static constexpr int OldFirmwareSize = 16 * 1024;
    static constexpr uint8_t Sync = 0x7F;
    static constexpr uint8_t Ack = 0x79;
    static constexpr uint8_t Nack = 0x1F;
    static constexpr uint8_t ProtocolVersion = 0x22;
    static constexpr uint16_t ProductId = 0x0410;

    enum Command : uint8_t {
        Get = 0x00,
        GetVersion = 0x01,
        GetId = 0x02,
        ReadMemory = 0x11,
        Go = 0x21,
        WriteMemory = 0x31,
        Erase = 0x43,
        ExtendedErase = 0x44,
    };

    SimBootloader();

    // The part restarted into its bootloader: not synchronised, no command under way. The flash is kept.
    void enter();
    // Takes one received byte; returns what the bootloader sends in answer (often nothing).
    QByteArray feed(uint8_t byte);
    // True once after a GO was accepted: the application is to start now.
    bool takeJump();

    // Lists EXTENDED ERASE (two-byte page numbers) in GET instead of ERASE, as newer parts do.
    void setExtendedErase(bool on) { extendedErase = on; }
    bool usesExtendedErase() const { return extendedErase; }

    bool isSynchronised() const { return synced; }
    // The whole flash, FlashSize bytes from FlashBase.
    QByteArray flash() const { return memory; }
    // Codes of the accepted commands, in order.
    QVector<uint8_t> commands() const { return accepted; }
    uint32_t jumpAddress() const { return goAddress; }

private:
    enum class Step {
        Command,       // the command code
        Complement,    // its complement
        Address,       // 4 address bytes and their XOR
        ReadCount,     // READ MEMORY: N-1 and its complement
        WriteCount,    // WRITE MEMORY: N-1
        WriteData,     // the N bytes, then the checksum
        EraseCount,    // ERASE: 0xFF 0x00 (mass) or N-1
        ErasePages,    // ERASE: the page numbers, then the checksum
        ExtEraseCount, // EXTENDED ERASE: 0xFFFF 0x00 (mass) or N-1 (two bytes), then pages and checksum
        ExtErasePages,
    };

    QByteArray dispatch();
    QByteArray addressTaken();
    QByteArray readCountTaken();
    QByteArray writeTaken();
    QByteArray eraseTaken();
    QByteArray extendedEraseTaken();
    QByteArray supported() const;
    bool inFlash(uint32_t address, int length) const;
    void erasePage(int page);
    void idle();

    QByteArray memory;
    bool synced = false;
    bool extendedErase = false;
    bool jump = false;
    uint32_t goAddress = 0;
    Step step = Step::Command;
    uint8_t command = 0;
    QByteArray collected; // the bytes of the step under way
    int expected = 0;     // how many bytes the step takes
    uint32_t address = 0;
    QVector<uint8_t> accepted;
};

#endif // SIMBOOTLOADER_H
