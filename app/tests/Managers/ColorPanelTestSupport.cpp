#include "ColorPanelTestSupport.h"

#include "BoundaryLayer/LookDescriptorUtils.h"
#include "Core/Clip/UlvoClipInfo.h"
#include "Core/EmbeddedResources.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Core/Look/UlvoLookSource.h"
#include "Presentation/DropArea/DropAreaWidget.h"
#include "Presentation/DropArea/DropFileTableModel.h"
#include "Presentation/DropArea/DropTableView.h"
#include "TestHome.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace DalvQt::Types;

namespace ColorPanelTesting {

std::optional<DalvLib::Sdk::LookDescriptor> PanelSdk::loadLookFile(const QString& path)
{
    const auto found = files.find(path);
    if (found == files.end())
        return std::nullopt;
    return found->second;
}

std::unique_ptr<IClipInfo> ulvoClip(ColorSpace tonra, const QString& path)
{
    ClipDescription d;
    d.name = path.section('/', -1);
    d.path = path;
    d.frameCount = 48;
    d.tonraEncoding = tonra;
    d.defaultViewerColorSpace = Video_REC709;
    return std::make_unique<UlvoClipInfo>(d);
}

PanelRig::PanelRig(LookExportServices services) : mApplicationReady((ensureApplication(), 0))
{
    // The maker's Tonra4 look carries the built-in unity cube.
    registerEmbeddedResources();
    QObject::connect(&lookManager, &LookManager::clipDescriptorRefreshed, &sources,
        &LookSourceManager::onClipDescriptorRefreshed);
    lookManager.setLookSourceCoordinator(sources.coordinator());
    const LookSources lookSources{sources.coordinator(), sources.ulvoLookSource(), sources.ccmLookSource()};
    panel = std::make_unique<ColorPanelManager>(&lookManager, lookSources, nullptr, std::move(services));
    panel->init(&window);
}

PanelRig::~PanelRig() = default;

void PanelRig::openClip(const IClipInfo* clip)
{
    sdk.input = DalvQt::LookDescriptorUtils::makeColorSpaceLook(clip->tonraEncoding(), Video_REC709);
    lookManager.onActiveClipInfoChanged(clip);
    panel->onActiveClipInfoChanged(clip);
    sources.onTonraChanged(clip->tonraEncoding());
    panel->onTonraChanged(clip->tonraEncoding());
    lookManager.onTonraChanged(clip->tonraEncoding());
}

void PanelRig::selectLibraryLook(const QString& libraryId, const QString& path)
{
    sources.onLibraryLookSelected(libraryId, path);
    panel->onLibraryLookSelected(libraryId, path);
}

QString PanelRig::activeId() const
{
    const auto* active = sources.coordinator()->activeSource();
    return active != nullptr ? active->id() : QString();
}

std::shared_ptr<const DalvLib::Sdk::LookDescriptor> PanelRig::ulvoLook() const
{
    return sources.ulvoLookSource()->descriptor();
}

void dropLut(DropAreaWidget* area, const QString& path, const QString& target)
{
    area->findChild<DropTableView*>()->addFile(path);
    if (!target.isEmpty())
        setDropTarget(area, path, target);
}

void setDropTarget(DropAreaWidget* area, const QString& path, const QString& target)
{
    DropFileTableModel* model = area->findChild<DropTableView*>()->fileModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row, DropFileTableModel::FileColumn)->data(DropFileTableModel::kPathRole).toString() == path) {
            model->setData(model->index(row, DropFileTableModel::OptionColumn), target);
            return;
        }
    }
    ADD_FAILURE() << "no row for " << path.toStdString();
}

QString writeTintCube(const QString& path, int n)
{
    QString text = QStringLiteral("TITLE \"tint\"\nLUT_3D_SIZE %1\n").arg(n);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const double step = 1.0 / (n - 1);
                text += QStringLiteral("%1 %2 %3\n")
                            .arg(r * step * 0.9, 0, 'f', 6)
                            .arg(g * step, 0, 'f', 6)
                            .arg(b * step, 0, 'f', 6);
            }
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(text.toUtf8());
    return path;
}

ModalLog answerModals(const std::function<void()>& call, const std::function<QString(const QString&)>& fileFor)
{
    ModalLog log;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            log.captions << files->windowTitle();
            log.filters << files->nameFilters().join(";;");
            const auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            log.proposedNames << (name != nullptr ? name->text() : QString());
            const QString chosen = fileFor(files->windowTitle());
            if (chosen.isEmpty()) {
                files->reject();
            } else {
                files->selectFile(chosen);
                static_cast<QDialog*>(files)->accept();
            }
        } else if (auto* box = qobject_cast<QDialog*>(modal)) {
            ++log.boxes;
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    log.boxTexts << label->text();
            }
            box->accept();
        }
    });
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    poll.start();
    call();
    poll.stop();
    return log;
}

} // namespace ColorPanelTesting
