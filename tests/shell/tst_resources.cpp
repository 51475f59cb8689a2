// The compiled-in resource tree: every path the program opens exists and loads, and the style sheets
// give the widgets and rich-text classes the look the pages rely on.

#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLCDNumber>
#include <QLabel>
#include <QMainWindow>
#include <QSet>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

enum class Kind { Svg, Png, Ico };

struct IconEntry {
    const char* name;
    Kind kind;
};

// Tool bar and panel actions scale, so they are SVG; small buttons are 16 x 16 PNG.
const IconEntry iconEntries[] = {
    {"configure", Kind::Svg},
    {"configure_on", Kind::Svg},
    {"calibrate", Kind::Svg},
    {"calibrate_on", Kind::Svg},
    {"telemetry", Kind::Svg},
    {"telemetry_on", Kind::Svg},
    {"console", Kind::Svg},
    {"console_on", Kind::Svg},
    {"fw-update", Kind::Svg},
    {"fw-update_on", Kind::Svg},
    {"app_settings", Kind::Svg},
    {"app_settings_on", Kind::Svg},
    {"app_info", Kind::Svg},
    {"app_info_on", Kind::Svg},
    {"app_close", Kind::Svg},
    {"app_close_on", Kind::Svg},
    {"refresh", Kind::Svg},
    {"add", Kind::Svg},
    {"add_on", Kind::Svg},
    {"delete", Kind::Svg},
    {"delete_disable", Kind::Svg},
    {"delete_hover", Kind::Svg},
    {"rename", Kind::Svg},
    {"play", Kind::Svg},
    {"stop", Kind::Svg},
    {"defaults", Kind::Png},
    {"reload", Kind::Png},
    {"from_disk", Kind::Png},
    {"to_disk", Kind::Png},
    {"to_folder", Kind::Png},
    {"folder-file", Kind::Png},
    {"cancel", Kind::Png},
    {"pencil", Kind::Png},
    {"binary", Kind::Png},
    {"enter-key", Kind::Png},
    {"erase", Kind::Png},
    {"folder-browse", Kind::Png},
    {"folder-open", Kind::Png},
    {"arm-on", Kind::Png},
    {"arm-off", Kind::Png},
    {"image-export", Kind::Png},
    {"binary_upload", Kind::Png},
    {"help_small_blue", Kind::Png},
};

const char* const flagCodes[] = {"ar", "bg", "ca", "cs",    "da",    "de", "el", "en",  "eo", "es",      "et",
                                 "eu", "fa", "fi", "fo",    "fr",    "ga", "gl", "he",  "hi", "hr",      "hu",
                                 "id", "is", "it", "ja",    "km",    "ko", "lb", "lt",  "lv", "mn",      "nb",
                                 "nl", "nn", "pl", "pt-br", "pt-pt", "ro", "ru", "sco", "se", "sk",      "sl",
                                 "sq", "sr", "sv", "tg",    "th",    "tl", "tr", "uk",  "vi", "zh-hans", "zh-hant"};

// Returns the file decoded as UTF-8, and sets *valid to true only when the file opened, decoding
// counted no invalid sequences and the raw bytes hold no NUL. If the file cannot be opened, it
// returns a null string and *valid stays false. The pointer is written before any check, so
// callers must always pass one.
QString readUtf8(const QString& path, bool* valid)
{
    QFile f(path);
    *valid = false;
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    // The converter state counts bad byte sequences in invalidChars, so a malformed file is
    // detected rather than only decoded with replacement characters.
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    *valid = state.invalidChars == 0 && !bytes.contains('\0');
    return text;
}

// Ignores the validity flag, because textResources checks it. A missing sheet comes back empty,
// and the style tests then fail on their colour comparisons.
QString appStyleSheet()
{
    bool valid = false;
    return readUtf8(QStringLiteral(":/styles/default.css"), &valid);
}

// True as soon as one pixel has nonzero alpha. A fully transparent image gives false, and so does
// a 0 x 0 image because neither loop runs.
bool hasVisiblePixels(const QImage& image)
{
    // Converting to ARGB32 gives every source format an alpha channel to read; formats without
    // alpha convert to opaque pixels.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
    return false;
}

