#pragma once

#include <functional>
#include <vector>

class QWidget;

// Runs start and answers the modal dialogs it opens, in order: each time a modal widget becomes
// active that no earlier step answered, the next step runs on it (a step may open further dialogs
// from inside). Returns how many steps ran; a dialog still open after ten seconds is rejected and
// the test fails.
int runModalScript(const std::function<void()>& start, std::vector<std::function<void(QWidget*)>> steps);
