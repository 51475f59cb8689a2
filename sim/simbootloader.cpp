/*
 * Plays the flash bootloader byte by byte. feed() first waits for the synchronisation byte, then
 * moves `step` from the command code and its complement through dispatch() into whatever
 * byte-collecting steps the command needs. Each collecting step appends to `collected` until it
 * holds `expected` (or a fixed number of) bytes. Then one of the ...Taken methods checks the
 * checksum and range, acts on `memory` and returns the answer. idle() puts the machine back at the
 * command step after each finished or refused command, and a GO only raises `jump`, which
 * takeJump() hands out once.
 */
#include "simbootloader.h"

namespace {

// XOR of bytes from `from` up to but not including `to`: the checksum this protocol puts after
// addresses, write data and page lists.
uint8_t xorOf(const QByteArray& bytes, int from, int to)
{
    uint8_t x = 0;
    for (int i = from; i < to; ++i)
        x ^= uint8_t(bytes[i]);
    return x;
}

uint8_t at(const QByteArray& bytes, int i)
{
    return uint8_t(bytes[i]);
}

QByteArray answer(std::initializer_list<uint8_t> bytes)
{
    QByteArray out;
    for (uint8_t b : bytes)
        out.append(char(b));
    return out;
}

} // namespace

// Every byte past OldFirmwareSize starts erased at 0xFF, and `synced` starts false, so the first
// byte that counts must be Sync.
SimBootloader::SimBootloader() : memory(FlashSize, char(0xFF))
{
    // Something other than erased flash where the old firmware lies, so a write without an erase is caught.
    for (int i = 0; i < OldFirmwareSize; ++i)
        memory[i] = char(uint8_t(i * 131 + 7) ^ uint8_t(i >> 8));
}

// Clearing `jump` drops a GO that takeJump() has not yet collected.
void SimBootloader::enter()
{
    synced = false;
    jump = false;
    idle();
}

// Reading clears the flag, so each accepted GO is reported to one caller only.
bool SimBootloader::takeJump()
{
    const bool j = jump;
    jump = false;
    return j;
}

// `address` and `goAddress` keep their values; only the collecting state is reset.
void SimBootloader::idle()
{
    step = Step::Command;
    collected.clear();
    expected = 0;
}

// This list serves both GET's answer and the check in feed() that a command is known, so with
// extended erase on, a plain ERASE is refused with NACK, and the reverse.
QByteArray SimBootloader::supported() const
{
    return answer({Get, GetVersion, GetId, ReadMemory, Go, WriteMemory, extendedErase ? ExtendedErase : Erase});
}

bool SimBootloader::inFlash(uint32_t addr, int length) const
{
    // The sum is taken in 64 bits so it cannot wrap: FlashBase + FlashSize - 1 with length 1
    // passes, while length 2 fails.
    return addr >= FlashBase && length > 0 && qint64(addr) - FlashBase + length <= FlashSize;
}

void SimBootloader::erasePage(int page)
{
    // Page 3 covers bytes 3072 to 4095 of memory; callers check the page number first.
    memory.replace(page * PageSize, PageSize, QByteArray(PageSize, char(0xFF)));
}

QByteArray SimBootloader::feed(uint8_t byte)
{
    if (!synced) {
        // Before synchronisation the line may carry anything (the ESC's last replies, a program's stray
        // bytes): only the synchronisation byte counts.
        if (byte != Sync)
            return {};
        synced = true;
        idle();
        return answer({Ack});
    }

    switch (step) {
    case Step::Command:
        command = byte;
        step = Step::Complement;
        return {};
    case Step::Complement:
        if (byte != uint8_t(command ^ 0xFF) || !supported().contains(char(command))) {
            idle();
            return answer({Nack});
        }
        // Only pairs that passed the check are recorded, even if the command's later bytes are
        // then refused.
        accepted.append(command);
        return dispatch();
    case Step::Address:
        collected.append(char(byte));
        return collected.size() < 5 ? QByteArray() : addressTaken();
    case Step::ReadCount:
        collected.append(char(byte));
        return collected.size() < 2 ? QByteArray() : readCountTaken();
    case Step::WriteCount:
        collected = QByteArray(1, char(byte));
        // Count byte, N data bytes, checksum: a count byte of 3 (four data bytes) gives an
        // `expected` of 6.
        expected = 1 + (byte + 1) + 1;
        step = Step::WriteData;
        return {};
    case Step::WriteData:
        collected.append(char(byte));
        return collected.size() < expected ? QByteArray() : writeTaken();
    case Step::EraseCount:
        collected = QByteArray(1, char(byte));
        // 0xFF is no page count but the first byte of a mass erase (0xFF 0x00).
        expected = byte == 0xFF ? 2 : 1 + (byte + 1) + 1;
        step = Step::ErasePages;
        return {};
    case Step::ErasePages:
        collected.append(char(byte));
        return collected.size() < expected ? QByteArray() : eraseTaken();
    case Step::ExtEraseCount: {
        collected.append(char(byte));
        if (collected.size() < 2)
            return {};
        // Big-endian N-1: 0x00 0x01 asks for two pages, so `expected` is 2 + 4 + 1 = 7 bytes.
        const int n1 = at(collected, 0) << 8 | at(collected, 1);
        // 0xFFFF: mass erase; 0xFFF0 and up are the bank erases, which this part has not: just the checksum.
        expected = n1 >= 0xFFF0 ? 3 : 2 + 2 * (n1 + 1) + 1;
        step = Step::ExtErasePages;
        return {};
    }
    case Step::ExtErasePages:
        collected.append(char(byte));
        return collected.size() < expected ? QByteArray() : extendedEraseTaken();
    }
    return {};
}