// Style sheet rules on dynamic properties take effect only when the style is re-applied.
void repolish(QWidget* w)
{
    // Unpolish comes first, so that polish matches the rules against the current property values
    // and not those from the last polish.
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// Character format at the first character of the document's text.
QTextCharFormat formatOfFirstChar(QTextDocument& doc)
{
    QTextCursor cursor(&doc);
    // A fresh cursor sits at position 0, where charFormat reports the format before the cursor;
    // one step right makes it report the first character itself.
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat();
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(QRgb c)
{
    // Turns a 0..255 sRGB component into linear light. Values up to 0.03928 use the straight
    // segment, and larger ones use the 2.4 power curve; 255 maps to 1.0 and 0 to 0.0.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1.0 and black gives 0.0.
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    // The ratio runs from 1 for equal colours up to 21 for black against white, since (1 + 0.05) /
    // (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Collects warnings while a style sheet is parsed; the parser reports failures only that way.
QStringList capturedWarnings;
// Appends only warning and critical messages and drops debug and info. The list is global, so the
// caller clears it before installing the handler.
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        capturedWarnings << msg;
}

} // namespace

// Needed so that Kind can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Kind)

class TstResources : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void icon_data();
    void icon();
    void noStrayIcons();
    void fixedSizeImages_data();
    void fixedSizeImages();
    void appIconHoldsSeveralSizes();
    void flags_data();
    void flags();
    void flagFolderHoldsExactlyTheLanguageCodes();

    void textResources_data();
    void textResources();
    void styleSheetParsesForWidgets();
    void statusStyleColours_data();
    void statusStyleColours();
    void windowTitleLook();
    void pageButtonUnderMouse_data();
    void pageButtonUnderMouse();
    void lcdStatus_data();
    void lcdStatus();
    void statusLogHeight_data();
    void statusLogHeight();
    void richTextClasses_data();
    void richTextClasses();

    void helpPageRendersWithItsStyle();
};

// Runs after every test function. It clears the application sheet so that one test's sheet cannot
// colour the widgets of the next; windowTitleLook, for one, relies on no application sheet being
// set.
void TstResources::cleanup()
{
    qApp->setStyleSheet(QString());
}

void TstResources::icon_data()
{
    // There is one row per table entry, named after the icon, and its path carries no file suffix.
    QTest::addColumn<QString>("path");
    QTest::addColumn<Kind>("kind");
    for (const IconEntry& entry : iconEntries)
        QTest::newRow(entry.name) << QStringLiteral(":/icons/") + QLatin1String(entry.name) << entry.kind;
}

void TstResources::icon()
{
    QFETCH(QString, path);
    QFETCH(Kind, kind);

    // Existence is checked first, so a missing resource reports its path and not a format
    // mismatch.
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // Names carry no suffix, so the format must be recognisable from the content alone.
    QImageReader reader(path);
    if (kind == Kind::Svg) {
        // A format of "svg" only shows that the reader recognised the content; the renderer below
        // proves the content parses.
        QCOMPARE(reader.format(), QByteArray("svg"));
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        // An empty default size would give the icon engine no geometry to draw.
        QVERIFY(!renderer.defaultSize().isEmpty());
    } else {
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        // Small buttons expect exactly 16 x 16 with transparency, so both the size and the alpha
        // channel are fixed.
        QCOMPARE(image.size(), QSize(16, 16));
        QVERIFY(image.hasAlphaChannel());
    }

    // What the forms do with it: an icon that draws something at the sizes the buttons use.
    const QIcon icon(path);
    QVERIFY(!icon.isNull());
    // This is the size the small buttons request; the pixmap must come back at that size and not
    // be blank.
    const QPixmap small = icon.pixmap(QSize(16, 16));
    QCOMPARE(small.size(), QSize(16, 16));
    QVERIFY(hasVisiblePixels(small.toImage()));
    if (kind == Kind::Svg) {
        // Drawn by the vector engine, not scaled from a bitmap: it grows to any size asked for.
        QCOMPARE(icon.pixmap(QSize(64, 64)).size(), QSize(64, 64));
    }
}

// This is the reverse of icon(): every file under :/icons must have a table entry, and the failure
// message lists the unknown names. Subdirectories are not walked.
void TstResources::noStrayIcons()
{
    QSet<QString> expected;
    for (const IconEntry& entry : iconEntries)
        expected.insert(QLatin1String(entry.name));
    QStringList unknown;
    QDirIterator it(QStringLiteral(":/icons"), QDir::Files);
    while (it.hasNext()) {
        it.next();
        // The whole file name is compared, so a file named with a suffix, such as "add.svg",
        // counts as unknown because table names carry none.
        if (!expected.contains(it.fileName()))
            unknown << it.fileName();
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1Char(' '))));
}

