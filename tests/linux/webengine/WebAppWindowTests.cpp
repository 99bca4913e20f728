// The main window on Qt WebEngine against the real service in a private X
// desktop: what the page does reaches the cookie mirror, the Downloads folder,
// the workspace and the window's dialogs the way the web application rules say.
#include "core/foundation/Config.h"
#include "fakes/FakePaths.h"
#include "fakes/FakePreferences.h"
#include "fakes/FakeSoundPlayer.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/TestSupport.h"
#include "fixtures/DesktopSession.h"
#include "fixtures/PulseAudioFixture.h"
#include "fixtures/ServiceProcess.h"
#include "platform/linux/webengine/EngineProfile.h"
#include "service/ServiceTestSupport.h"
#include "platform/linux/webengine/WebEngineCookieStore.h"
#include "platform/qt/QtDesktop.h"
#include "ui/DesktopDialogs.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCoroTask>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

namespace tandemo {
namespace {

using testing::DesktopSession;
using testing::processEventsUntil;
using testing::PulseAudioFixture;
using testing::ServiceProcess;

// Read once, when the engine starts: before main() creates the application.
struct EngineEnvironment {
    EngineEnvironment() {
        // Chromium will not sandbox its renderers as root; only tests run it this way.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
} engineEnvironment;

// Started before main(), so the test's application connects to it.
DesktopSession desktop(DesktopSession::Options{.windowManager = false, .accessibilityBus = false});

// Names each case of a parameterised test after its row, and prints the row as that name.
template <class Row>
concept NamedRow = requires(const Row& row) { std::string(row.name); };

struct RowName {
    template <NamedRow Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& testCase) const {
        return testCase.param.name;
    }
};

template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

QString withoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// Answers every message box as it shows, with the button of the given title,
// and keeps what each one showed.
class MessageBoxAnswerer final : public QObject {
public:
    struct Shown {
        QString text;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* parent = nullptr;
    };

    explicit MessageBoxAnswerer(QString answer) : m_answer(std::move(answer)) { qApp->installEventFilter(this); }
    ~MessageBoxAnswerer() override { qApp->removeEventFilter(this); }

    std::vector<Shown> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || event->type() != QEvent::Show) return false;
        shown.push_back({box->text(), box->windowModality(), box->parentWidget()});
        // The box runs its own event loop once it shows: answer from inside it.
        QMetaObject::invokeMethod(
            box,
            [box, answer = m_answer] {
                for (QAbstractButton* button : box->buttons())
                    if (withoutMnemonic(button->text()) == answer) return button->click();
                ADD_FAILURE() << "no button " << answer.toStdString() << " on " << box->text().toStdString();
                box->reject();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QString m_answer;
};

// Runs `answer` on every message box once it shows, inside the box's own loop.
class MessageBoxEscaper final : public QObject {
public:
    explicit MessageBoxEscaper(std::function<void(QMessageBox&)> answer) : m_answer(std::move(answer)) {
        qApp->installEventFilter(this);
    }
    ~MessageBoxEscaper() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show)
            QMetaObject::invokeMethod(box, [this, box] { m_answer(*box); }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QMessageBox&)> m_answer;
};

// Picks `file` in every file dialog as it shows, and keeps the modality of each.
class FileDialogAnswerer final : public QObject {
public:
    explicit FileDialogAnswerer(QString file) : m_file(std::move(file)) { qApp->installEventFilter(this); }
    ~FileDialogAnswerer() override { qApp->removeEventFilter(this); }

    std::vector<Qt::WindowModality> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!dialog || event->type() != QEvent::Show) return false;
        shown.push_back(dialog->windowModality());
        QMetaObject::invokeMethod(
            dialog,
            [dialog, file = m_file] {
                dialog->selectFile(file);
                static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own, as its Open button does
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QString m_file;
};

// The peers of every test, started once for the whole run: the service, and a
// sound server with a microphone for the pages that ask for one (the engine
// keeps using the first sound server it finds).
class Peers final : public ::testing::Environment {
public:
    void SetUp() override {
        service = std::make_unique<ServiceProcess>();
        pulse = std::make_unique<PulseAudioFixture>();
        pulseStarted = pulse->start();
    }
    void TearDown() override {
        pulse.reset();
        service.reset();
    }

    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<PulseAudioFixture> pulse;
    bool pulseStarted = false;
};
Peers& peers = *static_cast<Peers*>(::testing::AddGlobalTestEnvironment(new Peers));

class WebAppWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
        ASSERT_TRUE(service->isRunning());
        service->control("POST", "/_test/reset");
        preferences.setValue(PreferenceKey::baseURL, service->baseUrl().toString());
        open(offTheRecord());
    }

    void TearDown() override { quit(); }

    // Profiles off the record: a test leaves nothing behind.
    static MainWindow::Profiles offTheRecord() {
        return {[] { return std::make_unique<QWebEngineProfile>(); }, webengine::releaseProfile};
    }

