#include "escconfigwidget.h"

#include "decimaltext.h"
#include "dravikseriallink.h"
#include "escconfigwidgetform.h"
#include "escmanager.h"
#include "paramcatalog.h"
#include "statuswidget.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPair>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCodec>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVector>

#include <cmath>

Q_LOGGING_CATEGORY(lcConfigPage, "kelmo.params.config")

namespace {

const char* const BaudRateName = "BAUD_RATE";

// Our own validator, told apart from any other a line edit might carry. The field's value is read by the
// same rule, with the same locale, so whatever the field takes as a number is the number that is saved.
//
// The rule is the one every real number typed in the program follows (DecimalText). A text that cannot be
// read by it is left in the field as the user typed it, so the save can name it; refusing the keystroke would
// turn "0,5" into "05".
class CoefficientValidator : public QDoubleValidator
{
public:
    explicit CoefficientValidator(QObject* parent) : QDoubleValidator(-1000000.0, 1000000.0, 8, parent) {}

    State validate(QString& input, int& pos) const override;

    // The number a field's text stands for. Range and decimals bound what is typed, not what is read: a
    // value shown by the program ("1.23457e+06", "0.000123456") reads back whatever the bounds.
    static bool read(const QString& text, const QLocale& loc, double* value)
    {
        return DecimalText::read(text, loc, value);
    }

    // A value as the field shows it: the 'g' format with 6 significant digits, written the locale's way.
    static QString format(float v, QLocale loc)
    {
        loc.setNumberOptions(QLocale::OmitGroupSeparator);
        return loc.toString(double(v), 'g', 6);
    }
};

QValidator::State CoefficientValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    bool grouped = false;
    QString c = DecimalText::toCTerms(input, locale(), &grouped);
    QDoubleValidator judge(bottom(), top(), decimals());
    judge.setNotation(notation());
    judge.setLocale(DecimalText::cLocale());
    int cPos = 0;
    const State state = judge.validate(c, cPos);
    if (state == Invalid)
        return Invalid;
    // Digits with a group separator can become nothing but a grouped number: kept, never a value.
    return grouped ? Intermediate : state;
}

// The value of a coefficient field, read as its validator reads it.
bool readCoefficient(const QLineEdit* le, float* value)
{
    const auto* own = dynamic_cast<const CoefficientValidator*>(le->validator());
    double v = 0.0;
    if (!CoefficientValidator::read(le->text(), own ? own->locale() : QLocale(), &v))
        return false;
    *value = float(v);
    return std::isfinite(*value);
}

QString formatG(float v, int precision)
{
    return QString::number(double(v), 'g', precision);
}

// A parameter file line: a name, white space, and a number that ends at a word boundary. Text after a blank
// is ignored ("25 A"); the reader refuses a line whose number runs on without one.
const QRegularExpression& paramFileLineRx()
{
    static const QRegularExpression rx(QStringLiteral("^([A-Z\\d_]{2,})[\\s]+([e\\.\\d\\+\\-]+)\\b"));
    return rx;
}

// A parameter file is about a kilobyte. Anything much larger, or a device or pipe picked by mistake, would
// only stall the page reading it.
constexpr qint64 MaxParamFileSize = 1024 * 1024;

// The values of a file, and in `runOn` the lines whose captured number is followed without a blank by more
// of the value: "25.5A" would give 25 and a German "7,29658e-05" 7, so those lines are not loaded.
QMap<QString, float> parseParamFile(const QByteArray& data, QVector<QPair<int, QString>>* runOn)
{
    // Editors may add a byte-order mark, or save as UTF-16; the first line must not be lost to either.
    QTextCodec* codec = QTextCodec::codecForUtfText(data, QTextCodec::codecForName("UTF-8"));
    QString text = codec->toUnicode(data);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    QMap<QString, float> values;
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QStringRef line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QRegularExpressionMatch m = paramFileLineRx().match(line);
        if (!m.hasMatch())
            continue;
        const int end = m.capturedEnd(2);
        if (end < line.size() && !line.at(end).isSpace()) {
            runOn->append({i + 1, line.toString()});
            continue;
        }
        bool ok = false;
        const float v = m.capturedRef(2).toFloat(&ok);
        if (ok && std::isfinite(v))
            values.insert(m.captured(1), v);
    }
    return values;
}

} // namespace

EscConfigWidget::EscConfigWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui_EscConfigWidget), escMgr(EscManager::instance()),
      paramSourceLabel(tr("current", "as in 'currently loaded'")), paramFilesPath(DefaultDataPath)
{
    ui->setupUi(this);
    setWindowFlags(Qt::WindowTitleHint | Qt::CustomizeWindowHint);

    fillChoiceLists();
    ui->label_unsavedWarning->hide();

    paramNameRx.setPattern(QStringLiteral("^[A-Z0-9_]+$"));
    reconnectParamsRx.setPattern(QStringLiteral("^(BAUD_RATE)$"));

    // A coefficient typed before any value is shown is read by the same rule as one typed later.
    for (QWidget* w : parameterWidgets()) {
        if (auto* le = qobject_cast<QLineEdit*>(w))
            le->setValidator(new CoefficientValidator(le));
    }

    saveTimer = new QTimer(this);
    connect(saveTimer, &QTimer::timeout, this, &EscConfigWidget::checkParamsSavedTimeout);

    connect(escMgr, &EscManager::escCommReady, this, &EscConfigWidget::onEscCommReady);
    connect(escMgr, &EscManager::activeEscChanged, this, &EscConfigWidget::activeEscChanged);
    connect(escMgr, &EscManager::escConnectionChanged, this, &EscConfigWidget::onEscConnectionChanged);
    connect(escMgr, &EscManager::escVersionChanged, this, &EscConfigWidget::escVersionChanged);
    connect(escMgr, &EscManager::escParamsLoaded, this, &EscConfigWidget::onEscParamsLoaded);
    connect(escMgr, &EscManager::escUnsavedParamsChanged, this, &EscConfigWidget::onEscUnsavedParamsChanged);
    connect(escMgr, &EscManager::escCommandResponseReceived, this, &EscConfigWidget::onEscCommandResponseReceived);
    connect(escMgr, &EscManager::escAboutToDisconnect, this, &EscConfigWidget::onEscAboutToDisconnect);
    connect(escMgr, &EscManager::escCommError, this, &EscConfigWidget::onEscCommError);

    readSettings();
    setButtonStatus();
}