void TstResources::fixedSizeImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // The sizes are exact pixel sizes; any re-export at another size fails the test.
    QTest::newRow("header logo") << ":/logo/header_logo" << QSize(130, 45);
    QTest::newRow("header title") << ":/logo/header_title" << QSize(268, 45);
    QTest::newRow("emblem") << ":/logo/zt" << QSize(112, 112);
}

void TstResources::fixedSizeImages()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    QImageReader reader(path);
    // The content must be PNG whatever the resource name says.
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    QVERIFY(hasVisiblePixels(image));
    // The emblem also serves as a button icon ("Save to ESC").
    QVERIFY(!QIcon(path).pixmap(QSize(16, 16)).isNull());
}

void TstResources::appIconHoldsSeveralSizes()
{
    const QString path = QStringLiteral(":/logo/app_icon");
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("ico"));
    // A single-entry ICO would force the window icon to be scaled, so at least two entries are
    // required.
    QVERIFY(reader.imageCount() > 1);

    QSet<int> widths;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // jumpToImage selects entry i, and the following read() decodes that entry.
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(reader.errorString())));
        QCOMPARE(image.width(), image.height());
        QVERIFY(hasVisiblePixels(image));
        widths.insert(image.width());
    }
    // These widths must be present; extra sizes are allowed.
    for (int w : {16, 32, 48, 128})
        QVERIFY2(widths.contains(w), qPrintable(QStringLiteral("no %1 x %1 entry").arg(w)));

    // The window icon picks the entry that fits instead of scaling one bitmap.
    const QIcon icon(path);
    // These checks rely on QIcon having loaded each ICO entry as a size of its own.
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(128, 128)));
}

void TstResources::flags_data()
{
    QTest::addColumn<QString>("path");
    // The row name is the language code, and the path appends ".png" to it.
    for (const char* code : flagCodes)
        QTest::newRow(code) << QStringLiteral(":/flags/res/images/flags/%1.png").arg(QLatin1String(code));
}

void TstResources::flags()
{
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    // The ranges allow flags of different aspect ratios, from about 16 x 11 up to 32 x 24.
    QVERIFY(image.width() >= 16 && image.width() <= 32);
    QVERIFY(image.height() >= 11 && image.height() <= 24);
    QVERIFY(hasVisiblePixels(image));
}

void TstResources::flagFolderHoldsExactlyTheLanguageCodes()
{
    QStringList expected;
    for (const char* code : flagCodes)
        expected << QLatin1String(code) + QStringLiteral(".png");
    // Only files are listed. Both lists are sorted because QCOMPARE on lists depends on order, and
    // entryList order need not match the table.
    QStringList present = QDir(QStringLiteral(":/flags/res/images/flags")).entryList(QDir::Files);
    expected.sort();
    present.sort();
    QCOMPARE(present, expected);
}

// Each needle is a literal, case-sensitive substring, so "#228B22" would not match a sheet written
// as "#228b22".
void TstResources::textResources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("mustContain");

    QTest::newRow("application style sheet") << ":/styles/default.css"
                                             << QStringList{"#228B22",
                                                            "#FF5F11",
                                                            "#DC143C",
                                                            "[statusStyle=\"ok\"]",
                                                            "[status=\"warning\"]",
                                                            "[position=\"under\"]",
                                                            "[cssClass=\"windowTitle\"]",
                                                            "#headerToolBar",
                                                            "#mainToolBar",
                                                            ".timestamp",
                                                            ".command-line",
                                                            ".command-output",
                                                            "#console"};
    QTest::newRow("help style sheet") << ":/docs/style"
                                      << QStringList{"Verdana", "#f3f3f3",        "#C1222A",
                                                     "#58595A", ".tech_variable", ".tech_codeCommand"};
    QTest::newRow("firmware update help") << ":/docs/firmware_update"
                                          << QStringList{"<title>Firmware Update Help</title>",
                                                         ">Cautions<",
                                                         ">Overall Procedure<",
                                                         ">Update Methods<",
                                                         ">Software Method<",
                                                         ">Hardware Method<",
                                                         "BOOT0",
                                                         ".hex",
                                                         ".bin",
                                                         "stm32flash",
                                                         "dfu-util"};
}

void TstResources::textResources()
{
    QFETCH(QString, path);
    QFETCH(QStringList, mustContain);

    bool validUtf8 = false;
    const QString text = readUtf8(path, &validUtf8);
    // A missing file gives a null string and so fails here with its path, before the UTF-8 check;
    // a file holding only whitespace fails here too.
    QVERIFY2(!text.trimmed().isEmpty(), qPrintable(path));
    QVERIFY(validUtf8);
    for (const QString& needle : mustContain)
        QVERIFY2(text.contains(needle), qPrintable(needle));
}

