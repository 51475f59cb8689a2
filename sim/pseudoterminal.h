#ifndef PSEUDOTERMINAL_H
#define PSEUDOTERMINAL_H

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair standing in for a serial device. The master side is the device; the slave path is
// the port the program opens. Both ends are raw, and the slave descriptor stays open here so the program
// can close and reopen the port without the master seeing a hang-up.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();

    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isValid() const { return masterFd >= 0; }
    QString slavePath() const { return path; }
    int masterDescriptor() const { return masterFd; }
    // The slave end this object keeps open: shares the line settings the program's port applies.
    int slaveDescriptor() const { return slaveFd; }

    // Lists the slave as a serial port with the enumerator, so a link finds it by name.
    void announce(const QString& friendlyName = QString(), int vendorId = 0, int productId = 0);
    void withdraw();

    // Writes everything, retrying on a full buffer. False once the pair is closed.
    bool write(const QByteArray& bytes);
    // Reads what is there within timeoutMs (0: only what is already waiting).
    QByteArray read(int timeoutMs = 0);
    // Reads until at least n bytes have arrived or timeoutMs passed.
    QByteArray readAtLeast(int n, int timeoutMs);

    // Closes both ends: the program's port sees a hang-up.
    void hangUp();

private:
    int masterFd = -1;
    int slaveFd = -1;
    QString path;
    bool announced = false;
};

#endif // PSEUDOTERMINAL_H
