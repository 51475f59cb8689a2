/*
 * Records the editor page's config log lines through a replacement Qt message handler, answers
 * modal dialogs by polling for the active modal widget, and gives tests helpers for the page and
 * for connecting ESCs. prepareApplication must run first: it installs the handler and turns on the
 * category's debug output. lines() and clearLog() then read and reset the shared list under the
 * mutex. Fixture::connect compares the count of "Loaded" lines before and after opening an ESC to
 * tell when the page has shown fresh values.
 */
#include "editorfixture.h"

#include "escrig.h"
#include "simulatedesc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace editorfixture {

namespace {

// Guards logLines, because a message handler may be called from any thread that logs while the
// tests read the list from the main thread.
QMutex logMutex;
QList<LogLine> logLines;
// The handler that was active before recordMessage; messages from other categories are passed on
// to it so they still appear.
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    // Only the page's config category is recorded, and its messages are swallowed here rather than
    // forwarded. A message "[warning] Saved" gives level "warning" and text "Saved". One not in
    // that form is dropped. DotMatchesEverything lets the text span several lines.
    if (ctx.category && qstrcmp(ctx.category, "kelmo.params.config") == 0) {
        static const QRegularExpression rx(QStringLiteral("^\\[(\\w*)\\] (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = rx.match(msg);
        if (m.hasMatch()) {
            QMutexLocker lock(&logMutex);
            logLines.append({m.captured(1), m.captured(2)});
        }
        return;
    }
    if (previousHandler)
        previousHandler(type, ctx, msg);
}

// Counts the recorded lines that announce loaded values. connect compares this count before and
// after opening an ESC, so loads already in the log cannot end its wait.
int loadedCount()
{
    int n = 0;
    for (const LogLine& l : lines())
        n += l.text.startsWith(QLatin1String("Loaded active configuration parameter values for ")) ? 1 : 0;
    return n;
}

} // namespace

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QLocale::setDefault(QLocale::c());
    // Turns on debug messages of the page's category, which is where its status lines arrive.
    QLoggingCategory::setFilterRules(QStringLiteral("kelmo.params.config.debug=true"));
    // Keeps the earlier handler so unrelated messages still reach it.
    previousHandler = qInstallMessageHandler(recordMessage);
}

QList<LogLine> lines()
{
    QMutexLocker lock(&logMutex);
    // Returns a copy made under the lock, so callers can iterate it while new lines arrive.
    return logLines;
}

void clearLog()
{
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

// ---------------------------------------------------------------------------------------------------------------

ModalScript::ModalScript(QList<Step> steps) : steps(std::move(steps))
{
    // A modal dialog runs its own event loop, and this timer still fires inside it. That is what
    // lets the steps act while click() is blocked in exec.
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &ModalScript::poll);
    timer.start();
}

void ModalScript::poll()
{
    QWidget* m = QApplication::activeModalWidget();
    // A widget already met is skipped, so each dialog takes at most one step even if it becomes
    // the active modal widget again.
    if (!m || met.contains(m))
        return;
    met << m;
    seen << QString::fromLatin1(m->metaObject()->className());
    if (steps.isEmpty()) {
        // Not expected: close it so the test fails on its assertions instead of hanging.
        if (auto* d = qobject_cast<QDialog*>(m))
            QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    // Each new modal widget consumes the next step, in order.
    steps.takeFirst()(m);
}

// ---------------------------------------------------------------------------------------------------------------

QLabel* Page::warning() const
{
    return findChild<QLabel*>(QStringLiteral("label_unsavedWarning"));
}

QTimer* Page::saveTimer() const
{
    // Takes the first direct child QTimer of the page; timers owned by child widgets are not
    // considered. Returns null when there is none.
    const QList<QTimer*> t = findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    return t.isEmpty() ? nullptr : t.first();
}

void Page::click(const char* button)
{
    // Clicks programmatically, without mouse events, unlike press().
    findChild<QAbstractButton*>(QLatin1String(button))->click();
}

void Page::press(const char* button)
{
    QTest::mouseClick(findChild<QAbstractButton*>(QLatin1String(button)), Qt::LeftButton);
}

// The script exists before the click, so its timer is already running when the button opens a
// dialog and blocks.
bool Page::run(const char* button, QList<ModalScript::Step> steps, QStringList* seen)
{
    ModalScript script(std::move(steps));
    click(button);
    if (seen)
        *seen = script.seen;
    // True only if every step was used. Dialogs that arrive with no step left are rejected, but
    // they are still listed in seen.
    return script.done();
}

// ---------------------------------------------------------------------------------------------------------------

Fixture::Fixture()
{
    page = new Page;
}

Fixture::~Fixture()
{
    // removeEscs runs while the page still exists; the page is deleted last.
    removeEscs();
    delete page;
}

Dravik* Fixture::connect(SimulatedEsc& sim, bool waitForIds)
{
    // Counted before opening, so only a load caused by this connection ends the first wait. Each
    // wait gives up after 20 s, and connect then returns null.
    const int loadedBefore = loadedCount();
    Dravik* esc = openEsc(sim, true);
    if (!esc || !QTest::qWaitFor([&] { return loadedCount() > loadedBefore; }, 20000))
        return nullptr;
    // The version too: its arrival after the list is shown asks for the list again.
    if (!QTest::qWaitFor([esc] { return esc->getFwVerMaj() != -1; }, 20000))
        return nullptr;
    // With waitForIds false, the caller gets the ESC before its parameter ids are known.
    if (waitForIds && !QTest::qWaitFor([esc] { return esc->areParamIdsKnown(); }, 20000))
        return nullptr;
    return esc;
}

} // namespace editorfixture
