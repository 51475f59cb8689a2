/*
 * Drives SimBootloader one byte at a time and compares every byte it answers with hand-written
 * exchanges, so each row fixes the whole reply stream of a session that begins with enter(). The
 * data rows cover the sync byte, the listing commands, refused pairs, reads, writes, erases and
 * the jump. The other tests check that a jump is handed out once and that the flash survives a new
 * enter(), and what the flash holds when the object is created.
 */
#include "simbootloader.h"
#include "testsupport.h"

#include <QtTest>

using testsupport::fromHex;

// The simulated ESC's serial bootloader byte by byte, against exchanges written out by hand from the
// bootloader protocol (the real flasher's side is in tst_serialflash).
class TestSimBootloader : public QObject
{
    Q_OBJECT

    static QByteArray feedAll(SimBootloader& b, const QByteArray& bytes)
    {
        QByteArray out;
        // Each byte goes in alone and its reply is appended at once, so the result is the whole
        // reply stream in order, and bytes that get no reply add nothing.
        for (char c : bytes)
            out += b.feed(uint8_t(c));
        return out;
    }

private slots:
    void exchanges_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answer");
        // Everything after the synchronisation byte 7F, which is answered by 79.
        QTest::newRow("stray bytes before sync") << false << fromHex("0D 0A 00 FF 7F") << fromHex("79");
        // With extended erase off, the listing ends in 43. The extended row lists 44 instead, and
        // "erase not listed" shows 43 refused once 44 is offered.
        QTest::newRow("get") << false << fromHex("7F 00 FF") << fromHex("79 79 07 22 00 01 02 11 21 31 43 79");
        QTest::newRow("get, extended erase")
            << true << fromHex("7F 00 FF") << fromHex("79 79 07 22 00 01 02 11 21 31 44 79");
        QTest::newRow("get version") << false << fromHex("7F 01 FE") << fromHex("79 79 22 00 00 79");
        QTest::newRow("get id") << false << fromHex("7F 02 FD") << fromHex("79 79 01 04 10 79");
        // After sync, 7F 7F is taken as a command and complement that do not match, so it gets 1F,
        // and the following pair is still answered normally.
        QTest::newRow("second sync is a bad pair")
            << false << fromHex("7F 7F 7F 01 FE") << fromHex("79 1F 79 22 00 00 79");
        QTest::newRow("wrong complement") << false << fromHex("7F 02 FC") << fromHex("79 1F");
        QTest::newRow("unknown command") << false << fromHex("7F 63 9C") << fromHex("79 1F");
        QTest::newRow("erase not listed") << true << fromHex("7F 43 BC") << fromHex("79 1F");
        // The erase comes first because the flash starts out holding old firmware, so only after
        // it do the four bytes read back as FF.
        QTest::newRow("read 4 bytes of erased flash") << false << fromHex("7F 43 BC FF 00 11 EE 08 00 04 00 0C 03 FC")
                                                      << fromHex("79 79 79 79 79 79 FF FF FF FF");
        QTest::newRow("read, bad address checksum")
            << false << fromHex("7F 11 EE 08 00 00 00 00") << fromHex("79 79 1F");
        QTest::newRow("read outside flash") << false << fromHex("7F 11 EE 20 00 00 00 20") << fromHex("79 79 1F");
        QTest::newRow("read, bad count complement")
            << false << fromHex("7F 11 EE 08 00 00 00 08 03 FB") << fromHex("79 79 79 1F");
        // The old firmware is there: a write without an erase is refused.
        QTest::newRow("write over unerased flash")
            << false << fromHex("7F 31 CE 08 00 00 00 08 03 01 02 03 04 07") << fromHex("79 79 79 1F");
        QTest::newRow("write after page erase, read back")
            << false << fromHex("7F 43 BC 00 00 00 31 CE 08 00 00 00 08 03 01 02 03 04 07 11 EE 08 00 00 00 08 03 FC")
            << fromHex("79 79 79 79 79 79 79 79 79 01 02 03 04");
        QTest::newRow("write, bad checksum")
            << false << fromHex("7F 43 BC FF 00 31 CE 08 00 00 00 08 03 01 02 03 04 00")
            << fromHex("79 79 79 79 79 1F");
        QTest::newRow("write, unaligned address")
            << false << fromHex("7F 43 BC FF 00 31 CE 08 00 00 02 0A") << fromHex("79 79 79 79 1F");
        QTest::newRow("write, length not a multiple of 4")
            << false << fromHex("7F 43 BC FF 00 31 CE 08 00 00 00 08 02 01 02 03 02") << fromHex("79 79 79 79 79 1F");
        QTest::newRow("erase, bad checksum") << false << fromHex("7F 43 BC 01 00 01 01") << fromHex("79 79 1F");
        QTest::newRow("erase, page outside flash") << false << fromHex("7F 43 BC 00 80 80") << fromHex("79 79 1F");
        QTest::newRow("extended mass erase, read")
            << true << fromHex("7F 44 BB FF FF 00 11 EE 08 00 00 00 08 00 FF") << fromHex("79 79 79 79 79 79 FF");
        QTest::newRow("extended page erase, read")
            << true << fromHex("7F 44 BB 00 00 00 00 00 11 EE 08 00 00 00 08 00 FF") << fromHex("79 79 79 79 79 79 FF");
        QTest::newRow("extended bank erase refused") << true << fromHex("7F 44 BB FF FE 01") << fromHex("79 79 1F");
        QTest::newRow("go") << false << fromHex("7F 21 DE 08 00 00 00 08") << fromHex("79 79 79");
    }
    void exchanges()
    {
        QFETCH(bool, extended);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        // A fresh simulator for each row, set up before enter(), so no flash contents or sync
        // state carry over between rows.
        SimBootloader b;
        b.setExtendedErase(extended);
        b.enter();
        // Both sides go through toHex(' ') so that a mismatch prints as spaced hex bytes instead
        // of raw binary.
        QCOMPARE(feedAll(b, sent).toHex(' '), answer.toHex(' '));
    }

    void goStartsTheApplicationOnce()
    {
        SimBootloader b;
        b.enter();
        feedAll(b, fromHex("7F 21 DE 08 00 10 00 18"));
        QCOMPARE(b.jumpAddress(), 0x08001000u);
        // takeJump() reports the pending jump and clears it, so a second call returns false.
        QVERIFY(b.takeJump());
        QVERIFY(!b.takeJump());
        // Back in the bootloader it waits for synchronisation again; the flash is kept.
        const QByteArray flash = b.flash();
        b.enter();
        QVERIFY(!b.isSynchronised());
        // Until a new sync byte arrives, even a well-formed pair gets no answer.
        QVERIFY(feedAll(b, fromHex("00 FF")).isEmpty());
        QCOMPARE(b.flash(), flash);
        // commands() holds Go alone: neither the sync byte nor the bytes ignored after re-entry
        // appear in it.
        QCOMPARE(b.commands(), (QVector<uint8_t>{SimBootloader::Go}));
    }

    void startsWithAnOldFirmware()
    {
        // A simulator that never entered the bootloader already holds its flash image.
        const QByteArray flash = SimBootloader().flash();
        QCOMPARE(flash.size(), SimBootloader::FlashSize);
        // Fewer than one sixteenth of the old firmware's bytes may be FF, so that region reads as
        // programmed rather than erased, and everything past it must be FF.
        QVERIFY(flash.left(SimBootloader::OldFirmwareSize).count(char(0xFF)) < SimBootloader::OldFirmwareSize / 16);
        QCOMPARE(flash.mid(SimBootloader::OldFirmwareSize),
                 QByteArray(flash.size() - SimBootloader::OldFirmwareSize, char(0xFF)));
    }
};

KELMO_TEST_MAIN(TestSimBootloader)
#include "tst_simbootloader.moc"
