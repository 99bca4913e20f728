// Records from the default source with libpulse and corks its stream on
// SIGUSR1, uncorks it on SIGUSR2, as a call application pausing its microphone
// would. Prints "ready", then "corked" / "uncorked" once the server confirmed.
#include <pulse/pulseaudio.h>

#include <csignal>
#include <cstdio>

namespace {

// The one recording stream, set when the context becomes ready. Until then the signal handler
// returns early, so a SIGUSR1 or SIGUSR2 that arrives before the connection is up is ignored.
pa_stream* stream = nullptr;

// Flushes after every line, so a parent reading through a pipe gets each word as soon as it is
// printed, not when stdout's buffer fills.
void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// Completion callback of pa_stream_cork. The user data is the word to print, so "corked" or
// "uncorked" appears only after the server has reported success.
void corked(pa_stream*, int success, void* line) {
    if (success) say(static_cast<const char*>(line));
}

// Shared by both signals. SIGUSR1 corks the stream, and the other registered signal, SIGUSR2,
// uncorks it. The operation is released at once because only the completion callback matters.
void signalled(pa_mainloop_api*, pa_signal_event*, int signal, void*) {
    if (!stream) return;
    const bool cork = signal == SIGUSR1;
    pa_operation* operation =
        pa_stream_cork(stream, cork ? 1 : 0, &corked, const_cast<char*>(cork ? "corked" : "uncorked"));
    if (operation) pa_operation_unref(operation);
}

void streamState(pa_stream* s, void*) {
    if (pa_stream_get_state(s) == PA_STREAM_READY) say("ready");
}

// Reads and drops every fragment the server has buffered, so the recording keeps flowing without
// storing any audio. The loop ends when nothing is readable, when peek fails, or when peek gives
// zero bytes.
void discard(pa_stream* s, size_t, void*) {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) pa_stream_drop(s);
}

void contextState(pa_context* context, void*) {
    if (pa_context_get_state(context) != PA_CONTEXT_READY) return;
    // Signed 16-bit little-endian, 16 kHz, mono.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    stream = pa_stream_new(context, "Call microphone", &spec, nullptr);
    pa_stream_set_state_callback(stream, &streamState, nullptr);
    pa_stream_set_read_callback(stream, &discard, nullptr);
    // A null device name records from the server's default source.
    pa_stream_connect_record(stream, nullptr, nullptr, PA_STREAM_NOFLAGS);
}

} // namespace

int main() {
    pa_mainloop* loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    pa_signal_init(api);
    pa_signal_new(SIGUSR1, &signalled, nullptr);
    pa_signal_new(SIGUSR2, &signalled, nullptr);
    pa_context* context = pa_context_new(api, "Corking recorder");
    pa_context_set_state_callback(context, &contextState, nullptr);
    // NOAUTOSPAWN means the program only uses a server that is already running. An immediate
    // connection failure exits with 1.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
    int result = 0;
    pa_mainloop_run(loop, &result);
    return result;
}
