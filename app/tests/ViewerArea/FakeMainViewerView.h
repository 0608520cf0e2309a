/*
 * Test double for the viewer interface. Calls from the code under test are appended to public
 * vectors or counted, so a test can read the last value, the number of calls and their order
 * within one vector. It holds a real widget and window, so the application object must exist
 * before one is built.
 */
#pragma once

#include "Presentation/ClipSettings/CropModel.h"
#include "Presentation/Viewer/IMainViewerView.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <vector>

// A viewer window that records every call; its widget has a set size and is never shown.
class FakeMainViewerView : public IMainViewerView {
public:
    // One setTransform call; the defaulted equality lets a test compare it whole.
    struct Transform {
        QSize imageSize;
        int zoom = 0;
        QPoint anchor;
        friend bool operator==(const Transform&, const Transform&) = default;
    };

    explicit FakeMainViewerView(QSize size = {1280, 720}) { hostWidget.resize(size); }

    QWidget* widget() override { return &hostWidget; }
    QWindow* window() override { return &hostWindow; }
    void clear() override { ++clears; }
    void setFrameLines(const QList<CropModel>& lines) override { frameLines.push_back(lines); }
    void setShowFramelines(bool show) override { showFramelines.push_back(show); }
    void setInfoText(const ViewerInfo& info) override { infos.push_back(info); }
    void setShowInfoOverlay(bool show) override { showInfo.push_back(show); }
    // Answers from the recorded calls: the last value set, or false before the first one, where
    // back() on an empty vector would be undefined.
    bool showInfoOverlay() override { return !showInfo.empty() && showInfo.back(); }
    std::shared_ptr<const DalvLib::HostMemBlock> snapshot() override { return {}; }
    void setTransform(QSize imageSize, int zoom, QPoint anchor) override
    {
        transforms.push_back({imageSize, zoom, anchor});
    }
    void pan(double dx, double dy) override { pans.emplace_back(dx, dy); }
    void clearToBackground() override { ++backgroundClears; }

    QWidget hostWidget;
    QWindow hostWindow;
    int clears = 0;
    int backgroundClears = 0;
    std::vector<QList<CropModel>> frameLines;
    std::vector<bool> showFramelines;
    std::vector<bool> showInfo;
    std::vector<ViewerInfo> infos;
    std::vector<Transform> transforms;
    std::vector<std::pair<double, double>> pans;
};