    // The application's own profile, on `profile`'s folder.
    static MainWindow::Profiles keptBy(const webengine::ApplicationProfile& profile) {
        return {[&profile] { return webengine::createProfile(profile); }, webengine::releaseProfile};
    }

    // Builds what the application builds, in its order: the cookie mirror on
    // what `database` holds, then the window, which starts its engine on the
    // service's page as it shows. Done once the page has loaded.
    void open(MainWindow::Profiles profiles, const webengine::CookieDatabase& database = {}) {
        cookies = std::make_unique<webengine::WebEngineCookieStore>(database);
        window = std::make_unique<MainWindow>(std::move(profiles), host(), paths);
        webengine::WebEngineCookieStore& mirror = *cookies;
        reportCookies(*window, {[&mirror](const QNetworkCookie& cookie) { mirror.added(cookie); },
                                [&mirror](const QNetworkCookie& cookie) { mirror.removed(cookie); },
                                [&mirror] { mirror.reread(); }});
        QObject::connect(window.get(), &MainWindow::engineStarted, [this] {
            QObject::connect(&window->page(), &QWebEnginePage::loadFinished, [this](bool ok) {
                if (ok) loaded.push_back(window->page().url());
            });
        });
        window->show();
        ASSERT_TRUE(waitForLoad(service->baseUrl()));
    }

    // The application around the window, as the fakes stand for it.
    WebAppHost host() {
        return {[this] { return Config::baseURL(preferences); }, [this](const QUrl& url) { workspace.openURL(url); },
                [this] { sounds.playSystemSound(QStringLiteral("complete")); }};
    }

    // Ends them as the application does: the window lets go of its profile after its page.
    void quit() {
        cookies.reset();
        window.reset();
    }

    // Closes the window and lets its engine go; done once the engine has
    // written out and closed the profile's files.
    void closeAndRelease() {
        bool released = false;
        const QMetaObject::Connection watch =
            QObject::connect(window.get(), &MainWindow::engineReleased, [&] { released = true; });
        window->close();
        window->releaseEngine();
        EXPECT_TRUE(processEventsUntil([&] { return released; }));
        QObject::disconnect(watch);
    }

    // Waits until the page has loaded `url` since the last wait.
    bool waitForLoad(const QUrl& url) {
        const bool done = processEventsUntil([&] { return std::ranges::find(loaded, url) != loaded.end(); });
        loaded.clear();
        return done;
    }

    // Runs `script` in the page and answers its value.
    QVariant evaluate(const QString& script) {
        std::optional<QVariant> result;
        window->page().runJavaScript(script, [&](const QVariant& value) { result = value; });
        EXPECT_TRUE(processEventsUntil([&] { return result.has_value(); })) << script.toStdString();
        return result.value_or(QVariant());
    }

