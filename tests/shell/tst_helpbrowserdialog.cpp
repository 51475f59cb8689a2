// The help dialog and the title line: the help page from the resource tree, Close hides and the same dialog
// comes back, and a title line carries its look by itself.
#include "helpbrowserdialog.h"
#include "testsupport.h"
#include "textbrowser.h"
#include "windowtitlewidget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

class TestHelpBrowserDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsPageAndComesBack();
    void titleLineLook();
};

void TestHelpBrowserDialog::showsPageAndComesBack()
{
    QWidget owner;
    auto* dlg =
        new HelpBrowserDialog(QStringLiteral("Firmware Update Help"), QStringLiteral("firmware_update"), &owner);
    QVERIFY(dlg->isVisible());
    QVERIFY(!dlg->isModal());
    QCOMPARE(dlg->objectName(), QStringLiteral("TextBrowserDialog"));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Firmware Update Help"));
    QVERIFY(dlg->label()->isHidden());
    QCOMPARE(dlg->text()->objectName(), QStringLiteral("text"));
    QCOMPARE(dlg->text()->source(), QUrl(QStringLiteral("qrc:/docs/firmware_update")));
    const QString page = dlg->text()->document()->toPlainText();
    for (const char* heading : {"Cautions", "Overall Procedure", "Update Methods"})
        QVERIFY2(page.contains(QLatin1String(heading)), heading);

    // An empty name keeps the page.
    dlg->setSourceFile(QString());
    QCOMPARE(dlg->text()->document()->toPlainText(), page);

    dlg->resize(500, 400);
    dlg->bbox()->button(QDialogButtonBox::Close)->click();
    QVERIFY(!dlg->isVisible());
    QPointer<HelpBrowserDialog> same(dlg);
    dlg->toggle();
    QVERIFY(same);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->size(), QSize(500, 400));
    QCOMPARE(dlg->text()->document()->toPlainText(), page);
    dlg->toggle(false);
    QVERIFY(!dlg->isVisible());
}

void TestHelpBrowserDialog::titleLineLook()
{
    QWidget host;
    auto* title = new WindowTitleWidget(QStringLiteral("Title <b>bold</b>"), &host);
    QCOMPARE(title->objectName(), QStringLiteral("WindowTitleWidget"));
    QCOMPARE(title->property("cssClass").toString(), QStringLiteral("windowTitle"));
    QCOMPARE(title->textFormat(), Qt::RichText);
    QVERIFY(title->styleSheet().contains(QLatin1String("windowTitle")));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Light text on the grey title bar without any call of the creator's.
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(245, 245, 245));
}

KELMO_TEST_GUI_MAIN(TestHelpBrowserDialog)
#include "tst_helpbrowserdialog.moc"
