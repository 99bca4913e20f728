/*
 * Helpers for the package tests, all built on runToEnd, which runs an external program to its end
 * within a time limit and returns its exit code with standard output and error merged.
 * PackageBuild reads the version and build number from package.env in the build tree and derives
 * .deb paths from them and dpkg's architecture; packageAsBuild runs the packaging script again
 * under another build number. SystemPackages installs .deb files through apt-get, records the name
 * of each one it was given, and purges those still installed when purge is called or when it is
 * destroyed, so a test that returns early still gets its packages removed.
 */
#include "PackageSupport.h"

#include "fakes/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tandemo::testing {

namespace {

// The system environment is kept so apt-get finds its usual PATH; noninteractive makes debconf
// take its defaults instead of waiting at a prompt until the time limit.
QProcessEnvironment packageManagerEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return environment;
}

// apt-get waits for a package manager another process runs instead of failing.
Finished aptGet(const QStringList& arguments) {
    // -y answers apt's questions; --no-install-recommends keeps apt from adding packages that
    // m_names would not record and purge would therefore leave installed.
    return runToEnd(QStringLiteral("apt-get"),
                    QStringList{QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=600"), QStringLiteral("-y"),
                                QStringLiteral("--no-install-recommends")} +
                        arguments,
                    packageManagerEnvironment());
}

// Debian file names read NAME_VERSION_ARCH.deb, so the text before the first underscore is the
// package: "/x/tandemo-service_1.4.2-57_amd64.deb" gives "tandemo-service". A name without an
// underscore comes back whole.
QString packageName(const QString& debFile) { return QFileInfo(debFile).fileName().section(u'_', 0, 0); }

} // namespace

Finished runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                  int milliseconds) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot start also ends up here at once. A run past the limit is killed and
    // reaped, and answers -1 with whatever output it wrote so far.
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.readAll()};
    }
    // A process ended by a signal counts as -1, so callers comparing with 0 treat a crash as a
    // failure.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

PackageBuild PackageBuild::ofThisTree() {
    PackageBuild build;
    // Lines look like "version=1.4.2"; section(u'=', 1) keeps everything after the first '='. A
    // key missing from the file leaves its field empty.
    for (const QByteArray& line : readFile(QStringLiteral(TANDEMO_BUILD_DIR "/packaging/package.env")).split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QLatin1String("version="))) build.version = text.section(u'=', 1);
        if (text.startsWith(QLatin1String("build="))) build.build = text.section(u'=', 1);
    }
    return build;
}

QString PackageBuild::package(const QString& name) const {
    // dpkg is asked on every call; on amd64 with version 1.4.2 and build 57 the result is
    // build/packages/tandemo_1.4.2-57_amd64.deb.
    const QString architecture =
        QString::fromUtf8(runToEnd(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).output).trimmed();
    return QStringLiteral(TANDEMO_BUILD_DIR "/packages/%1_%2_%3.deb").arg(name, debianVersion(), architecture);
}

std::optional<QString> PackageBuild::packageAsBuild(int buildNumber, const QString& folder) const {
    const Finished built =
        runToEnd(QStringLiteral("bash"), {QStringLiteral(TANDEMO_BUILD_DEBS), QStringLiteral(TANDEMO_BUILD_DIR), folder,
                                          QStringLiteral("--build-number"), QString::number(buildNumber)});
    // The script's output lists one package path per line. Cutting each file name at its first
    // underscore means "tandemo-service_..." never matches "tandemo"; no such line, or a failed
    // script, answers nothing.
    if (built.exitCode != 0) return std::nullopt;
    for (const QByteArray& line : built.output.split('\n'))
        if (packageName(QString::fromUtf8(line)) == QLatin1String("tandemo")) return QString::fromUtf8(line);
    return std::nullopt;
}

// The destructor cannot report a failure, so purge's message is dropped here.
SystemPackages::~SystemPackages() { purge(); }

std::optional<QString> SystemPackages::install(const QStringList& debFiles) {
    const Finished installed = aptGet(QStringList{QStringLiteral("install")} + debFiles);
    // Names are recorded before the exit code is checked, so a failed or partial install is still
    // purged later; a duplicate name, as when a build is upgraded, is kept once.
    for (const QString& deb : debFiles)
        if (!m_names.contains(packageName(deb))) m_names << packageName(deb);
    if (installed.exitCode != 0) return QString::fromUtf8(installed.output);
    return std::nullopt;
}

std::optional<QString> SystemPackages::purge() {
    QStringList installed;
    // Only packages dpkg reports installed are passed to apt-get, so a name whose install failed
    // does not make the purge fail.
    for (const QString& name : std::as_const(m_names))
        if (isInstalled(name)) installed << name;
    // Cleared before apt-get runs, so a second call, as from the destructor, does nothing even if
    // this purge fails.
    m_names.clear();
    if (installed.isEmpty()) return std::nullopt;
    const Finished purged = aptGet(QStringList{QStringLiteral("purge")} + installed);
    if (purged.exitCode != 0) return QString::fromUtf8(purged.output);
    return std::nullopt;
}

bool SystemPackages::isInstalled(const QString& name) {
    const Finished status =
        runToEnd(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), name});
    // dpkg-query prints a status such as "install ok installed"; a package removed with its
    // configuration kept reads "deinstall ok config-files" and counts as not installed, and an
    // unknown name makes dpkg-query fail.
    return status.exitCode == 0 && status.output.contains("install ok installed");
}

QStringList SystemPackages::pathsOf(const QString& name) {
    const Finished listed = runToEnd(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), name});
    if (listed.exitCode != 0) return {};
    QStringList paths = QString::fromUtf8(listed.output).split(u'\n', Qt::SkipEmptyParts);
    // dpkg -L lists the root as "/."; dropping it leaves callers only real paths.
    paths.removeAll(QStringLiteral("/."));
    return paths;
}

} // namespace tandemo::testing
