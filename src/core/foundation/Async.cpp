#include "Async.h"

#include "log/Log.h"

#include <exception>

namespace tandemo {

namespace {
QCoro::Task<> runToCompletion(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        Log::write(QStringLiteral("task: failed — %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        Log::write(QStringLiteral("task: failed"));
    }
}
} // namespace

void startTask(QCoro::Task<> task) {
    // QCoro tasks run eagerly and keep running when their handle is dropped.
    [[maybe_unused]] auto running = runToCompletion(std::move(task));
}

} // namespace tandemo