void TstResources::styleSheetParsesForWidgets()
{
    capturedWarnings.clear();
    // The handler is installed only around applying the sheet and polishing the probe.
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    qApp->setStyleSheet(appStyleSheet());
    QLabel probe(QStringLiteral("probe"));
    // Polishing makes the sheet's rules be applied to a widget while the handler still captures
    // warnings.
    probe.ensurePolished();
    // The previous handler is restored before any QVERIFY, because a failing QVERIFY returns early
    // and would leave the capture handler installed.
    qInstallMessageHandler(previous);

    QVERIFY2(capturedWarnings.isEmpty(), qPrintable(capturedWarnings.join(QLatin1Char('\n'))));
    // A sheet the parser rejected would leave the label without its colour.
    probe.setProperty("statusStyle", "ok");
    repolish(&probe);
    // 0x22, 0x8B, 0x22 is #228B22, the "ok" colour listed in textResources_data.
    QCOMPARE(probe.palette().color(QPalette::WindowText), QColor(0x22, 0x8B, 0x22));
}

void TstResources::statusStyleColours_data()
{
    QTest::addColumn<QString>("statusStyle");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("ok") << "ok" << QColor("#228B22");
    QTest::newRow("warning") << "warning" << QColor("#FF5F11");
    QTest::newRow("error") << "error" << QColor("#DC143C");
}

void TstResources::statusStyleColours()
{
    QFETCH(QString, statusStyle);
    QFETCH(QColor, colour);

    qApp->setStyleSheet(appStyleSheet());
    QLabel label(QStringLiteral("[ connected ]"));
    // It starts from a value that no row uses, so the test can show that the colour changes only
    // through the property.
    label.setProperty("statusStyle", "default");
    label.ensurePolished();
    // Without this baseline, a sheet that coloured every label would pass the final comparison.
    QVERIFY(label.palette().color(QPalette::WindowText) != colour);

    // The colour follows the property only once the style is re-applied, as the pages do.
    label.setProperty("statusStyle", statusStyle);
    repolish(&label);
    QCOMPARE(label.palette().color(QPalette::WindowText), colour);
}

void TstResources::windowTitleLook()
{
    // A title label carries its own copy of the sheet, so it needs no application style sheet.
    QLabel title(QStringLiteral("Configure"));
    // The property is set before the sheet and the polish, so the selector already matches on the
    // first polish.
    title.setProperty("cssClass", "windowTitle");
    title.setStyleSheet(appStyleSheet());
    title.ensurePolished();
    QCOMPARE(title.palette().color(QPalette::WindowText), QColor(245, 245, 245));

    QLabel plain(QStringLiteral("Configure"));
    plain.setStyleSheet(appStyleSheet());
    plain.ensurePolished();
    // The plain label gets the same sheet, so any difference comes only from the cssClass
    // selector.
    QVERIFY(plain.palette().color(QPalette::WindowText) != QColor(245, 245, 245));
}

void TstResources::pageButtonUnderMouse_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("page not shown") << false;
    QTest::newRow("page shown") << true;
}

void TstResources::pageButtonUnderMouse()
{
    QFETCH(bool, checked);

    qApp->setStyleSheet(appStyleSheet());
    QMainWindow window;
    auto* bar = new QToolBar(&window);
    // This object name is the one the #mainToolBar selector in the sheet matches.
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    window.addToolBar(Qt::LeftToolBarArea, bar);
    QAction* page = bar->addAction(QIcon(QStringLiteral(":/icons/calibrate")), QStringLiteral("Calibrate"));
    page->setCheckable(true);
    // The checkable action stands for a page button; the two rows cover the button with its page
    // hidden and shown.
    page->setChecked(checked);
    window.setCentralWidget(new QWidget(&window));
    window.resize(300, 300);
    window.show();
    // Mouse events and grab need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(page));
    QVERIFY(button);

    // From elsewhere: a move to where the pointer already is brings no enter event.
    QTest::mouseMove(window.centralWidget(), window.centralWidget()->rect().center());
    // The pointer is moved away first, because a move to the spot where it already is brings no
    // enter event. QTRY retries until the hover state settles.
    QTRY_VERIFY(!button->underMouse());
    QTest::mouseMove(button, button->rect().center());
    QTRY_VERIFY(button->underMouse());
    // RGB32 drops alpha, so pixel values compare as opaque colours.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The label's band: below the icon, away from the box's edges. Its most frequent colour is the box behind
    // the text, and the pixel that differs most from it is the text itself.
    const QRect band(image.width() / 4, image.height() * 3 / 5, image.width() / 2, image.height() * 3 / 10);
    QHash<QRgb, int> counts;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            ++counts[image.pixel(x, y)];
    // Picks the most frequent colour. counts.value(0) is 0 when black is absent, so any real
    // colour beats the start value; ties keep whichever the hash visits first.
    QRgb box = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > counts.value(box))
            box = it.key();
    // This starts at 1, the lowest possible ratio, so a band of a single colour stays at 1 and
    // fails.
    double best = 1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        best = std::max(best, contrast(it.key(), box));
    // 4.5 is the contrast minimum for normal-sized text in the accessibility guidelines.
    QVERIFY2(best >= 4.5,
             qPrintable(QStringLiteral("text on %1 reaches a contrast of %2 only").arg(QColor(box).name()).arg(best)));
}