EscConfigWidget::~EscConfigWidget()
{
    writeSettings();
    delete ui;
}

// ---------------------------------------------------------------------------------------------------------------
// Choice lists

void EscConfigWidget::fillChoiceLists()
{
    for (int i = 0; i < ParamCatalog::EscIdCount; ++i)
        ui->ESC_ID->addItem(QString::number(i), i);
    for (const ParamCatalog::Choice& c : ParamCatalog::startupModes())
        ui->STARTUP_MODE->addItem(tr(c.text), c.value);
    for (const ParamCatalog::Choice& c : ParamCatalog::freewheelModes())
        ui->ACTIVE_FREEWHEEL->addItem(tr(c.text), c.value);
    for (const ParamCatalog::Choice& c : ParamCatalog::directions())
        ui->DIRECTION->addItem(tr(c.text), c.value);
    for (int rate : ParamCatalog::baudRates())
        ui->BAUD_RATE->addItem(QStringLiteral("%L1").arg(rate), rate);
    ui->BAUD_RATE->setCurrentIndex(ui->BAUD_RATE->findData(ParamCatalog::DefaultBaudRate));
}

void EscConfigWidget::retranslateChoiceLists()
{
    const auto apply = [](QComboBox* box, const QVector<ParamCatalog::Choice>& items) {
        for (int i = 0; i < items.size() && i < box->count(); ++i)
            box->setItemText(i, tr(items.at(i).text));
    };
    apply(ui->STARTUP_MODE, ParamCatalog::startupModes());
    apply(ui->ACTIVE_FREEWHEEL, ParamCatalog::freewheelModes());
    apply(ui->DIRECTION, ParamCatalog::directions());
}

void EscConfigWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // The form's text step also puts the coefficient fields back to their initial texts; what they show
    // is a value, not a text, so it survives the change of language.
    QMap<QLineEdit*, QString> coefficients;
    for (QWidget* w : parameterWidgets()) {
        if (auto* le = qobject_cast<QLineEdit*>(w))
            coefficients.insert(le, le->text());
    }
    ui->retranslateUi(this);
    for (auto it = coefficients.cbegin(); it != coefficients.cend(); ++it)
        it.key()->setText(it.value());
    retranslateChoiceLists();
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

void EscConfigWidget::readSettings()
{
    QSettings settings;
    const QString path = settings.value(QStringLiteral("PARAM_FILES_PATH"), QString()).toString();
    if (!path.isEmpty() && QDir(path).exists())
        paramFilesPath = path;
}

void EscConfigWidget::writeSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("PARAM_FILES_PATH"), paramFilesPath);
}

// ---------------------------------------------------------------------------------------------------------------
// Showing and collecting values

QList<QWidget*> EscConfigWidget::parameterWidgets() const
{
    QList<QWidget*> out;
    const QList<QWidget*> all = ui->tabWidget->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (paramNameRx.match(w->objectName()).hasMatch())
            out.append(w);
    }
    return out;
}

void EscConfigWidget::showValue(QWidget* w, float v)
{
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
        // One validator per field, replaced only when someone else's is there.
        const auto* own = dynamic_cast<const CoefficientValidator*>(le->validator());
        if (!own) {
            auto* fresh = new CoefficientValidator(le);
            le->setValidator(fresh);
            own = fresh;
        }
        // Written the locale's way: with '.' as the decimal point, 123.456 would read as grouped digits in
        // German and could not be saved back.
        le->setText(CoefficientValidator::format(v, own->locale()));
        return;
    }
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        if (box->isEditable()) {
            const QString text = formatG(v, 6);
            int idx = box->findText(text, Qt::MatchExactly);
            if (idx < 0) {
                box->insertItem(0, text);
                idx = 0;
            }
            box->setCurrentIndex(idx);
            return;
        }
        bool listHasData = false;
        for (int i = 0; i < box->count(); ++i) {
            const QVariant d = box->itemData(i);
            if (!d.isValid())
                continue;
            listHasData = true;
            bool ok = false;
            const float datum = d.toFloat(&ok);
            if (ok && datum == v) {
                box->setCurrentIndex(i);
                return;
            }
        }
        // A list whose items carry their values must not turn an unknown value into whichever item sits at
        // that index (DIRECTION 0 would read "Forward", BAUD_RATE 12 would become 115200 and be written
        // back): it shows no selection, and a list with no selection is not collected.
        if (listHasData || !std::isfinite(v)) {
            box->setCurrentIndex(-1);
            return;
        }
        const double index = std::fabs(std::round(double(v)));
        box->setCurrentIndex(index < box->count() ? int(index) : -1);
        return;
    }
    if (std::isnan(v))
        return;
    if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w)) {
        dsb->setValue(double(v));
    } else if (auto* sb = qobject_cast<QSpinBox*>(w)) {
        // Bound before rounding, so a huge value cannot overflow the integer.
        const double bounded = qBound(double(sb->minimum()), double(v), double(sb->maximum()));
        sb->setValue(int(std::lround(bounded)));
    }
}

