#ifndef ESCCONFIGWIDGET_H
#define ESCCONFIGWIDGET_H

#include "dravik.h"
#include "draviktypes.h"

#include <QFileDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>

class EscManager;
class QAbstractButton;
class QTimer;
class Ui_EscConfigWidget;

// The parameter editor page: shows the active ESC's configuration parameters in a tabbed form, marks what
// the ESC lacks and what differs from it, and saves the changed values to the ESC's volatile or permanent
// memory after the user has verified them.
class EscConfigWidget : public QWidget
{
    Q_OBJECT

public:
    // For each changed parameter: {value on the ESC, value in the editor}. Once the writes are sent, the
    // keys are the writes still awaiting the ESC's answer.
    using ChangedParamMap = QMap<QString, QList<float>>;

    explicit EscConfigWidget(QWidget* parent = nullptr);
    ~EscConfigWidget() override;

    // Options for the parameter-file dialogs; none by default, so the user gets the platform's own dialog.
    // Tests ask for Qt's own dialog, which they can answer.
    void setFileDialogOptions(QFileDialog::Options options) { fileDialogOptions = options; }

signals:
    void baudRateChanged(int baud);

public slots:
    // src: 0 the ESC itself, 1 a parameter file, 2 the calibration page. Any other than 0 marks each shown
    // value that differs from the active ESC's with "editState" 1.
    void displayParams(QMap<QString, float> p, uint8_t src = 0);
    void saveParams();
    void writeSettings();

protected slots:
    void readSettings();
    bool checkCurrentEsc();
    void checkParamsSaved();
    void checkParamsSavedTimeout();
    void requestParamsList(Dravik* esc, int typ);
    void loadEscParameters();
    QMap<QString, float> getGuiParams();
    void saveParamsToFile();
    void loadParamsFromFile();
    bool paramSaveConfirmDialog();
    void saveDialogButtonClicked(QAbstractButton* btn);
    void adjustForEscVersion();
    void setButtonStatus();
    void onEscCommReady(Dravik* esc, bool rdy);
    void activeEscChanged(int oldId, int newId);
    void onEscConnectionChanged(Dravik* esc, bool);
    void escVersionChanged(Dravik* esc);
    void onEscParamsLoaded(Dravik* esc);
    void onEscUnsavedParamsChanged(Dravik* esc, bool unsavedParams);
    void onEscCommandResponseReceived(Dravik* esc, DravikTypes::TxStateData txData);
    void onEscAboutToDisconnect(Dravik* esc);
    void onEscCommError(Dravik* esc);

private slots:
    void on_btn_read_clicked();
    void on_btn_reload_clicked();
    void on_btn_defaults_clicked();
    void on_btn_save_clicked();
    void on_btn_saveToFile_clicked();
    void on_btn_loadFromFile_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    QList<QWidget*> parameterWidgets() const;
    // getGuiParams; each shown field whose text is no number goes to `notNumbers` with its text.
    QMap<QString, float> collectGuiParams(QList<QPair<QString, QString>>* notNumbers);
    // The values a save or a file write takes, with an error line for each field it has to leave out.
    QMap<QString, float> collectReportingNotNumbers();
    void showValue(QWidget* w, float v);
    // Asks `esc` to write its values to permanent memory, and remembers that its answer is awaited.
    void writeFlash(Dravik* esc);
    // Ends the watch over the reconnect that a new speed started, after a failed attempt or when it no
    // longer concerns the ESC the page shows.
    void forgetSpeedReconnect() { speedReconnect = SpeedReconnect(); }
    // True while `esc` is still the active, connected ESC; otherwise logs why a save stops.
    bool saveStillValid(const QPointer<Dravik>& esc);
    // False, after saying so and dropping the changes, when the id of a changed parameter is not known yet:
    // its write would carry id -1. A changed parameter whose id the ESC refused to tell is reported and left
    // out; the other changes go on.
    bool idsKnownForChanges(Dravik* esc);
    void fillChoiceLists();
    void retranslateChoiceLists();
    void status(const QString& text, const QString& level);
    // Reports the page's own list read that `txData` answers, when it failed.
    void listReadAnswered(Dravik* esc, const DravikTypes::TxStateData& txData);
    // Drops the reads of `esc`, and those of ESCs gone, from the first to index `last`.
    void forgetListReads(const Dravik* esc, int last);
    // Whether the values `esc` holds were read over its present connection since it last loaded its saved or
    // default set. The ESC object keeps values it read before (another ESC's, on a port reused for it, or those
    // from before the load): they are neither shown as the ESC's nor saved against.
    bool valuesRead(const Dravik* esc) const { return esc && valuesReadIds.contains(esc->getId()); }
    void forgetValuesRead(const Dravik* esc);
    // Refuses a save to `esc` whose values have not been read, saying so. True when it refused.
    bool refuseSaveUnread(Dravik* esc);
    QString paramFileFolder() const;
    QString paramFileFilter() const;

    Ui_EscConfigWidget* ui;
    EscManager* escMgr;
    // Held weakly: the manager deletes an ESC on its own thread's terms.
    QPointer<Dravik> currentEsc;
    QTimer* saveTimer = nullptr;
    QRegularExpression paramNameRx;
    QRegularExpression reconnectParamsRx;
    uint8_t saveTarget = 0;
    QString paramSourceLabel;
    QString paramFilesPath;
    bool paramsShown = false;
    bool reconnectRequired = false;
    ChangedParamMap changedParams;
    // The ESC the pending writes went to; a time-out restores its values.
    QPointer<Dravik> savingEsc;
    // True from the start of a save until its writes are sent: answers arriving meanwhile belong to an
    // earlier save, whose entries the new one has replaced.
    bool composingSave = false;
    QFileDialog::Options fileDialogOptions;
    // The reconnect at a new speed, recorded as baudRateChanged is emitted. It leaves the ESC running, so what
    // it holds only in volatile memory is still there: the unsaved flag, which every change of connection
    // clears, is given back once the same ESC object is connected again.
    struct SpeedReconnect {
        QPointer<Dravik> esc;       // null when no such reconnect is under way
        bool unsaved = false;       // the flag as last known before the disconnection
        bool disconnecting = false; // the connection panel has begun the reconnect's disconnection
        bool linkClosed = false;
    };
    SpeedReconnect speedReconnect;
    // A flash write of the save flow that the ESC has not answered: a change of connection drops it
    // unanswered, and then it must be reported as failed.
    QPointer<Dravik> flashWritePending;
    // The page's list reads not answered yet, in the order asked, with the set each asked for. One that ends
    // failed is reported; one that ends done was shown on the paramsLoaded before its answer.
    struct ListRead {
        QPointer<Dravik> esc;
        uint16_t seqId = 0;
        QString label;
    };
    QList<ListRead> listReads;
    // By ESC id (ids are never reused): see valuesRead.
    QSet<int> valuesReadIds;
};

#endif // ESCCONFIGWIDGET_H
