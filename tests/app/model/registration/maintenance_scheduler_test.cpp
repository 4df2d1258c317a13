// Registration of the weekly maintenance agent, against scratch homes and the
// real `systemctl --user` (which enables and disables units offline, without
// a running user manager; the tests keep it from reaching one). /bin/launchctl does not
// exist here: a stand-in script plays it, exiting with the status each case
// needs. This system's service manager has no approval step, so the cases
// that need one use a scripted service manager.
#include "app/model/registration/maintenance_scheduler.h"

#include "app/model/bundle/application_bundle.h"
#include "app/model/registration/agent_service_manager.h"
#include "app/model/registration/systemd_user_agent_service.h"
#include "app/model/shown_time_text.h"
#include "core/maintenance/maintenance_log.h"
#include "core/maintenance/maintenance_preferences.h"
#include "tests/app/support/scratch_bundle.h"
#include "tests/support/environment_override.h"
#include "tests/support/scratch_home.h"
#include "tests/support/watchdog.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <chrono>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace dustlark;
using dustlark::testing::ScratchHome;
namespace fs = std::filesystem;

// Switches weekly maintenance on and off through MaintenanceScheduler and compares what it throws,
// stores, logs and leaves in the units folder. Qt Test runs init before and cleanup after every
// test and every data row, so each case gets its own scratch home, bundle and service manager. A
// case first arranges files or a service manager, then calls the scheduler through failure, which
// turns an exception into text, so an empty string means success. The main bundle location, the
// current service manager, the launchctl path and the environment are state of the whole process,
// so they must be set before the scheduler is called.
Q_DECLARE_METATYPE(std::vector<dustlark::AgentServiceStatus>)

namespace {

// The expected sentences are spelled out here in full, so a change of wording in the scheduler
// shows up as a failed comparison.
const QString installText = "Move Dustlark to /Applications or ~/Applications before enabling weekly maintenance.";
const QString helperText =
    "The bundled maintenance helper or service plist is missing. Install the complete app bundle.";
const QString unavailableRegistrationText =
    "macOS could not register weekly maintenance. Check Login Items in System Settings.";
const QString offText = "Weekly cleanup is off.";
const QString notFoundText =
    "The bundled maintenance service is unavailable. Install the complete app in Applications.";
const QString approvalText = "Approve Dustlark in System Settings > Login Items to allow weekly maintenance.";
const std::string legacyLogLine =
    "Legacy weekly registration removed. Re-enable weekly maintenance to authorize the bundled service.";

// The number is the exit status of whichever launchctl step failed, print or bootout:
// legacyText(5) contains "(launchctl status 5)".
QString legacyText(int status) {
    return "macOS could not remove the legacy weekly schedule (launchctl status " + QString::number(status) +
           "). Weekly maintenance has not been enabled.";
}

// Both the status detail and the end of the log line written by enabling are compared with this
// sentence. The log line also names the schedule through displayText, which is a separate text.
QString activeText(const WeeklySchedule& schedule) {
    return "Weekly cleanup is active: " + weeklyScheduleText(schedule) + ".";
}

// What the operation threw, or "" when it returned.
QString failure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::exception& error) {
        // An exception that is not a std::exception passes through to the test runner. One with an
        // empty message would read like success, so errors have to carry text.
        return QString::fromStdString(error.what());
    }
    return {};
}

// This system's service manager, counting the registrations asked of it.
class CountingServiceManager final : public AgentServiceManager {
public:
    explicit CountingServiceManager(std::shared_ptr<AgentServiceManager> real) : real_(std::move(real)) {}
    // Queries are passed on without being counted; a test may ask for the status as often as it
    // likes without disturbing the numbers.
    AgentServiceStatus status(const ApplicationBundle& bundle, const std::string& plistName) override {
        return real_->status(bundle, plistName);
    }
    void registerService(const ApplicationBundle& bundle, const std::string& plistName) override {
        // Counted before the call is passed on, so an attempt that throws counts too. A count of 0
        // therefore means that the scheduler gave up before asking the service manager at all.
        ++registrations;
        real_->registerService(bundle, plistName);
    }
    void unregisterService(const ApplicationBundle& bundle, const std::string& plistName) override {
        ++unregistrations;
        real_->unregisterService(bundle, plistName);
    }
    // Has to be forwarded explicitly: the base class has an answer of its own, which
    // ScriptedServiceManager uses, and the real manager's answer would otherwise be lost.
    bool holdsRegistration(const ApplicationBundle& bundle, const std::string& plistName) override {
        return real_->holdsRegistration(bundle, plistName);
    }
    void openApprovalSettings() override { real_->openApprovalSettings(); }

    int registrations = 0;
    int unregistrations = 0;

private:
    std::shared_ptr<AgentServiceManager> real_;
};

// A service manager with an approval step: it reports the statuses in turn
// (the last one from then on) and registering fails when told to.
class ScriptedServiceManager final : public AgentServiceManager {
public:
    AgentServiceStatus status(const ApplicationBundle&, const std::string&) override {
        // The list must hold at least one status before the first query, since front() of an empty
        // deque is undefined.
        const AgentServiceStatus next = statuses.front();
        // Each query uses up one entry until a single one is left. With notRegistered and
        // requiresApproval, the first query gives notRegistered and all later ones
        // requiresApproval, so the number of queries the scheduler makes matters to the cases.
        if (statuses.size() > 1) statuses.pop_front();
        return next;
    }
    void registerService(const ApplicationBundle&, const std::string&) override {
        ++registrations;
        // The attempt is already counted when this throws. An empty registerError means that
        // registering succeeds, though the scripted statuses may still say otherwise afterwards.
        if (!registerError.isEmpty()) throw ServiceManagerError(registerError.toStdString());
    }
    void unregisterService(const ApplicationBundle&, const std::string&) override { ++unregistrations; }
    void openApprovalSettings() override {}

