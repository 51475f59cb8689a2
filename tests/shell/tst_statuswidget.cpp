// The status log: levels and their classes, time stamps, the singleton's life, positions and heights, and the
// line for a communication error relayed by the ESC manager.
#include "escmanager.h"
#include "statuswidget.h"
#include "testsupport.h"
#include "textbrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace {

// The last line of the log as the user reads it.
QString lastLine(StatusWidget* log)
{
    const QStringList lines =
        log->textBrowser()->document()->toPlainText().split(QRegularExpression("[\\n\\x{2028}\\x{2029}]"));
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).isEmpty())
            return lines.at(i);
    }
    return QString();
}

// Colour of a piece of text in the log ("" when it has none of its own).
QString colourOf(StatusWidget* log, const QString& text)
{
    QTextCursor c = log->textBrowser()->document()->find(text, 0, QTextDocument::FindCaseSensitively);
    if (c.isNull())
        return QStringLiteral("<not found>");
    const QTextCharFormat f = c.charFormat();
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return QString();
    return f.foreground().color().name().toUpper();
}

// The hour has no leading zero: 0 to 23.
const QRegularExpression Stamp(QStringLiteral("^\\[(1?[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\] "));

struct Host {
    std::unique_ptr<QWidget> parent{new QWidget};
    StatusWidget* log = StatusWidget::instance(parent.get());
};

} // namespace

class TestStatusWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void singletonLifecycle();
    void levels_data();
    void levels();
    void markupAndPlainText();
    void aBlockPerLine();
    void positionsAndHeights();
    void relayedCommError_data();
    void relayedCommError();
};

void TestStatusWidget::initTestCase()
{
    QCoreApplication::setOrganizationName("Orvanto");
    QCoreApplication::setApplicationName("Orvanto Kelmo");
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void TestStatusWidget::singletonLifecycle()
{
    QCOMPARE(StatusWidget::instance(), nullptr);
    {
        Host h;
        QVERIFY(h.log);
        QCOMPARE(h.log->parent(), h.parent.get());
        QWidget other;
        QCOMPARE(StatusWidget::instance(&other), h.log);
        QCOMPARE(h.log->parent(), h.parent.get());
        QCOMPARE(StatusWidget::instance(), h.log);
        QCOMPARE(h.log->objectName(), QStringLiteral("StatusWidget"));
        QCOMPARE(h.log->windowTitle(), QStringLiteral("Status Widget"));
        // The first line announces the program.
        QVERIFY(Stamp.match(lastLine(h.log)).hasMatch());
        QVERIFY(lastLine(h.log).endsWith(QStringLiteral("Dravik Configuration Utility ready.")));
    }
    QCOMPARE(StatusWidget::instance(), nullptr);
    // A new parent makes a new log.
    Host again;
    QVERIFY(again.log);
}

void TestStatusWidget::levels_data()
{
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("levelName");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<QString>("colour");

    // By name (the pages' call): compared case-sensitively.
    QTest::newRow("error") << true << "error" << 0 << true << "#DC143C";
    QTest::newRow("warning") << true << "warning" << 0 << true << "#FF5F11";
    QTest::newRow("ok") << true << "ok" << 0 << true << "#228B22";
    QTest::newRow("Error is information") << true << "Error" << 0 << true << "";
    QTest::newRow("empty is information") << true << "" << 0 << true << "";
    QTest::newRow("default") << true << "default" << 0 << true << "";
    // By number.
    QTest::newRow("level 0 plain") << false << "" << 0 << false << "";
    QTest::newRow("level -3 plain") << false << "" << -3 << false << "";
    QTest::newRow("level 1") << false << "" << 1 << true << "";
    QTest::newRow("level 2") << false << "" << 2 << true << "#228B22";
    QTest::newRow("level 3") << false << "" << 3 << true << "#FF5F11";
    QTest::newRow("level 4") << false << "" << 4 << true << "#DC143C";
    QTest::newRow("level 7") << false << "" << 7 << true << "";
}

void TestStatusWidget::levels()
{
    QFETCH(bool, byName);
    QFETCH(QString, levelName);
    QFETCH(int, level);
    QFETCH(bool, stamped);
    QFETCH(QString, colour);

    Host h;
    QSignalSpy changed(h.log, &StatusWidget::textChanged);
    const QString txt = QStringLiteral("line for %1").arg(QTest::currentDataTag());
    if (byName)
        h.log->setStatusText(txt, levelName);
    else
        h.log->addText(txt, level);

    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), txt);
    QCOMPARE(h.log->getText(), txt);

    // A stamped line stands on a line of its own; a plain one ends its line.
    h.log->setText(QStringLiteral("next"));
    const QStringList lines =
        h.log->textBrowser()->document()->toPlainText().split(QRegularExpression("[\\n\\x{2028}\\x{2029}]"));
    const int at = lines.indexOf(QRegularExpression(QStringLiteral(".*") + QRegularExpression::escape(txt) + "$"));
    QVERIFY2(at >= 0, qPrintable(lines.join('|')));
    const QString line = lines.at(at);
    if (stamped) {
        QVERIFY2(Stamp.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(line.mid(Stamp.match(line).capturedLength()), txt);
    } else {
        // No stamp of its own: it follows whatever the line before left, and ends its line.
        QVERIFY2(!line.endsWith(QStringLiteral("] ") + txt), qPrintable(line));
        QVERIFY(Stamp.match(lines.value(at + 1)).hasMatch());
        QVERIFY(lines.value(at + 1).endsWith(QStringLiteral("next")));
    }
    QCOMPARE(colourOf(h.log, txt), colour);
}

