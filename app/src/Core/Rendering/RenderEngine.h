#pragma once

#include <QObject>

#include <memory>

namespace DalvQt {
class IClipCache;
}

// Recovers clips in background jobs, reading through the shared clip cache it keeps a copy of. Lives on
// the GUI thread.
class RenderEngine : public QObject {
    Q_OBJECT
public:
    explicit RenderEngine(std::shared_ptr<DalvQt::IClipCache> clipCache, QObject* parent = nullptr);
    ~RenderEngine() override;

private:
    std::shared_ptr<DalvQt::IClipCache> mClipCache;
};