void EscConfigWidget::displayParams(QMap<QString, float> p, uint8_t src)
{
    Dravik* esc = currentEsc;
    // Values the active ESC object holds without having read them over this connection say nothing about the
    // ESC: the fields shown stay as they are, and nothing is compared with those values.
    const bool known = esc && valuesRead(esc);
    for (QWidget* w : parameterWidgets()) {
        const QString name = w->objectName();
        QWidget* caption = ui->tabWidget->findChild<QLabel*>(QStringLiteral("label_%1").arg(name));
        QWidget* container = ui->tabWidget->findChild<QWidget*>(QStringLiteral("container_%1").arg(name));
        const QVariant shown = w->property("existsOnEsc");
        const bool exists = !esc || (known ? esc->hasParam(name) : !shown.isValid() || shown.toBool());
        w->setProperty("existsOnEsc", exists);
        for (QWidget* part : {w, caption, container}) {
            if (part)
                part->setVisible(exists);
        }
        if (!exists)
            continue;
        const auto it = p.constFind(name);
        if (it == p.constEnd())
            continue;
        const float v = it.value();
        int editState = 0;
        if (src != 0 && known && !(esc->getParamValue(name) == v))
            editState = 1;
        w->setProperty("editState", editState);
        showValue(w, v);
    }
}

QMap<QString, float> EscConfigWidget::getGuiParams()
{
    return collectGuiParams(nullptr);
}

QMap<QString, float> EscConfigWidget::collectGuiParams(QList<QPair<QString, QString>>* notNumbers)
{
    QMap<QString, float> out;
    for (QWidget* w : parameterWidgets()) {
        const QVariant exists = w->property("existsOnEsc");
        if (exists.isValid() && !exists.toBool())
            continue;
        bool ok = false;
        float v = 0.0f;
        if (auto* le = qobject_cast<QLineEdit*>(w)) {
            ok = readCoefficient(le, &v);
            if (!ok && notNumbers)
                notNumbers->append({w->objectName(), le->text()});
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            if (box->isEditable()) {
                v = box->currentText().toFloat(&ok);
                if (!ok && notNumbers)
                    notNumbers->append({w->objectName(), box->currentText()});
            } else if (box->currentIndex() >= 0) {
                // No selection means no value: never -1 for a baud rate or an id.
                const QVariant d = box->currentData();
                v = d.isValid() ? d.toFloat(&ok) : float(box->currentIndex());
                ok = ok || !d.isValid();
            }
        } else if (auto* dsb = qobject_cast<QDoubleSpinBox*>(w)) {
            v = float(dsb->value());
            ok = true;
        } else if (auto* sb = qobject_cast<QSpinBox*>(w)) {
            v = float(sb->value());
            ok = true;
        }
        if (ok)
            out.insert(w->objectName(), v);
    }
    return out;
}

QMap<QString, float> EscConfigWidget::collectReportingNotNumbers()
{
    QList<QPair<QString, QString>> notNumbers;
    const QMap<QString, float> values = collectGuiParams(&notNumbers);
    for (const auto& field : notNumbers) {
        status(tr("%1 is not a number: \"%2\". The value was left out.").arg(field.first, field.second.toHtmlEscaped()),
               QStringLiteral("error"));
    }
    return values;
}

// ---------------------------------------------------------------------------------------------------------------
// Following the active ESC

void EscConfigWidget::status(const QString& text, const QString& level)
{
    qCDebug(lcConfigPage).noquote() << QStringLiteral("[%1] %2").arg(level, text);
    StatusWidget* log = StatusWidget::instance();
    if (!log)
        return;
    if (level.isEmpty())
        log->setText(text);
    else
        log->setStatusText(text, level);
}

bool EscConfigWidget::checkCurrentEsc()
{
    if (!currentEsc) {
        status(tr("No ESC selected!"), QStringLiteral("error"));
        return false;
    }
    if (!currentEsc->isConnected()) {
        status(tr("ESC disconnected!"), QStringLiteral("error"));
        return false;
    }
    return true;
}

void EscConfigWidget::requestParamsList(Dravik* esc, int typ)
{
    if (!esc)
        return;
    if (typ == 1)
        paramSourceLabel = tr("saved");
    else if (typ == 2)
        paramSourceLabel = tr("default");
    else
        paramSourceLabel = tr("active");
    if (const uint16_t seqId = esc->requestParamsList())
        listReads.append({esc, seqId, paramSourceLabel});
}

void EscConfigWidget::listReadAnswered(Dravik* esc, const DravikTypes::TxStateData& txData)
{
    int i = 0;
    while (i < listReads.size() && !(listReads.at(i).esc == esc && listReads.at(i).seqId == txData.seqId))
        ++i;
    if (i == listReads.size())
        return; // not the page's read (the calibration page reads the list for itself)
    const QString label = listReads.at(i).label;
    // The ESC answers in the order asked: its reads before this one were answered or given up.
    forgetListReads(esc, i);
    if (txData.status != DravikTypes::CmdDone) {
        status(
            tr("Could not read %1 configuration parameter values from %2.").arg(label, esc->getName().toHtmlEscaped()),
            QStringLiteral("error"));
    }
}