void TestStatusWidget::markupAndPlainText()
{
    Host h;
    // Pages may write markup; the property keeps what they passed, the view shows it rendered.
    h.log->setStatusText(QStringLiteral("Saved <b>12</b> values"), QStringLiteral("ok"));
    QCOMPARE(h.log->property("text").toString(), QStringLiteral("Saved <b>12</b> values"));
    QVERIFY(lastLine(h.log).endsWith(QStringLiteral("Saved 12 values")));
    // Searched from the line's own text on: the time stamp before it may hold "12" as well.
    QTextDocument* doc = h.log->textBrowser()->document();
    const QTextCursor line = doc->find(QStringLiteral("Saved 12 values"));
    QVERIFY(!line.isNull());
    QTextCursor c = doc->find(QStringLiteral("12"), line.selectionStart());
    QVERIFY(!c.isNull());
    QCOMPARE(c.block().blockNumber(), line.block().blockNumber());
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
    // A place-holder inside the text is not filled with the class or the time.
    h.log->setStatusText(QStringLiteral("odd %1 %2 %3 text"), QStringLiteral("warning"));
    QVERIFY(lastLine(h.log).endsWith(QStringLiteral("odd %1 %2 %3 text")));
    // Lines are never trimmed.
    for (int i = 0; i < 300; ++i)
        h.log->setText(QStringLiteral("burst %1").arg(i));
    QVERIFY(h.log->textBrowser()->document()->toPlainText().contains(QStringLiteral("burst 0")));
    QCOMPARE(h.log->textBrowser()->verticalScrollBar()->value(), h.log->textBrowser()->verticalScrollBar()->maximum());
}

void TestStatusWidget::aBlockPerLine()
{
    Host h;
    QTextDocument* doc = h.log->textBrowser()->document();
    // The log opens with an empty line, then the greeting.
    QCOMPARE(doc->blockCount(), 2);
    QCOMPARE(doc->firstBlock().text(), QString());
    QVERIFY(Stamp.match(doc->firstBlock().next().text()).hasMatch());

    // A stamped line is a block of its own; a plain one joins the line it follows, as it always showed.
    const int before = doc->blockCount();
    for (int i = 0; i < 40; ++i)
        h.log->setStatusText(QStringLiteral("line %1").arg(i), i % 2 ? QStringLiteral("ok") : QString());
    QCOMPARE(doc->blockCount(), before + 40);
    h.log->addText(QStringLiteral("plain"), 0);
    QCOMPARE(doc->blockCount(), before + 40);
    h.log->setText(QStringLiteral("after plain"));
    QCOMPARE(doc->blockCount(), before + 41);
    QVERIFY(doc->lastBlock().previous().text().endsWith(QStringLiteral("line 39plain")));
    QVERIFY(Stamp.match(doc->lastBlock().text()).hasMatch());
    QVERIFY(doc->lastBlock().text().endsWith(QStringLiteral("after plain")));
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        QVERIFY2(!b.text().contains(QChar::LineSeparator), qPrintable(b.text()));

    // Set as close as the lines of one paragraph: no margin, no extra leading between the blocks.
    h.parent->resize(900, 200);
    h.parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.parent.get()));
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock b = doc->firstBlock(); b.next().isValid(); b = b.next()) {
        qreal lines = 0;
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            lines += b.layout()->lineAt(i).height();
        const qreal gap = layout->blockBoundingRect(b.next()).top() - layout->blockBoundingRect(b).top();
        QVERIFY2(
            qAbs(gap - lines) < 0.5,
            qPrintable(QStringLiteral("block %1: %2 apart, lines %3 high").arg(b.blockNumber()).arg(gap).arg(lines)));
    }
}

