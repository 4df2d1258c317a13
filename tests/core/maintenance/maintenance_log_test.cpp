#include "core/maintenance/maintenance_log.h"

#include "core/platform/file_size_limit.h"
#include "core/records/iso8601_date_text.h"
#include "tests/support/lock_holding_process.h"
#include "tests/support/process_counts.h"
#include "tests/support/scratch_home.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dustlark {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;
using testing::ScratchHome;

const std::regex stampedLine(R"(\[(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)\] (.*))");

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MaintenanceLogTest, LivesUnderTheStandardisedHomeFolder) {
    EXPECT_EQ(MaintenanceLog::directory("/Users/a/../b/./"), fs::path("/Users/b/.local/state/Dustlark"));
    EXPECT_EQ(MaintenanceLog::file("/Users/b"), fs::path("/Users/b/.local/state/Dustlark/maintenance.log"));

    ScratchHome home;
    EXPECT_EQ(MaintenanceLog::file(), home.path("Library/Logs/Dustlark/maintenance.log"));
}

TEST(MaintenanceLogTest, FirstAppendCreatesTheFolderAndFileWithOneStampedLine) {
    ScratchHome home;
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    MaintenanceLog::append("Maintenance started — dry run");
    const auto after = std::chrono::system_clock::now();

    const std::string text = readWholeFile(home.path("Library/Logs/Dustlark/maintenance.log"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, stampedLine)) << lines[0];
    EXPECT_EQ(match[2].str(), "Maintenance started — dry run");
    const auto stamp = ISO8601DateText::date(match[1].str());
    ASSERT_TRUE(stamp);
    EXPECT_GE(*stamp, before);
    EXPECT_LE(*stamp, after);
}

// A name that holds a line break cannot pass for an entry of its own, and one
// that is not UTF-8 cannot spoil the tail.
TEST(MaintenanceLogTest, AppendsInCallOrderOneLineEachWithHostileTextEscaped) {
    ScratchHome home;
    MaintenanceLog::append("first", home.root());
    MaintenanceLog::append("CLEANED: npx package: x\n[2020-01-01T00:00:00Z] CLEANED: y \xFF", home.root());
    MaintenanceLog::append("", home.root());

    const std::vector<std::string> lines = linesOf(readWholeFile(MaintenanceLog::file(home.root())));
    ASSERT_EQ(lines.size(), 3u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, stampedLine));
    EXPECT_EQ(match[2].str(), "first");
    ASSERT_TRUE(std::regex_match(lines[1], match, stampedLine));
    EXPECT_EQ(match[2].str(), "CLEANED: npx package: x\\n[2020-01-01T00:00:00Z] CLEANED: y \\xFF");
    ASSERT_TRUE(std::regex_match(lines[2], match, stampedLine));
    EXPECT_EQ(match[2].str(), "");
    EXPECT_EQ(MaintenanceLog::recentText(24000, home.root()), readWholeFile(MaintenanceLog::file(home.root())));
}

