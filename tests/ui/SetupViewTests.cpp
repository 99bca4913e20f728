#include "ViewRendering.h"

#include "fakes/SetupDesktop.h"
#include "ui/views/SetupWindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

namespace tandemo {
namespace {

using testing::item;
using testing::items;

class SetupViewTest : public ::testing::Test, protected fakes::SetupDesktop {
protected:
    static void SetUpTestSuite() { testing::useSoftwareRendering(); }
    void SetUp() override {
        microphone.status = Microphone::Authorization::authorized;
        store.status = CalendarAccess::notDetermined;
        calendar.refresh();
        ASSERT_NE(root(), nullptr);
    }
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
    SetupWindow window{setup};
};

TEST_F(SetupViewTest, EveryPageRendersInLightAndDarkAt560By520) {
    EXPECT_EQ(window.view().title(), QStringLiteral("Set Up Tandemo"));
    EXPECT_EQ(window.view().minimumSize(), QSize(560, 520));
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
            setup.go(page - setup.page());
            const QImage image(testing::renderToFile(
                window.view(),
                QStringLiteral("setup-%1-%2").arg(QLatin1String(pages[page]), scheme.dark ? "dark" : "light"), 500));
            EXPECT_EQ(root()->width(), 560);
            EXPECT_EQ(root()->height(), 520);
            EXPECT_EQ(image.pixel(4, 4) & 0xFFFFFF, scheme.background & 0xFFFFFF);

            const QList<QQuickItem*> dots = items(root(), QStringLiteral("pageDot"));
            ASSERT_EQ(dots.size(), 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(dots[i]->width(), i == page ? 18 : 6) << i;
            EXPECT_EQ(item(root(), QStringLiteral("backButton"))->isVisible(), page != 0);
            EXPECT_EQ(item(root(), QStringLiteral("primaryButton"))->property("text").toString(),
                      page == 2 ? QStringLiteral("Done") : QStringLiteral("Continue"));
            QQuickItem* footer = item(root(), QStringLiteral("footer"));
            EXPECT_EQ(footer->y() + footer->height(), 520 - 28);
        }
    }
}

TEST_F(SetupViewTest, ContinueBackAndDoneDriveTheAssistant) {
    window.present();
    testing::settle(200);
    click(QStringLiteral("primaryButton"));
    EXPECT_EQ(setup.page(), 1);
    click(QStringLiteral("primaryButton"));
    EXPECT_EQ(setup.page(), 2);
    click(QStringLiteral("backButton"));
    EXPECT_EQ(setup.page(), 1);
    setup.go(1);
    testing::settle(300);
    EXPECT_TRUE(window.view().isVisible());
    click(QStringLiteral("primaryButton"));
    EXPECT_FALSE(window.view().isVisible()); // "Done" hides; the assistant stays as it was
    EXPECT_EQ(setup.page(), 2);
}

TEST_F(SetupViewTest, ReturnTriggersContinueAndFollowsTheDesktopsColourScheme) {
    window.present();
    testing::settle(200);
    QTest::keyClick(&window.view(), Qt::Key_Return);
    EXPECT_EQ(setup.page(), 1);

    const QPalette original = QGuiApplication::palette();
    QGuiApplication::setPalette(QPalette(QColor(0x20, 0x20, 0x24)));
    testing::settle(50);
    EXPECT_TRUE(root()->property("dark").toBool());
    QGuiApplication::setPalette(QPalette(QColor(0xEE, 0xEE, 0xEE)));
    testing::settle(50);
    EXPECT_FALSE(root()->property("dark").toBool());
    QGuiApplication::setPalette(original);
}

TEST_F(SetupViewTest, StepButtonsFadeOnlyTheirFill) {
    window.present();
    testing::settle(200);
    // The Accessibility step is not done: its secondary button shows.
    QQuickItem* button = nullptr;
    for (QQuickItem* candidate : items(root(), QStringLiteral("stepButton")))
        if (candidate->isVisible()) button = candidate;
    ASSERT_NE(button, nullptr);
    EXPECT_NEAR(button->property("color").value<QColor>().alphaF(), 0.12, 0.01);
    QTest::mousePress(&window.view(), Qt::LeftButton, {}, testing::windowPoint(button).toPoint());
    EXPECT_NEAR(button->property("color").value<QColor>().alphaF(), 0.09, 0.01);
    QTest::mouseRelease(&window.view(), Qt::LeftButton, {}, testing::windowPoint(button).toPoint());
}

} // namespace
} // namespace tandemo
