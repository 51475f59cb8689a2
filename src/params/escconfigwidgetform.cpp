/*
 * Builds the parameter page's form in code from the parameter catalog and gives it its
 * translatable texts. setupUi lays out a column of action buttons beside a tab widget with one
 * page per catalog tab, each page holding a left and a right form column; every catalog entry gets
 * a label and an input widget of its kind, placed at its tab, column and row. Fields and labels
 * are stored in params and labels in catalog order, which retranslateUi relies on to pair index i
 * with entry i, and the named members are then looked up by object name. setupUi builds and names
 * everything before it calls retranslateUi and connectSlotsByName, since both work on widgets
 * already made.
 */
#include "escconfigwidgetform.h"

#include "decimalspinbox.h"
#include "paramcatalog.h"
#include "wholenumberspinbox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Looks text up in the page's translation context. A null catalog text, as for an entry without a
// suffix or tool tip, gives an empty string, so the caller clears that property instead of
// failing.
QString translate(const char* text)
{
    return text ? QCoreApplication::translate("EscConfigWidget", text) : QString();
}

// Translated tool tip for a catalog entry or tab. When the rich flag is set the text is passed
// through ParamCatalog::richText, otherwise it stays plain; a null text gives an empty tip.
QString toolTipText(const char* text, bool rich)
{
    if (!text)
        return QString();
    const QString t = translate(text);
    return rich ? ParamCatalog::richText(t) : t;
}

// Creates one of the page's action buttons. Its object name must match an on_<name>_clicked slot
// of EscConfigWidget, because setupUi connects them by name through connectSlotsByName; the icon
// argument is a Qt resource path.
QToolButton* makeButton(QWidget* parent, const char* name, const char* icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setIconSize(QSize(16, 18));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // One column of equal widths.
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return b;
}

// Minimum width for a spin field: 85 for the three listed servo entries whatever their tab,
// otherwise 65 on the first tab and 70 on any other. An entry on tab 2 that is not one of those
// names gets 70.
int minimumSpinWidth(const ParamCatalog::Entry& e)
{
    const QLatin1String name(e.name);
    if (name == QLatin1String("SERVO_P") || name == QLatin1String("SERVO_D") || name == QLatin1String("SERVO_MAX_RATE"))
        return 85;
    return e.tab == 0 ? 65 : 70;
}

// Decimals first: setting them later would round the range and the value already set.
QWidget* makeField(const ParamCatalog::Entry& e, QWidget* parent)
{
    QWidget* w = nullptr;
    // Double entries get a DecimalSpinBox with the catalog's decimals, range, step and start
    // value; Int entries get a WholeNumberSpinBox with those values cast to int, so a fractional
    // bound such as 0.5 becomes 0. Choice and Text fields start empty here: no combo items are
    // added, and line-edit text comes from retranslateUi.
    switch (e.kind) {
    case ParamCatalog::Kind::Double: {
        auto* sb = new DecimalSpinBox(parent);
        sb->setDecimals(e.decimals);
        sb->setRange(e.minimum, e.maximum);
        sb->setSingleStep(e.step);
        sb->setValue(e.initial);
        w = sb;
        break;
    }
    case ParamCatalog::Kind::Int: {
        auto* sb = new WholeNumberSpinBox(parent);
        sb->setRange(int(e.minimum), int(e.maximum));
        sb->setSingleStep(int(e.step));
        sb->setValue(int(e.initial));
        w = sb;
        break;
    }
    case ParamCatalog::Kind::Choice:
        w = new QComboBox(parent);
        break;
    case ParamCatalog::Kind::Text:
        w = new QLineEdit(parent);
        break;
    }
    // Only the two spin kinds get right alignment, a minimum width and, on the tab with index 1,
    // acceleration while an arrow is held.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        spin->setAccelerated(e.tab == 1);
        spin->setMinimumWidth(minimumSpinWidth(e));
    }
    // The field takes the bare catalog name and its label the same name with a label_ prefix;
    // bindTo finds both by these names.
    w->setObjectName(QLatin1String(e.name));
    return w;
}

// Points a named member at the widget whose object name equals name, searching the fields before
// the labels and stopping at the first match. qobject_cast yields null when that widget is not a
// T, and when no name matches the member is left unchanged.
template <typename T>
void bindTo(T*& member, const QVector<QWidget*>& fields, const QVector<QLabel*>& labels, const char* name)
{
    const QString n = QLatin1String(name);
    for (QWidget* w : fields) {
        if (w->objectName() == n) {
            member = qobject_cast<T*>(w);
            return;
        }
    }
    for (QLabel* l : labels) {
        if (l->objectName() == n) {
            member = qobject_cast<T*>(static_cast<QWidget*>(l));
            return;
        }
    }
}

} // namespace