    // Clicks the element with the mouse, as a user does: the engine lets only
    // a user's click open what leaves the page (mailto: and the like).
    void click(const QString& selector) {
        const QVariantList centre =
            evaluate(QStringLiteral("(() => { const e = document.querySelector('%1'); e.scrollIntoView({block: 'nearest'});"
                                    " const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                         .arg(selector))
                .toList();
        ASSERT_EQ(centre.size(), 2) << selector.toStdString();
        QWidget* content = window->findChild<QWebEngineView*>()->focusProxy();
        const QPoint point(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
        // The engine drops input that reaches a page before its first frame
        // is on screen, which on a busy machine comes well after the load:
        // the pointer moves over the element until the page sees it there.
        evaluate(QStringLiteral("window.pointerSeen = false; document.addEventListener('mousemove',"
                                " () => { window.pointerSeen = true; }, {once: true})"));
        int moves = 0;
        ASSERT_TRUE(processEventsUntil([&] {
            QTest::mouseMove(content, point + QPoint(++moves % 2, 0));
            return evaluate(QStringLiteral("window.pointerSeen")).toBool();
        })) << "the page never saw the pointer over " << selector.toStdString();
        QTest::mouseClick(content, Qt::LeftButton, {}, point);
    }

    // Fills in the sign-in form in the page and sends it; done once the
    // signed-in home page shows and the mirror holds the session.
    void signIn(const QString& email) {
        evaluate(QStringLiteral("document.querySelector('input[name=email]').value = '%1';"
                                " document.querySelector('form').submit()")
                     .arg(email));
        ASSERT_TRUE(waitForLoad(service->baseUrl()));
        ASSERT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Tandemo"));
        ASSERT_TRUE(processEventsUntil([&] { return sessionCookie(*cookies).has_value(); }));
    }

    // Sends the page's sign-out form; done once the page has loaded again.
    void signOut() {
        evaluate(QStringLiteral("document.querySelector('form[action=\"/signout\"]').submit()"));
        ASSERT_TRUE(waitForLoad(service->baseUrl()));
    }

    QUrl url(const QString& path) const { return service->baseUrl().resolved(QUrl(path)); }

    // The paths of the requests the service received since it last forgot them.
    QStringList requestedPaths() const {
        QStringList requested;
        for (const QJsonValue& request : service->control("GET", "/_test/requests")[QLatin1String("requests")].toArray())
            requested << request[QLatin1String("path")].toString();
        return requested;
    }

    static std::optional<Cookie> sessionCookie(CookieStore& store) {
        for (const Cookie& cookie : QCoro::waitFor(store.allCookies()))
            if (cookie.name == u"session") return cookie;
        return std::nullopt;
    }

    ServiceProcess* const service = peers.service.get();

    fakes::FakePreferences preferences;
    fakes::FakePaths paths;
    fakes::FakeWorkspace workspace;
    fakes::FakeSoundPlayer sounds;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<webengine::WebEngineCookieStore> cookies;
    std::vector<QUrl> loaded;
};

TEST_F(WebAppWindowTest, SigningInAndOutInThePageKeepsTheCookieMirrorCurrent) {
    int changes = 0;
    QObject::connect(cookies.get(), &CookieStore::cookiesChanged, [&] { ++changes; });
    ASSERT_FALSE(sessionCookie(*cookies));

    signIn(QStringLiteral("mirror@example.org"));
    EXPECT_GE(changes, 1);
    const Cookie session = *sessionCookie(*cookies);
    EXPECT_EQ(session.domain, service->baseUrl().host());
    EXPECT_EQ(session.expires, std::nullopt) << "the service sets a browser-session cookie";
    EXPECT_EQ(service->request("GET", "/download/meetings.csv", {}, {}, session.value).status, 200)
        << "the mirrored value is the page's live session";

    const int changesBeforeSignOut = changes;
    signOut();
    EXPECT_TRUE(processEventsUntil([&] { return !sessionCookie(*cookies); }));
    EXPECT_GT(changes, changesBeforeSignOut);
    EXPECT_EQ(service->request("GET", "/download/meetings.csv", {}, {}, session.value).status, 303)
        << "signing out ended the session";
}

// Whether the engine has written a cookie named `name` to its database in `folder`.
bool engineHasStored(const QString& folder, const char* name) {
    sqlite3* opened = nullptr;
    sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("Cookies")).toUtf8().constData(), &opened,
                    SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> database(opened, sqlite3_close);
    sqlite3_stmt* prepared = nullptr;
    sqlite3_prepare_v2(database.get(), "SELECT 1 FROM cookies WHERE name = ?", -1, &prepared, nullptr);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> query(prepared, sqlite3_finalize);
    sqlite3_bind_text(query.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(query.get()) == SQLITE_ROW;
}

TEST_F(WebAppWindowTest, ASessionKeptFromTheLastRunIsInTheMirrorFromTheStart) {
    const QTemporaryDir folder;
    const webengine::ApplicationProfile kept(QStringLiteral("Tandemo"), folder.path());
    quit();
    open(keptBy(kept), kept.cookieDatabase());
    signIn(QStringLiteral("restart@example.org"));
    const Cookie session = *sessionCookie(*cookies);
    quit();
    // The engine writes its cookies out as the profile closes, on a thread of its own.
    ASSERT_TRUE(processEventsUntil([&] { return engineHasStored(folder.path(), "session"); }));

    webengine::WebEngineCookieStore beforeTheEngine(kept.cookieDatabase());
    EXPECT_EQ(sessionCookie(beforeTheEngine), session) << "the mirror lists the kept session before any engine runs";
    open(keptBy(kept), kept.cookieDatabase());

    EXPECT_EQ(sessionCookie(*cookies), session);
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Tandemo"))
        << "as the page, which is still signed in";
    signOut();
    EXPECT_TRUE(processEventsUntil([&] { return !sessionCookie(*cookies); })) << "the engine's removal matches it";
}

// Whether a process with this id runs (a zombie not yet collected counts as ended).
bool runs(qint64 pid) {
    const QByteArray stat = testing::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype state = stat.lastIndexOf(')') + 2;
    return !stat.isEmpty() && stat.mid(state, 1) != "Z";
}

TEST_F(WebAppWindowTest, AReleasedEngineHasWrittenItsCookiesOutAndComesBackSignedIn) {
    const QTemporaryDir folder;
    const webengine::ApplicationProfile kept(QStringLiteral("Tandemo"), folder.path());
    quit();
    open(keptBy(kept), kept.cookieDatabase());
    signIn(QStringLiteral("release@example.org"));
    const Cookie session = *sessionCookie(*cookies);
    const qint64 renderer = window->page().renderProcessPid();
    ASSERT_GT(renderer, 0);
    int changes = 0;
    QObject::connect(cookies.get(), &CookieStore::cookiesChanged, [&] { ++changes; });

    closeAndRelease();

    EXPECT_FALSE(window->hasEngine());
    EXPECT_TRUE(engineHasStored(folder.path(), "session")) << "written out by the time the engine is gone";
    EXPECT_EQ(sessionCookie(*cookies), session) << "the database says what the engine said";
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(processEventsUntil([&] { return !runs(renderer); })) << "the page's renderer ended";

    window->showAndActivate();
    ASSERT_TRUE(waitForLoad(service->baseUrl())) << "the next show starts the engine on the start page";
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('form[action=\"/signout\"]') !== null")), QVariant(true))
        << "signed in";
    EXPECT_EQ(sessionCookie(*cookies), session);
}

TEST_F(WebAppWindowTest, SigningOutThenClosingLeavesTheApplicationSignedOut) {
    const QTemporaryDir folder;
    const webengine::ApplicationProfile kept(QStringLiteral("Tandemo"), folder.path());
    quit();
    open(keptBy(kept), kept.cookieDatabase());
    signIn(QStringLiteral("leaving@example.org"));
    // The session is on disk once an engine has let go; the sign-out that
    // follows lives only in the next engine's memory until it is written out.
    closeAndRelease();
    ASSERT_TRUE(engineHasStored(folder.path(), "session"));
    window->showAndActivate();
    ASSERT_TRUE(waitForLoad(service->baseUrl()));
    signOut();
    ASSERT_TRUE(processEventsUntil([&] { return !sessionCookie(*cookies); }));

    closeAndRelease();

    EXPECT_FALSE(engineHasStored(folder.path(), "session")) << "the sign-out reached the disk";
    EXPECT_FALSE(sessionCookie(*cookies)) << "the mirror, reading the disk again, agrees";
    webengine::WebEngineCookieStore nextRun(kept.cookieDatabase());
    EXPECT_FALSE(sessionCookie(nextRun)) << "and so does the next run";
    window->showAndActivate();
    ASSERT_TRUE(waitForLoad(service->baseUrl()));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('input[name=email]') !== null")), QVariant(true))
        << "the page asks for a sign-in";
}

TEST_F(WebAppWindowTest, TheEngineStaysWhileTheWindowShowsOrADownloadRuns) {
    signIn(QStringLiteral("keep@example.org"));
    window->releaseEngine();
    EXPECT_TRUE(window->hasEngine()) << "the window shows";

    window->close();
    int started = 0;
    int finished = 0;
    QObject::connect(window.get(), &MainWindow::downloadStarted, [&] {
        ++started;
        window->releaseEngine();
        EXPECT_TRUE(window->hasEngine()) << "a download runs";
    });
    QObject::connect(window.get(), &MainWindow::downloadFinished, [&] { ++finished; });
    window->page().download(url("/download/meetings.csv"));
    ASSERT_TRUE(processEventsUntil([&] { return finished == 1; }));
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(window->isDownloading());

    window->releaseEngine();
    EXPECT_FALSE(window->hasEngine());
}

TEST_F(WebAppWindowTest, AnOpenDialogOfThePageIsAnsweredBeforeTheEngineGoes) {
    signIn(QStringLiteral("dialog@example.org"));
    window->close();
    bool releasedInsideTheDialog = false;
    MessageBoxEscaper answerer([&](QMessageBox& box) {
        window->releaseEngine();
        releasedInsideTheDialog = !window->hasEngine();
        box.accept();
    });

    evaluate(QStringLiteral("alert('Still here?')"));

    EXPECT_FALSE(releasedInsideTheDialog);
    EXPECT_TRUE(processEventsUntil([&] { return !window->hasEngine(); })) << "let go once answered";
}

TEST_F(WebAppWindowTest, DownloadsLandWholeInTheDownloadsFolderAndNeverOverwrite) {
    signIn(QStringLiteral("downloads@example.org"));
    const QDir downloads(paths.downloads());
    paths.make(downloads.path());
    testing::writeFile(downloads.filePath(QStringLiteral("meetings.csv")), "the user's own file");
    const QByteArray served =
        service->request("GET", "/download/meetings.csv", {}, {}, sessionCookie(*cookies).value_or(Cookie{}).value).body;
    ASSERT_TRUE(served.startsWith("title,size,state\n"));
    auto waitForSounds = [&](qsizetype count) {
        return processEventsUntil([&] { return sounds.calls.size() >= count; });
    };

    click(QStringLiteral("a[href=\"/download/meetings.csv\"]"));
    ASSERT_TRUE(waitForSounds(1));
    // Two at once, as two clicks on a slow download would start them.
    window->page().download(url("/download/meetings.csv"));
    window->page().download(url("/download/meetings.csv"));
    ASSERT_TRUE(waitForSounds(3));

    EXPECT_EQ(sounds.calls, QStringList(3, QStringLiteral("system complete")));
    EXPECT_EQ(downloads.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"meetings 2.csv", "meetings 3.csv", "meetings 4.csv", "meetings.csv"}))
        << "every download has a name of its own and nothing half-written is left";
    EXPECT_EQ(testing::readFile(downloads.filePath(QStringLiteral("meetings.csv"))), "the user's own file");
    for (const char* name : {"meetings 2.csv", "meetings 3.csv", "meetings 4.csv"})
        EXPECT_EQ(testing::readFile(downloads.filePath(QString::fromLatin1(name))), served) << name;
    EXPECT_EQ(window->page().url(), service->baseUrl()) << "a download leaves the page where it was";
}

struct LinkCase {
    const char* name;
    const char* link;             // the href of the link clicked on the home page
    const char* openedOutside;    // what the workspace opens; nothing when the view follows
    const char* viewShows;        // the path the view shows afterwards
};

class WebAppLinkTest : public WebAppWindowTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(WebAppLinkTest, LinksStayInTheOneViewOrGoToTheDesktop) {
    const LinkCase& row = GetParam();
    signIn(QStringLiteral("links@example.org"));
    evaluate(QStringLiteral("window.sameDocument = true"));
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    service->control("DELETE", "/_test/requests");

