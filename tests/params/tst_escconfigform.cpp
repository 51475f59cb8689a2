// The parameter editor's form: the catalogue of 50 parameters as the page shows it, the choice lists, tabs,
// buttons and focus order, and how values go into and come out of the widgets before any ESC is involved.
#include "escconfigwidget.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Opens the page's protected collection step to the test.
class Page : public EscConfigWidget
{
public:
    using EscConfigWidget::getGuiParams;
};

// Searches only below the tab widget, so buttons and the warning outside the tabs are never
// matched. Returns null if the tab widget or the name is missing.
template <typename T = QWidget> T* field(QWidget* page, const QString& name)
{
    auto* tabs = page->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    return tabs ? tabs->template findChild<T*>(name) : nullptr;
}

// Wraps text the way the form stores its rich-text tool tips, so expectations can be written as
// plain sentences.
QString rich(const QString& text)
{
    return QStringLiteral("<html><head/><body><p>") + text + QStringLiteral("</p></body></html>");
}

// Every parameter in catalogue order (tab by tab, left column, then right column).
const QStringList CatalogueOrder = {"PTERM",
                                    "ITERM",
                                    "PNFAC",
                                    "INFAC",
                                    "MOTOR_POLES",
                                    "MAX_CURRENT",
                                    "ADVANCE",
                                    "AUDIO_VOLUME",
                                    "ESC_ID",
                                    "STARTUP_MODE",
                                    "ACTIVE_FREEWHEEL",
                                    "DIRECTION",
                                    "BAUD_RATE",
                                    "PWM_MIN_VALUE",
                                    "PWM_LO_VALUE",
                                    "PWM_MIN_START",
                                    "PWM_MIN_PERIOD",
                                    "PWM_LOWPASS",
                                    "PWM_MAX_VALUE",
                                    "PWM_HI_VALUE",
                                    "PWM_RPM_SCALE",
                                    "PWM_MAX_PERIOD",
                                    "MIN_PERIOD",
                                    "MAX_PERIOD",
                                    "SWITCH_FREQ",
                                    "GOOD_DETECTS_START",
                                    "BAD_DETECTS_DISARM",
                                    "RPM_MEAS_LP",
                                    "BLANKING_MICROS",
                                    "START_CURRENT",
                                    "START_VOLTAGE",
                                    "START_ALIGN_VOLTAGE",
                                    "START_ALIGN_TIME",
                                    "START_STEPS_NUM",
                                    "START_STEPS_PERIOD",
                                    "START_STEPS_ACCEL",
                                    "SERVO_P",
                                    "SERVO_D",
                                    "SERVO_MAX_RATE",
                                    "SERVO_DUTY",
                                    "SERVO_SCALE",
                                    "FF1TERM",
                                    "FF2TERM",
                                    "THR1TERM",
                                    "THR2TERM",
                                    "CL1TERM",
                                    "CL2TERM",
                                    "CL3TERM",
                                    "CL4TERM",
                                    "CL5TERM"};

// Translates a few texts of the page, so a language change can be seen.
class FakeTranslator : public QTranslator
{
public:
    // Answers only the page's own context. An empty result makes Qt keep the source text. "0.0"
    // and "1.0" are returned as they are, so the coefficient fields' initial texts read the same
    // in either language.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "EscConfigWidget") != 0)
            return QString();
        const QString s = QString::fromUtf8(sourceText);
        if (s == QLatin1String("P Term:"))
            return QStringLiteral("P-Anteil:");
        if (s == QLatin1String("&General"))
            return QStringLiteral("&Allgemein");
        if (s == QLatin1String("CL RPM"))
            return QStringLiteral("Drehzahl");
        if (s == QLatin1String("0.0") || s == QLatin1String("1.0"))
            return s;
        return QString();
    }
    // A QTranslator with nothing loaded counts as empty. This override makes it count as holding
    // translations, so installing it can succeed.
    bool isEmpty() const override { return false; }
};

} // namespace

// Builds EscConfigWidget pages with no ESC attached and checks the form itself: widget types,
// ranges, texts, order and focus, and how displayParams and getGuiParams convert values in and
// out.
class TestEscConfigForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void catalogue_data();
    void catalogue();
    void choiceLists_data();
    void choiceLists();
    void baudRateTextsFollowLocale();
    void tabs();
    void buttonsAndWarning();
    void focusOrder();
    void onlyParametersHaveParameterNames();
    void collectsInitialValuesWithoutEsc();
    void displayAndCollect_data();
    void displayAndCollect();
    void coefficientFields_data();
    void coefficientFields();
    void coefficientsShownTheLocaleWay();
    void typedIntoWholeNumberFields_data();
    void typedIntoWholeNumberFields();
    void languageChangeKeepsValues();
};

// Sets the same organisation, application name and INI settings format as the program, so anything
// the page reads or writes goes to the same kind of store.
void TestEscConfigForm::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void TestEscConfigForm::init()
{
    // Each test starts in the C locale. Tests that switch locale change the default themselves,
    // and this resets it before the next test builds its page.
    QLocale::setDefault(QLocale::c());
}

