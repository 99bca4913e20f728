#pragma once

#include "platform/PlatformTerms.h"

namespace tandemo {

// The one table of Linux names for the platform words in user-visible texts.
class LinuxTerms final : public PlatformTerms {
public:
    QString text(PlatformTerm term) const override;
};

} // namespace tandemo