    click(QStringLiteral("a[href=\"%1\"]").arg(QLatin1String(row.link)));

    if (row.openedOutside) {
        ASSERT_TRUE(processEventsUntil([&] { return !workspace.openedURLs.empty(); }));
        EXPECT_EQ(workspace.openedURLs, std::vector<QUrl>{QUrl(QLatin1String(row.openedOutside))});
        EXPECT_EQ(evaluate(QStringLiteral("window.sameDocument === true")), QVariant(true))
            << "the page was not left";
    } else {
        ASSERT_TRUE(waitForLoad(url(QLatin1String(row.viewShows))));
        EXPECT_TRUE(workspace.openedURLs.empty());
    }
    EXPECT_EQ(window->page().url(), url(QLatin1String(row.viewShows)));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore) << "never a second window";
    EXPECT_EQ(requestedPaths().count(QLatin1String(row.viewShows)), row.openedOutside ? 0 : 1)
        << "what the view shows is loaded once, in the view";
}

INSTANTIATE_TEST_SUITE_P(
    HomePage, WebAppLinkTest,
    ::testing::Values(LinkCase{"OtherHost", "https://example.org/tandemo", "https://example.org/tandemo", "/"},
                      LinkCase{"OtherHostInNewWindow", "https://example.com/", "https://example.com/", "/"},
                      LinkCase{"Mail", "mailto:support@example.org", "mailto:support@example.org", "/"},
                      LinkCase{"HelpInNewWindow", "/help", nullptr, "/help"}),
    RowName());

TEST_F(WebAppWindowTest, AnOpenPageFollowsAMeetingToItsTranscriptAndItsDownloads) {
    signIn(QStringLiteral("meetings@example.org"));
    const QString cookie = sessionCookie(*cookies).value_or(Cookie{}).value;
    evaluate(QStringLiteral("window.sameDocument = true"));
    // The recogniser dwells on the first stretch, so the job is seen at work.
    service->control("POST", "/_test/transcripts", QJsonObject{{"text", "Welcome, everyone."}, {"delayMs", 8000}});
    service->control("POST", "/_test/transcripts", QJsonObject{{"text", "Thanks, see you Friday."}});
    const QString job = testing::uploadMeeting(*service, cookie, testing::meetingRecording({{0.5, 2.0}, {5.0, 6.0}}, 7),
                                               QStringLiteral("Design review"));
    ASSERT_FALSE(job.isEmpty());

    // The open home page lists the meeting and follows its job to the end by itself.
    const auto shownState = [&] {
        return evaluate(QStringLiteral("(() => { const s = document.querySelector('#meetings .state');"
                                       " return s ? s.textContent : ''; })()"))
            .toString();
    };
    EXPECT_TRUE(processEventsUntil([&] { return shownState().startsWith(u"transcribing"); }, QDeadlineTimer(15000)))
        << "the page never showed the job at work; it shows " << shownState().toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return shownState() == u"done"; }, QDeadlineTimer(30000)))
        << "the page shows " << shownState().toStdString();
    EXPECT_EQ(evaluate(QStringLiteral("window.sameDocument === true")), QVariant(true)) << "without a reload";

    // A click on its title opens its transcript: each paragraph after its time.
    click(QStringLiteral("a[href=\"/meetings/%1\"]").arg(job));
    ASSERT_TRUE(waitForLoad(url("/meetings/" + job)));
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1').innerText")).toString(),
              QStringLiteral("Design review — 14 Mar 2025 09.26"));
    EXPECT_EQ(evaluate(QStringLiteral("Array.from(document.querySelectorAll('#transcript .paragraph'),"
                                      " p => p.innerText.replace(/\\s+/g, ' ')).join('|')"))
                  .toString(),
              QStringLiteral("00:00 Welcome, everyone.|00:05 Thanks, see you Friday."));

    // Each download lands in the Downloads folder as the service serves it.
    const QDir downloads(paths.downloads());
    const std::vector<std::pair<QString, QString>> formats{{"Text", "txt"}, {"Subtitles (SRT)", "srt"}, {"WebVTT", "vtt"}};
    for (qsizetype i = 0; i < qsizetype(formats.size()); ++i) {
        const auto& [label, extension] = formats[std::size_t(i)];
        SCOPED_TRACE(extension.toStdString());
        const QString path = QStringLiteral("/meetings/%1/transcript.%2").arg(job, extension);
        click(QStringLiteral("a[href=\"%1\"]").arg(path));
        ASSERT_TRUE(processEventsUntil([&] { return sounds.calls.size() > i; })) << "no download finished";
        const QStringList files = downloads.entryList({"*." + extension}, QDir::Files);
        ASSERT_EQ(files, QStringList{"Design review — 14 Mar 2025 09.26." + extension});
        EXPECT_EQ(testing::readFile(downloads.filePath(files.front())),
                  service->request("GET", path, {}, {}, cookie).body);
        EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('a[href=\"%1\"]').innerText").arg(path)).toString(),
                  label);
    }
    EXPECT_EQ(window->page().url(), url("/meetings/" + job)) << "the downloads leave the page where it was";
}

