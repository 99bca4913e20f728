#pragma once

#include "platform/Microphone.h"

#include <chrono>

namespace tandemo::pulse {

// Microphone access as the sound server grants it. A desktop session has no
// per-application microphone permission beyond the sound server itself, so
// access is read from what the server answers, on a short-lived connection:
//   - authorized:    the server answers and has an input source (a source
//                    that is not the monitor of an output);
//   - restricted:    the server answers but has no input source: nothing the
//                    user grants here would make recording possible;
//   - denied:        the server refuses this application (PA_ERR_ACCESS or
//                    PA_ERR_AUTHKEY: a wrong cookie, a sandbox without access
//                    to the sound server);
//   - notDetermined: no server answers (none running yet, or it stalls past
//                    the timeout); asking again may find one.
// requestAccess() shows no prompt: it asks the server again and answers
// whether access is authorized now.
class PulseMicrophone final : public Microphone {
public:
    explicit PulseMicrophone(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    Authorization authorization() const override;
    QCoro::Task<bool> requestAccess() override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace tandemo::pulse