QByteArray SimBootloader::dispatch()
{
    collected.clear();
    switch (command) {
    case Get: {
        idle();
        const QByteArray list = supported();
        // N counts the bytes between itself and the final ACK, less one: the version and the command codes.
        return answer({Ack, uint8_t(list.size())}) + answer({ProtocolVersion}) + list + answer({Ack});
    }
    case GetVersion:
        idle();
        return answer({Ack, ProtocolVersion, 0x00, 0x00, Ack});
    case GetId:
        idle();
        return answer({Ack, 0x01, uint8_t(ProductId >> 8), uint8_t(ProductId & 0xFF), Ack});
    case ReadMemory:
    case Go:
    case WriteMemory:
        step = Step::Address;
        return answer({Ack});
    case Erase:
        step = Step::EraseCount;
        return answer({Ack});
    case ExtendedErase:
        step = Step::ExtEraseCount;
        return answer({Ack});
    default:
        idle();
        return answer({Nack});
    }
}

QByteArray SimBootloader::addressTaken()
{
    // Big-endian: 08 00 04 00 gives 0x08000400, and the XOR byte after it must be 0x0C.
    const uint32_t addr = uint32_t(at(collected, 0)) << 24 | uint32_t(at(collected, 1)) << 16 |
                          uint32_t(at(collected, 2)) << 8 | at(collected, 3);
    // Only the first byte is range-checked here; a read or write length is checked once its count
    // arrives.
    if (xorOf(collected, 0, 4) != at(collected, 4) || !inFlash(addr, 1) || (command == WriteMemory && addr % 4 != 0)) {
        idle();
        return answer({Nack});
    }
    address = addr;
    collected.clear();
    switch (command) {
    case ReadMemory:
        step = Step::ReadCount;
        break;
    case WriteMemory:
        step = Step::WriteCount;
        break;
    default: // Go
        goAddress = addr;
        jump = true;
        idle();
        break;
    }
    return answer({Ack});
}

QByteArray SimBootloader::readCountTaken()
{
    const uint8_t n1 = at(collected, 0);
    const bool complementOk = at(collected, 1) == uint8_t(n1 ^ 0xFF);
    // The count byte holds N-1, so 0xFF reads 256 bytes and 0x00 reads one.
    const int n = n1 + 1;
    idle();
    if (!complementOk || !inFlash(address, n))
        return answer({Nack});
    return answer({Ack}) + memory.mid(int(address - FlashBase), n);
}

QByteArray SimBootloader::writeTaken()
{
    const int n = at(collected, 0) + 1;
    const QByteArray data = collected.mid(1, n);
    // The checksum covers the count byte and the data, not the address.
    const bool checksumOk = xorOf(collected, 0, n + 1) == at(collected, n + 1);
    idle();
    const int offset = int(address - FlashBase);
    if (!checksumOk || n % 4 != 0 || !inFlash(address, n))
        return answer({Nack});
    // Every target byte must be erased before any is written, so a refused write leaves memory
    // unchanged.
    for (int i = 0; i < n; ++i) {
        if (at(memory, offset + i) != 0xFF)
            return answer({Nack});
    }
    memory.replace(offset, n, data);
    return answer({Ack});
}

QByteArray SimBootloader::eraseTaken()
{
    // Copied first because idle() clears `collected`.
    const QByteArray c = collected;
    idle();
    if (at(c, 0) == 0xFF) {
        if (at(c, 1) != 0x00)
            return answer({Nack});
        memory.fill(char(0xFF));
        return answer({Ack});
    }
    const int last = c.size() - 1;
    if (xorOf(c, 0, last) != at(c, last))
        return answer({Nack});
    // All page numbers are checked before any page is erased, so one bad number leaves the flash
    // untouched.
    for (int i = 1; i < last; ++i) {
        if (at(c, i) >= FlashSize / PageSize)
            return answer({Nack});
    }
    for (int i = 1; i < last; ++i)
        erasePage(at(c, i));
    return answer({Ack});
}

QByteArray SimBootloader::extendedEraseTaken()
{
    const QByteArray c = collected;
    idle();
    const int last = c.size() - 1;
    const int n1 = at(c, 0) << 8 | at(c, 1);
    // Bank-erase codes get through the count step with just a checksum but are refused here; only
    // 0xFFFF erases everything.
    if (xorOf(c, 0, last) != at(c, last) || (n1 >= 0xFFF0 && n1 != 0xFFFF))
        return answer({Nack});
    if (n1 == 0xFFFF) {
        memory.fill(char(0xFF));
        return answer({Ack});
    }
    QVector<int> pages;
    for (int i = 2; i < last; i += 2) {
        const int page = at(c, i) << 8 | at(c, i + 1);
        if (page >= FlashSize / PageSize)
            return answer({Nack});
        pages.append(page);
    }
    for (int page : pages)
        erasePage(page);
    return answer({Ack});
}
