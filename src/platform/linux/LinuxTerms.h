#pragma once

#include "platform/PlatformTerms.h"

namespace tandemo {

// The one table of Linux names for the platform words in user-visible texts.
class LinuxTerms final : public PlatformTerms {
public:
    QString text(PlatformTerm term) const override;
    // Right Alt: on almost every PC keyboard the Fn key is handled by the
    // keyboard itself and never reaches software.
    std::uint16_t defaultDictationKey() const override;
};

} // namespace tandemo