// One row per parameter, tagged with its object name. minimum, maximum, decimals and step hold
// zeros for combo boxes and line edits, where catalogue() does not read them. initial is the text
// a combo shows or a line edit holds, or the number parsed for a spin box.
void TestEscConfigForm::catalogue_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("tab");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("toolTip");

    // tab is the index in the tab widget: 0 general, 1 PWM input, 2 advanced, 3 servo, 4
    // calibrated terms, matching the order checked in tabs().
    const auto row = [](const char* name, const char* cls, int tab, double mn, double mx, int dec, double step,
                        const char* initial, const char* suffix, const char* label, const char* tip) {
        QTest::newRow(name) << QString::fromUtf8(cls) << tab << mn << mx << dec << step << QString::fromUtf8(initial)
                            << QString::fromUtf8(suffix) << QString::fromUtf8(label) << QString::fromUtf8(tip);
    };
    // Texts that several parameters share.
    const char* const feedForwardTip =
        "<html><head/><body><p>Feed forward terms used for the RPM controller.  Closed loop RPM mode will not function "
        "until FF1 &amp; FF2 terms have been set. These values should be calculated using the dravikCal program with "
        "the –r2v option.</p></body></html>";
    const char* const currentLimiterTip =
        "<html><head/><body><p>CL1TERM through CL5TERM are used by the virtual current limiter which will not function "
        "until they are set.  If CL1TERM through CL5TERM is not set, a PI controller will be used for current limiting "
        "instead. CL1TERM through CL5TERM can be calculated using the dravikCal program with the –cl "
        "option.</p></body></html>";
    // For decimal boxes the shown text is checked too: PTERM with 4 decimals and no suffix shows
    // "0.2500".
    row("PTERM", "DecimalSpinBox", 0, 0.0, 99.99, 4, 0.05, "0.25", "",
        "P Term:", "<html><head/><body><p>The P term for the RPM PI controller.</p></body></html>");
    row("ITERM", "DecimalSpinBox", 0, 0.0, 99.99, 4, 0.05, "0.0006", "",
        "I Term:", "<html><head/><body><p>The I term for the RPM PI controller.</p></body></html>");
    row("PNFAC", "DecimalSpinBox", 0, 0.0, 99.99, 4, 0.05, "10.0", "", "P N-Factor:",
        "<html><head/><body><p>The N-factor that scales the P term of the RPM PI controller.</p></body></html>");
    row("INFAC", "DecimalSpinBox", 0, 0.0, 99.99, 4, 0.05, "0.15", "", "I N-Factor:",
        "<html><head/><body><p>The N-factor that scales the I term of the RPM PI controller.</p></body></html>");
    row("MOTOR_POLES", "WholeNumberSpinBox", 0, 2, 99, 0, 1, "14", "", "Motor poles:",
        "<html><head/><body><p> The number of magnetic poles used in the motor’s construction.  This value only needs "
        "to be set correctly if you want to use the RPM closed loop mode.</p></body></html>");
    // MAX_CURRENT shows "20.0 A": one decimal, followed by the suffix with its leading space.
    row("MAX_CURRENT", "DecimalSpinBox", 0, 1.0, 30.0, 1, 1.0, "20.0", " A", "Max. Current:",
        "<html><head/><body><p>The maximum amount of current in amps that the ESC will allow.  Current is dynamically "
        "regulated.  Always set this value low and only increase it if you know what you are doing.</p></body></html>");
    row("ADVANCE", "WholeNumberSpinBox", 0, 0, 30, 0, 1, "10", " °", "Advance:",
        "<html><head/><body><p>The amount of timing advance in electrical degrees.  There are 60 electrical degrees in "
        "a commutation cycle.  This value can be set from 0 to 30 degrees.</p></body></html>");
    row("AUDIO_VOLUME", "DecimalSpinBox", 0, 0.0, 5.0, 1, 0.5, "2.0", "", "Audio Volume:",
        "<html><head/><body><p>Volume setting for speech and beeping on Dravik v3.  Valid range is 0 to "
        "5.</p></body></html>");
    // Combo rows compare current text only; initial "0" is the text of the first ESC_ID item.
    row("ESC_ID", "QComboBox", 0, 0, 0, 0, 0, "0", "", "CAN ID:",
        "<html><head/><body><p>If using CAN Bus with Orvanto, this ID must match the motor port number from the mixing "
        "table (1-16).</p></body></html>");
    row("STARTUP_MODE", "QComboBox", 0, 0, 0, 0, 0, "Open Loop", "", "Startup Mode:",
        "<html><head/><body><p>This is the run mode that the ESC defaults to when first powered on. 0 == normal open "
        "loop operation, 1 == closed loop RPM mode, 2 == closed loop thrust mode (not yet "
        "implemented).</p></body></html>");
    row("ACTIVE_FREEWHEEL", "QComboBox", 0, 0, 0, 0, 0, "On", "",
        "Braking:", "<html><head/><body><p>Enable or disable active freewheeling feature.</p></body></html>");
    row("DIRECTION", "QComboBox", 0, 0, 0, 0, 0, "Forward", "",
        "Direction:", "<html><head/><body><p>Motor direction. 1 = forward, -1 = reverse.</p></body></html>");
    // BAUD_RATE's tip is plain text, not wrapped like the others, and is compared as stored.
    row("BAUD_RATE", "QComboBox", 0, 0, 0, 0, 0, "230400", "",
        "Serial Baud Rate:", "The UART baud rate.  Allowable range 9600 to 921600");
    // The PWM tab's spin boxes are the only ones expected to accelerate, checked in catalogue() as
    // tab == 1.
    row("PWM_MIN_VALUE", "WholeNumberSpinBox", 1, 0, 2250, 0, 10, "750", " µs", "Min. Valid:",
        "<html><head/><body><p>The minimum input PWM pulse length in microseconds which the ESC will consider to be "
        "valid. For DJI Naza this value has to be 900!</p></body></html>");
    row("PWM_LO_VALUE", "WholeNumberSpinBox", 1, 0, 2250, 0, 10, "1000", " µs", "Min. Throttle:",
        "<html><head/><body><p>The input PWM pulse length in microseconds for the lowest throttle "
        "setting.</p></body></html>");
    row("PWM_MIN_START", "WholeNumberSpinBox", 1, 0, 2250, 0, 10, "1100", " µs", "Motor Start:",
        "<html><head/><body><p>The input PWM pulse length in microseconds at which the motor will be started.  Once "
        "running, the throttle can be brought as low as PWM_LO_VALUE as long as the motor does not "
        "stall.</p></body></html>");
    row("PWM_MIN_PERIOD", "WholeNumberSpinBox", 1, 0, 2250, 0, 10, "2200", " µs", "Min. Period:",
        "<html><head/><body><p>The minimum period in microseconds that the ESC will consider an input PWM waveform to "
        "be valid.  Default value represents approx 450Hz. For MultiWii and ArduCopter APM this value needs to be "
        "changed to 2000!</p></body></html>");
    row("PWM_LOWPASS", "WholeNumberSpinBox", 1, 0, 20, 0, 1, "0", "", "Low Pass Filter:",
        "<html><head/><body><p>lowpass on PWM input values (0 = none, 10 = heavy, no upper limit)</p></body></html>");
    row("PWM_MAX_VALUE", "WholeNumberSpinBox", 1, 0, 2250, 0, 10, "2250", " µs", "Max. Valid:",
        "<html><head/><body><p>The maximum input PWM pulse length in microseconds which the ESC will consider to be "
        "valid.</p></body></html>");
    row("PWM_HI_VALUE", "WholeNumberSpinBox", 1, 0, 2250, 0, 10, "1950", " µs", "Max. Throttle:",
        "<html><head/><body><p>The input PWM pulse length in microseconds for the highest throttle "
        "setting.</p></body></html>");
    row("PWM_RPM_SCALE", "WholeNumberSpinBox", 1, 0, 100000, 0, 10, "6500", "", "RPM Scale:",
        "<html><head/><body><p>The scale of the input PWM pulse length.  In closed loop RPM run mode, PWM_LO_VALUE "
        "will indicate 0 RPM and PWM_HI_VALUE will indicate this RPM. Closed loop modes only!</p></body></html>");
    row("PWM_MAX_PERIOD", "WholeNumberSpinBox", 1, 0, 50000, 0, 10, "25000", " µs", "Max. Period:",
        "<html><head/><body><p>The maximum period in microseconds that the ESC will consider an input PWM waveform to "
        "be valid. Default value represents approx 40Hz.</p></body></html>");
    row("MIN_PERIOD", "WholeNumberSpinBox", 2, 0, 9999, 0, 1, "50", " µs", "Min. Comm. Period:",
        "<html><head/><body><p>The minimum commutation period allowed, in microseconds.</p></body></html>");
    row("MAX_PERIOD", "WholeNumberSpinBox", 2, 0, 99999, 0, 1, "12000", " µs", "Max. Comm. Period:",
        "<html><head/><body><p>The maximum commutation period allowed, in microseconds.</p></body></html>");
    row("SWITCH_FREQ", "WholeNumberSpinBox", 2, 4, 64, 0, 1, "20", " KHz", "Switch Freq:",
        "<html><head/><body><p>The output PWM pulse frequency used to power the motor windings in KHz.  Valid range is "
        "from 4KHz to 64KHz.</p></body></html>");
    row("GOOD_DETECTS_START", "WholeNumberSpinBox", 2, 1, 512, 0, 1, "75", "", "Good Dets. Start:",
        "<html><head/><body><p>Once started, the number of good, in order, zero crossings needed to be detected before "
        "the motor is considered to be in the running state.</p></body></html>");
    row("BAD_DETECTS_DISARM", "WholeNumberSpinBox", 2, 1, 512, 0, 1, "48", "", "Bad Dets. Disarm:",
        "<html><head/><body><p>The number of missed zero crossing detects allowed before the ESC considers the motor "
        "to NOT be running, at which point it will go into the disarmed state.</p></body></html>");
    // RPM_MEAS_LP stops at 0.99 so the value stays below 1; displayAndCollect shows 1.5 clamped to
    // 0.99.
    row("RPM_MEAS_LP", "DecimalSpinBox", 2, 0.0, 0.99, 2, 0.1, "0.5", "", "RPM Low Pass:",
        "<html><head/><body><p>Lowpass measured RPM values for closed loop control (0 = none, 0.99 = max, &gt;=1 not "
        "allowed).</p></body></html>");
    row("BLANKING_MICROS", "WholeNumberSpinBox", 2, 0, 9999, 0, 1, "30", " µs", "Blanking:",
        "<html><head/><body><p>The number of microseconds to ignore back EMF after a commutation.</p></body></html>");
    row("START_CURRENT", "DecimalSpinBox", 2, 0.01, 75.0, 2, 0.1, "0.75", " A", "Start Current:",
        "<html><head/><body><p>The amount of current allowed to the motor during startup.</p></body></html>");
    row("START_VOLTAGE", "DecimalSpinBox", 2, 0.1, 3.0, 2, 0.1, "1.1", " V", "Start Voltage:",
        "<html><head/><body><p>The amount of voltage presented to the motor during startup. Allowable range is 0.1v to "
        "3.0v</p></body></html>");
    row("START_ALIGN_VOLTAGE", "DecimalSpinBox", 2, 0.1, 3.0, 2, 0.1, "0.9", " V", "Start Align Volt.:",
        "<html><head/><body><p>Maximum voltage during alignment (around 0.8 * START_VOLTAGE).</p></body></html>");
    row("START_ALIGN_TIME", "WholeNumberSpinBox", 2, 0, 9999, 0, 1, "30", " ms", "Start Align Time:",
        "<html><head/><body><p>Milliseconds allowed to align rotor in known position.</p></body></html>");
    row("START_STEPS_NUM", "WholeNumberSpinBox", 2, 0, 999, 0, 1, "0", "",
        "Start Steps Num:", "<html><head/><body><p>Steps without commutation.</p></body></html>");
    row("START_STEPS_PERIOD", "WholeNumberSpinBox", 2, 0, 99999, 0, 10, "16000", " µs",
        "Start Steps Period:", "<html><head/><body><p>Microseconds betweet steps.</p></body></html>");
    row("START_STEPS_ACCEL", "WholeNumberSpinBox", 2, 0, 9999, 0, 10, "0", " µs", "Start Step Accel.:",
        "<html><head/><body><p>Microseconds each following step will be shorter (acceleration).</p></body></html>");
    // The servo tab has no tool tips, so an empty tip is expected.
    row("SERVO_P", "DecimalSpinBox", 3, 0.0, 999.99, 4, 0.1, "0.05", "", "P Term:", "");
    row("SERVO_D", "DecimalSpinBox", 3, 0.0, 999.99, 4, 0.1, "0.0", "", "D Term:", "");
    row("SERVO_MAX_RATE", "DecimalSpinBox", 3, 0.1, 9999.99, 2, 10.0, "1000.0", " °/s", "Max. Rate:", "");
    row("SERVO_DUTY", "WholeNumberSpinBox", 3, 0, 100, 0, 1, "16", " %", "Duty Time:", "");
    row("SERVO_SCALE", "DecimalSpinBox", 3, 0.1, 999.99, 2, 10.0, "360.0", " °", "Scale:", "");
    // Calibrated terms are line edits that hold text; their range columns are unused.
    row("FF1TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "FF 1:", feedForwardTip);
    row("FF2TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "FF 2:", feedForwardTip);
    row("THR1TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "THR 1:", "");
    row("THR2TERM", "QLineEdit", 4, 0, 0, 0, 0, "1.0", "", "THR 2:", "");
    row("CL1TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "CL 1:", currentLimiterTip);
    row("CL2TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "CL 2:", currentLimiterTip);
    row("CL3TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "CL 3:", currentLimiterTip);
    row("CL4TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "CL 4:", currentLimiterTip);
    row("CL5TERM", "QLineEdit", 4, 0, 0, 0, 0, "0.0", "", "CL 5:", currentLimiterTip);
}

void TestEscConfigForm::catalogue()
{
    QFETCH(QString, cls);
    QFETCH(int, tab);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(double, step);
    QFETCH(QString, initial);
    QFETCH(QString, suffix);
    QFETCH(QString, label);
    QFETCH(QString, toolTip);
    // The data tag is the parameter's object name.
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    EscConfigWidget page;
    auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // Exactly one widget per name, because the other tests reach fields through findChild by name.
    const QList<QWidget*> named = tabs->findChildren<QWidget*>(name);
    QCOMPARE(named.size(), 1);
    QWidget* w = named.first();
    // Compares the most derived class name, so a field must be exactly the listed class.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    // The widget's parent must be the tab page itself; if the widget were nested in a container,
    // indexOf would give -1.
    QCOMPARE(tabs->indexOf(w->parentWidget()), tab);
    QCOMPARE(w->toolTip(), toolTip);

    // Each parameter has a caption named "label_" plus its name in the same parent. The tip sits
    // on the field only.
    auto* caption = tabs->findChild<QLabel*>(QStringLiteral("label_") + name);
    QVERIFY(caption);
    QCOMPARE(caption->parentWidget(), w->parentWidget());
    QCOMPARE(caption->text(), label);
    QVERIFY(caption->toolTip().isEmpty());

    // The branch is chosen by cast: a DecimalSpinBox is checked as a QDoubleSpinBox and a
    // WholeNumberSpinBox as a QSpinBox.
    if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w)) {
        QCOMPARE(dsb->decimals(), decimals);
        QCOMPARE(dsb->minimum(), minimum);
        QCOMPARE(dsb->maximum(), maximum);
        QCOMPARE(dsb->singleStep(), step);
        QCOMPARE(dsb->value(), initial.toDouble());
        // Expected text is built with the C locale. For example, SERVO_MAX_RATE's 1000.0 with 2
        // decimals and " °/s" gives "1000.00 °/s".
        QCOMPARE(dsb->text(), QLocale::c().toString(initial.toDouble(), 'f', decimals) + suffix);
    } else if (auto* sb = qobject_cast<QSpinBox*>(w)) {
        QCOMPARE(double(sb->minimum()), minimum);
        QCOMPARE(double(sb->maximum()), maximum);
        QCOMPARE(double(sb->singleStep()), step);
        QCOMPARE(sb->value(), initial.toInt());
        // Whole-number boxes compare the suffix property rather than the whole text.
        QCOMPARE(sb->suffix(), suffix);
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        QVERIFY(!box->isEditable());
        QCOMPARE(box->currentText(), initial);
    } else if (auto* le = qobject_cast<QLineEdit*>(w)) {
        QCOMPARE(le->text(), initial);
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        QCOMPARE(spin->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        // Only PWM-tab spin boxes accelerate; those on every other tab must not.
        QCOMPARE(spin->isAccelerated(), tab == 1);
    }
}

// Each row gives a combo's item texts, the int stored as each item's data, and the index selected
// on a new page. Data need not follow the index: ACTIVE_FREEWHEEL lists On first with datum 1, and
// DIRECTION's Reverse carries -1.
void TestEscConfigForm::choiceLists_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("current");

    QStringList idTexts;
    QList<int> ids;
    // ESC_ID offers 0 through 16, seventeen items, each with text equal to its datum.
    for (int i = 0; i <= 16; ++i) {
        idTexts << QString::number(i);
        ids << i;
    }
    QTest::newRow("ESC_ID") << idTexts << ids << 0;
    QTest::newRow("STARTUP_MODE") << QStringList{"Open Loop", "CL RPM", "CL Thrust", "Servo (v1.5+)"}
                                  << QList<int>{0, 1, 2, 3} << 0;
    QTest::newRow("ACTIVE_FREEWHEEL") << QStringList{"On", "Off"} << QList<int>{1, 0} << 0;
    QTest::newRow("DIRECTION") << QStringList{"Forward", "Reverse"} << QList<int>{1, -1} << 0;
    const QList<int> rates = {110,   300,   600,   1200,   2400,   4800,   9600,   14400,  19200,
                              38400, 56000, 57600, 115200, 128000, 230400, 256000, 460800, 921600};
    QStringList rateTexts;
    for (int r : rates)
        rateTexts << QString::number(r);
    // Index 14 of the rate list is 230400, the default shown in catalogue.
    QTest::newRow("BAUD_RATE") << rateTexts << rates << 14;
}

void TestEscConfigForm::choiceLists()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, values);
    QFETCH(int, current);
    EscConfigWidget page;
    auto* box = field<QComboBox>(&page, QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(box);
    QStringList gotTexts;
    QList<int> gotValues;
    for (int i = 0; i < box->count(); ++i) {
        gotTexts << box->itemText(i);
        // Data must be stored as an int, not as a double or string that merely converts, since
        // values are matched by datum.
        QCOMPARE(box->itemData(i).type(), QVariant::Int);
        gotValues << box->itemData(i).toInt();
    }
    QCOMPARE(gotTexts, texts);
    QCOMPARE(gotValues, values);
    QCOMPARE(box->currentIndex(), current);
}

// Rate texts follow the default locale at construction. In German, 230400 shows as "230.400" with
// a group separator, 110 has none, and the datum stays the plain number.
void TestEscConfigForm::baudRateTextsFollowLocale()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EscConfigWidget page;
    auto* box = field<QComboBox>(&page, QStringLiteral("BAUD_RATE"));
    QCOMPARE(box->currentText(), QStringLiteral("230.400"));
    QCOMPARE(box->currentData().toInt(), 230400);
    QCOMPARE(box->itemText(0), QStringLiteral("110"));
    QCOMPARE(box->itemText(box->count() - 1), QStringLiteral("921.600"));
}

// Checks the five tab pages by object name, mnemonic text and tool tip. Two tips are plain text
// and three are rich, so each is compared as stored.
void TestEscConfigForm::tabs()
{
    EscConfigWidget page;
    auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    const QStringList objects = {"tab_general", "tab_pwm", "tab_advanced", "tab_servo", "tab_calib"};
    const QStringList texts = {"&General", "&PWM Input", "&Advanced", "Servo &Mode", "Cali&brated Terms"};
    const QStringList tips = {rich("Basic setup parameters."), "Paremeters relating to PWM input.",
                              rich("Various tunable parameters."),
                              rich("Settings for use as a stepper-motor controller (gimbal motors)."),
                              "Paramters derived from calibration run."};
    QCOMPARE(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), objects.at(i));
        QCOMPARE(tabs->tabText(i), texts.at(i));
        QCOMPARE(tabs->tabToolTip(i), tips.at(i));
    }
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->documentMode());
    QCOMPARE(tabs->tabPosition(), QTabWidget::North);
}