void TstResources::lcdStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("digits");
    // QColor equality includes alpha, so the translucency values are part of what is checked.
    const QColor green(187, 230, 187, 240), dark(45, 45, 45, 245);
    // A null status means the property is never set, which tests the LCD's default rule.
    QTest::newRow("no status") << QString() << true << green << dark;
    QTest::newRow("ok") << "ok" << true << green << dark;
    QTest::newRow("warning") << "warning" << true << QColor(255, 140, 0, 200) << dark;
    QTest::newRow("error") << "error" << true << QColor(255, 0, 0, 200) << dark;
    // Disabled while in error still shows the faded green and not red, with lower alphas on both
    // colours.
    QTest::newRow("disabled, error") << "error" << false << QColor(187, 230, 187, 30) << QColor(45, 45, 45, 100);
}

void TstResources::lcdStatus()
{
    QFETCH(QString, status);
    QFETCH(bool, enabled);
    QFETCH(QColor, background);
    QFETCH(QColor, digits);

    qApp->setStyleSheet(appStyleSheet());
    QWidget page;
    auto* lcd = new QLCDNumber(&page);
    // isNull, not isEmpty, tells "no property" apart from a property holding an empty string.
    if (!status.isNull())
        lcd->setProperty("status", status);
    lcd->setEnabled(enabled);
    lcd->ensurePolished();
    // The sheet's colours are read from the colour group the LCD is in, because the disabled rule
    // fills the Disabled group.
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    QCOMPARE(lcd->palette().color(group, lcd->backgroundRole()), background);
    QCOMPARE(lcd->palette().color(group, lcd->foregroundRole()), digits);
}

void TstResources::statusLogHeight_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<int>("height");
    QTest::newRow("under the selector") << "under" << 50;
    QTest::newRow("beside the ESC list") << "side" << 66;
}

void TstResources::statusLogHeight()
{
    QFETCH(QString, position);
    QFETCH(int, height);

    qApp->setStyleSheet(appStyleSheet());
    QWidget statusWidget;
    // These are the object names the sheet's rules select on. The second half of the test shows
    // that the StatusWidget parent is required.
    statusWidget.setObjectName(QStringLiteral("StatusWidget"));
    auto* browser = new QTextBrowser(&statusWidget);
    browser->setObjectName(QStringLiteral("textBrowser"));
    (new QVBoxLayout(&statusWidget))->addWidget(browser);
    // Setting the property after the widget is built needs a repolish to take effect, as the pages
    // do.
    browser->setProperty("position", position);
    repolish(browser);
    // Equal minimum and maximum mean the sheet gave the browser a fixed height.
    QCOMPARE(browser->minimumHeight(), browser->maximumHeight());
    // The fixed height is that of the text area; the 1 px top edge comes on top of it.
    statusWidget.show();
    // The viewport excludes the frame, so "under" expects 50 px of text area. QTRY waits for the
    // layout to run after show.
    QTRY_COMPARE(browser->viewport()->height(), height);

    // Outside the status log a text browser keeps its free height.
    QTextBrowser elsewhere;
    elsewhere.setObjectName(QStringLiteral("textBrowser"));
    elsewhere.setProperty("position", position);
    elsewhere.ensurePolished();
    // Without the StatusWidget parent, the same name and property must not fix the height.
    QVERIFY(elsewhere.maximumHeight() != height);
}