// Only a regular file at the log's name is ever written or read: a link there
// is not followed, and a FIFO holds no one up.
TEST(MaintenanceLogTest, ALinkOrAFIFOInPlaceOfTheLogIsLeftAlone) {
    ScratchHome home;
    const fs::path target = home.writeText("Documents/notes.txt", "my notes\n");
    const fs::path log = MaintenanceLog::file(home.root());
    home.makeFolder(log.parent_path().lexically_relative(home.root()));

    ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    MaintenanceLog::append("redirected?", home.root());
    EXPECT_EQ(readWholeFile(target), "my notes\n");
    EXPECT_EQ(MaintenanceLog::recentText(24000, home.root()), "No maintenance runs yet.");
    ASSERT_EQ(::unlink(log.c_str()), 0);

    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    MaintenanceLog::append("blocked?", home.root());
    EXPECT_EQ(MaintenanceLog::recentText(24000, home.root()), "No maintenance runs yet.");
    struct stat status {};
    ASSERT_EQ(::lstat(log.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST(MaintenanceLogTest, AppendIsSilentWhenTheFolderCannotBeMade) {
    ScratchHome home;
    home.writeText("Library/Logs", "not a folder");
    MaintenanceLog::append("lost");
    EXPECT_EQ(readWholeFile(home.path("Library/Logs")), "not a folder");
    EXPECT_EQ(MaintenanceLog::recentText(), "No maintenance runs yet.");
}

TEST(MaintenanceLogTest, RecentTextIsTheByteTailOrOneOfTwoSentences) {
    const std::string dash = "\xE2\x80\x94";  // U+2014, three bytes
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no log file
        std::int64_t maxBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, 24000, "No maintenance runs yet."},
        {"empty file", "", 24000, ""},
        {"shorter than the limit", "[x] one\n[y] two\n", 24000, "[x] one\n[y] two\n"},
        {"cut by bytes mid-line", "[x] first line\n[y] second\n", 10, "y] second\n"},
        {"limit of zero", "abc", 0, ""},
        {"tail begins at a whole character", "CLEANED: npm " + dash + " ok\n", 7, dash + " ok\n"},
        {"tail begins inside a character", "CLEANED: npm " + dash + " ok\n", 6, "Log could not be decoded."},
        {"invalid byte inside the tail", "good\n\xFF bad\n", 100, "Log could not be decoded."},
        {"invalid byte before the tail", "\xFF old\nnew\n", 4, "new\n"},
        {"encoded surrogate", "\xED\xA0\x80\n", 100, "Log could not be decoded."},
        {"overlong form", "\xC0\xAF\n", 100, "Log could not be decoded."},
    };
    for (const Case& c : cases) {
        ScratchHome home;
        if (c.content) home.writeText("Library/Logs/Dustlark/maintenance.log", *c.content);
        EXPECT_EQ(MaintenanceLog::recentText(c.maxBytes, home.root()), c.expected) << c.name;
    }
}

TEST(MaintenanceLogTest, RecentTextOfAnUnreadableLogSaysNoRunsYet) {
    ScratchHome home;
    home.makeFolder("Library/Logs/Dustlark/maintenance.log");
    EXPECT_EQ(MaintenanceLog::recentText(), "No maintenance runs yet.");
}

// The application and the agent append at the same moment without any
// coordination: every line of both must arrive whole, once, in each
// program's own order.
// Runs `write` in two processes at once, as writer 'A' and writer 'B', and
// waits for both.
void runWritersAtOnce(const std::function<void(char writer)>& write) {
    std::vector<pid_t> children;
    for (const char writer : {'A', 'B'}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            write(writer);
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST(MaintenanceLogTest, TwoProcessesAppendingAtOnceNeverTearALine) {
    ScratchHome home;
    constexpr int linesPerWriter = 4000;
    const std::string padding(300, '.');
    runWritersAtOnce([&](char writer) {
        for (int i = 0; i < linesPerWriter; ++i) {
            MaintenanceLog::append(std::string("writer ") + writer + " " + std::to_string(i) + " " + padding,
                                   home.root());
        }
    });

    const std::regex writerLine(R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z\] writer ([AB]) (\d+) \.{300})");
    int next[2] = {0, 0};
    const std::vector<std::string> lines = linesOf(readWholeFile(MaintenanceLog::file(home.root())));
    ASSERT_EQ(lines.size(), 2u * linesPerWriter);
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, writerLine)) << line;
        const int writer = match[1].str() == "A" ? 0 : 1;
        ASSERT_EQ(std::stoi(match[2].str()), next[writer]) << line;
        ++next[writer];
    }
    EXPECT_EQ(next[0], linesPerWriter);
    EXPECT_EQ(next[1], linesPerWriter);
}

TEST(MaintenanceLogTest, EntriesOfTwoProcessesAppendingAtOnceStayWhole) {
    ScratchHome home;
    // As long as the longest entry a cleanup writes: a status line, its plan
    // lines and two hundred file lines.
    constexpr int entriesPerWriter = 150;
    constexpr int linesPerEntry = 205;
    const std::string padding(120, '.');

    runWritersAtOnce([&](char writer) {
        for (int entry = 0; entry < entriesPerWriter; ++entry) {
            std::vector<std::string> lines;
            for (int line = 0; line < linesPerEntry; ++line) {
                lines.push_back(std::string("writer ") + writer + " " + std::to_string(entry) + " " +
                                std::to_string(line) + " " + padding);
            }
            MaintenanceLog::appendEntry(lines, home.root());
        }
    });

    // Every line in place: each writer's entries in order, and within an
    // entry its lines one after the other with nothing between them.
    const std::regex writerLine(R"(\[(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)\] writer ([AB]) (\d+) (\d+) \.{120})");
    const std::vector<std::string> lines = linesOf(readWholeFile(MaintenanceLog::file(home.root())));
    ASSERT_EQ(lines.size(), 2u * entriesPerWriter * linesPerEntry);
    int nextEntry[2] = {0, 0};
    for (std::size_t index = 0; index < lines.size(); index += linesPerEntry) {
        std::smatch first;
        ASSERT_TRUE(std::regex_match(lines[index], first, writerLine)) << lines[index];
        const std::string writer = first[2].str();
        const int entry = std::stoi(first[3].str());
        ASSERT_EQ(entry, nextEntry[writer == "A" ? 0 : 1]++) << lines[index];
        for (int line = 0; line < linesPerEntry; ++line) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(lines[index + line], match, writerLine)) << lines[index + line];
            ASSERT_EQ(match[2].str(), writer) << lines[index + line];
            ASSERT_EQ(std::stoi(match[3].str()), entry) << lines[index + line];
            ASSERT_EQ(std::stoi(match[4].str()), line) << lines[index + line];
            // The lines of one entry carry one time.
            ASSERT_EQ(match[1].str(), first[1].str()) << lines[index + line];
        }
    }
    EXPECT_EQ(nextEntry[0], entriesPerWriter);
    EXPECT_EQ(nextEntry[1], entriesPerWriter);
}