void EscConfigWidget::forgetListReads(const Dravik* esc, int last)
{
    for (int i = last; i >= 0; --i) {
        if (!listReads.at(i).esc || listReads.at(i).esc == esc)
            listReads.removeAt(i);
    }
}

void EscConfigWidget::forgetValuesRead(const Dravik* esc)
{
    if (esc)
        valuesReadIds.remove(esc->getId());
}

void EscConfigWidget::loadEscParameters()
{
    Dravik* esc = currentEsc;
    if (!esc)
        return;
    displayParams(esc->getParamValues(), 0);
    status(tr("Loaded %1 configuration parameter values for %2.").arg(paramSourceLabel, esc->getName().toHtmlEscaped()),
           QString());
}

void EscConfigWidget::adjustForEscVersion()
{
    if (!currentEsc)
        return;
    ui->MAX_CURRENT->setMaximum(currentEsc->getHwVerMaj() == 2 ? 75.0 : 50.0);
}

void EscConfigWidget::setButtonStatus()
{
    const bool usable = currentEsc && currentEsc->isConnected();
    ui->btn_read->setEnabled(usable);
    ui->btn_reload->setEnabled(usable);
    ui->btn_defaults->setEnabled(usable);
    ui->btn_save->setEnabled(usable);
}

void EscConfigWidget::onEscCommReady(Dravik* esc, bool rdy)
{
    if (esc && rdy)
        requestParamsList(esc, 0);
}

void EscConfigWidget::activeEscChanged(int oldId, int newId)
{
    if (newId == 0) {
        currentEsc = nullptr;
    } else {
        currentEsc = escMgr->getEsc(newId);
        if (oldId != newId) {
            adjustForEscVersion();
            paramsShown = false;
            if (currentEsc && currentEsc->areParamIdsKnown() && valuesRead(currentEsc))
                loadEscParameters();
        }
    }
    if (oldId != newId) {
        // Like the answers of an ESC no longer shown, its reconnect and flash write are no longer followed.
        forgetSpeedReconnect();
        flashWritePending = nullptr;
        // The warning speaks of "this ESC": it follows the ESC now shown.
        ui->label_unsavedWarning->setVisible(currentEsc && currentEsc->hasUnsavedParams());
    }
    setButtonStatus();
}

void EscConfigWidget::onEscConnectionChanged(Dravik* esc, bool connected)
{
    if (!esc)
        return;
    // The ESC object is kept for the next connection, which may reach another ESC on the same port.
    forgetValuesRead(esc);
    if (esc == currentEsc)
        setButtonStatus();
    // The change of connection empties the ESC's queue: its reads will not be answered.
    if (!connected)
        forgetListReads(esc, listReads.size() - 1);

    if (esc == flashWritePending) {
        // The change of connection empties the ESC's queue: no answer will come.
        flashWritePending = nullptr;
        status(tr("Could not save parameters to permanent memory."), QStringLiteral("error"));
    }

    if (esc != speedReconnect.esc)
        return;
    if (!connected && !speedReconnect.linkClosed) {
        speedReconnect.linkClosed = true;
        // The panel opens the link again as it learns of this disconnection; once that has run, a link
        // that is not opening means no reconnect follows.
        QTimer::singleShot(0, this, [this, guard = QPointer<Dravik>(esc)] {
            if (!guard || guard != speedReconnect.esc || !speedReconnect.linkClosed)
                return;
            DravikSerialLink* link = guard->getLink();
            if (!link || !link->isRunning())
                forgetSpeedReconnect();
        });
        return;
    }
    const bool restore = connected && speedReconnect.linkClosed && speedReconnect.unsaved;
    forgetSpeedReconnect();
    if (!restore)
        return;
    // Queued to the ESC's own thread, so it follows the reset of the connection change that is running
    // there now, and does not touch an ESC that has lost its link again meanwhile.
    QMetaObject::invokeMethod(
        esc,
        [esc] {
            if (esc->isConnected())
                esc->setUnsavedParams(true);
        },
        Qt::QueuedConnection);
}

void EscConfigWidget::onEscAboutToDisconnect(Dravik* esc)
{
    if (esc && esc == speedReconnect.esc && !speedReconnect.disconnecting) {
        speedReconnect.disconnecting = true;
        speedReconnect.unsaved = esc->hasUnsavedParams();
    }
}

void EscConfigWidget::onEscCommError(Dravik* esc)
{
    // The link could not be opened again: a later connection is the user's, after which the ESC may have
    // been restarted.
    if (esc && esc == speedReconnect.esc && speedReconnect.linkClosed)
        forgetSpeedReconnect();
}

void EscConfigWidget::escVersionChanged(Dravik* esc)
{
    if (!esc || esc != currentEsc)
        return;
    adjustForEscVersion();
    if (paramsShown) {
        // Other firmware may know other parameters: ask once more.
        paramsShown = false;
        if (esc->isCommStateKnown())
            requestParamsList(esc, 0);
    }
}

void EscConfigWidget::onEscParamsLoaded(Dravik* esc)
{
    if (esc)
        valuesReadIds.insert(esc->getId());
    if (!esc || esc != currentEsc)
        return;
    loadEscParameters();
    paramsShown = true;
}