// Checks the six tool buttons of the control group: texts, rich tips, icons, style, and which ones
// work without an ESC. Only the two file buttons are enabled.
void TestEscConfigForm::buttonsAndWarning()
{
    EscConfigWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("EscConfigWidget"));
    QCOMPARE(page.windowTitle(), QStringLiteral("Configure"));
    auto* box = page.findChild<QGroupBox*>(QStringLiteral("controlsWidget"));
    QVERIFY(box);
    QVERIFY(box->title().isEmpty());

    struct Button {
        const char* name;
        const char* text;
        const char* tip;
        bool enabledWithoutEsc;
    };
    const Button buttons[] = {
        {"btn_read", "Load &Current",
         "Gets the current configuration parameters in Dravik volatile memory, and displays them.", false},
        {"btn_reload", "Load &Saved",
         "Loads parameter values stored in flash (persistent) memory to volatile memory, requests them, and then "
         "displays them here.",
         false},
        {"btn_defaults", "Load &Defaults",
         "Loads default parameter values into Dravik volatile memory, requests them, and then displays them here.",
         false},
        {"btn_save", "Sa&ve to ESC...",
         "Saves currently displayed parameters to Dravik volatile or persistent  memory.", false},
        {"btn_saveToFile", "Save &to File",
         "Save displayed values to a text file on your computer (dravik.txt format).", true},
        {"btn_loadFromFile", "Load &from File",
         "Load saved values from a text file on your computer (dravik.txt format), and display them (does not "
         "send to Dravik).",
         true},
    };
    // Starts below any position, so the first button passes the order check.
    int lastY = -1;
    // The page is shown and exposed before y() is read, since positions come from the layout once
    // it has run.
    page.resize(900, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (const Button& b : buttons) {
        auto* btn = box->findChild<QToolButton*>(QLatin1String(b.name));
        QVERIFY2(btn, b.name);
        QCOMPARE(btn->text(), QString::fromUtf8(b.text));
        QCOMPARE(btn->toolTip(), rich(QString::fromUtf8(b.tip)));
        QVERIFY(!btn->icon().isNull());
        QCOMPARE(btn->iconSize(), QSize(16, 18));
        QCOMPARE(btn->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(btn->isEnabled(), b.enabledWithoutEsc);
        // One column, top to bottom in this order.
        QVERIFY(btn->y() > lastY);
        lastY = btn->y();
    }

    // The warning starts hidden and carries a statusStyle property of "warning".
    auto* warning = page.findChild<QLabel*>(QStringLiteral("label_unsavedWarning"));
    QVERIFY(warning);
    QCOMPARE(warning->text(),
             QStringLiteral("Warning: Some parameter value(s) only exist in volatile memory on this ESC."));
    QCOMPARE(warning->property("statusStyle").toString(), QStringLiteral("warning"));
    QVERIFY(warning->isHidden());
}

// Expects the tab widget, then the three load buttons, then every parameter in catalogue order.
// Widgets with other names are ignored, so labels and other buttons may sit anywhere in the chain.
void TestEscConfigForm::focusOrder()
{
    EscConfigWidget page;
    QStringList expected = {"tabWidget", "btn_read", "btn_reload", "btn_defaults"};
    expected += CatalogueOrder;
    // Walk the focus chain once round and keep the widgets the order is about.
    QStringList seen;
    QWidget* start = page.findChild<QWidget*>(QStringLiteral("tabWidget"));
    QWidget* w = start;
    // Walks nextInFocusChain from the tab widget until it comes round to it again or the chain
    // ends. A name is recorded only the first time it is met.
    do {
        if (expected.contains(w->objectName()) && !seen.contains(w->objectName()))
            seen << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    QCOMPARE(seen, expected);
}

// Any object under the tabs whose name is all capitals, digits and underscores counts as a
// parameter name. Exactly the 50 catalogue names must match, so helper widgets need names outside
// that pattern.
void TestEscConfigForm::onlyParametersHaveParameterNames()
{
    EscConfigWidget page;
    auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    const QRegularExpression rx(QStringLiteral("^[A-Z0-9_]+$"));
    QStringList names;
    for (QObject* o : tabs->findChildren<QObject*>()) {
        if (rx.match(o->objectName()).hasMatch())
            names << o->objectName();
    }
    QCOMPARE(names.size(), 50);
    QStringList sortedNames = names;
    sortedNames.sort();
    QStringList sortedCatalogue = CatalogueOrder;
    sortedCatalogue.sort();
    QCOMPARE(sortedNames, sortedCatalogue);
    // No parameter has a container.
    QVERIFY(tabs->findChildren<QObject*>(QRegularExpression(QStringLiteral("^container_"))).isEmpty());
}

// With nothing displayed, getGuiParams returns all 50 fields from their initial values. The keys
// come out sorted because QMap orders them.
void TestEscConfigForm::collectsInitialValuesWithoutEsc()
{
    Page page;
    const QMap<QString, float> p = page.getGuiParams();
    QCOMPARE(p.size(), 50);
    QStringList sorted = CatalogueOrder;
    sorted.sort();
    QCOMPARE(p.keys(), sorted);
    // ITERM's 0.0006 survives because its box keeps 4 decimals. BAUD_RATE is read from the
    // selected item's datum, not its text.
    QCOMPARE(p.value("ITERM"), 0.0006f);
    QCOMPARE(p.value("MAX_CURRENT"), 20.0f);
    QCOMPARE(p.value("BAUD_RATE"), 230400.0f);
    // DIRECTION and ACTIVE_FREEWHEEL read 1 because their first items, Forward and On, carry datum
    // 1.
    QCOMPARE(p.value("DIRECTION"), 1.0f);
    QCOMPARE(p.value("ACTIVE_FREEWHEEL"), 1.0f);
    QCOMPARE(p.value("THR2TERM"), 1.0f);
    QCOMPARE(p.value("CL5TERM"), 0.0f);
}

// Each row displays one value, then checks the shown text and what getGuiParams collects back.
// Spin boxes clamp to their range and round to their decimals: MAX_CURRENT's 25.37 shows "25.4 A"
// and collects as 25.4. Combos select by datum.
void TestEscConfigForm::displayAndCollect_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("shown");  // text shown (combo: current text; "" no selection)
    QTest::addColumn<bool>("collected"); // whether getGuiParams then has the name
    QTest::addColumn<float>("collectedAs");

    QTest::newRow("spin above range") << "PWM_MIN_PERIOD" << 2500.0f << "2250 µs" << true << 2250.0f;
    QTest::newRow("spin below range") << "SWITCH_FREQ" << 2.0f << "4 KHz" << true << 4.0f;
    QTest::newRow("rounded to decimals") << "MAX_CURRENT" << 25.37f << "25.4 A" << true << 25.4f;
    QTest::newRow("below 1 stays below 1") << "RPM_MEAS_LP" << 1.5f << "0.99" << true << 0.99f;
    QTest::newRow("int rounds") << "ADVANCE" << 14.6f << "15 °" << true << 15.0f;
    // 1e12 is far past int's range, yet the field is expected at its maximum of 100000.
    QTest::newRow("huge int bounded") << "PWM_RPM_SCALE" << 1e12f << "100000" << true << 100000.0f;
    QTest::newRow("coefficient small") << "FF1TERM" << 0.000123456f << "0.000123456" << true << 0.000123456f;
    // Line edits show six significant digits: 1234567 shows "1.23457e+06" and reads back as
    // 1234570.
    QTest::newRow("coefficient large") << "FF1TERM" << 1234567.0f << "1.23457e+06" << true << 1234570.0f;
    QTest::newRow("direction reverse") << "DIRECTION" << -1.0f << "Reverse" << true << -1.0f;
    // 115200 is found by its datum at index 12, and the C locale shows it without grouping.
    QTest::newRow("baud by datum") << "BAUD_RATE" << 115200.0f << "115200" << true << 115200.0f;
    QTest::newRow("id by datum") << "ESC_ID" << 5.0f << "5" << true << 5.0f;
    QTest::newRow("freewheel off") << "ACTIVE_FREEWHEEL" << 0.0f << "Off" << true << 0.0f;
    // A value in no list selects nothing, and nothing selected is nothing collected: never an item that
    // happens to sit at that index, never -1.
    QTest::newRow("direction 0") << "DIRECTION" << 0.0f << "" << false << 0.0f;
    QTest::newRow("baud not a rate") << "BAUD_RATE" << 12.0f << "" << false << 0.0f;
    QTest::newRow("id out of list") << "ESC_ID" << 17.0f << "" << false << 0.0f;
    QTest::newRow("id negative") << "ESC_ID" << -3.0f << "" << false << 0.0f;
}

void TestEscConfigForm::displayAndCollect()
{
    QFETCH(QString, name);
    QFETCH(float, value);
    QFETCH(QString, shown);
    QFETCH(bool, collected);
    QFETCH(float, collectedAs);
    Page page;
    // A name with no widget is passed as well, to show it is neither displayed nor collected.
    page.displayParams({{name, value}, {QStringLiteral("NOT_A_WIDGET"), 1.0f}}, 1);
    QWidget* w = field(&page, name);
    QVERIFY(w);
    // Without an active ESC nothing is marked as differing, and everything is shown.
    QCOMPARE(w->property("editState").toInt(), 0);
    QCOMPARE(w->property("existsOnEsc").toBool(), true);
    if (auto* box = qobject_cast<QComboBox*>(w))
        QCOMPARE(box->currentText(), shown);
    else if (auto* le = qobject_cast<QLineEdit*>(w))
        QCOMPARE(le->text(), shown);
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        QCOMPARE(spin->text(), shown);
    const QMap<QString, float> p = page.getGuiParams();
    // A combo with nothing selected must drop out of the map entirely rather than give a default.
    QCOMPARE(p.contains(name), collected);
    if (collected)
        QCOMPARE(p.value(name), collectedAs);
    QVERIFY(!p.contains(QStringLiteral("NOT_A_WIDGET")));
    // Names not displayed keep their values.
    QCOMPARE(field<QDoubleSpinBox>(&page, QStringLiteral("PTERM"))->value(), 0.25);
}

// Each row sends one input through a coefficient field's validator, through typing, and through
// setText, in German or US English. The state is for the whole string; typing key by key stops at
// refused keys, so "abc" leaves the field empty.
void TestEscConfigForm::coefficientFields_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");      // of the validator, for the whole input
    QTest::addColumn<QString>("typed");  // the field's text after typing the input key by key
    QTest::addColumn<QVariant>("value"); // collected from that text; invalid: not collected

    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const int ok = QValidator::Acceptable, open = QValidator::Intermediate, bad = QValidator::Invalid;
    // Both the locale's decimal separator and '.' are a decimal point.
    QTest::newRow("de 0,5") << de << "0,5" << ok << "0,5" << QVariant(0.5f);
    // In German, "." is also taken as a decimal point, so "0.5" is a half.
    QTest::newRow("de 0.5") << de << "0.5" << ok << "0.5" << QVariant(0.5f);
    QTest::newRow("de 1e-5") << de << "1e-5" << ok << "1e-5" << QVariant(1e-5f);
    QTest::newRow("de abc") << de << "abc" << bad << "" << QVariant();
    // One or a thousand: kept as typed, and no number.
    QTest::newRow("de 1.000") << de << "1.000" << open << "1.000" << QVariant();
    // In German "1,000" is one with three decimals, so it collects as 1.
    QTest::newRow("de 1,000") << de << "1,000" << ok << "1,000" << QVariant(1.0f);
    // A group separator is never a decimal point, nor left out: never 5.
    QTest::newRow("en 0,5") << en << "0,5" << open << "0,5" << QVariant();
    QTest::newRow("en 0.5") << en << "0.5" << ok << "0.5" << QVariant(0.5f);
    QTest::newRow("en 1e-5") << en << "1e-5" << ok << "1e-5" << QVariant(1e-5f);
    QTest::newRow("en abc") << en << "abc" << bad << "" << QVariant();
    // In English "1.000" is one.
    QTest::newRow("en 1.000") << en << "1.000" << ok << "1.000" << QVariant(1.0f);
    QTest::newRow("en 1,000") << en << "1,000" << open << "1,000" << QVariant();
}

