// The status menu as the tray draws it: every title reads as written.
#include "ui/TrayView.h"

#include <QAccessible>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using namespace tandemo;

// The names a screen reader reads for the menu's items, in order.
QStringList spokenTitles(QMenu& menu) {
    QStringList titles;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&menu);
    for (int i = 0; accessible && i < accessible->childCount(); ++i) titles << accessible->child(i)->text(QAccessible::Name);
    return titles;
}

TEST(TrayView, AmpersandsInTitlesAreShownAsWritten) {
    TrayView view;
    StatusMenuItem stop;
    stop.title = QStringLiteral("Stop & Transcribe “Q&A” (2 min)");
    stop.action = StatusMenuAction{StatusAction::StopMeeting{}};
    StatusMenuItem heading;
    heading.title = QStringLiteral("Meetings");
    view.menuProvider = [stop, heading] { return std::vector<StatusMenuItem>{stop, heading}; };

    view.rebuildMenu();

    EXPECT_EQ(spokenTitles(*view.menu()),
              (QStringList{QStringLiteral("Stop & Transcribe “Q&A” (2 min)"), QStringLiteral("Meetings")}));
}

} // namespace
