/*
 * Captures the firmware page's log output as status lines and gives the page's tests their shared
 * setup. prepareApplication() must run first: it installs recordMessage(), which splits each
 * message of the page's logging category into a level and a text under a mutex, and the look-up
 * helpers (texts, count, indexOf, inOrder, textsAt) read a copy of that list. BoxAnswerer polls
 * for modal message boxes and answers them from a queue. firmwareImage() and intelHex() build the
 * files to flash. Fixture extends ManagedEscs with a FirmwareUpdateWidget and helpers that connect
 * ESCs, choose the mode and press the flash button as a user would.
 */
#include "firmwarefixture.h"

#include "dravik.h"
#include "escmanager.h"
#include "escrig.h"
#include "shellservices.h"
#include "simulatedesc.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

namespace firmwarefixture {

namespace {

// Guards statusLines, since messages may be logged from threads other than the test's.
QMutex logMutex;
QList<StatusLine> statusLines;
QtMessageHandler previousHandler = nullptr;
QString panelPort;

// A message of the page's category is kept only when it matches "[level] text", and is then
// swallowed; one that does not match is dropped too. Messages of every other category go on to the
// handler that was installed before.
void recordMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (ctx.category && qstrcmp(ctx.category, "kelmo.firmware.page") == 0) {
        // The level may be empty or hold word characters and hyphens, as in "command-output";
        // DotMatchesEverything lets a text that spans several lines still be captured whole.
        static const QRegularExpression rx(QStringLiteral("^\\[([\\w-]*)\\] (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = rx.match(msg);
        if (m.hasMatch()) {
            QMutexLocker lock(&logMutex);
            statusLines.append({m.captured(1), m.captured(2)});
        }
        return;
    }
    if (previousHandler)
        previousHandler(type, ctx, msg);
}

} // namespace

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QLocale::setDefault(QLocale::c());
    // Without this rule the category's debug messages would be filtered out before recordMessage()
    // ever saw them.
    QLoggingCategory::setFilterRules(QStringLiteral("kelmo.firmware.page.debug=true"));
    previousHandler = qInstallMessageHandler(recordMessage);
    // The provider reads panelPort each time it is asked, so a later setPanelPort() takes effect
    // without reinstalling it.
    ShellServices::setSelectedPortNameProvider([] { return panelPort; });
}

// Returns a copy taken under the lock, so callers can iterate it while new lines keep arriving.
QList<StatusLine> lines()
{
    QMutexLocker lock(&logMutex);
    return statusLines;
}

QStringList texts()
{
    QStringList out;
    for (const StatusLine& l : lines())
        out << l.text;
    return out;
}

void clearLines()
{
    QMutexLocker lock(&logMutex);
    statusLines.clear();
}

int count(const QString& text)
{
    return texts().count(text);
}

int indexOf(const QString& text, int from)
{
    return texts().indexOf(text, from);
}

bool has(const QString& text)
{
    return texts().contains(text);
}

// Each search starts just past the previous match. For {"a", "b"} against lines "b", "a", "b", "a"
// is found at 1 and "b" is then looked for from 2, found there, so the result is true.
bool inOrder(const QStringList& expected)
{
    int at = 0;
    for (const QString& e : expected) {
        at = indexOf(e, at);
        if (at < 0) {
            qWarning() << "missing in order:" << e << "lines:" << texts();
            return false;
        }
        ++at;
    }
    return true;
}

QStringList textsAt(const QString& level)
{
    QStringList out;
    for (const StatusLine& l : lines()) {
        if (l.level == level)
            out << l.text;
    }
    return out;
}

void setPanelPort(const QString& port)
{
    panelPort = port;
}

// ---------------------------------------------------------------------------------------------------------------

BoxAnswerer::BoxAnswerer(const QList<QMessageBox::StandardButton>& answers) : answers(answers)
{
    // Every 20 ms the answerer looks for an open modal box, so a box is answered shortly after it
    // opens, without the test blocking on it.
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    timer.start();
}

void BoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The QPointer stops one box from being answered twice while it is still closing; once that
    // box is deleted, handled becomes null again.
    if (!box || box == handled)
        return;
    handled = box;
    titles << box->windowTitle();
    texts << box->text();
    if (beforeAnswer)
        beforeAnswer(box);
    // When the queue runs out each further box gets Cancel.
    const QMessageBox::StandardButton answer = answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
    QAbstractButton* b = box->button(answer);
    // The click is queued so that it happens after poll() returns. When the box has no button for
    // the answer, it is closed with Cancel instead.
    if (b)
        QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(
            box, [box] { box->done(QMessageBox::Cancel); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------------------

QByteArray firmwareImage(int size)
{
    QByteArray image;
    image.reserve(size);
    for (int i = 0; i < size; ++i)
        image.append(char((i * 13 + (i >> 7) + 1) & 0xFF));
    return image;
}

QByteArray intelHex(const QByteArray& data, uint32_t base)
{
    // Each record is count, 16-bit address, type and data, then a checksum byte that makes the
    // record's byte sum 0 modulo 256. The end record 00 0000 01 sums to 1, so its checksum is 0xFF
    // and it is written as ":00000001FF".
    auto record = [](int type, uint16_t address, const QByteArray& bytes) {
        QByteArray r;
        r.append(char(bytes.size()));
        r.append(char(address >> 8));
        r.append(char(address & 0xFF));
        r.append(char(type));
        r.append(bytes);
        uint8_t sum = 0;
        for (char c : r)
            sum = uint8_t(sum + uint8_t(c));
        r.append(char(uint8_t(-sum)));
        return ":" + r.toHex().toUpper() + "\n";
    };
    QByteArray out;
    // A type-4 record carries the upper 16 bits of base; the type-0 data records that follow give
    // only the low 16 bits, 16 bytes each, and a type-1 record ends the file.
    out += record(4, 0, QByteArray{char(base >> 24), char((base >> 16) & 0xFF)});
    for (int i = 0; i < data.size(); i += 16)
        out += record(0, uint16_t((base & 0xFFFF) + i), data.mid(i, 16));
    out += record(1, 0, QByteArray());
    return out;
}

// ---------------------------------------------------------------------------------------------------------------

Fixture::Fixture()
{
    // The port and the status lines are module-wide state, so each fixture resets them to keep one
    // test's leftovers out of the next.
    setPanelPort(QString());
    clearLines();
    page = new FirmwareUpdateWidget;
}

Fixture::~Fixture()
{
    // The answerer is destroyed first so that it polls no more, then the simulators are unmuted so
    // that removing their ESCs does not wait out time-outs; the page is deleted before the ESCs
    // are removed.
    answerer.reset();
    unmuteSims();
    delete page;
    removeEscs();
    stopSims();
    setPanelPort(QString());
}

Dravik* Fixture::connect(SimulatedEsc& sim, bool makeActive, bool askVersion)
{
    setAskVersion(askVersion);
    // The ESC is never made active here, only after the waits below, so activation happens only
    // once it is ready and, when asked, its version has arrived.
    Dravik* esc = openEsc(sim, false);
    if (!esc || !QTest::qWaitFor([esc] { return esc->isCommReady(); }, 20000))
        return nullptr;
    // The major version stays -1 until it is known; with askVersion false this wait is skipped and
    // the version may stay unknown.
    if (askVersion && !QTest::qWaitFor([esc] { return esc->getFwVerMaj() != -1; }, 20000))
        return nullptr;
    if (makeActive)
        EscManager::instance()->setActiveEsc(esc);
    return esc;
}

Dravik* Fixture::connectThenDisconnect(SimulatedEsc& sim, bool makeActive)
{
    Dravik* esc = connect(sim, makeActive);
    // Null when the connect failed, the manager refused to disconnect, or the link was still
    // connected after 10 s.
    if (!esc || !EscManager::instance()->disconnectEsc(esc))
        return nullptr;
    if (!QTest::qWaitFor([esc] { return !esc->isConnected(); }, 10000))
        return nullptr;
    return esc;
}

void Fixture::select(Dravik* esc)
{
    EscManager::instance()->setActiveEsc(esc);
}

QString Fixture::writeFile(const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // An empty path signals that the file could not be opened or was written short.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return QString();
    return path;
}

QAction* Fixture::action(const char* name) const
{
    return page->findChild<QAction*>(QLatin1String(name));
}

QToolButton* Fixture::button(const char* name) const
{
    return page->findChild<QToolButton*>(QLatin1String(name));
}

void Fixture::chooseMode(int mode, int method)
{
    // Mode 0 picks automatic and any other value picks manual; only methods 2, 3 and 4 click a
    // method button, so 0 leaves the method as it was.
    const char* modeButton = mode == 0 ? "btn_type_auto" : "btn_type_manual";
    QTest::mouseClick(page->findChild<QRadioButton*>(QLatin1String(modeButton)), Qt::LeftButton);
    const char* methodButton = nullptr;
    switch (method) {
    case 2:
        methodButton = "method_serial";
        break;
    case 3:
        methodButton = "method_dfu_bin";
        break;
    case 4:
        methodButton = "method_dfu";
        break;
    default:
        break;
    }
    if (methodButton)
        QTest::mouseClick(page->findChild<QRadioButton*>(QLatin1String(methodButton)), Qt::LeftButton);
}

bool Fixture::flash(const QList<QMessageBox::StandardButton>& answers, int timeoutMs, BoxAnswerer** answererOut)
{
    // Each call replaces the previous answerer, and beforeAnswer is copied now, so changing the
    // fixture's hook later has no effect on this flash.
    answerer.reset(new BoxAnswerer(answers));
    answerer->beforeAnswer = beforeAnswer;
    if (answererOut)
        *answererOut = answerer.get();
    // Pressed as a user presses it: the update begins after the press has been delivered.
    QTest::mouseClick(button("btn_flash"), Qt::LeftButton);
    // False when the page is still busy once timeoutMs has passed.
    return QTest::qWaitFor([this] { return !page->isBusy(); }, timeoutMs);
}

QString Fixture::statusText() const
{
    // Assumes the page's status view exists under this name.
    return page->findChild<QTextBrowser*>(QStringLiteral("textBrowser"))->toPlainText();
}

} // namespace firmwarefixture