TEST_F(WebAppWindowTest, WindowsAPageOpensLoadNothingInside) {
    signIn(QStringLiteral("scripts@example.org"));
    evaluate(QStringLiteral("window.sameDocument = true"));
    service->control("DELETE", "/_test/requests");
    // Another host that answers, so that a load of it would show.
    const QString elsewhere = QStringLiteral("http://localhost:%1/help").arg(service->baseUrl().port());

    evaluate(QStringLiteral("window.open('about:blank')"));
    evaluate(QStringLiteral("window.open('%1')").arg(elsewhere));
    evaluate(QStringLiteral("const later = window.open(); later.location = 'https://example.net/later'"));

    ASSERT_TRUE(processEventsUntil([&] { return workspace.openedURLs.size() >= 2; }));
    EXPECT_EQ(workspace.openedURLs, (std::vector{QUrl(elsewhere), QUrl(QStringLiteral("https://example.net/later"))}));
    EXPECT_EQ(evaluate(QStringLiteral("window.sameDocument === true")), QVariant(true)) << "the page was not left";
    EXPECT_EQ(window->page().url(), service->baseUrl());
    EXPECT_FALSE(requestedPaths().contains(QStringLiteral("/help"))) << "the other host's page never loaded here";
}

TEST_F(WebAppWindowTest, APageWhoseRendererDiesLoadsAgainByItself) {
    window->page().load(url("/help"));
    ASSERT_TRUE(waitForLoad(url("/help")));
    const qint64 renderer = window->page().renderProcessPid();
    ASSERT_GT(renderer, 0);
    std::optional<QWebEnginePage::RenderProcessTerminationStatus> ended;
    QObject::connect(&window->page(), &QWebEnginePage::renderProcessTerminated,
                     [&](QWebEnginePage::RenderProcessTerminationStatus status) { ended = status; });

    ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);

    ASSERT_TRUE(waitForLoad(url("/help")));
    EXPECT_EQ(ended, QWebEnginePage::KilledTerminationStatus);
    EXPECT_NE(window->page().renderProcessPid(), renderer);
    EXPECT_EQ(evaluate(QStringLiteral("document.querySelector('h1').textContent")), QVariant(QStringLiteral("Help")));
}

