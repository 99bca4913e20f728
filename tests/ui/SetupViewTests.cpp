/*
 * Drives the setup assistant's window, built on a controller whose ports come from a fake desktop.
 * It checks the three pages in light and dark, the palette colours read back from the screen, the
 * navigation buttons, the Return key, how the window follows the application palette, and the
 * wording shown on Linux. Tests move the controller either with go, a step relative to the current
 * page, or through clicks, and they find items by objectName under the view's root. Pixel checks
 * go through channelDistance and nearestDistance, which compare colours channel by channel.
 */
#include "ViewRendering.h"

#include "fakes/SetupDesktop.h"
#include "platform/linux/LinuxTerms.h"
#include "ui/views/SetupWindow.h"
#include "ui/views/ViewModule.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace tandemo {
namespace {

using testing::item;
using testing::items;

// The assistant's palette: each colour's light and dark value.
struct ThemeColour {
    // Read in the generated swatches as theme.<name>.
    const char* name;
    QRgb light;
    QRgb dark;
};
// The swatch test draws one 8-point square per entry, in this order.
constexpr ThemeColour themeColours[] = {
    {"bg", 0xF6F5F2, 0x0E1012},     {"surface", 0xFFFFFF, 0x15181B},      {"border", 0xE4E2DC, 0x262B2F},
    {"text", 0x191B1F, 0xE8EAEC},   {"secondary", 0x575D66, 0xA3AAB2},    {"tertiary", 0x8B9199, 0x767E87},
    {"accent", 0x1F7A63, 0x5FCFAE}, {"textOnAccent", 0xFFFFFF, 0x0E1012},
};

// The largest difference among the red, green and blue channels, with alpha ignored: (10, 20, 30)
// against (12, 20, 25) gives 5.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// How close the pixel nearest to `colour` inside `area` of `image` comes to it:
// 0 when the colour is drawn there exactly. Text and symbols are smoothed at
// their edges, but their strokes hold pixels of the full colour.
int nearestDistance(const QImage& image, const QRect& area, QRgb colour) {
    // 255 is the largest possible distance. It is returned unchanged when no pixel is searched.
    int best = 255;
    // Parts of the area outside the image are dropped, so an item that is partly off the image is
    // read only where it is drawn.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::min(best, channelDistance(image.pixel(x, y), colour));
    return best;
}

QRect sceneRect(QQuickItem* target) {
    // toAlignedRect rounds outward, so every whole pixel that any part of the item covers is
    // searched.
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toAlignedRect();
}

// Mixes in the fake desktop, whose microphone, store and calendar SetUp adjusts and whose
// setupPorts feeds the controller.
class SetupViewTest : public ::testing::Test, protected fakes::SetupDesktop {
protected:
    static void SetUpTestSuite() { testing::useSoftwareRendering(); }
    void SetUp() override {
        microphone.status = Microphone::Authorization::authorized;
        store.status = CalendarAccess::notDetermined;
        // The controller and window already exist when SetUp runs; refresh makes the calendar take
        // up the changed store status.
        calendar.refresh();
        ASSERT_NE(root(), nullptr);
    }
    // Unloads the view before the window and controller members are destroyed.
    void TearDown() override { window.view().setSource({}); }
    QQuickItem* root() { return window.view().rootObject(); }
    // Positioners lay out on the next frame, so the target is found after one.
    void click(const QString& objectName) {
        testing::settle(50);
        QQuickItem* target = item(root(), objectName);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(&window.view(), Qt::LeftButton, {}, testing::windowPoint(target).toPoint());
    }

