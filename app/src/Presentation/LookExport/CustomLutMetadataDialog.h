#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

// Asks, before a custom colour management batch export, for the optional SDR and HDR metadata zips
// and the archive to write. The metadata files are checked (an existing file, suffix zip, at most
// kMaxMetadataBytes) and the archive name must end in ".zip"; nothing is read or written here.
// GUI thread only.
class CustomLutMetadataDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr qint64 kMaxMetadataBytes = 5 * 1024 * 1024;

    struct Selection {
        // Empty when the user chose none.
        QString sdrPath;
        QString hdrPath;
        // Ends in ".zip" (any case).
        QString outputPath;
    };

    explicit CustomLutMetadataDialog(QWidget* parent);

    // Modal; nothing when the dialog was cancelled or closed.
    std::optional<Selection> run();

private slots:
    void onBrowseSdr();
    void onBrowseHdr();
    void onSaveAs();
    void onShowHelp();

private:
    void browse(QLineEdit* field, const QString& caption);
    // False, with the reason in the error label, when the file cannot be used; side is "SDR" or "HDR".
    bool validateZipFile(const QString& path, const QString& side);
    // Empty when cancelled, refused or not to be replaced.
    QString askOutputPath();
    void showError(const QString& text);

    QLineEdit* mSdrEdit;
    QLineEdit* mHdrEdit;
    QLabel* mErrorLabel;
    QString mOutputPath;
};