void Ui_EscConfigWidget::setupUi(QWidget* page)
{
    // A name the caller already gave the page is kept; only an unnamed page is named after the
    // widget class.
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("EscConfigWidget"));
    page->resize(598, 361);
    // Grid: the button group sits in column 0 over rows 0 and 1, the tabs at row 0 column 1, the
    // unsaved-values warning at row 1 column 1, and an expanding spacer fills row 2 across both
    // columns so the content stays at the top.
    gridLayout = new QGridLayout(page);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    controlsWidget = new QGroupBox(page);
    controlsWidget->setObjectName(QStringLiteral("controlsWidget"));
    controlsLayout = new QVBoxLayout(controlsWidget);
    controlsLayout->setObjectName(QStringLiteral("controlsLayout"));
    btn_read = makeButton(controlsWidget, "btn_read", ":/icons/reload");
    btn_reload = makeButton(controlsWidget, "btn_reload", ":/icons/from_disk");
    btn_defaults = makeButton(controlsWidget, "btn_defaults", ":/icons/defaults");
    btn_save = makeButton(controlsWidget, "btn_save", ":/logo/zt");
    btn_saveToFile = makeButton(controlsWidget, "btn_saveToFile", ":/icons/to_folder");
    btn_loadFromFile = makeButton(controlsWidget, "btn_loadFromFile", ":/icons/folder-file");
    controlsLayout->addWidget(btn_read);
    controlsLayout->addWidget(btn_reload);
    controlsLayout->addWidget(btn_defaults);
    // The expanding spacers on both sides of btn_save set it apart from the load buttons above and
    // the file buttons below.
    controlsLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    controlsLayout->addWidget(btn_save);
    controlsLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    controlsLayout->addWidget(btn_saveToFile);
    controlsLayout->addWidget(btn_loadFromFile);
    gridLayout->addWidget(controlsWidget, 0, 0, 2, 1, Qt::AlignTop);

    tabWidget = new QTabWidget(page);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setDocumentMode(true);

    QVector<QFormLayout*> columns; // two per tab: left, right
    // Each catalog tab becomes a page with two form layouts and a trailing spacer; columns holds
    // them in tab order, so tab t's left form is at index 2t and its right form at 2t+1.
    for (const ParamCatalog::Tab& t : ParamCatalog::tabs()) {
        auto* tabPage = new QWidget();
        tabPage->setObjectName(QLatin1String(t.objectName));
        tabPage->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(tabPage);
        row->setSpacing(20);
        // Only the left margin changes, to 18; the layout's other margins are kept.
        row->setContentsMargins(18, row->contentsMargins().top(), row->contentsMargins().right(),
                                row->contentsMargins().bottom());
        for (int c = 0; c < 2; ++c) {
            auto* form = new QFormLayout();
            form->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(t.objectName), c ? "right" : "left"));
            row->addLayout(form);
            columns.append(form);
        }
        row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        // The page is made without a parent and added with an empty title; addTab takes it into
        // the tab widget, and retranslateUi sets the tab text.
        tabWidget->addTab(tabPage, QString());
        tabPages.append(tabPage);
    }
    // value() gives null for a tab index the catalog does not have, leaving that member null
    // rather than reading past the list.
    tab_general = tabPages.value(0);
    tab_pwm = tabPages.value(1);
    tab_advanced = tabPages.value(2);
    tab_servo = tabPages.value(3);
    tab_calib = tabPages.value(4);

    // Places each entry by its catalog position: form index tab*2, plus 1 for column 'R', at form
    // row row-1 since catalog rows count from 1. An entry on tab 2, column 'R', row 3 goes to
    // columns[5], row 2. params and labels grow in catalog order, which retranslateUi depends on.
    for (const ParamCatalog::Entry& e : ParamCatalog::entries()) {
        QWidget* tabPage = tabPages.at(e.tab);
        auto* label = new QLabel(tabPage);
        label->setObjectName(QStringLiteral("label_%1").arg(QLatin1String(e.name)));
        QWidget* field = makeField(e, tabPage);
        QFormLayout* form = columns.at(e.tab * 2 + (e.column == 'R' ? 1 : 0));
        form->setWidget(e.row - 1, QFormLayout::LabelRole, label);
        form->setWidget(e.row - 1, QFormLayout::FieldRole, field);
        params.append(field);
        labels.append(label);
    }
    // The third row of the calibrated terms' left column is a gap across both parts.
    columns.at(4 * 2)->setItem(2, QFormLayout::SpanningRole,
                               new QSpacerItem(20, 12, QSizePolicy::Minimum, QSizePolicy::Fixed));

    gridLayout->addWidget(tabWidget, 0, 1, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    label_unsavedWarning = new QLabel(page);
    label_unsavedWarning->setObjectName(QStringLiteral("label_unsavedWarning"));
    gridLayout->addWidget(label_unsavedWarning, 1, 1, 1, 1);
    gridLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0, 1, 2);

    // Binds the named members used elsewhere; each call names a field or its label_ label as
    // created above.
    bindTo(PTERM, params, labels, "PTERM");
    bindTo(label_PTERM, params, labels, "label_PTERM");
    bindTo(ITERM, params, labels, "ITERM");
    bindTo(label_ITERM, params, labels, "label_ITERM");
    bindTo(PNFAC, params, labels, "PNFAC");
    bindTo(label_PNFAC, params, labels, "label_PNFAC");
    bindTo(INFAC, params, labels, "INFAC");
    bindTo(label_INFAC, params, labels, "label_INFAC");
    bindTo(MOTOR_POLES, params, labels, "MOTOR_POLES");
    bindTo(label_MOTOR_POLES, params, labels, "label_MOTOR_POLES");
    bindTo(MAX_CURRENT, params, labels, "MAX_CURRENT");
    bindTo(label_MAX_CURRENT, params, labels, "label_MAX_CURRENT");
    bindTo(ADVANCE, params, labels, "ADVANCE");
    bindTo(label_ADVANCE, params, labels, "label_ADVANCE");
    bindTo(AUDIO_VOLUME, params, labels, "AUDIO_VOLUME");
    bindTo(label_AUDIO_VOLUME, params, labels, "label_AUDIO_VOLUME");
    bindTo(ESC_ID, params, labels, "ESC_ID");
    bindTo(label_ESC_ID, params, labels, "label_ESC_ID");
    bindTo(STARTUP_MODE, params, labels, "STARTUP_MODE");
    bindTo(label_STARTUP_MODE, params, labels, "label_STARTUP_MODE");
    bindTo(ACTIVE_FREEWHEEL, params, labels, "ACTIVE_FREEWHEEL");
    bindTo(label_ACTIVE_FREEWHEEL, params, labels, "label_ACTIVE_FREEWHEEL");
    bindTo(DIRECTION, params, labels, "DIRECTION");
    bindTo(label_DIRECTION, params, labels, "label_DIRECTION");
    bindTo(BAUD_RATE, params, labels, "BAUD_RATE");
    bindTo(label_BAUD_RATE, params, labels, "label_BAUD_RATE");
    bindTo(PWM_MIN_VALUE, params, labels, "PWM_MIN_VALUE");
    bindTo(label_PWM_MIN_VALUE, params, labels, "label_PWM_MIN_VALUE");
    bindTo(PWM_LO_VALUE, params, labels, "PWM_LO_VALUE");
    bindTo(label_PWM_LO_VALUE, params, labels, "label_PWM_LO_VALUE");
    bindTo(PWM_MIN_START, params, labels, "PWM_MIN_START");
    bindTo(label_PWM_MIN_START, params, labels, "label_PWM_MIN_START");
    bindTo(PWM_MIN_PERIOD, params, labels, "PWM_MIN_PERIOD");
    bindTo(label_PWM_MIN_PERIOD, params, labels, "label_PWM_MIN_PERIOD");
    bindTo(PWM_LOWPASS, params, labels, "PWM_LOWPASS");
    bindTo(label_PWM_LOWPASS, params, labels, "label_PWM_LOWPASS");
    bindTo(PWM_MAX_VALUE, params, labels, "PWM_MAX_VALUE");
    bindTo(label_PWM_MAX_VALUE, params, labels, "label_PWM_MAX_VALUE");
    bindTo(PWM_HI_VALUE, params, labels, "PWM_HI_VALUE");
    bindTo(label_PWM_HI_VALUE, params, labels, "label_PWM_HI_VALUE");
    bindTo(PWM_RPM_SCALE, params, labels, "PWM_RPM_SCALE");
    bindTo(label_PWM_RPM_SCALE, params, labels, "label_PWM_RPM_SCALE");
    bindTo(PWM_MAX_PERIOD, params, labels, "PWM_MAX_PERIOD");
    bindTo(label_PWM_MAX_PERIOD, params, labels, "label_PWM_MAX_PERIOD");
    bindTo(MIN_PERIOD, params, labels, "MIN_PERIOD");
    bindTo(label_MIN_PERIOD, params, labels, "label_MIN_PERIOD");
    bindTo(MAX_PERIOD, params, labels, "MAX_PERIOD");
    bindTo(label_MAX_PERIOD, params, labels, "label_MAX_PERIOD");
    bindTo(SWITCH_FREQ, params, labels, "SWITCH_FREQ");
    bindTo(label_SWITCH_FREQ, params, labels, "label_SWITCH_FREQ");
    bindTo(GOOD_DETECTS_START, params, labels, "GOOD_DETECTS_START");
    bindTo(label_GOOD_DETECTS_START, params, labels, "label_GOOD_DETECTS_START");
    bindTo(BAD_DETECTS_DISARM, params, labels, "BAD_DETECTS_DISARM");
    bindTo(label_BAD_DETECTS_DISARM, params, labels, "label_BAD_DETECTS_DISARM");
    bindTo(RPM_MEAS_LP, params, labels, "RPM_MEAS_LP");
    bindTo(label_RPM_MEAS_LP, params, labels, "label_RPM_MEAS_LP");
    bindTo(BLANKING_MICROS, params, labels, "BLANKING_MICROS");
    bindTo(label_BLANKING_MICROS, params, labels, "label_BLANKING_MICROS");
    bindTo(START_CURRENT, params, labels, "START_CURRENT");
    bindTo(label_START_CURRENT, params, labels, "label_START_CURRENT");
    bindTo(START_VOLTAGE, params, labels, "START_VOLTAGE");
    bindTo(label_START_VOLTAGE, params, labels, "label_START_VOLTAGE");
    bindTo(START_ALIGN_VOLTAGE, params, labels, "START_ALIGN_VOLTAGE");
    bindTo(label_START_ALIGN_VOLTAGE, params, labels, "label_START_ALIGN_VOLTAGE");
    bindTo(START_ALIGN_TIME, params, labels, "START_ALIGN_TIME");
    bindTo(label_START_ALIGN_TIME, params, labels, "label_START_ALIGN_TIME");
    bindTo(START_STEPS_NUM, params, labels, "START_STEPS_NUM");
    bindTo(label_START_STEPS_NUM, params, labels, "label_START_STEPS_NUM");
    bindTo(START_STEPS_PERIOD, params, labels, "START_STEPS_PERIOD");
    bindTo(label_START_STEPS_PERIOD, params, labels, "label_START_STEPS_PERIOD");
    bindTo(START_STEPS_ACCEL, params, labels, "START_STEPS_ACCEL");
    bindTo(label_START_STEPS_ACCEL, params, labels, "label_START_STEPS_ACCEL");
    bindTo(SERVO_P, params, labels, "SERVO_P");
    bindTo(label_SERVO_P, params, labels, "label_SERVO_P");
    bindTo(SERVO_D, params, labels, "SERVO_D");
    bindTo(label_SERVO_D, params, labels, "label_SERVO_D");
    bindTo(SERVO_MAX_RATE, params, labels, "SERVO_MAX_RATE");
    bindTo(label_SERVO_MAX_RATE, params, labels, "label_SERVO_MAX_RATE");
    bindTo(SERVO_DUTY, params, labels, "SERVO_DUTY");
    bindTo(label_SERVO_DUTY, params, labels, "label_SERVO_DUTY");
    bindTo(SERVO_SCALE, params, labels, "SERVO_SCALE");
    bindTo(label_SERVO_SCALE, params, labels, "label_SERVO_SCALE");
    bindTo(FF1TERM, params, labels, "FF1TERM");
    bindTo(label_FF1TERM, params, labels, "label_FF1TERM");
    bindTo(FF2TERM, params, labels, "FF2TERM");
    bindTo(label_FF2TERM, params, labels, "label_FF2TERM");
    bindTo(THR1TERM, params, labels, "THR1TERM");
    bindTo(label_THR1TERM, params, labels, "label_THR1TERM");
    bindTo(THR2TERM, params, labels, "THR2TERM");
    bindTo(label_THR2TERM, params, labels, "label_THR2TERM");
    bindTo(CL1TERM, params, labels, "CL1TERM");
    bindTo(label_CL1TERM, params, labels, "label_CL1TERM");
    bindTo(CL2TERM, params, labels, "CL2TERM");
    bindTo(label_CL2TERM, params, labels, "label_CL2TERM");
    bindTo(CL3TERM, params, labels, "CL3TERM");
    bindTo(label_CL3TERM, params, labels, "label_CL3TERM");
    bindTo(CL4TERM, params, labels, "CL4TERM");
    bindTo(label_CL4TERM, params, labels, "label_CL4TERM");
    bindTo(CL5TERM, params, labels, "CL5TERM");
    bindTo(label_CL5TERM, params, labels, "label_CL5TERM");

    // Keyboard focus runs from the tab bar through the three load buttons and then every field in
    // catalog order; the save and file buttons are not placed in this chain.
    QWidget* previous = tabWidget;
    for (QWidget* next : QVector<QWidget*>{btn_read, btn_reload, btn_defaults} + params) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }

    // Texts are set once all widgets exist, and slots are connected last so every named child is
    // there to match; the first tab is shown at start.
    retranslateUi(page);
    tabWidget->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(page);
}

