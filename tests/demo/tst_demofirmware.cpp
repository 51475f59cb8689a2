// The demo's firmware image: written into a folder of its own whatever another user planted in the shared
// temporary folder, and offered on the update page.
#include "demofirmware.h"
#include "escrig.h"
#include "firmwareupdatewidget.h"
#include "startup.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString FixedFolder = QStringLiteral("orvanto-kelmo-demo");
const QString FixedName = QStringLiteral("demo-firmware-v2.bin");
const QByteArray Precious = QByteArrayLiteral("precious user data");
const QString KeyLastFile = QStringLiteral("FIRMWARE_LAST_FILE");
constexpr int ImageSize = 8 * 1024;

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the update page offers when it opens.
QString pageFile()
{
    FirmwareUpdateWidget page;
    return page.firmwareFile();
}

} // namespace

class TestDemoFirmware : public QObject
{
    Q_OBJECT

    // The shared temporary folder the demo sees, and what other users keep outside it.
    std::unique_ptr<QTemporaryDir> shared;
    std::unique_ptr<QTemporaryDir> others;

    // The image offered now: a regular file of this user's, not a link, in a folder nobody else may write into.
    void verifyOwnImage(const QString& offered)
    {
        const QFileInfo file(offered);
        QVERIFY2(!file.isSymLink() && file.isFile(), qPrintable(offered));
        QCOMPARE(file.size(), qint64(ImageSize));
        QCOMPARE(file.ownerId(), uint(::getuid()));
        const QFileInfo folder(file.absolutePath());
        QVERIFY2(!folder.isSymLink() && folder.isDir(), qPrintable(folder.filePath()));
        QCOMPARE(folder.ownerId(), uint(::getuid()));
        const QFileDevice::Permissions othersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(folder.permissions() & othersMay, QFileDevice::Permissions());
    }

private slots:
    void initTestCase() { setUpApplication(); }

    void init()
    {
        shared = std::make_unique<QTemporaryDir>();
        others = std::make_unique<QTemporaryDir>();
        QVERIFY(shared->isValid() && others->isValid());
        qputenv("TMPDIR", QFile::encodeName(shared->path()));
        QCOMPARE(QDir::tempPath(), QDir::cleanPath(shared->path()));
        QSettings().clear();
    }

    void cleanup()
    {
        QSettings().clear();
        qunsetenv("TMPDIR");
        shared.reset();
        others.reset();
        testsupport::flushDeferredDeletes();
    }

    // Links another user may plant at the names the demo once used, before the demo starts: the victims they
    // point at stay as they were, and the demo offers an image of its own elsewhere.
    void plantedLinks_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::newRow("nothing planted") << "";
        QTest::newRow("file name a link to a file") << "file";
        QTest::newRow("file name a link to no file yet") << "dangling";
        QTest::newRow("folder a link to a folder") << "folder";
    }

    void plantedLinks()
    {
        QFETCH(QString, plant);
        const QString fixedFolder = shared->filePath(FixedFolder);
        const QString victim = others->filePath(QStringLiteral("victim.txt"));
        const QString notYet = others->filePath(QStringLiteral("not-yet.txt"));
        const QString elsewhere = others->filePath(QStringLiteral("elsewhere"));
        QVERIFY(writeFile(victim, Precious));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(writeFile(elsewhere + QLatin1Char('/') + FixedName, Precious));
        if (plant == QLatin1String("file") || plant == QLatin1String("dangling")) {
            QVERIFY(QDir().mkpath(fixedFolder));
            QVERIFY(QFile::link(plant == QLatin1String("file") ? victim : notYet,
                                fixedFolder + QLatin1Char('/') + FixedName));
        } else if (plant == QLatin1String("folder")) {
            QVERIFY(QFile::link(elsewhere, fixedFolder));
        }

        std::unique_ptr<QTemporaryDir> held = offerDemoFirmware();
        QVERIFY(held);

        QCOMPARE(readFile(victim), Precious);
        QCOMPARE(readFile(elsewhere + QLatin1Char('/') + FixedName), Precious);
        QVERIFY(!QFileInfo::exists(notYet));
        const QString offered = QSettings().value(KeyLastFile).toString();
        QVERIFY(!offered.isEmpty());
        verifyOwnImage(offered);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pageFile(), offered);

        // The image goes with the demo.
        const QString folder = QFileInfo(offered).absolutePath();
        held.reset();
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The page offers this run's image unless the user chose a file of their own, also after an earlier run
    // whose image is gone with it.
    void offeredOnUpdatePage_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("after an earlier run") << "earlier run";
        QTest::newRow("a file of the user's own") << "own file";
    }

    void offeredOnUpdatePage()
    {
        QFETCH(QString, before);
        QString ownFile;
        if (before == QLatin1String("earlier run")) {
            std::unique_ptr<QTemporaryDir> earlier = offerDemoFirmware();
            QVERIFY(earlier);
            // The page keeps what it offered when the window closes.
            QCOMPARE(pageFile(), QSettings().value(KeyLastFile).toString());
        } else if (before == QLatin1String("own file")) {
            ownFile = others->filePath(QStringLiteral("own.bin"));
            QVERIFY(writeFile(ownFile, QByteArray(64, 'x')));
            QSettings().setValue(KeyLastFile, ownFile);
        }
        const QString previous = QSettings().value(KeyLastFile).toString();

        std::unique_ptr<QTemporaryDir> held = offerDemoFirmware();
        QVERIFY(held);

        const QString offered = pageFile();
        if (!ownFile.isEmpty()) {
            QCOMPARE(offered, ownFile);
            return;
        }
        QVERIFY(offered != previous);
        QVERIFY(offered.startsWith(QDir::toNativeSeparators(held->path()) + QLatin1Char('/')));
        verifyOwnImage(offered);
    }
};

KELMO_TEST_GUI_MAIN(TestDemoFirmware)
#include "tst_demofirmware.moc"
