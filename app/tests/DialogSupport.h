#pragma once

#include <functional>

class QWidget;

// Runs start (which opens a modal dialog with exec and returns its result) and, once the dialog is
// the active modal widget, calls act on it; act is expected to close it. A dialog still open after
// ten seconds is rejected and the test fails. Returns what start returned.
int driveModal(const std::function<int()>& start, const std::function<void(QWidget*)>& act);
