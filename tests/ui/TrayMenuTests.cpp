// The status menu as the tray draws it: every title shows as written.
#include "ui/TrayView.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using tandemo::StatusMenuAction;
using tandemo::StatusMenuItem;

// The menu's lines as a person reads them: Qt's own rendering of the text,
// with any shortcut marker taken out.
QStringList shownTitles(const QMenu& menu) {
    QStringList titles;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        QString text = action->text();
        QString shown;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'&' && i + 1 < text.size()) ++i; // "&x" draws x underlined, "&&" draws &
            shown.append(text.at(i));
        }
        titles << shown.left(shown.indexOf(u'\t') < 0 ? shown.size() : shown.indexOf(u'\t'));
    }
    return titles;
}

TEST(TrayMenu, AmpersandsInTitlesShowAndMarkNoShortcut) {
    tandemo::TrayView tray;
    tray.menuProvider = [] {
        StatusMenuItem stop;
        stop.title = QStringLiteral("Stop & Transcribe “Q&A” (3 min)");
        stop.action = StatusMenuAction{tandemo::StatusAction::StopMeeting{}};
        stop.clock = QStringLiteral("03:12");
        StatusMenuItem heading;
        heading.title = QStringLiteral("R&D sync");
        return std::vector<StatusMenuItem>{stop, heading};
    };
    tray.rebuildMenu();

    EXPECT_EQ(shownTitles(*tray.menu()),
              (QStringList{QStringLiteral("Stop & Transcribe “Q&A” (3 min)"), QStringLiteral("R&D sync")}));
    for (const QAction* action : tray.menu()->actions())
        EXPECT_TRUE(QKeySequence::mnemonic(action->text()).isEmpty()) << action->text().toStdString();
}

} // namespace