TEST_F(WebAppWindowTest, TheServicesOwnPagesGetTheMicrophoneWithoutAsking) {
    ASSERT_TRUE(peers.pulseStarted) << peers.pulse->error().toStdString();
    signIn(QStringLiteral("microphone@example.org"));
    MessageBoxAnswerer answerer(QStringLiteral("No"));
    std::vector<std::pair<QUrl, QWebEnginePage::Feature>> requests;
    QObject::connect(&window->page(), &QWebEnginePage::featurePermissionRequested,
                     [&](const QUrl& origin, QWebEnginePage::Feature feature) { requests.emplace_back(origin, feature); });

    click(QStringLiteral("a[href=\"/microphone\"]"));
    ASSERT_TRUE(waitForLoad(url("/microphone")));
    const auto state = [&] { return evaluate(QStringLiteral("document.getElementById('state').textContent")).toString(); };
    EXPECT_TRUE(processEventsUntil([&] { return !state().startsWith(QStringLiteral("Asking")); }));

    EXPECT_EQ(state(), QStringLiteral("Microphone ready."));
    EXPECT_EQ(requests, (std::vector{std::pair{service->baseUrl(), QWebEnginePage::MediaAudioCapture}}));
    EXPECT_TRUE(answerer.shown.empty()) << "no prompt for the service's own host";
}

