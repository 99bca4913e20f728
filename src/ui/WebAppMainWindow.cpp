#include "WebAppMainWindow.h"

#include "log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>

QT_BEGIN_NAMESPACE
// Qt GUI's own setter of the context every other one shares with, as the web
// engine sets it when it is linked into the program from the start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace tandemo {

namespace {

// The web engine renders into contexts that share with this one. It must be
// there before the engine's library loads. Made now rather than with the
// application (as Qt::AA_ShareOpenGLContexts would), the OpenGL stack loads
// only when the window is first needed.
void shareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) Log::write(QStringLiteral("web view: no OpenGL context to share"));
    qt_gl_set_global_share_context(context);
}

QString libraryPath() {
    // Installed beside the program's bin folder, as the build lays it out too.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/tandemo/libtandemo-webapp.so"));
}

} // namespace

std::unique_ptr<WebAppMainWindow> loadWebAppMainWindow(const WebAppContext& context) {
    shareOpenGLContexts();
    QLibrary library(libraryPath());
    // Kept loaded: the engine cannot be unloaded from a process.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    using Make = decltype(&tandemoMakeWebAppMainWindow);
    const auto make = reinterpret_cast<Make>(library.resolve("tandemoMakeWebAppMainWindow"));
    if (!make) {
        Log::write(QStringLiteral("web view: cannot load %1 (%2)").arg(library.fileName(), library.errorString()));
        return nullptr;
    }
    return std::unique_ptr<WebAppMainWindow>(make(context));
}

} // namespace tandemo