void TestEscConfigForm::coefficientFields()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, typed);
    QFETCH(QVariant, value);
    // Set before the page is built, so the fields and their validators are made under it.
    QLocale::setDefault(locale);
    // Nothing shown yet: the fields check what is typed from the start.
    Page page;
    auto* le = field<QLineEdit>(&page, QStringLiteral("CL1TERM"));
    const QValidator* v = le->validator();
    QVERIFY(v);
    QString text = input;
    int pos = 0;
    // validate takes its text and position by reference, so it gets copies.
    QCOMPARE(int(v->validate(text, pos)), state);

    le->clear();
    // keyClicks goes through the validator key by key, so refused keys never reach the text.
    QTest::keyClicks(le, input);
    QCOMPARE(le->text(), typed);
    const QMap<QString, float> p = page.getGuiParams();
    QCOMPARE(p.contains(QStringLiteral("CL1TERM")), value.isValid());
    if (value.isValid())
        QCOMPARE(p.value(QStringLiteral("CL1TERM")), value.toFloat());
    // A text put in without the validator is read by the same rule.
    le->setText(input);
    // For example, German "1.000" is Intermediate: the field holds the text but collects nothing.
    QCOMPARE(page.getGuiParams().contains(QStringLiteral("CL1TERM")), state == QValidator::Acceptable);
}

