#pragma once

#include "Managers/ApplicationBuilder.h"
#include "Presentation/MainWindow/DalvMainWindow.h"

#include <QAction>
#include <QString>

#include <functional>
#include <memory>

namespace AppTestSupport {

// The application as main builds it, in a window on the test's X display.
struct ShownApplication {
    enum class Look {
        Plain,
        Styled, // the application's style, palette and fonts, as main sets them
    };

    // The resources, the application object on xcb, the welcome box taken as seen, the window and the builder
    // built and set up; beforeSetup runs between the builder's build and its setup. False, with the failure
    // recorded, when a step failed.
    bool build(Look look = Look::Plain, const std::function<void()>& beforeSetup = {});
    // Resized, shown and exposed.
    bool show(int width, int height);
    // Runs the event loop until a quit posted to it; the loop's exit code.
    int quit();
    // The builder, then the window, as main ends them.
    void destroy();
    // quit() and destroy(); without a builder only the window goes (0).
    int end();

    template <typename T>
    T* find() const
    {
        return builder->findChild<T*>();
    }
    // The action of that object name, the builder's or the window's.
    QAction* action(const char* name) const;

    std::unique_ptr<DalvMainWindow> window;
    std::unique_ptr<ApplicationBuilder> builder;
};

} // namespace AppTestSupport
