#ifndef EDITORFIXTURE_H
#define EDITORFIXTURE_H

// What the parameter editor page's tests share: the page's status lines as it logs them, modal dialogs
// answered as they open, the page with its protected parts opened, and simulated ESCs behind the manager.
#include "escconfigwidget.h"
#include "escrig.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class Dravik;
class QLabel;
class SimulatedEsc;

namespace editorfixture {

// The application as the program sets it up, and the page's status lines recorded from then on.
void prepareApplication();

// A status line of the page, with its level, as it writes them to its debug category.
struct LogLine {
    QString level;
    QString text;
};

QList<LogLine> lines();
void clearLog();

// Modal dialogs, answered in order as they open. A step may act through queued calls, so a dialog that opens
// another leaves the poll free to answer that one too.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalScript(QList<Step> steps);

    QStringList seen; // class names of the modal widgets met, in order
    bool done() const { return steps.isEmpty(); }

private:
    void poll();

    QList<Step> steps;
    QTimer timer;
    // Every dialog met so far: one that opens a box of its own (the file dialog's overwrite question) is the
    // active modal widget again for a moment after that box, and is not a new dialog then.
    QList<QPointer<QWidget>> met;
};

class Page : public EscConfigWidget
{
public:
    // Qt's own file dialogs, which a test can answer.
    Page() { setFileDialogOptions(QFileDialog::DontUseNativeDialog); }

    using EscConfigWidget::getGuiParams;

    template <typename T = QWidget> T* field(const QString& name) const
    {
        return findChild<QTabWidget*>(QStringLiteral("tabWidget"))->template findChild<T*>(name);
    }
    QLabel* warning() const;
    QTimer* saveTimer() const;
    void click(const char* button);
    // Presses a button with the mouse, as a user does.
    void press(const char* button);

    // Runs one button with its dialogs answered in order; true when every step was used.
    bool run(const char* button, QList<ModalScript::Step> steps, QStringList* seen = nullptr);
};

// A page and the ESCs it talks to, connected through the process-wide ESC manager as the program does.
class Fixture : public testsupport::ManagedEscs
{
public:
    Fixture();
    ~Fixture();

    // Connects the ESC on `sim`, makes it active and waits until the page has shown its values and, unless
    // told otherwise, until its parameter ids are known.
    Dravik* connect(SimulatedEsc& sim, bool waitForIds = true);

    QObject context;
    Page* page = nullptr;
};

} // namespace editorfixture

#endif // EDITORFIXTURE_H
