#ifndef FOLDERSELECTORWIDGET_H
#define FOLDERSELECTORWIDGET_H

#include <QString>
#include <QWidget>

#include <memory>

class QEvent;

namespace Ui {
class FolderSelectorWidget;
}

// A folder chooser bound to one settings key: a label, the folder's path, a button that opens a folder
// dialog and one that opens the folder in the desktop's file browser. The folder is stored under the key on
// every change.
class FolderSelectorWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString labelText READ getLabelText WRITE setLabelText NOTIFY labelTextChanged)
    Q_PROPERTY(QString folderPath READ folderPath WRITE setFolderPath NOTIFY folderPathChanged)
    Q_PROPERTY(QString settingsKey READ getSettingsKey WRITE setSettingsKey NOTIFY settingsKeyChanged)

public:
    // An empty argument keeps the default: label "Log Folder:", key "LOGGING_FOLDER", the default log folder.
    explicit FolderSelectorWidget(QWidget* parent = nullptr, QString labelText = QString(),
                                  QString settingsKey = QString(), QString folderPath = QString());
    ~FolderSelectorWidget() override;

    QString getLabelText() const { return labelText; }
    QString folderPath() const;
    QString getSettingsKey() const { return settingsKey; }

signals:
    void labelTextChanged(QString labelText);
    void folderPathChanged(QString folderPath);
    void settingsKeyChanged(QString settingsKey);
    void selectedFolderChanged(QString folder); // never emitted; folderPathChanged tells of a change
    void statusMessage(QString msg, int type);  // never emitted; messages go to the status log

public slots:
    void setLabelText(QString labelText);
    void setFolderPath(QString folderPath);
    void setSettingsKey(QString settingsKey);
    // 0 the folder exists or was created, 1 the path is empty, 2 creation declined, 3 creation failed.
    int checkPathExists();

protected:
    void changeEvent(QEvent* e) override;

private slots:
    void readSettings();
    void writeSettings();
    void on_actionSelectFolder_triggered();
    void on_folder_textEdited(const QString& arg1);
    void on_actionBrowseFolder_triggered();

private:
    std::unique_ptr<Ui::FolderSelectorWidget> ui;
    QString storedPath;
    QString labelText;
    QString settingsKey;
    QString defaultSettingsKey;
};

#endif // FOLDERSELECTORWIDGET_H