void EscConfigWidget::onEscUnsavedParamsChanged(Dravik* esc, bool unsavedParams)
{
    // Changes reach this page in the order the ESC made them: the clearing that the disconnection makes
    // comes after its notice, and is not taken for the flag's value at the disconnection.
    if (esc && esc == speedReconnect.esc && !speedReconnect.linkClosed)
        speedReconnect.unsaved = unsavedParams;
    if (esc && esc == currentEsc)
        ui->label_unsavedWarning->setVisible(unsavedParams);
}

// ---------------------------------------------------------------------------------------------------------------
// Buttons

void EscConfigWidget::on_btn_read_clicked()
{
    if (!checkCurrentEsc())
        return;
    status(tr("Requesting active parameter values..."), QString());
    requestParamsList(currentEsc, 0);
}

void EscConfigWidget::on_btn_reload_clicked()
{
    if (!checkCurrentEsc())
        return;
    status(tr("Requesting saved parameter values..."), QString());
    // From now on the ESC may hold other values than those read.
    forgetValuesRead(currentEsc);
    currentEsc->loadSavedParams();
}

void EscConfigWidget::on_btn_defaults_clicked()
{
    if (!checkCurrentEsc())
        return;
    status(tr("Requesting default parameter values..."), QString());
    forgetValuesRead(currentEsc);
    currentEsc->loadDefaultParams();
}

void EscConfigWidget::on_btn_save_clicked()
{
    if (checkCurrentEsc())
        saveParams();
}

void EscConfigWidget::on_btn_saveToFile_clicked()
{
    saveParamsToFile();
}

void EscConfigWidget::on_btn_loadFromFile_clicked()
{
    loadParamsFromFile();
}

// ---------------------------------------------------------------------------------------------------------------
// Parameter files

QString EscConfigWidget::paramFileFolder() const
{
    if (!paramFilesPath.isEmpty() && QDir(QDir::toNativeSeparators(paramFilesPath)).exists())
        return paramFilesPath;
    return UserDocumentsPath;
}

QString EscConfigWidget::paramFileFilter() const
{
    return tr("Parameter File") + QStringLiteral(" (*.txt);;") + tr("All File Types") + QStringLiteral(" (*.*)");
}

void EscConfigWidget::saveParamsToFile()
{
    const QString proposed = QDir(paramFileFolder()).absolutePath() + QStringLiteral("/dravik.txt");
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Select or Create Dravik Settings File"), proposed,
                                                          paramFileFilter(), nullptr, fileDialogOptions);
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);

    // The new file replaces the old one only once it is complete: a failed write leaves the old one as it was.
    // Unbuffered, because a short write that happens in commit()'s flush goes unnoticed there, and the
    // truncated file would replace the old one.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        status(tr("Could not open params file: %1").arg(file.errorString().toHtmlEscaped()), QStringLiteral("error"));
        return;
    }
    paramFilesPath = info.absolutePath();

    QByteArray text;
    const QMap<QString, float> values = collectReportingNotNumbers();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text += it.key().toLatin1() + '\t' + formatG(it.value(), 6).toLatin1() + '\n';

    const auto writeFailed = [this, &info](const QString& why) {
        status(
            tr("Could not write params file %1: %2").arg(info.absoluteFilePath().toHtmlEscaped(), why.toHtmlEscaped()),
            QStringLiteral("error"));
    };
    const qint64 written = file.write(text);
    if (written != text.size()) {
        // A full disk takes part of the data and reports nothing.
        const QString why = written >= 0 && file.error() == QFileDevice::NoError
                                ? tr("only %1 of %2 bytes could be written").arg(written).arg(text.size())
                                : file.errorString();
        file.cancelWriting();
        writeFailed(why);
        return;
    }
    if (!file.commit()) {
        writeFailed(file.errorString());
        return;
    }
    status(tr("Saved parameters to file: %1").arg(info.absoluteFilePath().toHtmlEscaped()), QString());
}

void EscConfigWidget::loadParamsFromFile()
{
    const QString fileName =
        QFileDialog::getOpenFileName(this, tr("Select Saved Parameters File"), QDir(paramFileFolder()).absolutePath(),
                                     paramFileFilter(), nullptr, fileDialogOptions);
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);
    const auto openFailed = [this, &fileName](const QString& why) {
        status(tr("Could not open params file (%1): %2").arg(fileName.toHtmlEscaped(), why.toHtmlEscaped()),
               QStringLiteral("error"));
    };

    // Opening a pipe would wait for a writer, and a device may never end: only plain files are read.
    if (info.exists() && !info.isFile()) {
        openFailed(tr("Not a regular file"));
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        openFailed(file.errorString());
        return;
    }
    // Bounded read: the size a file reports is not always what it yields.
    const QByteArray data = file.read(MaxParamFileSize + 1);
    if (data.size() > MaxParamFileSize) {
        openFailed(tr("The file is too large to be a parameter file"));
        return;
    }
    if (file.error() != QFileDevice::NoError) {
        // Half a file would show as a complete one.
        status(
            tr("Could not read params file (%1): %2").arg(fileName.toHtmlEscaped(), file.errorString().toHtmlEscaped()),
            QStringLiteral("error"));
        return;
    }
    paramFilesPath = info.absolutePath();

    QVector<QPair<int, QString>> runOn;
    const QMap<QString, float> values = parseParamFile(data, &runOn);
    for (const auto& line : qAsConst(runOn))
        status(tr("Line %1 not loaded, its value is not a number: %2").arg(line.first).arg(line.second.toHtmlEscaped()),
               QStringLiteral("error"));
    displayParams(values, 1);
    status(tr("Loaded configuration parameter values from file %1.").arg(fileName.toHtmlEscaped()), QString());
}