struct MediaPromptCase {
    const char* name;
    const char* answer;
    const char* pageLearns;
};

class WebAppMediaPromptTest : public WebAppWindowTest, public ::testing::WithParamInterface<MediaPromptCase> {};

// A frame of another host inside the page asks for the microphone: the user decides.
TEST_P(WebAppMediaPromptTest, AnotherHostGetsTheMicrophoneOnlyWhenTheUserAllows) {
    ASSERT_TRUE(peers.pulseStarted) << peers.pulse->error().toStdString();
    // The framed page reports what it got to the page around it.
    service->control("POST", "/_test/scripts",
                     QJsonObject{{"method", "GET"},
                                 {"path", "/microphone"},
                                 {"answers", QJsonArray{QJsonObject{
                                                 {"status", 200},
                                                 {"body", "<script>navigator.mediaDevices.getUserMedia({audio: true})"
                                                          ".then(() => parent.postMessage('granted', '*'),"
                                                          " error => parent.postMessage(error.name, '*'));</script>"}}}}});
    QUrl framed = url("/microphone");
    framed.setHost(QStringLiteral("localhost"));
    MessageBoxAnswerer answerer(QLatin1String(GetParam().answer));

    evaluate(QStringLiteral("window.addEventListener('message', event => { window.learned = event.data; });"
                            " const frame = document.createElement('iframe'); frame.allow = 'microphone';"
                            " frame.src = '%1'; document.body.appendChild(frame)")
                 .arg(framed.toString()));
    const auto learned = [&] { return evaluate(QStringLiteral("window.learned || ''")).toString(); };
    ASSERT_TRUE(processEventsUntil([&] { return !learned().isEmpty(); }));

    EXPECT_EQ(learned(), QLatin1String(GetParam().pageLearns));
    ASSERT_EQ(answerer.shown.size(), 1u);
    EXPECT_EQ(answerer.shown[0].text, QStringLiteral("Allow localhost to use your microphone?"));
    EXPECT_EQ(answerer.shown[0].parent, window.get());
}

INSTANTIATE_TEST_SUITE_P(Answers, WebAppMediaPromptTest,
                         ::testing::Values(MediaPromptCase{"Allowed", "Yes", "granted"},
                                           MediaPromptCase{"Refused", "No", "NotAllowedError"}),
                         RowName());

struct ScriptDialogCase {
    const char* name;
    const char* button;       // the id of the button on the home page
    const char* answer;       // the dialog button pressed
    const char* dialogText;
    const char* pageShows;    // the page's answer line afterwards
};

class WebAppScriptDialogTest : public WebAppWindowTest, public ::testing::WithParamInterface<ScriptDialogCase> {};

TEST_P(WebAppScriptDialogTest, ScriptDialogsAreModalToTheWindowAndAnswerThePage) {
    const ScriptDialogCase& row = GetParam();
    signIn(QStringLiteral("dialogs@example.org"));
    MessageBoxAnswerer answerer(QLatin1String(row.answer));

    // The page waits for the dialog: the script's value arrives once it is answered.
    const QVariant shown = evaluate(
        QStringLiteral("document.getElementById('%1').click(); document.getElementById('answer').textContent")
            .arg(QLatin1String(row.button)));

    EXPECT_EQ(shown.toString(), QLatin1String(row.pageShows));
    ASSERT_EQ(answerer.shown.size(), 1u);
    EXPECT_EQ(answerer.shown[0].text, QLatin1String(row.dialogText));
    EXPECT_EQ(answerer.shown[0].modality, Qt::WindowModal);
    EXPECT_EQ(answerer.shown[0].parent, window.get());
}

INSTANTIATE_TEST_SUITE_P(
    HomePage, WebAppScriptDialogTest,
    ::testing::Values(ScriptDialogCase{"Alert", "alert", "OK", "Tandemo says hello.", ""},
                      ScriptDialogCase{"ConfirmAccepted", "confirm", "OK", "Keep this meeting?", "Kept."},
                      ScriptDialogCase{"ConfirmRefused", "confirm", "Cancel", "Keep this meeting?", "Not kept."}),
    RowName());

TEST_F(WebAppWindowTest, AFileInputOffersTheWindowsFileDialog) {
    signIn(QStringLiteral("files@example.org"));
    const QString file = QDir(paths.root()).filePath(QStringLiteral("agenda.txt"));
    testing::writeFile(file, "1. Budget\n");
    FileDialogAnswerer answerer(file);

    click(QStringLiteral("#file"));

    const auto chosen = [&] { return evaluate(QStringLiteral("document.getElementById('chosen').textContent")).toString(); };
    ASSERT_TRUE(processEventsUntil([&] { return !chosen().isEmpty(); }));
    EXPECT_EQ(chosen(), QStringLiteral("agenda.txt"));
    EXPECT_EQ(answerer.shown, std::vector{Qt::WindowModal});
}