void Ui_EscConfigWidget::retranslateUi(QWidget* page)
{
    // Same translation context as translate(), so all of the page's strings are looked up
    // together.
    page->setWindowTitle(QCoreApplication::translate("EscConfigWidget", "Configure"));

    const QVector<ParamCatalog::Entry>& entries = ParamCatalog::entries();
    // Index i of params and labels is the widget setupUi made for entry i; the loop stops at the
    // shorter list. Suffixes go to spin boxes, including subclasses of the two Qt types, and a
    // line edit is given the entry's initial text, so each retranslation sets it back to that
    // text.
    for (int i = 0; i < entries.size() && i < params.size(); ++i) {
        const ParamCatalog::Entry& e = entries.at(i);
        QWidget* w = params.at(i);
        labels.at(i)->setText(translate(e.label));
        w->setToolTip(toolTipText(e.toolTip, e.richToolTip));
        if (auto* sb = qobject_cast<QSpinBox*>(w))
            sb->setSuffix(translate(e.suffix));
        else if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w))
            dsb->setSuffix(translate(e.suffix));
        else if (auto* le = qobject_cast<QLineEdit*>(w))
            le->setText(translate(e.initialText));
    }
    PWM_MAX_VALUE->setStatusTip(QString());

    const QVector<ParamCatalog::Tab>& tabs = ParamCatalog::tabs();
    // Tab captions are set at the page's own index in the tab widget, found with indexOf.
    for (int i = 0; i < tabs.size() && i < tabPages.size(); ++i) {
        const int index = tabWidget->indexOf(tabPages.at(i));
        tabWidget->setTabText(index, translate(tabs.at(i).text));
        tabWidget->setTabToolTip(index, toolTipText(tabs.at(i).toolTip, tabs.at(i).richToolTip));
    }

    controlsWidget->setTitle(QString());
    // The '&' marks the letter used as the button's keyboard mnemonic; it is part of the
    // translated string.
    btn_read->setText(QCoreApplication::translate("EscConfigWidget", "Load &Current"));
    btn_read->setToolTip(ParamCatalog::richText(QCoreApplication::translate(
        "EscConfigWidget", "Gets the current configuration parameters in Dravik volatile memory, and displays them.")));
    btn_reload->setText(QCoreApplication::translate("EscConfigWidget", "Load &Saved"));
    btn_reload->setToolTip(ParamCatalog::richText(QCoreApplication::translate(
        "EscConfigWidget", "Loads parameter values stored in flash (persistent) memory to volatile memory, "
                           "requests them, and then displays them here.")));
    btn_defaults->setText(QCoreApplication::translate("EscConfigWidget", "Load &Defaults"));
    btn_defaults->setToolTip(ParamCatalog::richText(QCoreApplication::translate(
        "EscConfigWidget",
        "Loads default parameter values into Dravik volatile memory, requests them, and then displays them here.")));
    btn_save->setText(QCoreApplication::translate("EscConfigWidget", "Sa&ve to ESC..."));
    btn_save->setToolTip(ParamCatalog::richText(QCoreApplication::translate(
        "EscConfigWidget", "Saves currently displayed parameters to Dravik volatile or persistent  memory.")));
    btn_saveToFile->setText(QCoreApplication::translate("EscConfigWidget", "Save &to File"));
    btn_saveToFile->setToolTip(ParamCatalog::richText(QCoreApplication::translate(
        "EscConfigWidget", "Save displayed values to a text file on your computer (dravik.txt format).")));
    btn_loadFromFile->setText(QCoreApplication::translate("EscConfigWidget", "Load &from File"));
    btn_loadFromFile->setToolTip(ParamCatalog::richText(
        QCoreApplication::translate("EscConfigWidget", "Load saved values from a text file on your computer "
                                                       "(dravik.txt format), and display them (does not send to "
                                                       "Dravik).")));

    label_unsavedWarning->setText(QCoreApplication::translate(
        "EscConfigWidget", "Warning: Some parameter value(s) only exist in volatile memory on this ESC."));
    // A style selector, not a text the user reads: never translated.
    label_unsavedWarning->setProperty("statusStyle", QStringLiteral("warning"));
}