// ---------------------------------------------------------------------------------------------------------------
// Saving

bool EscConfigWidget::saveStillValid(const QPointer<Dravik>& esc)
{
    if (!esc || esc != currentEsc) {
        status(tr("The active ESC changed while saving. Nothing saved."), QStringLiteral("warning"));
        return false;
    }
    if (!esc->isConnected()) {
        status(tr("ESC disconnected!"), QStringLiteral("error"));
        return false;
    }
    return !refuseSaveUnread(esc);
}

bool EscConfigWidget::refuseSaveUnread(Dravik* esc)
{
    if (valuesRead(esc))
        return false;
    // Compared with values it has not read, the form would be saved against another ESC's, or against those
    // from before a load of the saved or default set.
    status(tr("The values that %1 holds now have not been read: read them with Load Current first. Nothing saved.")
               .arg(esc->getName().toHtmlEscaped()),
           QStringLiteral("warning"));
    return true;
}

bool EscConfigWidget::idsKnownForChanges(Dravik* esc)
{
    // Only the names to be written count: one name the ESC gives no id for must not hold up the others.
    QStringList refused;
    for (auto it = changedParams.cbegin(); it != changedParams.cend(); ++it) {
        if (esc->getParamId(it.key()) >= 0)
            continue;
        if (!esc->isParamIdRefused(it.key())) {
            status(tr("The parameter ids of %1 are not known yet. Nothing saved; please try again in a moment.")
                       .arg(esc->getName().toHtmlEscaped()),
                   QStringLiteral("error"));
            changedParams.clear();
            return false;
        }
        refused.append(it.key());
    }
    for (const QString& name : qAsConst(refused)) {
        status(tr("%1 cannot save the parameter %2: it gives no id for it.").arg(esc->getName().toHtmlEscaped(), name),
               QStringLiteral("error"));
        changedParams.remove(name);
    }
    return true;
}

void EscConfigWidget::saveParams()
{
    if (!checkCurrentEsc())
        return;
    // Dialogs below run event loops: the active ESC may change or go away meanwhile.
    const QPointer<Dravik> esc = currentEsc;
    if (refuseSaveUnread(esc))
        return;

    // Writes of an earlier save still unanswered are given up as on its time-out, so the comparison below
    // sees the values the ESC is known to hold.
    if (saveTimer->isActive())
        checkParamsSavedTimeout();

    struct Composing {
        bool& flag;
        explicit Composing(bool& f) : flag(f) { flag = true; }
        ~Composing() { flag = false; }
    } composing(composingSave);

    reconnectRequired = false;
    changedParams.clear();
    QStringList problems;

    const QMap<QString, float> gui = collectReportingNotNumbers();
    for (auto it = gui.cbegin(); it != gui.cend(); ++it) {
        const QString& name = it.key();
        if (!esc->hasParam(name)) {
            problems.append(tr("%1 (does not exist)").arg(name));
            continue;
        }
        const float onEsc = esc->getParamValue(name);
        const float inEditor = it.value();
        // Unequal by any amount, or either not a number.
        if (!(onEsc == inEditor))
            changedParams.insert(name, {onEsc, inEditor});
    }

    // A write needs the parameter's id; without it the ESC would be sent id -1.
    const int changeCount = changedParams.size();
    if (!idsKnownForChanges(esc))
        return;
    const bool changesDropped = changedParams.size() < changeCount;

    if (!problems.isEmpty()) {
        problems.prepend(tr("One or more parameter(s) could not be saved:"));
        const bool warning = problems.size() < changedParams.size();
        QMessageBox box;
        box.setWindowModality(Qt::ApplicationModal);
        if (warning) {
            box.setIcon(QMessageBox::Warning);
            box.setText(tr("Parameter save warning.").leftJustified(300, QLatin1Char(' ')));
            box.setInformativeText(tr("Possible problem(s) exist. Click the Details button for more "
                                      "information.\n\nDo you wish to ignore this and continue saving?"));
            box.setStandardButtons(QMessageBox::Ignore | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Cancel);
        } else {
            box.setIcon(QMessageBox::Critical);
            box.setText(tr("Parameter save error.").leftJustified(300, QLatin1Char(' ')));
            box.setInformativeText(tr("Cannot save due to error(s). Click the Details button for more information."));
            box.setStandardButtons(QMessageBox::Close);
            box.setDefaultButton(QMessageBox::Close);
        }
        box.setDetailedText(problems.join(QStringLiteral("\n\n")));
        const int result = box.exec();
        if (!warning || result != QMessageBox::Ignore) {
            changedParams.clear();
            return;
        }
        if (!saveStillValid(esc)) {
            changedParams.clear();
            return;
        }
    }

    if (!esc->hasUnsavedParams() && changedParams.isEmpty()) {
        // The changes the ESC cannot take have been reported as such.
        if (!changesDropped)
            status(tr("No changed parameters detected.  Nothing saved."), QStringLiteral("warning"));
        return;
    }

    saveTarget = 0;
    const bool accepted = paramSaveConfirmDialog();
    // Nothing was sent for these entries: keep no stale names that an unrelated answer could settle.
    if (!accepted || saveTarget == 0) {
        changedParams.clear();
        return;
    }
    if (!saveStillValid(esc)) {
        changedParams.clear();
        return;
    }
    // The version, and with it the ids, may have changed while the dialog was open.
    if (!idsKnownForChanges(esc))
        return;

    QStringList sendList;
    for (auto it = changedParams.begin(); it != changedParams.end();) {
        if (esc->setParam(it.key(), it.value().at(1))) {
            sendList.append(it.key());
            ++it;
        } else {
            // Not written, so not pending: it must not hold the save open until the time-out.
            status(tr("Error saving parameter: %1").arg(it.key()), QStringLiteral("error"));
            it = changedParams.erase(it);
        }
    }

    if (sendList.isEmpty()) {
        if (esc->hasUnsavedParams() && saveTarget == 2)
            writeFlash(esc);
        return;
    }

    const QString baudName = QLatin1String(BaudRateName);
    const bool baudChange = sendList.contains(baudName);
    // The ESC switches speed as soon as it takes the new rate: every other write must be through first.
    if (baudChange && sendList.size() > 1)
        sendList.swapItemsAt(sendList.indexOf(baudName), sendList.size() - 1);
    const int newBaud = baudChange ? int(std::lround(double(changedParams.value(baudName).value(1)))) : 0;

    savingEsc = esc;
    // From here answers are this save's, also those that arrive while the reconnect that the new speed starts
    // drains the ESC's queue.
    composingSave = false;
    esc->sendParams(sendList);

    if (!baudChange) {
        saveTimer->start(500 * sendList.size());
        return;
    }
    if (newBaud > 0) {
        // The reconnect runs once the connection panel takes the new speed, after this returns; its disconnection
        // of this ESC, if one begins by the time a call queued behind the speed runs, is the reconnect.
        speedReconnect = SpeedReconnect();
        speedReconnect.esc = esc;
        speedReconnect.unsaved = esc->hasUnsavedParams();
        emit baudRateChanged(newBaud);
        QMetaObject::invokeMethod(
            this,
            [this, guard = QPointer<Dravik>(esc)] {
                if (guard && guard == speedReconnect.esc && !speedReconnect.disconnecting)
                    forgetSpeedReconnect();
            },
            Qt::QueuedConnection);
    }
    status(tr("Attempting to reconnect using new baud rate."), QStringLiteral("warning"));
}

