// What one Log::write costs the calling thread: formatting the line and handing
// it to the writer thread. The disk is touched only by "Tandemo.log".
#include "log/Log.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_LogWrite(benchmark::State& state) {
    QTemporaryDir folder;
    tandemo::Log::setFile(folder.filePath(QStringLiteral("Tandemo.log")));
    const QString message = QStringLiteral("meeting: recording “Weekly sync” since 2025-03-14T09:26:53Z (detected)");
    for (auto _ : state) tandemo::Log::write(message);
    tandemo::Log::flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWrite);

void BM_LogFormatLine(benchmark::State& state) {
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(tandemo::LogFile::formatLine(now, "insert → pasted (text)"));
}
BENCHMARK(BM_LogFormatLine);

} // namespace

BENCHMARK_MAIN();
