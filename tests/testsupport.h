#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include "draviktypes.h"
#include "pseudoterminal.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QtTest>
#ifdef QT_WIDGETS_LIB
#include "kelmoapplication.h"

#include <QWidget>
#endif

#include <memory>

// Test mains: every test registers the queued types exactly as the program does.
#define KELMO_TEST_MAIN(TestObject)                                                                                    \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        registerDravikTypes();                                                                                         \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// Widget tests run on the program's application object, and fail a wait begun under a user's input event.
#define KELMO_TEST_GUI_MAIN(TestObject)                                                                                \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        KelmoApplication app(argc, argv);                                                                              \
        testsupport::checkWaitsOutsideInputEvents();                                                                   \
        registerDravikTypes();                                                                                         \
        TestObject tc;                                                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

namespace testsupport {

// Frames as the ESC sends them, built here from the wire layout so tests do not trust the code under test.
QByteArray replyFrame(uint8_t code, uint16_t seqId, const QByteArray& payload = QByteArray());
QByteArray telemetryFrame(int rows, int cols, const QList<float>& values);
QByteArray floatBytes(float f);
QByteArray fromHex(const char* spaced); // "5A 74 03" -> bytes

// Plays the ESC's side of a pseudo-terminal: writes byte by byte and reads what the program sent.
class EscSide
{
public:
    explicit EscSide(const QString& friendlyName = QStringLiteral("Test ESC"), int vendorId = 0, int productId = 0);
    ~EscSide();

    QString portName() const { return pty->slavePath(); }
    PseudoTerminal& terminal() { return *pty; }

    // Writes one byte at a time, so the program's side sees every split a serial line can make.
    bool sendByteByByte(const QByteArray& bytes, int pauseUs = 0);
    bool send(const QByteArray& bytes) { return pty->write(bytes); }

    // Everything the program wrote, collected so far; waits up to timeoutMs for at least n bytes.
    QByteArray received(int atLeast = 0, int timeoutMs = 3000);
    void clearReceived() { collected.clear(); }

    void hangUp() { pty->hangUp(); }

private:
    std::unique_ptr<PseudoTerminal> pty;
    QByteArray collected;
};

#ifdef QT_WIDGETS_LIB
// Makes every guarded wait that starts on the GUI thread while the application delivers a mouse, key, wheel or
// shortcut event end the test program with a fatal message. Tests press as a user does (QTest::mouseClick, keys),
// since trigger() and click() are no input events and pass unseen.
void checkWaitsOutsideInputEvents();

// Types into a widget key by key, as a user does: ASCII with its own key, and what no key code stands for (a
// no-break space, the digits of another script) as an input method sends it, each key event carrying its character.
inline void typeCharacters(QWidget* w, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(w, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}
#endif

} // namespace testsupport

#endif // TESTSUPPORT_H
