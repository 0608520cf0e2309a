/*
 * Collects files from drops and from a link that opens a file dialog, and reports both through
 * filesDropped. One name filter serves both ways: the dialog gets it unchanged, while drops are
 * checked against the lower-case suffixes that setFileFilter() extracts from it. Files picked in
 * the dialog are emitted without that check, so a receiver that needs it calls filterBySuffix()
 * itself, as DropAreaWidget does.
 */
#include "Presentation/DropArea/DropAreaLabel.h"

#include "Presentation/Dialogs/CustomMessageBox.h"
#include "Presentation/DropArea/DropUrls.h"
#include "Presentation/Style/Icons.h"
#include "Utils/FileDialogs.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QRegularExpression>
#include <QToolButton>

DropAreaLabel::DropAreaLabel(QWidget* parent)
    : QLabel(parent)
    , mInfoButton(new QToolButton(this))
{
    setMinimumSize(50, 50);
    setContentsMargins(10, 10, 10, 10);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    setAcceptDrops(true);
    // Without the automatic fill the background role, which marks a drag over the zone, would not
    // be painted.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Midlight);

    auto* text = new QLabel(this);
    text->setText(tr("<html><head/><body><p>Drop items here or <a href=\"filepicker:open\" "
                     "style=\" color:#009fff;\">Browse Files</a></p></body></html>"));
    text->setTextFormat(Qt::RichText);
    // The link has a scheme of its own, so it must arrive as linkActivated instead of being opened
    // by the desktop.
    text->setOpenExternalLinks(false);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard |
                                  Qt::TextSelectableByMouse);
    connect(text, &QLabel::linkActivated, this, &DropAreaLabel::onLinkActivated);

    mInfoButton->setIcon(Icons::help());
    mInfoButton->setAutoRaise(true);
    mInfoButton->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // The stretches at both ends keep the text and the info button centred together.
    layout->addStretch();
    layout->addWidget(text);
    layout->addWidget(mInfoButton);
    layout->addStretch();
}

void DropAreaLabel::setFileFilter(const QString& nameFilter)
{
    // "Images (*.PNG *.jpg)" gives png and jpg. "*.*" gives nothing, as the second star is no word
    // character, and so accepts every file.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    mNameFilter = nameFilter;
    mAcceptedSuffixes.clear();
    QRegularExpressionMatchIterator matches = pattern.globalMatch(nameFilter);
    while (matches.hasNext())
        mAcceptedSuffixes.append(matches.next().captured(1).toLower());
}

QStringList DropAreaLabel::filterBySuffix(const QStringList& files) const
{
    if (mAcceptedSuffixes.isEmpty())
        return files;
    QStringList kept;
    for (const QString& file : files) {
        // QFileInfo::suffix() is the part after the last dot, so "a.tar.gz" is compared as gz. A
        // file without a suffix is left out once a filter has set some.
        if (mAcceptedSuffixes.contains(QFileInfo(file).suffix().toLower()))
            kept.append(file);
    }
    return kept;
}

void DropAreaLabel::setInfoDialog(CustomMessageBox* box)
{
    mInfoDialog = box;
    // Drops the connection to an earlier box, which a click would otherwise still open along with
    // the new one.
    disconnect(mInfoButton, &QToolButton::clicked, nullptr, nullptr);
    if (box == nullptr) {
        mInfoButton->hide();
        return;
    }
    mInfoButton->show();
    // With the box as context object, the connection ends when the box is destroyed, so a click
    // cannot reach a deleted box.
    connect(mInfoButton, &QToolButton::clicked, box, [box] { box->exec(); });
}

void DropAreaLabel::onLinkActivated(const QString& link)
{
    if (!link.startsWith(QLatin1String("filepicker:")))
        return;
    const QString filter = mNameFilter.isEmpty() ? QStringLiteral("All Files (*)") : mNameFilter;
    const QStringList files = FileDialogs::getOpenFileNames(this, tr("Select one or more files to open"), filter);
    // The list is emitted even when it is empty; DropAreaWidget returns early on such a list.
    emit filesDropped(files);
}

void DropAreaLabel::dragEnterEvent(QDragEnterEvent* event)
{
    setBackgroundRole(QPalette::Highlight);
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropAreaLabel::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void DropAreaLabel::dragLeaveEvent(QDragLeaveEvent* event)
{
    setBackgroundRole(QPalette::Midlight);
    event->accept();
}

void DropAreaLabel::dropEvent(QDropEvent* event)
{
    const QStringList files = filterBySuffix(DropUrls::localFiles(event->mimeData()->urls()));
    // A drop with no accepted file emits nothing, yet the event is still accepted below.
    if (!files.isEmpty())
        emit filesDropped(files);
    setBackgroundRole(QPalette::Midlight);
    event->acceptProposedAction();
}
