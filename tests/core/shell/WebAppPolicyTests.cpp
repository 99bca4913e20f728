#include "core/shell/WebAppPolicy.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tandemo;
using namespace tandemo::WebAppPolicy;

namespace {

const QUrl base(QStringLiteral("https://app.tandemo.example/"));

TEST(WebAppPolicy, NavigationTable) {
    struct Case {
        const char* url; // nullptr: no URL
        bool inSubframe;
        NavigationDecision expected;
    };
    const Case cases[] = {
        {nullptr, false, NavigationDecision::allow},
        {"https://app.tandemo.example/notes/1", false, NavigationDecision::allow},
        {"about:blank", false, NavigationDecision::allow},
        {"https://other.example/page", false, NavigationDecision::openExternally},
        {"https://other.example/page", true, NavigationDecision::allow},
        {"https://tandemo.example/", false, NavigationDecision::openExternally},
        {"https://evil-app.tandemo.example/", false, NavigationDecision::openExternally},
        {"mailto:team@tandemo.example", false, NavigationDecision::openExternally},
        {"MAILTO:team@tandemo.example", false, NavigationDecision::openExternally},
        {"mailto:team@tandemo.example", true, NavigationDecision::openExternally},
        {"tel:+4930123456", false, NavigationDecision::openExternally},
        {"tg://resolve?domain=tandemo", false, NavigationDecision::openExternally},
    };
    for (const Case& c : cases) {
        const auto url = c.url ? std::optional<QUrl>(QUrl(QString::fromUtf8(c.url))) : std::nullopt;
        EXPECT_EQ(decideNavigation({url, c.inSubframe}, base), c.expected)
            << (c.url ? c.url : "no URL") << (c.inSubframe ? " in a frame" : "");
    }
}

TEST(WebAppPolicy, NothingIsTheAppWhenTheServiceHasNoHost) {
    EXPECT_FALSE(isAppURL(QUrl(QStringLiteral("/relative")), QUrl(QStringLiteral("localhost:8080"))));
    EXPECT_TRUE(isAppURL(QUrl(QStringLiteral("/relative")), base));
}

TEST(WebAppPolicy, NewWindowsNeverOpenASecondView) {
    EXPECT_EQ(decideNewWindow(std::nullopt, base), NewWindowDecision::ignore);
    EXPECT_EQ(decideNewWindow(QUrl(QStringLiteral("https://app.tandemo.example/share")), base),
              NewWindowDecision::loadInMainView);
    EXPECT_EQ(decideNewWindow(QUrl(QStringLiteral("https://docs.example/")), base), NewWindowDecision::openExternally);
}

TEST(WebAppPolicy, MediaIsGrantedOnlyToTheServiceItself) {
    EXPECT_EQ(decideMediaAccess(QUrl(QStringLiteral("https://app.tandemo.example")), base), MediaDecision::grant);
    EXPECT_EQ(decideMediaAccess(QUrl(QStringLiteral("https://meet.example")), base), MediaDecision::ask);
    EXPECT_EQ(decideMediaAccess(QUrl(QStringLiteral("https://app.tandemo.example.evil.test")), base), MediaDecision::ask);
}

TEST(WebAppPolicy, SuggestedNamesBecomePlainFileNames) {
    struct Case {
        const char* suggested;
        const char* expected;
    };
    const Case cases[] = {
        {"notes.txt", "notes.txt"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\autostart\\evil.desktop", "evil.desktop"},
        {"..", "download"},
        {"", "download"},
        {"re\x01port\n.pdf", "report.pdf"},
        {"Meeting “Weekly” — 14 Mar.m4a", "Meeting “Weekly” — 14 Mar.m4a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeDownloadName(QString::fromUtf8(c.suggested)), QString::fromUtf8(c.expected)) << c.suggested;
}

TEST(WebAppPolicy, DownloadsNeverOverwrite) {
    QSet<QString> taken;
    auto exists = [&](const QString& path) { return taken.contains(path); };
    auto download = [&](const char* suggested) {
        const QString path = downloadDestination(QStringLiteral("/home/u/Downloads"), QString::fromUtf8(suggested), exists);
        taken.insert(path);
        return path;
    };
    EXPECT_EQ(download("notes.txt"), QStringLiteral("/home/u/Downloads/notes.txt"));
    EXPECT_EQ(download("notes.txt"), QStringLiteral("/home/u/Downloads/notes 2.txt"));
    EXPECT_EQ(download("notes.txt"), QStringLiteral("/home/u/Downloads/notes 3.txt"));
    EXPECT_EQ(download("notes"), QStringLiteral("/home/u/Downloads/notes"));
    EXPECT_EQ(download("notes"), QStringLiteral("/home/u/Downloads/notes 2"));
    EXPECT_EQ(download("archive.tar.gz"), QStringLiteral("/home/u/Downloads/archive.tar.gz"));
    EXPECT_EQ(download("archive.tar.gz"), QStringLiteral("/home/u/Downloads/archive.tar 2.gz"));
    EXPECT_EQ(download("../notes.txt"), QStringLiteral("/home/u/Downloads/notes 4.txt"));
}

TEST(WebAppPolicy, UserAgentAppendsTheProductToken) {
    EXPECT_EQ(userAgent(QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2"),
                        QStringLiteral("TandemoMac/1.4.2")),
              QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Version/18.0 Safari/605.1.15 TandemoMac/1.4.2"));
}

} // namespace