bool EscConfigWidget::paramSaveConfirmDialog()
{
    const bool onlyUnsaved = currentEsc && currentEsc->hasUnsavedParams() && changedParams.isEmpty();
    reconnectRequired = false;

    auto* dlg = new QDialog(this);
    dlg->setSizeGripEnabled(true);
    dlg->setWindowTitle(tr("Verify Changed Parameters"));
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->setWindowFlags(dlg->windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(dlg);
    layout->setSpacing(8);

    const QSizePolicy labelPolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::Label);
    auto* heading = new QLabel(dlg);
    heading->setTextFormat(Qt::RichText);
    heading->setSizePolicy(labelPolicy);
    if (onlyUnsaved) {
        heading->setText(tr("No changed parameters detected, but some previously set parameters (or loaded "
                            "defaults)<br>have not been saved to permament memory yet. You can save them now."));
    } else {
        heading->setText(tr("%n parameter(s) modified:<br>", "one or more params have changed", changedParams.size()));
    }
    layout->addWidget(heading);

    if (!onlyUnsaved) {
        QString table = tr("<table border=\"0\"><thead><tr><th>Parameter </th><th>Old Value </th><th>New Value "
                           "</th></tr></thead><tbody>") +
                        QLatin1Char('\n');
        const QString row = QStringLiteral("<tr><td style=\"padding: 1px 7px 0 1px;\"><span style=\"color: "
                                           "rgba(255, 0, 0, 200); font-weight: bold;\">%1</span>%2</td><td>%3 "
                                           "</td><td>%4</td></tr>");
        for (auto it = changedParams.cbegin(); it != changedParams.cend(); ++it) {
            QString marker;
            if (reconnectParamsRx.match(it.key()).hasMatch()) {
                marker = QStringLiteral("* ");
                reconnectRequired = true;
            }
            table += row.arg(marker, it.key(), formatG(it.value().value(0), 8), formatG(it.value().value(1), 8)) +
                     QLatin1Char('\n');
        }
        table += QStringLiteral("</tbody></table>\n");
        if (reconnectRequired) {
            table += QStringLiteral("<span style=\"color: rgba(255, 0, 0, 200); font-weight: bold;\">* "
                                    "re-connection to ESC will be required</span>");
        }
        auto* changes = new QTextEdit(dlg);
        changes->setObjectName(QStringLiteral("changeTable"));
        changes->setReadOnly(true);
        changes->setAcceptRichText(true);
        changes->setHtml(table);
        layout->addWidget(changes);

        auto* note = new QLabel(tr("Some other parameter value(s) have not been saved to permanent memory "
                                   "yet.<br>Choosing the Save to Permanent Memory option will also save those "
                                   "parameter(s)."),
                                dlg);
        note->setObjectName(QStringLiteral("unsavedNote"));
        note->setSizePolicy(labelPolicy);
        note->setVisible(currentEsc && currentEsc->hasUnsavedParams());
        layout->addWidget(note);
    }

    auto* question = new QLabel(tr("Do you wish to continue?"), dlg);
    question->setSizePolicy(labelPolicy);
    layout->addWidget(question);

    auto* buttons = new QDialogButtonBox(Qt::Horizontal, dlg);
    const auto addButton = [buttons](const QString& text, const QString& tip, const QString& name, const char* icon,
                                     QDialogButtonBox::ButtonRole role) {
        auto* b = new QToolButton(buttons);
        b->setText(text);
        b->setToolTip(tip);
        b->setObjectName(name);
        b->setIcon(QIcon(QLatin1String(icon)));
        b->setIconSize(QSize(15, 18));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        buttons->addButton(b, role);
    };
    if (!onlyUnsaved) {
        addButton(tr("Save to Volatile Memory"),
                  tr("The settings will be immediately active and persist UNTIL the ESC is restarted."),
                  QStringLiteral("btn_saveToRam"), ":/icons/pencil", QDialogButtonBox::AcceptRole);
    }
    addButton(tr("Save to Permanent Memory"),
              tr("The settings will be immediately active and persist AFTER the ESC is restarted."),
              QStringLiteral("btn_saveToRom"), ":/icons/to_disk", QDialogButtonBox::AcceptRole);
    addButton(tr("Cancel"), tr("Do not save any settings."), QString(), ":/icons/cancel", QDialogButtonBox::RejectRole);
    // clicked() is emitted before accepted(), so the target is known when exec() returns.
    connect(buttons, &QDialogButtonBox::clicked, this, &EscConfigWidget::saveDialogButtonClicked);
    connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    layout->addWidget(buttons);

    const int result = dlg->exec();
    dlg->deleteLater();
    return result == QDialog::Accepted;
}

