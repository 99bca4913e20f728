/*
 * Checks roleName, which turns an AT-SPI role and two flags (single-line and multi-line) into the
 * role names the text-insertion code compares against. A role with no name of its own gets the
 * fallback passed as the last argument, as the panel role shows.
 */
#include "platform/linux/atspi/AtspiAccessibility.h"

#include <atspi/atspi-constants.h>

#include <gtest/gtest.h>

namespace tandemo::atspi {
namespace {

TEST(RoleNameTest, AtspiRolesBecomeTheRoleNamesOfTextInsertion) {
    struct Case {
        AtspiRole role;
        bool singleLine;
        bool multiLine;
        const char* expected;
    };
    // With neither flag set, text and entry roles become a field, and with multiLine set they
    // become an area; terminal and document text are areas either way. Push and toggle buttons
    // share one name.
    const Case cases[] = {
        {ATSPI_ROLE_TEXT, true, false, "AXTextField"},
        {ATSPI_ROLE_TEXT, false, true, "AXTextArea"},
        {ATSPI_ROLE_TEXT, false, false, "AXTextField"},
        {ATSPI_ROLE_ENTRY, false, false, "AXTextField"},
        {ATSPI_ROLE_ENTRY, false, true, "AXTextArea"},
        {ATSPI_ROLE_PASSWORD_TEXT, true, false, "AXTextField"},
        {ATSPI_ROLE_TERMINAL, false, false, "AXTextArea"},
        {ATSPI_ROLE_DOCUMENT_TEXT, false, true, "AXTextArea"},
        {ATSPI_ROLE_COMBO_BOX, false, false, "AXComboBox"},
        {ATSPI_ROLE_DOCUMENT_WEB, false, false, "AXWebArea"},
        {ATSPI_ROLE_PUSH_BUTTON, false, false, "AXButton"},
        {ATSPI_ROLE_TOGGLE_BUTTON, false, false, "AXButton"},
        {ATSPI_ROLE_CHECK_BOX, false, false, "AXCheckBox"},
        {ATSPI_ROLE_LABEL, false, false, "AXStaticText"},
        {ATSPI_ROLE_FRAME, false, false, "AXWindow"},
        {ATSPI_ROLE_PANEL, false, false, "panel"},
    };
    // On failure, the role number and both flags are printed, since several rows share a role.
    for (const Case& c : cases)
        EXPECT_EQ(roleName(c.role, c.singleLine, c.multiLine, QStringLiteral("panel")), QLatin1String(c.expected))
            << "role " << c.role << " single " << c.singleLine << " multi " << c.multiLine;
}

} // namespace
} // namespace tandemo::atspi
