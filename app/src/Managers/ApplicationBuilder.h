#pragma once

#include "Managers/IApplicationBuilder.h"

// The composition root that main uses: real boundary layer, the about-to-quit clean-up and the
// clip library's log listener.
class ApplicationBuilder : public IApplicationBuilder {
    Q_OBJECT
public:
    explicit ApplicationBuilder(QObject* parent = nullptr);
    ~ApplicationBuilder() override;

    void build() override;

    bool hasCleanedUp() const { return mCleanedUp; }

private:
    // Before the event loop returns: releases a render thread waiting on the viewer sink, then resets
    // the adapter and waits for its rendering to end.
    void cleanUp();

    bool mCleanedUp = false;
    QMetaObject::Connection mAboutToQuit;
};