void EscConfigWidget::saveDialogButtonClicked(QAbstractButton* btn)
{
    saveTarget = 0;
    if (!btn)
        return;
    if (btn->objectName() == QLatin1String("btn_saveToRam"))
        saveTarget = 1;
    else if (btn->objectName() == QLatin1String("btn_saveToRom"))
        saveTarget = 2;
}

void EscConfigWidget::onEscCommandResponseReceived(Dravik* esc, DravikTypes::TxStateData txData)
{
    // For any ESC, as the page reads the list of every ESC that becomes ready.
    if (esc && txData.type == DravikTypes::CmdTypeText && txData.cmd == Dravik::TXT_SET_LIST) {
        listReadAnswered(esc, txData);
        return;
    }
    // A load of the saved or default set answered, whatever the answer: a list read that ended before it
    // (queued ahead of it) read the values from before the load.
    if (esc && txData.type == DravikTypes::CmdTypeBinary && txData.cmd == Dravik::BIN_CONFIG_MEM &&
        (txData.param1.toInt() == 0 || txData.param1.toInt() == 2))
        forgetValuesRead(esc);
    if (!esc || esc != currentEsc || txData.type != DravikTypes::CmdTypeBinary)
        return;

    if (txData.cmd == Dravik::BIN_SET_PARAM) {
        // Only the ESC the pending writes went to can settle them, and only once they are sent.
        if (esc != savingEsc || composingSave)
            return;
        const QString name = esc->getParamName(txData.param1.toInt());
        const auto it = changedParams.find(name);
        if (name.isEmpty() || it == changedParams.end())
            return;
        const QList<float> values = it.value();
        changedParams.erase(it);
        if (txData.status == DravikTypes::CmdDone) {
            // An answer after the time-out finds the old value restored: the ESC took the new one after all.
            esc->setParam(name, values.value(1));
            checkParamsSaved();
            esc->setUnsavedParams(true);
        } else {
            // The ESC keeps what it had; so must our picture of it, or the next save would see no change.
            esc->setParam(name, values.value(0));
            status(tr("Error saving parameter: %1").arg(name), QStringLiteral("error"));
        }
        return;
    }

    if (txData.cmd != Dravik::BIN_CONFIG_MEM)
        return;
    const bool ok = txData.status == DravikTypes::CmdDone;
    if (txData.param1.toInt() == 1 && esc == flashWritePending)
        flashWritePending = nullptr;
    switch (txData.param1.toInt()) {
    case 0:
        if (ok) {
            requestParamsList(esc, 1);
            esc->setUnsavedParams(false);
        } else {
            status(tr("Could not load saved parameters."), QStringLiteral("error"));
        }
        break;
    case 1:
        if (ok) {
            status(tr("Parameters saved to permanent memory."), QStringLiteral("ok"));
            esc->setUnsavedParams(false);
        } else {
            status(tr("Could not save parameters to permanent memory."), QStringLiteral("error"));
        }
        break;
    case 2:
        if (ok) {
            requestParamsList(esc, 2);
            esc->setUnsavedParams(true);
        } else {
            status(tr("Could not load default parameters."), QStringLiteral("error"));
        }
        break;
    default:
        break;
    }
}

void EscConfigWidget::checkParamsSaved()
{
    if (!changedParams.isEmpty())
        return;
    saveTimer->stop();
    if (saveTarget == 2) {
        if (savingEsc)
            writeFlash(savingEsc);
    } else {
        status(tr("Parameters saved to volatile memory."), QStringLiteral("ok"));
    }
}

void EscConfigWidget::writeFlash(Dravik* esc)
{
    flashWritePending = esc;
    esc->saveParams();
}

void EscConfigWidget::checkParamsSavedTimeout()
{
    saveTimer->stop();
    if (changedParams.isEmpty())
        return;
    // Unanswered writes may not have reached the ESC: assume it still holds the old values until an answer
    // says otherwise.
    if (Dravik* esc = savingEsc) {
        for (auto it = changedParams.cbegin(); it != changedParams.cend(); ++it)
            esc->setParam(it.key(), it.value().value(0));
    }
    status(tr("Failed to save %n parameter(s)!", nullptr, changedParams.size()), QStringLiteral("error"));
}