void TestStatusWidget::positionsAndHeights()
{
    QFile css(QStringLiteral(":/styles/default.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));

    Host h;
    QCOMPARE(h.log->getPosition(), QStringLiteral("under"));
    QSignalSpy moved(h.log, &StatusWidget::positionChanged);
    h.parent->resize(600, 200);
    h.parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.parent.get()));
    // The text area itself; the style sheet's top edge line lies outside it.
    QTRY_COMPARE(h.log->textBrowser()->viewport()->height(), 50);

    h.log->setPosition(QStringLiteral("side"));
    h.log->setPosition(QStringLiteral("side"));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toString(), QStringLiteral("side"));
    for (QObject* o : {static_cast<QObject*>(h.log), static_cast<QObject*>(h.log->textBrowser()),
                       static_cast<QObject*>(h.log->textBrowser()->document())})
        QCOMPARE(o->property("position").toString(), QStringLiteral("side"));
    QTRY_COMPARE(h.log->textBrowser()->viewport()->height(), 66);

    // The document's style sheet is reloaded, so classes keep their colours after a move.
    h.log->setStatusText(QStringLiteral("after the move"), QStringLiteral("ok"));
    QCOMPARE(colourOf(h.log, QStringLiteral("after the move")), QStringLiteral("#228B22"));

    h.log->setPosition(QStringLiteral("under"));
    QCOMPARE(moved.count(), 2);
    QTRY_COMPARE(h.log->textBrowser()->viewport()->height(), 50);

    QSignalSpy height(h.log, &StatusWidget::heightChanged);
    h.log->resize(h.log->width() + 40, h.log->height());
    QTRY_VERIFY(height.count() >= 1);
    QCOMPARE(height.last().at(0).toInt(), h.log->textBrowser()->sizeHint().height());
    qApp->setStyleSheet(QString());
}

void TestStatusWidget::relayedCommError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "ESC 1 on COM3"
                           << "Command send retry limit exceeded."
                           << "ESC 1 on COM3 ERROR: Command send retry limit exceeded.";
    // Names and device texts are shown as written: no markup, no second filling of place-holders.
    QTest::newRow("markup and markers") << "Pump <b>%2</b> & co"
                                        << "port %1 <gone>"
                                        << "Pump <b>%2</b> & co ERROR: port %1 <gone>";
}

void TestStatusWidget::relayedCommError()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(QString, shown);

    Host h;
    // The manager relays every ESC's communicationError; the log listens to the manager by itself.
    EscManager* mgr = EscManager::instance();
    Dravik* esc = mgr->addEsc();
    QMetaObject::invokeMethod(
        esc, [esc, name, error] { emit esc->communicationError(name, error); }, Qt::BlockingQueuedConnection);
    QTRY_VERIFY(lastLine(h.log).endsWith(shown));
    QVERIFY(Stamp.match(lastLine(h.log)).hasMatch());
    QCOMPARE(colourOf(h.log, shown), QStringLiteral("#DC143C"));
    mgr->removeEsc(esc);
    QVERIFY(mgr->escList().isEmpty());
}

KELMO_TEST_GUI_MAIN(TestStatusWidget)
#include "tst_statuswidget.moc"
