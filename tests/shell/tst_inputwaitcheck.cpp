// The suite's check of waits begun under a user's input event: each way a user presses (a click, a key, a
// shortcut, the wheel, Enter) fails a wait begun inside its delivery, and the same work handed to a queued call,
// or a press made by code, passes. A failing wait ends its program, so each case runs in a child process.

#include "testsupport.h"

#include "guardedwait.h"

#include <QAction>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const ChildModeVar = "KELMO_INPUTWAIT_CHILD";

void shortWait()
{
    GuardedWait::pause(20);
    std::fprintf(stderr, "wait over\n");
}

// Builds a small window, presses as `mode` says, and leaves the outcome to the check; 0 when nothing failed.
int runChild(const QByteArray& mode)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Press"), &window);
    auto* edit = new QLineEdit(&window);
    auto* spin = new QSpinBox(&window);
    layout->addWidget(button);
    layout->addWidget(edit);
    layout->addWidget(spin);
    auto* action = new QAction(QStringLiteral("Act"), &window);
    action->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    window.addAction(action);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;
    window.activateWindow();
    edit->setFocus();

    const bool queued = mode.endsWith("queued");
    const auto work = [&window, queued] {
        if (queued)
            QTimer::singleShot(0, &window, shortWait);
        else
            shortWait();
    };
    QObject::connect(button, &QPushButton::clicked, work);
    QObject::connect(action, &QAction::triggered, work);
    QObject::connect(edit, &QLineEdit::returnPressed, work);
    QObject::connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), work);

    if (mode.startsWith("click"))
        QTest::mouseClick(button, Qt::LeftButton);
    else if (mode.startsWith("code click"))
        button->click();
    else if (mode.startsWith("shortcut"))
        QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    else if (mode.startsWith("trigger"))
        action->trigger();
    else if (mode.startsWith("enter"))
        QTest::keyClick(edit, Qt::Key_Return);
    else if (mode.startsWith("wheel")) {
        QWheelEvent wheel(QPointF(5, 5), spin->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &wheel);
    } else
        return 2;
    // A queued wait runs once control is back in an event loop.
    QTest::qWait(200);
    return KelmoApplication::inputEventsInDelivery() == 0 ? 0 : 4;
}

} // namespace

class TestInputWaitCheck : public QObject
{
    Q_OBJECT

private slots:
    void waitsUnderInputFail_data();
    void waitsUnderInputFail();
};

void TestInputWaitCheck::waitsUnderInputFail_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QByteArray>("event");

    QTest::newRow("mouse click") << QByteArray("click") << true << QByteArray("MouseButtonRelease to QPushButton");
    QTest::newRow("shortcut") << QByteArray("shortcut") << true << QByteArray("Shortcut to QAction");
    QTest::newRow("Enter in a line edit") << QByteArray("enter") << true << QByteArray("KeyPress to QLineEdit");
    QTest::newRow("wheel") << QByteArray("wheel") << true << QByteArray("Wheel to QSpinBox");
    QTest::newRow("mouse click, queued") << QByteArray("click queued") << false << QByteArray();
    QTest::newRow("shortcut, queued") << QByteArray("shortcut queued") << false << QByteArray();
    QTest::newRow("Enter, queued") << QByteArray("enter queued") << false << QByteArray();
    // Presses made by code are no input events: the reason tests press as a user does.
    QTest::newRow("click() by code") << QByteArray("code click") << false << QByteArray();
    QTest::newRow("trigger() by code") << QByteArray("trigger") << false << QByteArray();
}

void TestInputWaitCheck::waitsUnderInputFail()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, fails);
    QFETCH(QByteArray, event);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildModeVar), QString::fromLatin1(mode));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(p.waitForFinished(120000));
    const QByteArray err = p.readAllStandardError();
    if (fails) {
        QVERIFY2(p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0, err.constData());
        QVERIFY2(err.contains("A guarded wait started under an input event (" + event), err.constData());
        QVERIFY2(!err.contains("wait over"), err.constData());
    } else {
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, err.constData());
        QVERIFY2(err.contains("wait over"), err.constData());
        QVERIFY2(!err.contains("guarded wait started"), err.constData());
    }
}

int main(int argc, char* argv[])
{
    testsupport::checkWaitsOutsideInputEvents();
    KelmoApplication app(argc, argv);
    const QByteArray mode = qgetenv(ChildModeVar);
    if (!mode.isEmpty())
        return runChild(mode);
    TestInputWaitCheck tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_inputwaitcheck.moc"