TEST_F(WebAppWindowTest, ClosingOnlyHidesTheWindowWithThePageAsItWas) {
    std::vector<bool> visibility;
    window->onVisibilityChange = [&](bool visible) { visibility.push_back(visible); };
    signIn(QStringLiteral("close@example.org"));
    evaluate(QStringLiteral("window.sameDocument = true"));
    window->setGeometry(100, 120, 900, 640);
    const QRect frame = window->geometry();

    EXPECT_FALSE(window->close()) << "the close is refused: the window only hides";
    EXPECT_FALSE(window->isVisible());
    window->showAndActivate();

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(visibility, (std::vector{false, true}));
    EXPECT_EQ(evaluate(QStringLiteral("window.sameDocument === true")), QVariant(true)) << "the page was not reloaded";
    // The next window of the application starts where this one was.
    MainWindow next(offTheRecord(), host(), paths);
    EXPECT_EQ(next.geometry(), frame);
}

// Quitting asks no window: the main window only hides when closed, and
// another top-level window that stays open (the order in which Qt asks them
// is its own) would otherwise keep the whole application running.
TEST_F(WebAppWindowTest, TheApplicationEndsWithTheWindowOpen) {
    struct StaysOpen final : QWidget {
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    } other;
    other.show();
    window->showAndActivate();
    QtApplication application([] {});
    QTimer::singleShot(0, [&application] { application.exit(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); }); // a quit that did not happen

    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(window->isVisible()) << "nothing was asked to close";
}

TEST_F(WebAppWindowTest, AMovedWindowIsRememberedWithoutClosing) {
    window->showAndActivate();
    window->setGeometry(140, 90, 1000, 700);
    const QRect frame = window->geometry();
    // The application ends with the window open: no close, only the moves.
    EXPECT_TRUE(processEventsUntil([&] {
        MainWindow next(offTheRecord(), host(), paths);
        return next.geometry() == frame;
    }));
}

struct AlertCase {
    const char* name;
    QStringList buttons;
    const char* pressed;
    int answer;
};

class WidgetAlertsTest : public ::testing::TestWithParam<AlertCase> {};

TEST_P(WidgetAlertsTest, ModalAlertsAnswerTheButtonPressed) {
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    MessageBoxAnswerer answerer(QLatin1String(GetParam().pressed));
    WidgetAlerts alerts;

    EXPECT_EQ(alerts.runModal(QStringLiteral("Quit Tandemo?"), QStringLiteral("A meeting is recording."),
                              GetParam().buttons),
              GetParam().answer);
    ASSERT_EQ(answerer.shown.size(), 1u);
    EXPECT_EQ(answerer.shown[0].text, QStringLiteral("Quit Tandemo?"));
    EXPECT_EQ(answerer.shown[0].modality, Qt::ApplicationModal);
}

TEST(WidgetAlerts, EscapeAndTheCloseButtonChooseOnlyACancelButton) {
    ASSERT_TRUE(desktop.isRunning()) << desktop.error().toStdString();
    struct Case {
        QStringList buttons;
        bool byEscape; // else the window's close button
        int answer;
    };
    // Without a "Cancel" the alert still closes, with no button chosen: the
    // caller keeps the safe course ("Keep Recording"), never "Quit".
    const Case cases[] = {
        {{"Keep Recording", "Quit"}, true, -1},
        {{"Keep Recording", "Quit"}, false, -1},
        {{"Delete", "Cancel"}, true, 1},
        {{"Delete", "Cancel"}, false, 1},
        {{"OK"}, true, 0},
        {{}, true, 0},
        {{}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.buttons.join(u'/') + (c.byEscape ? " Escape" : " close")).toStdString());
        bool closed = false;
        MessageBoxEscaper escaper([&](QMessageBox& box) {
            if (c.byEscape) QTest::keyClick(&box, Qt::Key_Escape);
            else box.close();
            closed = !box.isVisible();
            // Still open: choose the first button, so the test goes on.
            if (!closed) box.buttons().value(0)->click();
        });
        EXPECT_EQ(WidgetAlerts().runModal(QStringLiteral("A meeting is still recording"), QString(), c.buttons), c.answer);
        EXPECT_TRUE(closed);
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, WidgetAlertsTest,
                         ::testing::Values(AlertCase{"First", {"Quit", "Cancel"}, "Quit", 0},
                                           AlertCase{"Second", {"Quit", "Cancel"}, "Cancel", 1},
                                           AlertCase{"PlatformOK", {}, "OK", 0}),
                         RowName());

} // namespace
} // namespace tandemo