void TestEscConfigForm::coefficientsShownTheLocaleWay()
{
    // With '.' shown, 123.456 would read as grouped digits in German and could not be collected again.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Page page;
    page.displayParams({{QStringLiteral("CL1TERM"), 123.456f},
                        {QStringLiteral("CL2TERM"), 0.000123456f},
                        {QStringLiteral("CL3TERM"), 1234567.0f}},
                       2);
    // The German comma is used in both plain and exponent form: 1234567 becomes "1,23457e+06".
    QCOMPARE(field<QLineEdit>(&page, QStringLiteral("CL1TERM"))->text(), QStringLiteral("123,456"));
    QCOMPARE(field<QLineEdit>(&page, QStringLiteral("CL2TERM"))->text(), QStringLiteral("0,000123456"));
    QCOMPARE(field<QLineEdit>(&page, QStringLiteral("CL3TERM"))->text(), QStringLiteral("1,23457e+06"));
    const QMap<QString, float> p = page.getGuiParams();
    QCOMPARE(p.value(QStringLiteral("CL1TERM")), 123.456f);
    QCOMPARE(p.value(QStringLiteral("CL2TERM")), 0.000123456f);
    QCOMPARE(p.value(QStringLiteral("CL3TERM")), 1234570.0f);
    // The untouched initial text of the form reads too.
    QCOMPARE(p.value(QStringLiteral("THR2TERM")), 1.0f);

    // Showing values again keeps one validator per field.
    auto* le = field<QLineEdit>(&page, QStringLiteral("CL1TERM"));
    page.displayParams({{QStringLiteral("CL1TERM"), 0.75f}}, 2);
    page.displayParams({{QStringLiteral("CL1TERM"), 0.25f}}, 2);
    // Counting QValidator children of the field shows that repeated display adds no second
    // validator.
    QCOMPARE(le->findChildren<QValidator*>().size(), 1);
    QCOMPARE(le->text(), QStringLiteral("0,25"));
}

