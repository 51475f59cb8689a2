/*
 * A folder chooser whose path is kept in QSettings under one key. The constructor installs the
 * defaults (a LOG folder under DefaultDataPath, the log label and the key LOGGING_FOLDER), records
 * that key as the fallback and applies any non-empty arguments. readSettings then loads the stored
 * path. Every change of path, whether typed, picked in the dialog or loaded, passes through
 * setFolderPath, which updates the field, writes a new path back and emits folderPathChanged.
 * Problems are reported to the status log when one exists.
 */
#include "folderselectorwidget.h"
#include "ui_folderselectorwidget.h"

#include "draviktypes.h"
#include "statuswidget.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace {

void reportError(const QString& msg)
{
    // The status log belongs to the connection panel; a selector shown without it has nowhere to report.
    if (StatusWidget* status = StatusWidget::instance())
        status->setStatusText(msg, QStringLiteral("error"));
}

} // namespace

FolderSelectorWidget::FolderSelectorWidget(QWidget* parent, QString labelText, QString settingsKey, QString folderPath)
    : QWidget(parent), ui(new Ui::FolderSelectorWidget)
{
    // Set before the arguments, so an empty argument leaves these defaults in place.
    storedPath = DefaultDataPath + QLatin1Char('/') + tr("LOG", "name of default log files folder");
    this->labelText = tr("Log Folder:");
    this->settingsKey = QStringLiteral("LOGGING_FOLDER");

    ui->setupUi(this);
    ui->btn_select->setDefaultAction(ui->actionSelectFolder);
    ui->btn_browse->setDefaultAction(ui->actionBrowseFolder);

    // Captured before a caller's key replaces it. readSettings falls back to this key when the
    // caller's key has no stored value, so a new key starts from the folder stored under
    // LOGGING_FOLDER.
    defaultSettingsKey = this->settingsKey;
    if (!labelText.isEmpty())
        setLabelText(labelText);
    if (!settingsKey.isEmpty())
        this->settingsKey = settingsKey;
    if (!folderPath.isEmpty())
        storedPath = folderPath;
    // The loaded path goes through setFolderPath, so a stored value that differs from storedPath
    // emits folderPathChanged during construction, before any caller can connect.
    readSettings();
}

FolderSelectorWidget::~FolderSelectorWidget() = default;

QString FolderSelectorWidget::folderPath() const
{
    return ui->folder->text();
}

void FolderSelectorWidget::setLabelText(QString labelText)
{
    if (this->labelText == labelText)
        return;
    ui->label->setText(labelText);
    this->labelText = labelText;
    emit labelTextChanged(labelText);
}

void FolderSelectorWidget::setFolderPath(QString folderPath)
{
    ui->folder->setText(folderPath);
    ui->folder->setToolTip(folderPath);
    ui->actionBrowseFolder->setEnabled(!folderPath.isEmpty());
    // The field is filled before this test, so a call with the stored value still shows it. Only a
    // path that differs from storedPath is written and signalled.
    if (folderPath == storedPath)
        return;
    storedPath = folderPath;
    writeSettings();
    emit folderPathChanged(folderPath);
}

void FolderSelectorWidget::setSettingsKey(QString settingsKey)
{
    if (this->settingsKey == settingsKey)
        return;
    this->settingsKey = settingsKey;
    // The new key loads its own folder, else the default key's, else keeps the current path, which
    // readSettings passes as the default value.
    readSettings();
    emit settingsKeyChanged(settingsKey);
}

int FolderSelectorWidget::checkPathExists()
{
    const QString path = ui->folder->text();
    // An empty path is reported without asking anything.
    if (path.isEmpty()) {
        reportError(tr("Please select a folder."));
        return 1;
    }
    if (QDir(path).exists())
        return 0;
    // A missing folder is offered for creation; mkpath also creates any missing parent folders.
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Create Folder?"), tr("The folder you specified does not exist. Would you like to create it now?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return 2;
    if (!QDir().mkpath(path)) {
        // The log shows rich text; a folder name may hold "<" or "&".
        reportError(tr("Failed to create folder %1").arg(path.toHtmlEscaped()));
        return 3;
    }
    return 0;
}

void FolderSelectorWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        // The label holds the caller's text, which the form would reset to its own.
        const QString label = ui->label->text();
        ui->retranslateUi(this);
        ui->label->setText(label);
    }
}

void FolderSelectorWidget::readSettings()
{
    QSettings settings;
    const QString key = settings.contains(settingsKey) ? settingsKey : defaultSettingsKey;
    setFolderPath(settings.value(key, storedPath).toString());
}

void FolderSelectorWidget::writeSettings()
{
    QSettings settings;
    // The field's text, which setFolderPath has just made equal to storedPath.
    settings.setValue(settingsKey, ui->folder->text());
}

void FolderSelectorWidget::on_actionSelectFolder_triggered()
{
    QString start = ui->folder->text();
    // Any non-zero result (empty path, creation declined or failed) opens the dialog at
    // UserDocumentsPath. checkPathExists may first ask the user to create the folder.
    if (checkPathExists() != 0)
        start = UserDocumentsPath;
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select a Folder"), QDir(start).absolutePath(),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog yields an empty string, which leaves the path unchanged.
    if (!chosen.isEmpty())
        setFolderPath(chosen);
}

void FolderSelectorWidget::on_folder_textEdited(const QString& arg1)
{
    // Each edit goes through setFolderPath, so every keystroke is written to the settings.
    setFolderPath(arg1);
}

void FolderSelectorWidget::on_actionBrowseFolder_triggered()
{
    QString folder = ui->folder->text();
    if (checkPathExists() != 0)
        folder = UserDocumentsPath;
    // openUrl gives false when the desktop cannot open the folder.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(folder).absolutePath())))
        reportError(tr("Failed to open folder in browser. Does it exist?"));
}
