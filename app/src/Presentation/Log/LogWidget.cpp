#include "Presentation/Log/LogWidget.h"

#include <QAction>
#include <QKeySequence>
#include <QTextEdit>
#include <QVBoxLayout>

LogWidget::LogWidget(QTextEdit* textEdit, QWidget* parent) : QWidget(parent), mTextEdit(textEdit)
{
    mTextEdit->setObjectName(QStringLiteral("ApplicationLog"));
    mTextEdit->setReadOnly(true);
    mTextEdit->setTabChangesFocus(true);
    mTextEdit->setUndoRedoEnabled(false);
    mTextEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mTextEdit->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    mTextEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    mLayout = new QVBoxLayout();
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(0);
    mLayout->addWidget(mTextEdit);

    setMinimumHeight(120);
    setLayout(mLayout);
}

QSize LogWidget::sizeHint() const { return mLayout->minimumSize(); }

void LogWidget::addContextActions()
{
    struct ActionSpec {
        QString text;
        const char* objectName;
        QKeySequence::StandardKey key;
        QString toolTip;
        void (QTextEdit::*slot)();
    };
    const ActionSpec specs[] = {
        {tr("Clear"), "ClearLogAction", QKeySequence::Delete, tr("Clear the log view"), &QTextEdit::clear},
        {tr("Copy"), "CopyLogAction", QKeySequence::Copy, QStringLiteral("Copy selected text"), &QTextEdit::copy},
        {tr("Select All"), "SelectAllLogAction", QKeySequence::SelectAll, tr("Select all"), &QTextEdit::selectAll},
    };
    for (const ActionSpec& spec : specs) {
        auto* action = new QAction(spec.text, this);
        action->setObjectName(QLatin1String(spec.objectName));
        action->setShortcut(QKeySequence(spec.key));
        action->setToolTip(spec.toolTip);
        mTextEdit->addAction(action);
        connect(action, &QAction::triggered, mTextEdit, spec.slot);
    }
}