// Rows exercise two kinds of range. MOTOR_POLES (2 to 99) and SWITCH_FREQ (4 to 64) cannot hold a
// leading 1 or 2, so Enter leaves 14 and 20. ADVANCE (0 to 30) accepts 2 and keeps it.
void TestEscConfigForm::typedIntoWholeNumberFields_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("held");  // the field's value after the typed text and Enter
    QTest::addColumn<int>("whole"); // a whole number typed next

    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    for (const QLocale& locale : {en, de}) {
        // The locale's name prefixes each tag, keeping the rows of the two locales apart.
        const QString l = locale.bcp47Name();
        // The digits after a separator never join those before it: never 15 poles or 25 KHz. A leading digit
        // below the range is no value, so the field keeps the one it had.
        QTest::addRow("%s poles 1.5", qPrintable(l)) << locale << "MOTOR_POLES"
                                                     << "1.5" << 14 << 12;
        QTest::addRow("%s poles 1,5", qPrintable(l)) << locale << "MOTOR_POLES"
                                                     << "1,5" << 14 << 12;
        QTest::addRow("%s switch freq 2.5", qPrintable(l)) << locale << "SWITCH_FREQ"
                                                           << "2.5" << 20 << 32;
        QTest::addRow("%s switch freq 2,5", qPrintable(l)) << locale << "SWITCH_FREQ"
                                                           << "2,5" << 20 << 32;
        // The field follows each key, so it holds the whole number typed before the separator.
        QTest::addRow("%s advance 2.5", qPrintable(l)) << locale << "ADVANCE"
                                                       << "2.5" << 2 << 12;
    }
}