    SetupWindowController setup{setupPorts()};
    // Declared after the controller it takes.
    SetupWindow window{setup};
};

TEST_F(SetupViewTest, EveryPageRendersInLightAndDarkAt560By520) {
    EXPECT_EQ(window.view().title(), QStringLiteral("Set Up Tandemo"));
    EXPECT_EQ(window.view().minimumSize(), QSize(560, 520));
    // The minimum and maximum sizes match, so the window can't be resized.
    EXPECT_EQ(window.view().maximumSize(), QSize(560, 520));
    const struct {
        bool dark;
        QRgb background;
    } schemes[] = {{false, qRgb(0xF6, 0xF5, 0xF2)}, {true, qRgb(0x0E, 0x10, 0x12)}};
    const char* pages[] = {"dictation", "try", "meetings"};
    for (const auto& scheme : schemes) {
        root()->setProperty("dark", scheme.dark);
        for (int page = 0; page < 3; ++page) {
            SCOPED_TRACE(std::string(pages[page]) + (scheme.dark ? " dark" : " light"));
            // go steps relative to the current page, so stepping by page − page() lands on page.
            setup.go(page - setup.page());
            const QImage image(testing::renderToFile(
                window.view(),
                QStringLiteral("setup-%1-%2").arg(QLatin1String(pages[page]), scheme.dark ? "dark" : "light"), 500));
            EXPECT_EQ(root()->width(), 560);
            EXPECT_EQ(root()->height(), 520);
            // Alpha is masked off, so only the colour of the corner pixel at (4, 4) is compared.
            EXPECT_EQ(image.pixel(4, 4) & 0xFFFFFF, scheme.background & 0xFFFFFF);

            const QList<QQuickItem*> dots = items(root(), QStringLiteral("pageDot"));
            ASSERT_EQ(dots.size(), 3);
            // The current page's dot widens to 18 points; the others stay at 6.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(dots[i]->width(), i == page ? 18 : 6) << i;
            EXPECT_EQ(item(root(), QStringLiteral("backButton"))->isVisible(), page != 0);
            EXPECT_EQ(item(root(), QStringLiteral("primaryButton"))->property("text").toString(),
                      page == 2 ? QStringLiteral("Done") : QStringLiteral("Continue"));
            QQuickItem* footer = item(root(), QStringLiteral("footer"));
            // The footer's bottom must sit 28 points above the window's bottom, at 492.
            EXPECT_EQ(footer->y() + footer->height(), 520 - 28);
        }
    }
}

TEST_F(SetupViewTest, EveryThemeColourIsDrawnAsItsTableSays) {
    // One swatch per colour of the palette, read back from the screen.
    QQuickView swatches;
    QString rows;
    for (const ThemeColour& colour : themeColours)
        rows += QStringLiteral("Rectangle { width: 8; height: 8; color: theme.%1 }\n").arg(QLatin1String(colour.name));
    QQmlComponent component(swatches.engine());
    // Beside the views in their module, so SetupTheme is found as they find it.
    component.setData(QStringLiteral("import QtQuick\n"
                                     "Row { property alias dark: theme.dark\n SetupTheme { id: theme }\n%1}")
                          .arg(rows)
                          .toUtf8(),
                      viewSource("ThemeSwatches"));
    // The row is owned here and parented into the view's content item only so it is drawn.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* row = qobject_cast<QQuickItem*>(root.get());
    row->setParentItem(swatches.contentItem());
    // The view is exactly as wide as the squares, 8 points per colour.
    swatches.resize(8 * int(std::size(themeColours)), 8);
    for (const bool dark : {false, true}) {
        row->setProperty("dark", dark);
        const QImage image(testing::renderToFile(swatches, dark ? "setup-theme-dark" : "setup-theme-light", 100));
        for (std::size_t i = 0; i < std::size(themeColours); ++i) {
            const ThemeColour& colour = themeColours[i];
            // Each square is sampled at its centre, i × 8 + 4, so the third is read at x 20.
            // QColor::name gives #rrggbb, so alpha doesn't count.
            EXPECT_EQ(QColor(image.pixel(int(i) * 8 + 4, 4)).name(),
                      QColor(QRgb(dark ? colour.dark : colour.light)).name())
                << colour.name << (dark ? " dark" : " light");
        }
    }
}

TEST_F(SetupViewTest, TextOnTheAccentAndTheDoneTicksShowInTheirOwnColour) {
    window.present();
    microphone.status = Microphone::Authorization::authorized; // the microphone step shows its tick
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        root()->setProperty("dark", dark);
        const QImage image(
            testing::renderToFile(window.view(), dark ? "setup-accent-dark" : "setup-accent-light", 500));
        const QRgb onAccent = dark ? 0x0E1012 : 0xFFFFFF;
        // The on-accent and accent values from the theme table for the current scheme.
        const QRgb accent = dark ? 0x5FCFAE : 0x1F7A63;
        // "Continue" on the primary button's accent fill.
        QQuickItem* primary = item(root(), QStringLiteral("primaryButton"));
        // The button's fill is flat, so a pixel within 1 of the accent must be found; text strokes
        // get 8 of slack.
        EXPECT_LE(nearestDistance(image, sceneRect(primary), accent), 1);
        EXPECT_LE(nearestDistance(image, sceneRect(primary), onAccent), 8);
        // The tick in the done microphone step's badge.
        QQuickItem* badge = item(root(), QStringLiteral("doneBadge"));
        // The badge shows only for a done step, and the microphone is authorized.
        ASSERT_TRUE(badge->isVisible());
        EXPECT_LE(nearestDistance(image, sceneRect(badge), onAccent), 8);
    }
}

TEST_F(SetupViewTest, ContinueBackAndDoneDriveTheAssistant) {
    window.present();
    // Lets the presented window lay out before clicking.
    testing::settle(200);
    click(QStringLiteral("primaryButton"));
    EXPECT_EQ(setup.page(), 1);
    click(QStringLiteral("primaryButton"));
    EXPECT_EQ(setup.page(), 2);
    click(QStringLiteral("backButton"));
    EXPECT_EQ(setup.page(), 1);
    // go(1) is a relative step, from page 1 to page 2.
    setup.go(1);
    // Waits out the page change before clicking Done.
    testing::settle(300);
    EXPECT_TRUE(window.view().isVisible());
    click(QStringLiteral("primaryButton"));
    EXPECT_FALSE(window.view().isVisible()); // "Done" hides; the assistant stays as it was
    EXPECT_EQ(setup.page(), 2);
}