// In a forked child: appends an entry of two long lines with the files of
// the process limited to `size` bytes, which the entry goes past (a full
// disk's stand-in: writes past the limit fail as they do when no space is
// left), and ends the child.
[[noreturn]] void appendEntryPast(std::size_t size, const fs::path& home) {
    const rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    MaintenanceLog::appendEntry({"PLANNED: Homebrew Download Cache \u2014 Would remove 40 files.",
                                 "File: 4 KB \u2014 /home/ada/.cache/Homebrew/downloads/" + std::string(200, 'a')},
                                home);
    ::_exit(0);
}

// A disk that fills up while an entry is written takes only part of it (here
// a file-size limit in a child process plays the full disk: with the
// programs' own setting for it, writes past it fail as they do when no space
// is left). The part is taken back, and a line left unfinished by anything
// else is closed before the next entry.
TEST(MaintenanceLogTest, AnEntryIsWrittenWholeOrNotAtAllAndNeverGluedToAnUnfinishedLine) {
    ScratchHome home;
    const fs::path log = MaintenanceLog::file(home.root());
    MaintenanceLog::append("Maintenance started (dry run).", home.root());
    const std::string before = readWholeFile(log);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileSizeLimit::failWritesPastIt();
        appendEntryPast(before.size() + 100, home.root());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readWholeFile(log), before);

    std::ofstream(log, std::ios::app) << "[2026-01-05T10:00:00Z] File: 4 KB \u2014 /home/ada/.cache/Homebrew/dow";
    MaintenanceLog::append("Maintenance finished.", home.root());
    const std::vector<std::string> lines = linesOf(readWholeFile(log));
    ASSERT_EQ(lines.size(), 3u) << readWholeFile(log);
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, stampedLine)) << line;
    EXPECT_TRUE(lines[1].ends_with("/dow")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("] Maintenance finished.")) << lines[2];
    EXPECT_TRUE(readWholeFile(log).ends_with("\n"));
}

// The pipes between a child whose entry hits the disk's end and the test,
// for the child's signal handler.
int toTest = -1;
int fromTest = -1;