    std::deque<AgentServiceStatus> statuses;
    QString registerError;
    int registrations = 0;
    int unregistrations = 0;
};

}  // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data. The columns are fetched by name, so the name and type in QFETCH must match those in
// addColumn.
class MaintenanceSchedulerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScratchHome> home_;
    // Held under its own type so that the tests can read the counts; the same object is handed to
    // AgentServiceManager. Whoever replaces it must also make the new one current, or the counts
    // belong to a manager that nobody asks.
    std::shared_ptr<CountingServiceManager> manager_;

    fs::path bundle() const { return home_->path("Applications/Dustlark.app"); }
    // Holds only while XDG_CONFIG_HOME is unset. The test that sets this variable builds the
    // folder's path itself.
    fs::path units() const { return home_->path(".config/systemd/user"); }
    fs::path legacyFile() const { return home_->path("Library/LaunchAgents/com.orvel.dustlark.maintenance.plist"); }
    fs::path preferencesFile() const { return home_->path("Library/Preferences/com.orvel.Dustlark.json"); }
    // The name by which launchctl addresses a service in a user's graphical session. For user 1000
    // it begins with "gui/1000/".
    std::string target() const { return "gui/" + std::to_string(::getuid()) + "/com.orvel.dustlark.maintenance"; }

    // What the real `systemctl --user` prints on standard output, offline.
    static QString offlineSystemctl(const QStringList& words) {
        QProcess process;
        // Taken from the process at each call, so a HOME or XDG_CONFIG_HOME changed by a test
        // reaches systemctl as well.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SYSTEMD_OFFLINE", "1");
        process.setProcessEnvironment(environment);
        process.start("systemctl", QStringList{"--user"} + words);
        // The exit status is not looked at, because is-enabled exits with a failure for a disabled
        // unit while still printing the word that the tests compare.
        process.waitForFinished(60'000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // What `systemctl --user is-enabled` prints for the timer.
    QString timerState() const { return offlineSystemctl({"is-enabled", "com.orvel.dustlark.maintenance.timer"}); }

    QString lastLogLine() const {
        const QStringList lines =
            QString::fromStdString(testing::readWholeFile(MaintenanceLog::file())).split('\n', Qt::SkipEmptyParts);
        // A log that is missing a line altogether gives an empty string, which is how a case
        // checks that nothing was logged.
        if (lines.isEmpty()) return {};
        // "[" + time stamp + "] " + message
        return lines.last().mid(lines.last().indexOf("] ") + 2);
    }

    // writeText is given paths relative to the home folder, so the absolute path is cut back to
    // that form. The tests look only at whether the file exists.
    void writeLegacyFile() const { home_->writeText(legacyFile().lexically_relative(home_->root()), "<plist/>"); }

    // No user manager runs here: a stand-in systemctl plays one in the given
    // state ("running", "offline", …). It records its words and whether it was
    // told to work offline (queries aside), and keeps what a manager keeps:
    // "enable" links the timer into timers.target.wants (and exits with
    // `enableStatus` instead, when that is not 0), "is-enabled" reads that
    // link, "start" and "stop" mark the timer active or not ("start" fails
    // once while the file "stand-ins/fail-start" exists). Returns the file of
    // recorded calls.
    std::string installSystemctlStandIn(const QString& state, int enableStatus = 0) {
        // The script creates this file with its first recorded call and appends from then on. A
        // test that wants only the later calls has to delete it in between.
        const std::string calls = home_->path("stand-ins/systemctl-calls.txt").string();
        const std::string marks = home_->path("stand-ins").string();
        // The words arrive as --user, verb, unit, so the verb is $2 and the unit $3. Queries exit
        // in the first case block, before the line that records. The state counts by its printed
        // word, as is-system-running exits with 1 even for "running". The units are looked up
        // below $XDG_CONFIG_HOME, which is unset in this process, so whoever starts the script
        // must supply it.
        home_->writeText("stand-ins/systemctl",
                         "#!/bin/sh\n"
                         "units=\"$XDG_CONFIG_HOME/systemd/user\"\n"
                         "[ \"$SYSTEMD_OFFLINE\" = 1 ] && mode=offline || mode=online\n"
                         "case \"$2\" in\n"
                         "  is-system-running) echo " +
                             state.toStdString() +
                             "; exit 1 ;;\n"
                             "  is-enabled) [ -L \"$units/timers.target.wants/$3\" ] && echo enabled && exit 0\n"
                             "    echo disabled; exit 1 ;;\n"
                             "  is-active) [ -e '" +
                             marks +
                             "/active' ] && echo active && exit 0; echo inactive; exit 3 ;;\n"
                             "esac\n"
                             "words=\"$*\"; echo \"$mode ${words#--user }\" >> '" +
                             calls +
                             "'\n"
                             "case \"$2\" in\n"
                             "  enable) [ " +
                             std::to_string(enableStatus) + " = 0 ] || exit " + std::to_string(enableStatus) +
                             "\n"
                             "    [ -f \"$units/$3\" ] || exit 1\n"
                             "    mkdir -p \"$units/timers.target.wants\" && "
                             "ln -sf \"$units/$3\" \"$units/timers.target.wants/$3\" ;;\n"
                             "  disable) rm -f \"$units/timers.target.wants/$3\" ;;\n"
                             "  start) [ -e '" +
                             marks + "/fail-start' ] && rm '" + marks +
                             "/fail-start' && exit 1\n"
                             "    touch '" +
                             marks +
                             "/active' ;;\n"
                             "  stop) rm -f '" +
                             marks + "/active' ;;\n" +
                             "esac\n"
                             "exit 0\n");
        // Without the execute permission the script could not be started, and each case would end
        // in the error for an unreachable service manager.
        fs::permissions(home_->path("stand-ins/systemctl"), fs::perms::owner_all);
        // Takes the place of the manager made by init, so the counts start again from zero and the
        // real systemctl is no longer asked through it.
        manager_ = std::make_shared<CountingServiceManager>(
            std::make_shared<SystemdUserAgentService>(home_->path("stand-ins/systemctl")));
        AgentServiceManager::setCurrentForTesting(manager_);
        return calls;
    }

    // Whether anything is at the name in the units folder, a link not followed.
    bool inUnits(const fs::path& name) const {
        // With an error code given, a units folder that does not exist yields false instead of an
        // exception. A link whose target is gone still counts as present, which the case with the
        // timer's link alone depends on.
        std::error_code error;
        return fs::exists(fs::symlink_status(units() / name, error));
    }

    // Whether anything of a registration is left: a unit or the timer's link.
    bool registrationLeft() const {
        // One of the three is enough. They can be left singly, because the unit files and the link
        // are removed in separate steps.
        return inUnits("com.orvel.dustlark.maintenance.timer") || inUnits("com.orvel.dustlark.maintenance.service") ||
               inUnits("timers.target.wants/com.orvel.dustlark.maintenance.timer");
    }

private slots:
    // Runs once, before the first init. With XDG_CONFIG_HOME unset, the units go to
    // .config/systemd/user below the home folder, where units() looks for them.
    void initTestCase() {
        // Keeps systemctl away from any running user manager of this machine.
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("XDG_CONFIG_HOME");
    }

    void init() {
        // Must come first: the bundle, the units folder and the launchctl path below are all
        // derived from this home.
        home_ = std::make_unique<ScratchHome>();
        testing::makeScratchBundle(bundle());
        ApplicationBundle::setMainLocationForTesting(bundle());
        // A new manager for each case, so the counts begin at zero and no registration count
        // carries over from the case before.
        manager_ = std::make_shared<CountingServiceManager>(std::make_shared<SystemdUserAgentService>());
        AgentServiceManager::setCurrentForTesting(manager_);
        // Nothing lies at this path until a case installs the script. A case that installs none
        // can thus tell whether the scheduler tried to start launchctl.
        MaintenanceScheduler::setLaunchctlPath(home_->path("stand-ins/launchctl"));
    }

    // Runs also when a failed check has left the test early. XDG_CONFIG_HOME is therefore unset
    // here rather than at the end of the test that sets it.
    void cleanup() {
        ApplicationBundle::setMainLocationForTesting(std::nullopt);
        ::unsetenv("XDG_CONFIG_HOME");
        // Comes last, after the process no longer points at a bundle inside this home.
        home_.reset();
    }

    void enableAcceptsOnlyBundlesDirectlyInApplications_data() {
        QTest::addColumn<QString>("built");      // where the bundle is laid out, below the home folder
        QTest::addColumn<QStringList>("links");  // "link=>target", "~" standing for the home folder
        QTest::addColumn<QString>("main");       // where the main bundle is said to be
        QTest::addColumn<QString>("error");

        const QString app = "Applications/Dustlark.app";
        QTest::newRow("in ~/Applications") << app << QStringList{} << app << "";
        QTest::newRow("any name ending in .app")
            << "Applications/Dust Lark β.app" << QStringList{} << "Applications/Dust Lark β.app"
            << "";
        // Resolves to Applications/Dustlark.app, so the folder that counts is the one left after
        // ".." is worked out, not the one written before the name.
        QTest::newRow("dot components") << app << QStringList{} << "Applications/Tools/../Dustlark.app"
                                        << "";
        // The bundle really lies in Apps, but Applications leads there too. Both sides of the
        // comparison have to be resolved for this to be accepted.
        QTest::newRow("Applications folder is a link")
            << "Apps/Dustlark.app" << QStringList{"Applications=>~/Apps"} << app << "";
        // The path names Desktop, yet the bundle behind it lies directly in Applications, and that
        // is what counts.
        QTest::newRow("reached through a link to it")
            << app << QStringList{"Desktop=>~/Applications"} << "Desktop/Dustlark.app"
            << "";
        QTest::newRow("subfolder of Applications")
            << "Applications/Tools/Dustlark.app" << QStringList{} << "Applications/Tools/Dustlark.app" << installText;
        QTest::newRow("Downloads") << "Downloads/Dustlark.app" << QStringList{} << "Downloads/Dustlark.app"
                                   << installText;
        // The opposite case: the path looks right, but following the link leads to Downloads, so
        // it is refused.
        QTest::newRow("link placed in Applications")
            << "Downloads/Dustlark.app" << QStringList{"Applications/Dustlark.app=>~/Downloads/Dustlark.app"} << app
            << installText;
        QTest::newRow("not ending in .app")
            << "Applications/Dustlark.bundle" << QStringList{} << "Applications/Dustlark.bundle" << installText;
        // The ending is compared with regard to case, so ".APP" is not ".app".
        QTest::newRow("upper-case APP") << "Applications/Dustlark.APP" << QStringList{} << "Applications/Dustlark.APP"
                                        << installText;
        // The ending is judged on the resolved name, which is Dustlark.bundle here, although the
        // link to it ends in .app.
        QTest::newRow(".app only by its link")
            << "Applications/Dustlark.bundle"
            << QStringList{"Applications/Dustlark.app=>~/Applications/Dustlark.bundle"} << app << installText;
        // "/Applications" itself is left out: a test does not create folders at the root.
    }

    void enableAcceptsOnlyBundlesDirectlyInApplications() {
        QFETCH(QString, built);
        QFETCH(QStringList, links);
        QFETCH(QString, main);
        QFETCH(QString, error);
        // Clears away the bundle laid out by init. It would otherwise stand in the way of the rows
        // that make Applications a link or put one at the bundle's name.
        fs::remove_all(home_->path("Applications"));
        const fs::path builtBundle = testing::makeScratchBundle(home_->path(built.toStdString()));
        for (const QString& link : links) {
            // Takes everything after the first "=>" as the target. With the home at /tmp/h,
            // "Applications=>~/Apps" makes Applications a link to /tmp/h/Apps.
            QString target = link.section("=>", 1);
            target.replace("~", QString::fromStdString(home_->root().string()));
            home_->makeSymlink(link.section("=>", 0, 0).toStdString(), target.toStdString());
        }
        // Comes after the links, because an Applications folder made earlier would block the row
        // that needs a link of that name. The Tools folder has to exist for "Tools/.." to be
        // resolved.
        home_->makeFolder("Applications/Tools");
        ApplicationBundle::setMainLocationForTesting(home_->path(main.toStdString()));
        const WeeklySchedule schedule(MaintenanceWeekday::tuesday, 7, 5);

        QCOMPARE(failure([&] { MaintenanceScheduler::enable(schedule); }), error);

        if (!error.isEmpty()) {
            // A refusal must come before anything is written: no preferences file, no units folder
            // and no request to the service manager.
            QVERIFY(!fs::exists(preferencesFile()));  // nothing stored
            QVERIFY(!fs::exists(units()));
            QCOMPARE(manager_->registrations, 0);
            return;
        }
        // Reads the stored values anew instead of relying on anything the scheduler keeps in
        // memory.
        const MaintenancePreferences preferences;
        QVERIFY(preferences.weeklyMaintenanceEnabled());
        QCOMPARE(preferences.weeklySchedule(), schedule);
        QVERIFY(preferences.scheduleAuthorizedAt().has_value());
        QCOMPARE(timerState(), QStringLiteral("enabled"));
        const std::string service = testing::readWholeFile(units() / "com.orvel.dustlark.maintenance.service");
        // The unit names the resolved path of the helper, even when the main bundle was given
        // through a link or with dot components, so the expected path is resolved as well.
        const std::string agent = fs::canonical(builtBundle / "Contents/Helpers/DustlarkAgent").string();
        // The line breaks at both ends make this match the whole line: the helper and its two
        // arguments, each in quotes of its own, with nothing added.
        QVERIFY2(service.find("\nExecStart=\"" + agent + "\" \"--apply\" \"--scheduled\"\n") != std::string::npos,
                 service.c_str());
        QCOMPARE(lastLogLine(), "Bundled weekly helper requested for " +
                                    QString::fromStdString(schedule.displayText()) + ". " + activeText(schedule));
        QCOMPARE(MaintenanceScheduler::status().detail, activeText(schedule));
    }

    void enableNeedsTheWholeBundle_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("helper missing") << "helper missing";
        QTest::newRow("helper not executable") << "helper not executable";
        QTest::newRow("helper is a folder") << "helper is a folder";
        QTest::newRow("property list missing") << "property list missing";
    }

    void enableNeedsTheWholeBundle() {
        QFETCH(QString, fault);
        const fs::path helper = bundle() / "Contents/Helpers/DustlarkAgent";
        // Three of the four rows start by removing the helper; two of them then put something
        // unusable in its place.
        if (fault != "property list missing") fs::remove(helper);
        if (fault == "helper not executable") {
            home_->writeText(helper.lexically_relative(home_->root()), "#!/bin/sh\nexit 0\n");
            // Readable but without an execute bit for anyone, so the helper exists as a regular
            // file and only the permission is wrong.
            fs::permissions(helper, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        // A folder normally carries execute bits, so this row fails if the check looks at the
        // permission alone and not at the kind of file.
        if (fault == "helper is a folder") fs::create_directories(helper);
        if (fault == "property list missing") {
            fs::remove(bundle() / "Contents/Library/LaunchAgents/com.orvel.dustlark.maintenance.plist");
        }
        writeLegacyFile();  // not even the older registration is touched

        // The bundle is checked before launchctl is needed. No launchctl script is installed here,
        // so in the other order the error would be about a program that could not be started.
        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), helperText);
        QVERIFY(!fs::exists(preferencesFile()));
        QVERIFY(fs::exists(legacyFile()));
        QCOMPARE(manager_->registrations, 0);
    }

    void olderRegistrationIsRemovedBeforeRegistering_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<int>("printStatus");  // -1: launchctl cannot be started
        QTest::addColumn<int>("bootoutStatus");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("error");

        QTest::newRow("no older file") << false << 0 << 0 << QStringList{} << "";
        // Status 113 or 3 from print is accepted and ends the launchctl part: no bootout follows,
        // the older file is removed and enabling goes on.
        QTest::newRow("print 113") << true << 113 << 0 << QStringList{"print"} << "";
        QTest::newRow("print 3") << true << 3 << 0 << QStringList{"print"} << "";
        QTest::newRow("print 0, bootout 0") << true << 0 << 0 << QStringList{"print", "bootout"} << "";
        // Status 3 is accepted from bootout as well, whereas 5 in the next row stops the whole
        // operation.
        QTest::newRow("print 0, bootout 3") << true << 0 << 3 << QStringList{"print", "bootout"} << "";
        QTest::newRow("print 0, bootout 5") << true << 0 << 5 << QStringList{"print", "bootout"} << legacyText(5);
        // A print status other than 0, 3 or 113 is tried here with 1 and 5. Both are reported
        // without a bootout being attempted.
        QTest::newRow("print 1") << true << 1 << 0 << QStringList{"print"} << legacyText(1);
        QTest::newRow("print 5") << true << 5 << 0 << QStringList{"print"} << legacyText(5);
        // The "-" marks a message that names a path in the scratch home, which is not known until
        // the row runs. The test fills it in.
        QTest::newRow("launchctl missing") << true << -1 << 0 << QStringList{} << "-";
    }

    void olderRegistrationIsRemovedBeforeRegistering() {
        QFETCH(bool, legacy);
        QFETCH(int, printStatus);
        QFETCH(int, bootoutStatus);
        QFETCH(QStringList, calls);
        QFETCH(QString, error);
        if (legacy) writeLegacyFile();
        // For -1 no script is written, so starting launchctl fails because the file does not
        // exist.
        if (printStatus >= 0) testing::installLaunchctlStandIn(*home_, printStatus, bootoutStatus);
        if (error == "-") {
            error = "The program " + QString::fromStdString(home_->path("stand-ins/launchctl").string()) +
                    " could not be started: No such file or directory.";
        }

        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), error);

        std::vector<std::string> expectedCalls;
        // Each recorded call is the verb followed by the service's full name, so this also checks
        // that launchctl was pointed at the right user and label.
        for (const QString& verb : calls) expectedCalls.push_back(verb.toStdString() + " " + target());
        QCOMPARE(testing::launchctlCalls(*home_), expectedCalls);
        // The older file stays exactly when enabling failed, so the next attempt can find it and
        // try again. Where no such file existed, both sides are false.
        QCOMPARE(fs::exists(legacyFile()), !error.isEmpty());
        QCOMPARE(MaintenancePreferences().weeklyMaintenanceEnabled(), error.isEmpty());
        // Registering comes after the removal, so a failed removal leaves the service manager
        // unasked and weekly maintenance switched off.
        QCOMPARE(manager_->registrations, error.isEmpty() ? 1 : 0);
    }

    void startUpRemovesTheOlderRegistration_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<int>("bootoutStatus");
        QTest::addColumn<QString>("error");
        QTest::newRow("no older file") << false << 0 << "";
        QTest::newRow("removed") << true << 0 << "";
        QTest::newRow("bootout 5") << true << 5 << legacyText(5);
    }

    void startUpRemovesTheOlderRegistration() {
        QFETCH(bool, legacy);
        QFETCH(int, bootoutStatus);
        QFETCH(QString, error);
        // Switched on beforehand so that the test can see whether the migration switches it off.
        MaintenancePreferences().setWeeklyMaintenanceEnabled(true);
        if (legacy) writeLegacyFile();
        testing::installLaunchctlStandIn(*home_, 0, bootoutStatus);

        QCOMPARE(failure([] { MaintenanceScheduler::migrateRegistrationIfNeeded(WeeklySchedule()); }), error);

        // The mere presence of the older file switches the flag off, also when bootout then fails
        // with 5. The user has to enable weekly maintenance again in both cases.
        QCOMPARE(MaintenancePreferences().weeklyMaintenanceEnabled(), !legacy);
        QCOMPARE(fs::exists(legacyFile()), legacy && !error.isEmpty());
        // The line is logged only after a completed removal. The other two rows expect a log
        // without any line.
        QCOMPARE(lastLogLine(), legacy && error.isEmpty() ? QString::fromStdString(legacyLogLine) : QString());
        // print answers 0 in every row, so an older file leads to two calls, print and then
        // bootout. Without the file launchctl is not started.
        QCOMPARE(testing::launchctlCalls(*home_).size(), legacy ? std::size_t{2} : std::size_t{0});
    }

    void enablingAgainRenewsWithoutRegistering() {
        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
        const auto firstAuthorization = MaintenancePreferences().scheduleAuthorizedAt();
        // Keeps the two authorization times apart even if they are stored in whole milliseconds;
        // the check below needs the second to be strictly later.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

        const WeeklySchedule monday(MaintenanceWeekday::monday, 8, 30);
        QCOMPARE(failure([&] { MaintenanceScheduler::enable(monday); }), QString());

        // The second call finds the service registered and only stores the new schedule and time.
        // The count is still the 1 of the first call.
        QCOMPARE(manager_->registrations, 1);
        const MaintenancePreferences preferences;
        QCOMPARE(preferences.weeklySchedule(), monday);
        QVERIFY(preferences.scheduleAuthorizedAt() > firstAuthorization);
        QVERIFY(preferences.weeklyMaintenanceEnabled());
        QCOMPARE(lastLogLine(), "Bundled weekly helper requested for " + QString::fromStdString(monday.displayText()) +
                                    ". " + activeText(monday));
    }

    void disableUnregistersAndKeepsTheSchedule() {
        const WeeklySchedule schedule(MaintenanceWeekday::friday, 22, 15);
        QCOMPARE(failure([&] { MaintenanceScheduler::enable(schedule); }), QString());
        const auto authorization = MaintenancePreferences().scheduleAuthorizedAt();

        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());

        QCOMPARE(manager_->unregistrations, 1);
        QVERIFY(!fs::exists(units() / "com.orvel.dustlark.maintenance.timer"));
        QVERIFY(!fs::exists(units() / "com.orvel.dustlark.maintenance.service"));
        // Compared for what it must not be, since the word systemctl prints for a unit that no
        // longer exists is of no interest here.
        QVERIFY(timerState() != QStringLiteral("enabled"));
        const MaintenancePreferences preferences;
        QVERIFY(!preferences.weeklyMaintenanceEnabled());
        QCOMPARE(preferences.weeklySchedule(), schedule);
        // Switching off keeps both the schedule and the time it was authorized; only the flag
        // changes in the preferences.
        QCOMPARE(preferences.scheduleAuthorizedAt(), authorization);
        QCOMPARE(lastLogLine(), QStringLiteral("Weekly helper disabled."));
        QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{false, false, offText}));

        // Nothing registered: nothing to unregister, and no failure.
        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());
        QCOMPARE(manager_->unregistrations, 1);
    }

    void disableReportsAFailedOlderRemoval() {
        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
        // Written after enabling, because enabling would itself try to remove the file and would
        // need launchctl for it.
        writeLegacyFile();
        testing::installLaunchctlStandIn(*home_, 1, 0);

        // The older removal fails with status 1, but the checks below show that the bundled
        // service was unregistered and the flag cleared all the same. The error is reported
        // without holding up the rest.
        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), legacyText(1));
        QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
        QCOMPARE(manager_->unregistrations, 1);
        QVERIFY(fs::exists(legacyFile()));
        // The line that reports success must not appear when part of the switch-off failed.
        QVERIFY(lastLogLine() != QStringLiteral("Weekly helper disabled."));
    }

    void statusJoinsTheFlagAndTheService_data() {
        QTest::addColumn<QString>("service");  // "registered", "not registered", "other copy", "no property list"
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("detail");  // "active" for the active sentence

        QTest::newRow("registered, flag on") << "registered" << true << true << "active";
        QTest::newRow("registered, flag off") << "registered" << false << false << offText;
        QTest::newRow("not registered, flag on") << "not registered" << true << false << offText;
        // The units exist and the flag is on, but they start the agent of the first bundle, so the
        // copy that is asking counts as not registered.
        QTest::newRow("registered by another copy, flag on") << "other copy" << true << false << offText;
        // A missing property list is reported whatever the flag says, as this row and the next
        // show together.
        QTest::newRow("no property list, flag on") << "no property list" << true << false << notFoundText;
        QTest::newRow("no property list, flag off") << "no property list" << false << false << notFoundText;
    }

    void statusJoinsTheFlagAndTheService() {
        QFETCH(QString, service);
        QFETCH(bool, flag);
        QFETCH(bool, enabled);
        QFETCH(QString, detail);
        const WeeklySchedule stored(MaintenanceWeekday::tuesday, 7, 5);
        // Enabling creates real units for the service to be found in; the remaining case needs
        // just the stored schedule.
        if (service != "not registered") {
            QCOMPARE(failure([&] { MaintenanceScheduler::enable(stored); }), QString());
        } else {
            MaintenancePreferences().setWeeklySchedule(stored);
        }
        // Set after enabling, which switches the flag on itself and would undo a false set
        // earlier.
        MaintenancePreferences().setWeeklyMaintenanceEnabled(flag);
        if (service == "other copy") {
            ApplicationBundle::setMainLocationForTesting(
                testing::makeScratchBundle(home_->path("Applications/Dustlark Copy.app")));
        }
        // Removed only now, because enabling refuses a bundle without its property list.
        if (service == "no property list") {
            fs::remove(bundle() / "Contents/Library/LaunchAgents/com.orvel.dustlark.maintenance.plist");
        }

        if (detail == "active") detail = activeText(stored);
        // The second value tells whether approval is awaited, which does not occur with this
        // system's service manager.
        QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{enabled, false, detail}));
        if (enabled) {
            const WeeklySchedule given(MaintenanceWeekday::saturday, 18, 0);
            // A schedule passed in takes the place of the stored one in the sentence: Saturday at
            // 18:00 is shown although Tuesday at 7:05 is stored.
            QCOMPARE(MaintenanceScheduler::status(given).detail, activeText(given));
        }
    }

    void approvalStepOfOtherServiceManagers_data() {
        // A column of this type needs the metatype declaration at the top of the file; Qt could
        // not store the vector in a data row without it.
        QTest::addColumn<std::vector<AgentServiceStatus>>("statuses");
        QTest::addColumn<QString>("registerError");
        QTest::addColumn<int>("registrations");
        QTest::addColumn<QString>("error");
        using S = AgentServiceStatus;

        // The first query gives notRegistered, so registering is tried and throws "Refused.". The
        // next query gives requiresApproval, which outweighs the error, so enabling succeeds.
        QTest::newRow("registration fails, then awaits approval")
            << std::vector{S::notRegistered, S::requiresApproval} << "Refused." << 1 << "";
        // A service already waiting for approval is not registered a second time, hence 0
        // registrations.
        QTest::newRow("already awaiting approval") << std::vector{S::requiresApproval} << "" << 0 << "";
        // The single status is repeated, so the service is still not registered after the error,
        // and the service manager's own sentence is passed on.
        QTest::newRow("registration fails for good")
            << std::vector{S::notRegistered} << "The service manager refused." << 1 << "The service manager refused.";
        // Registering returns without an error, but the status afterwards does not bear it out.
        // With no sentence from the service manager, the general one is used.
        QTest::newRow("registered, yet not registered afterwards")
            << std::vector{S::notRegistered} << "" << 1 << unavailableRegistrationText;
        QTest::newRow("registered, yet not found afterwards")
            << std::vector{S::notRegistered, S::notFound} << "" << 1 << unavailableRegistrationText;
    }

    void approvalStepOfOtherServiceManagers() {
        QFETCH(std::vector<AgentServiceStatus>, statuses);
        QFETCH(QString, registerError);
        QFETCH(int, registrations);
        QFETCH(QString, error);
        auto scripted = std::make_shared<ScriptedServiceManager>();
        scripted->statuses.assign(statuses.begin(), statuses.end());
        scripted->registerError = registerError;
        // Replaces the manager set by init. The counts in manager_ say nothing in this test; those
        // of the scripted one are read instead.
        AgentServiceManager::setCurrentForTesting(scripted);

        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), error);

        QCOMPARE(scripted->registrations, registrations);
        // Awaiting approval counts as switched on in the preferences, although the status does not
        // yet report it as enabled.
        QCOMPARE(MaintenancePreferences().weeklyMaintenanceEnabled(), error.isEmpty());
        if (!error.isEmpty()) return;
        QCOMPARE(lastLogLine(), "Bundled weekly helper requested for " +
                                    QString::fromStdString(WeeklySchedule().displayText()) + ". " + approvalText);
        QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{false, true, approvalText}));
        MaintenancePreferences().setWeeklyMaintenanceEnabled(false);
        // With the flag off, the pending approval is no longer mentioned, even though the service
        // manager still reports it.
        QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{false, false, offText}));

        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());
        // A service that merely awaits approval is unregistered as well, so no request for
        // approval is left behind.
        QCOMPARE(scripted->unregistrations, 1);
    }

    void failuresBecomeSentences_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");  // its beginning; "~" stands for the home folder
        QTest::addColumn<QString>("detail");

        // Only the beginning is compared: the system's reason follows the colon, and in the next
        // row the name of the file that could not be written follows the slash.
        QTest::newRow("unit folder blocked by a file")
            << "blocked"
            << "The weekly maintenance service could not be written to ~/.config/systemd/user: " << offText;
        QTest::newRow("unit folder not writable")
            << "read-only"
            << "The weekly maintenance service could not be written to ~/.config/systemd/user/" << offText;
        QTest::newRow("systemctl missing") << "no systemctl"
                                           << "The service manager could not be reached: ~/missing/systemctl could "
                                              "not be started (No such file or directory)."
                                           << offText;
        QTest::newRow("bundle path systemd refuses")
            << "quote"
            << "Weekly maintenance cannot start the helper at ~/Applications/Dust\"lark.app/" << offText;
        // The file exists, so this is not the sentence about missing parts; the error comes from
        // reading its contents.
        QTest::newRow("property list that does not parse")
            << "corrupt"
            << "The bundled maintenance service plist com.orvel.dustlark.maintenance.plist cannot be read. Install "
               "the complete app bundle."
            << notFoundText;
    }

    void failuresBecomeSentences() {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(QString, detail);
        error.replace("~", QString::fromStdString(home_->root().string()));
        // A regular file at the name of the parent folder, so the "user" folder below it cannot be
        // created.
        if (fault == "blocked") home_->writeText(".config/systemd", "not a folder");
        if (fault == "read-only") {
            if (::geteuid() == 0) QSKIP("root writes into a folder without write permission");
            fs::create_directories(units());
            // The folder can be listed and entered, but nothing can be created in it, so the
            // failure comes when a unit is written and not earlier.
            fs::permissions(units(), fs::perms::owner_read | fs::perms::owner_exec);
        }
        // The manager is rebuilt around a path where no program lies, and made current again so
        // that the scheduler uses it.
        if (fault == "no systemctl") {
            manager_ = std::make_shared<CountingServiceManager>(
                std::make_shared<SystemdUserAgentService>(home_->path("missing/systemctl")));
            AgentServiceManager::setCurrentForTesting(manager_);
        }
        if (fault == "quote") {
            ApplicationBundle::setMainLocationForTesting(
                testing::makeScratchBundle(home_->path("Applications/Dust\"lark.app")));
        }
        if (fault == "corrupt") {
            home_->writeText(
                "Applications/Dustlark.app/Contents/Library/LaunchAgents/"
                "com.orvel.dustlark.maintenance.plist",
                "<plist><dict><key>Label</key>");
        }

        const QString thrown = failure([] { MaintenanceScheduler::enable(WeeklySchedule()); });
        QVERIFY2(thrown.startsWith(error), qPrintable(thrown));
        // Whichever step failed, the flag must stay off, or the application would claim a schedule
        // that nothing carries out.
        QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
        QCOMPARE(MaintenanceScheduler::status().detail, detail);
    }

    void unitsFollowXdgConfigHomeInsideHome_data() {
        QTest::addColumn<QString>("configured");  // "~" stands for the home folder
        QTest::addColumn<QString>("folder");
        QTest::newRow("inside home") << "~/settings"
                                     << "settings/systemd/user";
        // A folder outside the home is not followed; the units go to the usual place below .config
        // instead.
        QTest::newRow("outside home") << "/nonexistent/settings"
                                      << ".config/systemd/user";
    }

    void unitsFollowXdgConfigHomeInsideHome() {
        QFETCH(QString, configured);
        QFETCH(QString, folder);
        configured.replace("~", QString::fromStdString(home_->root().string()));
        ::setenv("XDG_CONFIG_HOME", configured.toUtf8().constData(), 1);

        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
        // The path is built from the row, because units() knows only the usual folder.
        QVERIFY(fs::exists(home_->path(folder.toStdString()) / "com.orvel.dustlark.maintenance.timer"));
        QVERIFY(MaintenanceScheduler::status().enabled);
        // Switching off has to look in the same folder as switching on did, so the variable stays
        // set until cleanup.
        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());
        QVERIFY(!fs::exists(home_->path(folder.toStdString()) / "com.orvel.dustlark.maintenance.timer"));
    }

    void aRunningUserManagerIsAskedToReloadAndStart_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("enableCalls");
        QTest::addColumn<QStringList>("disableCalls");
        const QString timer = "com.orvel.dustlark.maintenance.timer";
        // The order matters: the timer is linked, then the manager rereads its units, then it can
        // start the timer. On the way back the timer is stopped before the last reload.
        QTest::newRow("running") << "running"
                                 << QStringList{"online enable " + timer, "online daemon-reload",
                                                "online start " + timer}
                                 << QStringList{"online disable " + timer, "online stop " + timer,
                                                "online daemon-reload"};
        // A manager that reports "degraded" is running all the same and gets the same calls as one
        // that reports "running".
        QTest::newRow("degraded") << "degraded"
                                  << QStringList{"online enable " + timer, "online daemon-reload",
                                                 "online start " + timer}
                                  << QStringList{"online disable " + timer, "online stop " + timer,
                                                 "online daemon-reload"};
        // Without a running manager there is nothing to reload or start, so enabling and disabling
        // are each a single call told to work offline.
        QTest::newRow("offline") << "offline" << QStringList{"offline enable " + timer}
                                 << QStringList{"offline disable " + timer};
    }

    void aRunningUserManagerIsAskedToReloadAndStart() {
        QFETCH(QString, state);
        QFETCH(QStringList, enableCalls);
        QFETCH(QStringList, disableCalls);
        const std::string calls = installSystemctlStandIn(state);
        // Hands over the calls made since the last time and deletes the file, so that each
        // comparison sees only its own operation.
        const auto recorded = [&] {
            const QStringList lines =
                QString::fromStdString(testing::readWholeFile(calls)).split('\n', Qt::SkipEmptyParts);
            fs::remove(calls);
            return lines;
        };

        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
        QCOMPARE(recorded(), enableCalls);
        // Asking for the status may run queries, which the script does not record, so the next
        // comparison is not disturbed.
        QVERIFY(MaintenanceScheduler::status().enabled);
        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());
        QCOMPARE(recorded(), disableCalls);
    }

    // A switch-on that fails part way takes back all it did, so that the next
    // one registers afresh: a user manager that refuses the timer (one
    // reading other unit folders, say), or one that cannot start it once.
    void aFailedSwitchOnLeavesNothingBehind_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("failing");  // the systemctl step that fails
        const QString refused = "The service manager refused weekly maintenance: systemctl --user ";
        QTest::newRow("enable refused, manager running") << "running"
                                                         << "enable";
        QTest::newRow("enable refused, offline") << "offline"
                                                 << "enable";
        QTest::newRow("start fails once, manager running") << "running"
                                                           << "start";
    }

    void aFailedSwitchOnLeavesNothingBehind() {
        QFETCH(QString, state);
        QFETCH(QString, failing);
        // For "enable" the script records the call and exits with 1 before making the link. For
        // "start" enabling works, and the marker file below makes the later step fail.
        const std::string calls = installSystemctlStandIn(state, failing == "enable" ? 1 : 0);
        if (failing == "start") home_->writeText("stand-ins/fail-start", "");
        const WeeklySchedule sunday(MaintenanceWeekday::sunday, 10, 0);

        QCOMPARE(failure([&] { MaintenanceScheduler::enable(sunday); }),
                 "The service manager refused weekly maintenance: systemctl --user " + failing +
                     " com.orvel.dustlark.maintenance.timer exited with status 1.");
        // The unit files are written before systemctl is asked to enable them, so this shows that
        // they were taken away again after the refusal.
        QVERIFY(!registrationLeft());
        QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
        QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{false, false, offText}));
        // Only the failing start corrects itself, since the script deletes its marker when it
        // fails. The refusing script would refuse again.
        if (failing != "start") return;

        // Switching on again registers the whole way, starting the timer.
        fs::remove(calls);
        QCOMPARE(failure([&] { MaintenanceScheduler::enable(sunday); }), QString());
        const QString timer = "com.orvel.dustlark.maintenance.timer";
        QCOMPARE(QString::fromStdString(testing::readWholeFile(calls)).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"online enable " + timer, "online daemon-reload", "online start " + timer}));
        QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{true, false, activeText(sunday)}));
        // activeText builds its sentence with weeklyScheduleText; comparing it once with fixed
        // words pins down the wording of day and time too.
        QCOMPARE(activeText(sunday), QStringLiteral("Weekly cleanup is active: Sunday at 10:00."));
    }

    // Units under the agent's label are this application's, whatever program
    // they start and however far a registration or an earlier switch-off got:
    // switching off takes away whatever is left of them.
    void switchingOffRemovesWhateverIsLeft_data() {
        QTest::addColumn<QString>("left");
        QTest::newRow("bundle moved after switching on") << "moved";
        QTest::newRow("units without the timer's link") << "units only";
        QTest::newRow("the timer's link alone") << "link only";
        QTest::newRow("the service alone") << "service only";
        QTest::newRow("the timer alone, enabled") << "timer only";
    }

    void switchingOffRemovesWhateverIsLeft() {
        QFETCH(QString, left);
        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
        const fs::path timer = units() / "com.orvel.dustlark.maintenance.timer";
        const fs::path service = units() / "com.orvel.dustlark.maintenance.service";
        if (left == "moved") {
            // The unit keeps the path it was written with, so after the move it names a helper
            // that is no longer there.
            fs::rename(bundle(), home_->path("Applications/Dustlark 2.app"));
            ApplicationBundle::setMainLocationForTesting(home_->path("Applications/Dustlark 2.app"));
            // The timer still starts the agent at the old place: not this copy's.
            QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{false, false, offText}));
            // The flag is still on while the status says off, which shows that the status goes by
            // the units as well as by the flag.
            QVERIFY(MaintenancePreferences().weeklyMaintenanceEnabled());
        }
        if (left == "units only") {
            // Uses the real systemctl to remove the link and leaves both unit files where they
            // are.
            offlineSystemctl({"disable", "com.orvel.dustlark.maintenance.timer"});
            QVERIFY(!inUnits("timers.target.wants/com.orvel.dustlark.maintenance.timer"));
        }
        if (left == "link only") {
            // Deleting both files by hand leaves a link that points to nothing, still named in the
            // timers' folder.
            fs::remove(timer);
            fs::remove(service);
        }
        if (left == "service only") {
            // Disabling first takes the link away, so that the service file is truly the only
            // thing left once the timer is deleted.
            offlineSystemctl({"disable", "com.orvel.dustlark.maintenance.timer"});
            fs::remove(timer);
        }
        // The timer and its link stay, so the timer is still enabled but has no service to start.
        if (left == "timer only") fs::remove(service);
        // Makes sure the case did leave something; otherwise the checks after switching off would
        // pass without showing anything.
        QVERIFY(registrationLeft());

        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());

        QVERIFY(!registrationLeft());
        QVERIFY(timerState() != QStringLiteral("enabled"));
        QVERIFY(!MaintenancePreferences().weeklyMaintenanceEnabled());
        QCOMPARE(lastLogLine(), QStringLiteral("Weekly helper disabled."));
        if (left == "moved") {
            // Switching on from the new place registers this copy.
            QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
            QVERIFY(MaintenanceScheduler::status().enabled);
        }
    }

    // A switch-off that fails after the timer was disabled (the units folder
    // cannot be changed) is finished by the next one.
    void aSwitchOffThatFailedPartWayIsFinishedByTheNext() {
        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
        // Returns whether the folder could be changed as asked, so that the test can be skipped
        // where the system does not allow it.
        const auto unchangeable = [&](bool on) {
            if (::geteuid() != 0) {
                fs::permissions(units(), on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
                return true;
            }
            // Permissions do not bind the super-user; the immutable flag does.
            const int folder = ::open(units().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // The current flags are read first and only the immutable one is altered, so that
            // other flags of the folder survive. If reading fails, nothing is set.
            int flags = 0;
            bool done = folder >= 0 && ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = done && ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
            if (folder >= 0) ::close(folder);
            return done;
        };
        // Setting the flag needs support from the file system and the right privilege, which not
        // every machine running the tests has.
        if (!unchangeable(true)) QSKIP("the units folder cannot be made unchangeable here");
        const QString firstTry = failure([] { MaintenanceScheduler::disable(); });
        // Undone before the first check, because a failed check returns at once and would leave a
        // folder that cannot be cleared away.
        unchangeable(false);
        QVERIFY2(firstTry.startsWith("The weekly maintenance service " + QString::fromStdString(units().string())),
                 qPrintable(firstTry));
        // The link lies in a subfolder, which can still be changed, so disabling works while
        // deleting the unit files next to that subfolder does not.
        QVERIFY(timerState() != QStringLiteral("enabled"));
        QVERIFY(registrationLeft());

        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());
        QVERIFY(!registrationLeft());
        // The folder that held the link is gone too, not just the link inside it.
        QVERIFY(!inUnits("timers.target.wants"));
        QCOMPARE(lastLogLine(), QStringLiteral("Weekly helper disabled."));
    }

    // systemctl warns on standard error about world-writable unit files; the
    // answer it gives on standard output still counts.
    void warningsOfSystemctlDoNotHideItsAnswer_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("switched on under umask 000") << "umask";
        QTest::newRow("unit files made world-writable") << "world-writable";
    }

    void warningsOfSystemctlDoNotHideItsAnswer() {
        QFETCH(QString, how);
        // The mask belongs to the whole process and is inherited by the programs it starts. With
        // 0, newly created files keep every permission asked for, write access for others
        // included.
        const mode_t previousMask = ::umask(how == "umask" ? 0 : 022);
        const QString enabling = failure([] { MaintenanceScheduler::enable(WeeklySchedule()); });
        ::umask(previousMask);
        // Checked only after the old mask is back, since a failed check would leave the test with
        // the mask still changed.
        QCOMPARE(enabling, QString());
        if (how == "world-writable") {
            for (const char* name :
                 {"com.orvel.dustlark.maintenance.timer", "com.orvel.dustlark.maintenance.service"}) {
                // Adds the single permission and keeps the others, so the files differ from normal
                // ones only in what systemctl warns about.
                fs::permissions(units() / name, fs::perms::others_write, fs::perm_options::add);
            }
        }

        QVERIFY(MaintenanceScheduler::status().enabled);
        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());
        // The second switch-on must recognise the units as registered despite the warning; a count
        // of 2 would mean that it did not.
        QCOMPARE(manager_->registrations, 1);
        QCOMPARE(failure([] { MaintenanceScheduler::disable(); }), QString());
        QVERIFY(!registrationLeft());
    }

    // Only regular files are read or replaced as units, without following a
    // link or waiting on a named pipe; the text is written to a new file of
    // its own before it takes the unit's name.
    void unitFilesAreOnlyEverRegularFiles_data() {
        QTest::addColumn<QString>("planted");  // what lies at which name before switching on
        QTest::addColumn<QString>("name");
        const QString temporary = ".com.orvel.dustlark.maintenance.timer.tmp";
        QTest::newRow("link at the temporary name") << "link" << temporary;
        QTest::newRow("named pipe at the temporary name") << "fifo" << temporary;
        QTest::newRow("named pipe at the timer") << "fifo"
                                                 << "com.orvel.dustlark.maintenance.timer";
        QTest::newRow("named pipe at the service") << "fifo"
                                                   << "com.orvel.dustlark.maintenance.service";
        QTest::newRow("link at the timer") << "link"
                                           << "com.orvel.dustlark.maintenance.timer";
    }

    void unitFilesAreOnlyEverRegularFiles() {
        QFETCH(QString, planted);
        QFETCH(QString, name);
        // The target of the planted links. Its contents show later whether something was written
        // through a link.
        const fs::path outside = home_->writeText("outside.txt", "kept\n");
        const fs::path at = units() / name.toStdString();
        // Nothing is registered yet, so the folder has to be made by hand before anything can be
        // planted in it.
        fs::create_directories(units());
        if (planted == "link") fs::create_symlink(outside, at);
        if (planted == "fifo") QCOMPARE(::mkfifo(at.c_str(), 0600), 0);
        // Whatever waits on the pipe is let go: the pipe is opened at both
        // ends and closed again (a write then fails instead of stopping this
        // process).
        ::signal(SIGPIPE, SIG_IGN);
        const auto letGo = [&] {
            // On Linux, opening a pipe for both reading and writing does not wait for another
            // party, so this cannot get stuck on the pipe itself.
            const int end = ::open(at.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (end >= 0) ::close(end);
        };

        SchedulerStatus before;
        // Reading a named pipe without a writer would wait for ever; the time limit turns that
        // into a failed check.
        QVERIFY(testing::endsWithin(
            std::chrono::seconds(30), [&] { before = MaintenanceScheduler::status(); }, letGo));
        QCOMPARE(before, (SchedulerStatus{false, false, offText}));
        // Differs from the empty string of a success, so the comparison below cannot pass unless
        // enabling really returned.
        QString enabling = "-";
        QVERIFY(testing::endsWithin(
            std::chrono::seconds(30),
            [&] { enabling = failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }); }, letGo));
        QCOMPARE(enabling, QString());

        QCOMPARE(testing::readWholeFile(outside), std::string("kept\n"));
        for (const char* unit : {"com.orvel.dustlark.maintenance.timer", "com.orvel.dustlark.maintenance.service"}) {
            // The link itself is examined, so a link to a regular file does not pass: the planted
            // entry must have been replaced.
            QVERIFY(fs::is_regular_file(fs::symlink_status(units() / unit)));
        }
        QVERIFY(MaintenanceScheduler::status().enabled);
        // Nothing new but the units and the timer's folder of links is left in
        // the folder: no temporary file.
        QStringList names;
        for (const auto& entry : fs::directory_iterator(units())) {
            const QString entryName = QString::fromStdString(entry.path().filename().string());
            // Leaves out just one entry, the one the test itself planted at the temporary name.
            // For a planted timer or service the name has no leading dot, so it is counted like
            // the others.
            if (entryName != name || !name.startsWith('.')) names << entryName;
        }
        // A folder is listed in no fixed order, so the names are sorted before they are compared.
        names.sort();
        QCOMPARE(names, (QStringList{"com.orvel.dustlark.maintenance.service", "com.orvel.dustlark.maintenance.timer",
                                     "timers.target.wants"}));
    }

    // A bundle path that systemd cannot run is refused for what it is, also
    // when its bytes are not UTF-8 text (the property list itself is fine).
    void aBundlePathThatIsNotUtf8IsRefusedAsSuch() {
        // The bytes FF and FE do not occur in UTF-8 text, so no reading of this path as UTF-8 can
        // succeed.
        const fs::path odd = home_->root() / "home-\xff\xfe";
        // Moves HOME along with the bundle, so that its Applications folder is accepted and the
        // refusal is about the path's bytes. The old value comes back at the end of the test.
        testing::EnvironmentOverride oddHome("HOME", odd.string());
        const fs::path oddBundle = testing::makeScratchBundle(odd / "Applications/Dustlark.app");
        ApplicationBundle::setMainLocationForTesting(oddBundle);

        const QString thrown = failure([] { MaintenanceScheduler::enable(WeeklySchedule()); });

        const QString expected = "Weekly maintenance cannot start the helper at " +
                                 QString::fromStdString((oddBundle / "Contents/Helpers/DustlarkAgent").string()) +
                                 ": the service manager refuses a path with a quote, an apostrophe, a backslash, a "
                                 "control character or bytes that are not UTF-8 text. Move Dustlark to a folder "
                                 "without them.";
        QCOMPARE(thrown, expected);
        // The path is judged before the units folder is created, so not even an empty folder is
        // left.
        QVERIFY(!fs::exists(odd / ".config/systemd"));
        QCOMPARE(MaintenanceScheduler::status(), (SchedulerStatus{false, false, offText}));
    }

    void builtBundleRegistersItsAgent() {
        // The scratch bundle has to go first, or files of the two bundles would be mixed in one
        // folder.
        fs::remove_all(bundle());
        fs::copy(testing::builtBundle(), bundle(), fs::copy_options::recursive);

        QCOMPARE(failure([] { MaintenanceScheduler::enable(WeeklySchedule()); }), QString());

        const std::string agent = (bundle() / "Contents/Helpers/DustlarkAgent").string();
        const std::string service = testing::readWholeFile(units() / "com.orvel.dustlark.maintenance.service");
        QVERIFY2(service.find("\nExecStart=\"" + agent + "\" \"--apply\" \"--scheduled\"\n") != std::string::npos,
                 service.c_str());
        const std::string timer = testing::readWholeFile(units() / "com.orvel.dustlark.maintenance.timer");
        // The timer fires every hour, not once a week: the weekly schedule is not in this line,
        // and the agent decides at each run whether a slot is due.
        QVERIFY2(timer.find("\nOnUnitActiveSec=3600s\n") != std::string::npos, timer.c_str());
        QVERIFY(timer.find("\nUnit=com.orvel.dustlark.maintenance.service\n") != std::string::npos);

        // What the timer starts: the agent finds no slot due yet (it was just
        // authorized) and ends quietly.
        QProcess agentRun;
        // Joins standard error to standard output, so the empty output expected below covers
        // warnings as well.
        agentRun.setProcessChannelMode(QProcess::MergedChannels);
        // The same program and arguments as in the ExecStart line checked above, so this is what
        // the service would run.
        agentRun.start(QString::fromStdString(agent), {"--apply", "--scheduled"});
        QVERIFY(agentRun.waitForFinished(120'000));
        QCOMPARE(agentRun.exitCode(), 0);
        QCOMPARE(agentRun.readAll(), QByteArray());
    }
};

// Supplies a main function with an application object that needs no display. The class is defined
// in this source file, so the generated .moc file has to be included after it.
QTEST_GUILESS_MAIN(MaintenanceSchedulerTest)
#include "maintenance_scheduler_test.moc"