void TstResources::richTextClasses_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QColor>("colour"); // invalid: not checked
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("family");  // empty: not checked
    QTest::addColumn<qreal>("pointSize"); // 0: not checked
    QTest::addColumn<int>("weight");

    // Weights are compared as the int values of the QFont constants.
    const int bold = QFont::Bold, normal = QFont::Normal;
    QTest::newRow("ok") << "ok" << QColor("#228B22") << false << QString() << 0.0 << bold;
    QTest::newRow("warning") << "warning" << QColor("#FF5F11") << false << QString() << 0.0 << bold;
    QTest::newRow("error") << "error" << QColor("#DC143C") << false << QString() << 0.0 << bold;
    QTest::newRow("timestamp") << "timestamp" << QColor("#474747") << false << QString() << 7.0 << normal;
    QTest::newRow("command-line") << "command-line" << QColor() << true << QString() << 0.0 << normal;
    QTest::newRow("command-output") << "command-output" << QColor() << false << "Consolas" << 0.0 << normal;
}

void TstResources::richTextClasses()
{
    QFETCH(QString, cls);
    QFETCH(QColor, colour);
    QFETCH(bool, italic);
    QFETCH(QString, family);
    QFETCH(qreal, pointSize);
    QFETCH(int, weight);

    // The status log and the firmware update page write spans like these into a document whose
    // default style sheet is the application's; the status log's own text is bold.
    QTextDocument doc;
    doc.setDefaultStyleSheet(appStyleSheet());
    // The outer div is bold, so rows that expect normal weight prove that their class overrides
    // the inherited bold.
    doc.setHtml(QStringLiteral("<div style=\"font-weight:bold\"><span class=\"%1\">text</span></div>").arg(cls));
    const QTextCharFormat format = formatOfFirstChar(doc);
    // Requiring the property shows that the class set the colour, rather than a default brush
    // happening to match.
    if (colour.isValid()) {
        QVERIFY(format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(format.foreground().color(), colour);
    }
    QCOMPARE(format.fontItalic(), italic);
    if (!family.isEmpty())
        QVERIFY2(format.fontFamily().contains(family) || format.fontFamilies().toStringList().contains(family),
                 qPrintable(format.fontFamily()));
    if (pointSize > 0)
        QCOMPARE(format.fontPointSize(), pointSize);
    QCOMPARE(format.fontWeight(), weight);
}

void TstResources::helpPageRendersWithItsStyle()
{
    // As the help dialog shows it: the page by URL, styled by the help style sheet.
    bool valid = false;
    const QString helpStyle = readUtf8(QStringLiteral(":/docs/style"), &valid);
    QTextBrowser browser;
    // The default style sheet must be set before setSource, because it is applied when the page's
    // HTML is parsed.
    browser.document()->setDefaultStyleSheet(helpStyle);
    // This qrc URL names the same resource that textResources reads as :/docs/firmware_update.
    browser.setSource(QUrl(QStringLiteral("qrc:/docs/firmware_update")));

    QTextDocument* doc = browser.document();
    // The title comes from the page's title element.
    QCOMPARE(doc->metaInformation(QTextDocument::DocumentTitle), QStringLiteral("Firmware Update Help"));
    const QString text = doc->toPlainText();
    for (const char* heading :
         {"Cautions", "Overall Procedure", "Update Methods", "Software Method", "Hardware Method"})
        QVERIFY2(text.contains(QLatin1String(heading)), heading);
    // Literal markup in the plain text would mean the page was loaded as text and not parsed as
    // HTML.
    QVERIFY(!text.contains(QLatin1String("<p>"))); // shown as HTML, not as source

    bool sawHeading = false, sawLink = false;
    for (QTextBlock block = doc->begin(); block != doc->end(); block = block.next()) {
        // Empty heading blocks are skipped, since they have no fragment to read a colour from.
        if (block.blockFormat().headingLevel() == 1 && !block.begin().atEnd()) {
            sawHeading = true;
            QCOMPARE(block.begin().fragment().charFormat().foreground().color(), QColor("#58595A"));
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // Only https links are checked; anchors within the page are not.
            if (f.isAnchor() && f.anchorHref().startsWith(QLatin1String("https:"))) {
                sawLink = true;
                QCOMPARE(f.foreground().color(), QColor("#C1222A"));
                QVERIFY(!f.fontUnderline());
            }
        }
    }
    // Without these flags, the colour checks in the loop could pass without ever running.
    QVERIFY(sawHeading);
    QVERIFY(sawLink);
}

KELMO_TEST_GUI_MAIN(TstResources)

#include "tst_resources.moc"