// An entry cut short by a full disk while another writer, which could not
// have the lock, appends its line right after the part that landed (here the
// child's file-size limit plays the full disk, and the test appends while the
// child's signal for the failed write holds it back). Taking the part back
// would cut away that line too: the part stays, and the line stays whole.
TEST(MaintenanceLogTest, AnEntryCutShortNeverTakesAnotherWritersLinesWithIt) {
    ScratchHome home;
    const fs::path log = MaintenanceLog::file(home.root());
    MaintenanceLog::append("Maintenance started (dry run).", home.root());
    const std::string before = readWholeFile(log);

    int up[2];
    int down[2];
    ASSERT_EQ(::pipe2(up, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(down, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        toTest = up[1];
        fromTest = down[0];
        struct sigaction action {};
        action.sa_handler = [](int) {
            char step = 'x';
            if (::write(toTest, &step, 1) != 1 || ::read(fromTest, &step, 1) != 1) ::_exit(1);
        };
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(SIGXFSZ, &action, nullptr) != 0) ::_exit(1);
        appendEntryPast(before.size() + 100, home.root());
    }
    ::close(up[1]);
    ::close(down[0]);
    char step = 0;
    const bool cutShort = ::read(up[0], &step, 1) == 1;
    if (cutShort) {
        // The child holds the lock: this line goes in without it, after the
        // bounded wait.
        MaintenanceLog::append("Maintenance finished.", home.root());
        EXPECT_EQ(::write(down[1], &step, 1), 1);
    }
    ::close(up[0]);
    ::close(down[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(cutShort) << "the child's write never reached its file-size limit";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string text = readWholeFile(log);
    ASSERT_TRUE(text.starts_with(before)) << text;
    // The 100 bytes of the entry that landed, a line break that closes them,
    // and the other writer's line.
    const std::string after = text.substr(before.size());
    ASSERT_GT(after.size(), 101u) << text;
    EXPECT_TRUE(after.starts_with("[")) << text;
    EXPECT_EQ(after[100], '\n') << text;
    const std::vector<std::string> lines = linesOf(after.substr(101));
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_TRUE(std::regex_match(lines[0], stampedLine)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("] Maintenance finished.")) << lines[0];
    EXPECT_TRUE(text.ends_with("\n"));
}

// Another process held the log's lock for good, then let go: the next entry
// takes the lock again, and the entries after it wait for the lock as before,
// rather than appending in the middle of another program's entry.
TEST(MaintenanceLogTest, OnceAHeldLockIsLetGoEntriesWaitForItAgain) {
    ScratchHome home;
    const fs::path log = MaintenanceLog::file(home.root());
    home.makeFolder("Library/Logs/Dustlark");
    const std::size_t threads = testing::runningThreads();
    {
        testing::LockHoldingProcess holder(log);
        MaintenanceLog::append("Maintenance started (dry run).", home.root());
    }
    // The process's wait for the holder ends with it.
    for (int tries = 0; tries < 3000 && testing::runningThreads() > threads; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    MaintenanceLog::append("Maintenance finished; measured reclaimed space 0 B.", home.root());

    // Another program writes an entry of two lines under the lock, and an
    // append of this process comes in between.
    const int other = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const std::string first = "[2026-01-05T10:00:00Z] PLANNED: Homebrew Download Cache \u2014 Would remove 1 file.\n";
    const std::string second = "[2026-01-05T10:00:00Z]   Location: /home/ada/.cache/Homebrew\n";
    ASSERT_EQ(::write(other, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::thread appending([&] { MaintenanceLog::append("Maintenance started (dry run).", home.root()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(::write(other, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    ::close(other);
    appending.join();

    const std::vector<std::string> lines = linesOf(readWholeFile(log));
    ASSERT_EQ(lines.size(), 5u) << readWholeFile(log);
    EXPECT_EQ(lines[2] + "\n", first);
    EXPECT_EQ(lines[3] + "\n", second) << "an append came between the lines of another program's entry";
    EXPECT_TRUE(lines[4].ends_with("] Maintenance started (dry run).")) << lines[4];
}

// Another process holds the log's lock for good (a stopped program, or the
// user's `flock` on the log): every append waits for it a bounded time, then
// writes its lines without it, each entry whole and at the end.
TEST(MaintenanceLogTest, ALockHeldForGoodDelaysAnAppendOnlyForABoundedTime) {
    ScratchHome home;
    const fs::path log = MaintenanceLog::file(home.root());
    MaintenanceLog::append("Maintenance started (dry run).", home.root());
    // An entry that another writer left unfinished is closed before the next.
    std::ofstream(log, std::ios::app) << "[2026-01-05T10:00:00Z] File: 4 KB \u2014 /home/ada/.cache/Homebrew/dow";
    testing::LockHoldingProcess holder(log);

    const bool ended = testing::endsWithin(
        std::chrono::seconds(60),
        [&] {
            MaintenanceLog::appendEntry({"PLANNED: Homebrew Download Cache \u2014 Would remove 1 file.",
                                         "  Location: /home/ada/.cache/Homebrew"},
                                        home.root());
            MaintenanceLog::append("Maintenance finished.", home.root());
        },
        [&] { holder.stop(); });
    EXPECT_TRUE(ended) << "the appends waited for the lock until its holder was ended";

    const std::vector<std::string> lines = linesOf(readWholeFile(log));
    ASSERT_EQ(lines.size(), 5u) << readWholeFile(log);
    const char* endings[] = {"] Maintenance started (dry run).", "/Homebrew/dow",
                             "] PLANNED: Homebrew Download Cache \u2014 Would remove 1 file.",
                             "]   Location: /home/ada/.cache/Homebrew", "] Maintenance finished."};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], stampedLine)) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(endings[i])) << lines[i];
    }
    EXPECT_TRUE(readWholeFile(log).ends_with("\n"));
}

}  // namespace
}  // namespace dustlark
