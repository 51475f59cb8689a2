/*
 * Opens a pseudo-terminal pair in which the master end acts as the device and the slave path as
 * the port. announce and withdraw list or unlist that path with PortEnumerator. write and read
 * move bytes through the non-blocking master, and the destructor unlists the port before closing
 * both ends.
 */
#include "pseudoterminal.h"

#include "portenumerator.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// cfmakeraw turns off echo, line editing and byte translation, so frames pass unchanged; if
// tcgetattr fails, the end is left as it was.
static void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    // On failure both descriptors are -1, so isValid is false, write and read return at once, and
    // the path stays empty.
    if (openpty(&masterFd, &slaveFd, name, nullptr, nullptr) != 0) {
        masterFd = slaveFd = -1;
        return;
    }
    makeRaw(masterFd);
    makeRaw(slaveFd);
    // With the master non-blocking, read's drain loop stops once nothing is waiting, and write
    // sees EAGAIN instead of stalling.
    fcntl(masterFd, F_SETFL, fcntl(masterFd, F_GETFL) | O_NONBLOCK);
    fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    path = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    withdraw();
    hangUp();
}

void PseudoTerminal::announce(const QString& friendlyName, int vendorId, int productId)
{
    PortInfo pi;
    pi.portName = path;
    pi.friendName = friendlyName;
    pi.vendorId = vendorId;
    pi.productId = productId;
    announced = true;
    PortEnumerator::addVirtualPort(pi);
}

void PseudoTerminal::withdraw()
{
    if (announced) {
        announced = false;
        PortEnumerator::removeVirtualPort(path);
    }
}

bool PseudoTerminal::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (masterFd < 0)
            return false;
        ssize_t n = ::write(masterFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // When the buffer is full or the call is interrupted, it waits up to 50 ms for room and
        // tries again; any other error ends the write.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p{masterFd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

QByteArray PseudoTerminal::read(int timeoutMs)
{
    QByteArray out;
    if (masterFd < 0)
        return out;
    pollfd p{masterFd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(masterFd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, int(n));
    }
    return out;
}

QByteArray PseudoTerminal::readAtLeast(int n, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (out.size() < n) {
        // Each pass waits only for the time that is left: with 100 ms given and 10 of 20 bytes
        // after 30 ms, the next read waits up to 70 ms. The result can hold more than n bytes, or
        // fewer on timeout.
        qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        out += read(int(left));
    }
    return out;
}

void PseudoTerminal::hangUp()
{
    if (masterFd >= 0)
        ::close(masterFd);
    if (slaveFd >= 0)
        ::close(slaveFd);
    // Resetting to -1 keeps a later call, such as the destructor's, from closing the descriptors
    // twice.
    masterFd = slaveFd = -1;
}
