#ifndef FIRMWAREFIXTURE_H
#define FIRMWAREFIXTURE_H

// What the firmware page's tests share: the page's status lines as it reports them, message boxes answered as
// they open, simulated ESCs behind the process-wide manager, the connection panel's port, and files to flash.
#include "escrig.h"
#include "firmwareupdatewidget.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class Dravik;
class QAction;
class QToolButton;
class SimulatedEsc;

namespace firmwarefixture {

// The application as the program sets it up, and the page's status lines recorded from then on.
void prepareApplication();

struct StatusLine {
    QString level;
    QString text;
};
QList<StatusLine> lines();
QStringList texts();
void clearLines();
int count(const QString& text);
// Where a line first appears, -1 when it does not.
int indexOf(const QString& text, int from = 0);
bool has(const QString& text);
// True when `expected` appear in this order among the status lines (others may come between).
bool inOrder(const QStringList& expected);
QStringList textsAt(const QString& level);

// The connection panel's selected port, as the page asks the shell for it.
void setPanelPort(const QString& port);

// Answers the message boxes in the order they open (Cancel once the answers run out), and keeps their titles
// and texts.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(const QList<QMessageBox::StandardButton>& answers = {});

    QStringList titles;
    QStringList texts;
    // Runs while a box is open, before it is answered.
    std::function<void(QMessageBox*)> beforeAnswer;

private:
    void poll();

    QList<QMessageBox::StandardButton> answers;
    QPointer<QMessageBox> handled;
    QTimer timer;
};

// An image of the given size, a pattern unlike erased flash.
QByteArray firmwareImage(int size);
// Intel HEX of `data` at `base`, written here independently of the tools.
QByteArray intelHex(const QByteArray& data, uint32_t base);

class Fixture : public testsupport::ManagedEscs
{
public:
    Fixture();
    ~Fixture();

    // Connects the ESC on `sim` through the manager and waits until it is ready and its version known (as the
    // connection panel asks for it once the ESC is ready). Optionally makes it active.
    Dravik* connect(SimulatedEsc& sim, bool makeActive = true, bool askVersion = true);
    // As connect(), then disconnects it again: an ESC the manager knows, with a link, not connected.
    Dravik* connectThenDisconnect(SimulatedEsc& sim, bool makeActive = true);
    void select(Dravik* esc);

    QString writeFile(const QString& name, const QByteArray& content);

    QAction* action(const char* name) const;
    QToolButton* button(const char* name) const;
    // Chooses the mode (0 automatic, 1 manual) and, unless 0, the method as the user would: with the mouse.
    void chooseMode(int mode, int method = 0);
    // Presses the flash button with the given answers to the boxes, and waits until the update has ended.
    bool flash(const QList<QMessageBox::StandardButton>& answers = {QMessageBox::Yes}, int timeoutMs = 120000,
               BoxAnswerer** answererOut = nullptr);
    // The plain text of the status view.
    QString statusText() const;

    QTemporaryDir dir;
    FirmwareUpdateWidget* page = nullptr;
    // Given to the answerer of each flash().
    std::function<void(QMessageBox*)> beforeAnswer;
    std::unique_ptr<BoxAnswerer> answerer;
    QObject context;
};

} // namespace firmwarefixture

#endif // FIRMWAREFIXTURE_H