void TestEscConfigForm::typedIntoWholeNumberFields()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(int, held);
    QFETCH(int, whole);
    QLocale::setDefault(locale);
    Page page;
    auto* spin = field<QSpinBox>(&page, name);
    QVERIFY(spin);
    // Replaces the whole text: selectAll first, then each key, then Return to commit.
    const auto type = [spin](const QString& text) {
        spin->selectAll();
        QTest::keyClicks(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
    };

    type(typed);
    QCOMPARE(spin->value(), held);
    // cleanText leaves out the suffix and must show just the held number, with no separator or
    // digits left behind.
    QCOMPARE(spin->cleanText(), QString::number(held));
    QCOMPARE(page.getGuiParams().value(name), float(held));

    // A whole number typed afterwards shows the field still takes input normally after the refused
    // separator.
    type(QString::number(whole));
    QCOMPARE(spin->value(), whole);
    QCOMPARE(page.getGuiParams().value(name), float(whole));
}

// Values displayed before a language change must survive the retranslation of the form's texts.
void TestEscConfigForm::languageChangeKeepsValues()
{
    Page page;
    page.displayParams({{QStringLiteral("FF1TERM"), 0.5f},
                        {QStringLiteral("THR2TERM"), 2.5f},
                        {QStringLiteral("PTERM"), 1.5f},
                        {QStringLiteral("STARTUP_MODE"), 1.0f},
                        {QStringLiteral("BAUD_RATE"), 9600.0f}},
                       0);
    FakeTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The language change event reaches the page through the event loop.
    QTRY_COMPARE(field<QLabel>(&page, QStringLiteral("label_PTERM"))->text(), QStringLiteral("P-Anteil:"));
    auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("&Allgemein"));
    // The combo keeps its selection while its text changes: "CL RPM" is translated and datum 1 is
    // still chosen.
    QCOMPARE(field<QComboBox>(&page, QStringLiteral("STARTUP_MODE"))->currentText(), QStringLiteral("Drehzahl"));
    QCOMPARE(field<QComboBox>(&page, QStringLiteral("STARTUP_MODE"))->currentData().toInt(), 1);

    const QMap<QString, float> p = page.getGuiParams();
    QCOMPARE(p.value("FF1TERM"), 0.5f);
    QCOMPARE(p.value("THR2TERM"), 2.5f);
    QCOMPARE(p.value("PTERM"), 1.5f);
    QCOMPARE(p.value("BAUD_RATE"), 9600.0f);
    // FF2TERM was never displayed; its initial "0.0" passes through the translator unchanged.
    QCOMPARE(field<QLineEdit>(&page, QStringLiteral("FF2TERM"))->text(), QStringLiteral("0.0"));

    // Removing the translator brings the original texts back, again through the event loop, and
    // the displayed coefficient is still there.
    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QTRY_COMPARE(field<QLabel>(&page, QStringLiteral("label_PTERM"))->text(), QStringLiteral("P Term:"));
    QCOMPARE(field<QLineEdit>(&page, QStringLiteral("FF1TERM"))->text(), QStringLiteral("0.5"));
}

// The moc include that follows is needed because TestEscConfigForm is a Q_OBJECT class declared in
// this .cpp file.
KELMO_TEST_GUI_MAIN(TestEscConfigForm)
#include "tst_escconfigform.moc"