TEST_F(SetupViewTest, ReturnTriggersContinueAndFollowsTheDesktopsColourScheme) {
    window.present();
    testing::settle(200);
    // On the first page, Return acts as the primary button.
    QTest::keyClick(&window.view(), Qt::Key_Return);
    EXPECT_EQ(setup.page(), 1);

    const QPalette original = QGuiApplication::palette();
    // A dark window colour in the application palette turns the view's dark property on; a light
    // one turns it off.
    QGuiApplication::setPalette(QPalette(QColor(0x20, 0x20, 0x24)));
    testing::settle(50);
    EXPECT_TRUE(root()->property("dark").toBool());
    QGuiApplication::setPalette(QPalette(QColor(0xEE, 0xEE, 0xEE)));
    testing::settle(50);
    EXPECT_FALSE(root()->property("dark").toBool());
    // Restores the original palette so later tests start from it.
    QGuiApplication::setPalette(original);
}

TEST_F(SetupViewTest, StepButtonsFadeOnlyTheirFill) {
    window.present();
    testing::settle(200);
    // The Accessibility step is not done: its secondary button shows.
    QQuickItem* button = nullptr;
    // The last visible stepButton found is taken.
    for (QQuickItem* candidate : items(root(), QStringLiteral("stepButton")))
        if (candidate->isVisible()) button = candidate;
    ASSERT_NE(button, nullptr);
    // At rest the fill's alpha is 0.12; while pressed it drops to 0.09. Both values are read from
    // the button's color property.
    EXPECT_NEAR(button->property("color").value<QColor>().alphaF(), 0.12, 0.01);
    QTest::mousePress(&window.view(), Qt::LeftButton, {}, testing::windowPoint(button).toPoint());
    EXPECT_NEAR(button->property("color").value<QColor>().alphaF(), 0.09, 0.01);
    QTest::mouseRelease(&window.view(), Qt::LeftButton, {}, testing::windowPoint(button).toPoint());
}

// The texts an item shows on screen, itself and everything visible under it.
QStringList shownTexts(QQuickItem* root) {
    QStringList texts;
    // An invisible or fully transparent item hides its whole subtree, so a faded-out page adds
    // nothing.
    if (!root->isVisible() || root->opacity() == 0) return texts;
    // Only Text and TextEdit items carry text. Other items are walked only for their children.
    if (root->inherits("QQuickText") || root->inherits("QQuickTextEdit")) texts << root->property("text").toString();
    for (QQuickItem* child : root->childItems()) texts << shownTexts(child);
    return texts;
}

// On Linux every page names the desktop's own places and keys: none of the
// original platform's names shows.
class SetupViewOnLinuxTest : public ::testing::Test, protected fakes::SetupDesktop {
protected:
    static void SetUpTestSuite() { testing::useSoftwareRendering(); }
    void TearDown() override { window.view().setSource({}); }

    LinuxTerms linuxTerms;
    // The ports are listed one by one so that LinuxTerms supplies the terms. There is no SetUp, so
    // the fakes keep their defaults.
    SetupWindowController setup{
        {permissions, microphone, calendar, preferences, linuxTerms, appInfo, paths, systemAudio, clock, clock}};
    SetupWindow window{setup};
};

TEST_F(SetupViewOnLinuxTest, EveryPageShowsTheDesktopsOwnNames) {
    window.present();
    const char* pages[] = {"dictationPage", "tryPage", "meetingsPage"};
    QStringList everything;
    for (int page = 0; page < 3; ++page) {
        // go steps relative to the current page.
        setup.go(page - setup.page());
        testing::settle(400); // the pages cross-fade
        const QStringList shown = shownTexts(item(window.view().rootObject(), QLatin1String(pages[page])));
        // A page with no shown text would pass the name check trivially.
        EXPECT_FALSE(shown.isEmpty()) << pages[page];
        everything << shown;
    }
    // Joined with newlines so a name can't match across the end of one text and the start of the
    // next.
    const QString all = everything.join(u'\n');
    // None of the names listed in macOnly may appear anywhere on the three pages.
    for (const char* macOnly : {"Internet Accounts", "Privacy & Security", "Screen & System Audio Recording",
                                "System Settings", "macOS", "Finder", "Globe", "⌘", "⌥", "🌐"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(macOnly))) << macOnly << " shows in:\n" << all.toStdString();
    // QStringList::contains matches whole texts, so each of these two sentences must appear
    // exactly, as one text.
    EXPECT_TRUE(everything.contains(QStringLiteral("To offer transcribing meetings as they start and name them. "
                                                   "Uses your accounts in Online Accounts (Google, Microsoft 365, "
                                                   "iCloud).")))
        << all.toStdString();
    EXPECT_TRUE(everything.contains(QStringLiteral(
        "To hear the other people on the call. If you said no, turn Tandemo on under Settings › Sound.")))
        << all.toStdString();
}

} // namespace
} // namespace tandemo
