/*
 * Checks that one data folder admits one running instance, by setting the guard against real
 * processes: forked copies of the test program, a spawned foreign program, zombies and reaped
 * pids. The fixture tests mostly plant a lock file, call check_instance_limit, and then compare
 * the verdict, the text left in the lock and the log lines. Lock age comes from an injected clock,
 * so the ten-second rule is tested without waiting. The last tests call the helpers that judge a
 * pid directly.
 */
#include "utils/instance_guard.h"
#include "utils/instance_guard_probe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace pelko {
namespace {

// A forked copy of this test program that lives until it goes out of scope: a live holder that
// runs "this program".
class LiveTwin final {
public:
    // The child blocks reading a pipe until the write end is closed. If the pipe or the fork
    // fails, pid() stays at -1, which tests can check before relying on a live holder.
    LiveTwin() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        // Read before the fork, so that the child has its parent's number to compare with.
        const pid_t parent = ::getpid();
        _pid = ::fork();
        if (_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal is requested only after the fork. Had the parent died in between,
            // no signal would come, so the child compares its present parent with the remembered
            // one and leaves by itself.
            if (::getppid() != parent) ::_exit(3);
            ::close(fds[1]);
            char c;
            // No byte is ever sent: the read returns 0 once the write end is closed everywhere.
            // That is why the child first closes its own copy, without which it would wait for
            // itself. Only an interrupted read is repeated.
            while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);  // the test closed its end
        }
        ::close(fds[0]);
        _release = fds[1];
    }
    // The close must come before the wait, since the child leaves only at end of file. A process
    // started later inherits a copy of this descriptor, so it has to be gone first; with two twins
    // in one scope, destruction in reverse order sees to that.
    ~LiveTwin() {
        if (_release >= 0) ::close(_release);
        if (_pid > 0) ::waitpid(_pid, nullptr, 0);
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    LiveTwin(const LiveTwin&) = delete;
    LiveTwin& operator=(const LiveTwin&) = delete;
    int pid() const { return _pid; }

private:
    pid_t _pid = -1;
    // Write end of the pipe, kept open for as long as the child should live; -1 means there is
    // nothing to close.
    int _release = -1;
};

// Another program, running: `program` started with `args`, killed at the end of scope.
class Spawned final {
public:
    Spawned(const std::string& program, std::vector<std::string> args) {
        std::vector<char*> argv;
        // By convention argv[0] is the program's name. The insert has to be finished before any
        // pointer is taken, because it can move the strings that argv points into.
        args.insert(args.begin(), program);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // After a failed spawn the stored pid is unspecified, so it is put back to -1. Otherwise
        // the destructor could kill a process that is not ours.
        if (::posix_spawn(&_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) _pid = -1;
    }
    ~Spawned() {
        // The check also keeps -1 away from kill(), which would read it as every process we may
        // signal.
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;
    int pid() const { return _pid; }

private:
    pid_t _pid = -1;
};

// A child that has ended but is not reaped yet, until the end of scope.
class Zombie final {
public:
    // The constructor waits until the child has really ended, otherwise a test could still find it
    // running. WNOWAIT leaves the child in the process table, so its pid stays taken until the
    // destructor reaps it.
    Zombie() {
        _pid = ::fork();
        if (_pid == 0) ::_exit(0);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOWAIT);  // ended, left unreaped
    }
    ~Zombie() {
        if (_pid > 0) ::waitpid(_pid, nullptr, 0);
    }
    Zombie(const Zombie&) = delete;
    Zombie& operator=(const Zombie&) = delete;
    int pid() const { return _pid; }

private:
    pid_t _pid = -1;
};

// The pid of a process that has ended and been reaped.
int dead_pid() {
    // Once reaped, the number is free for the system to give out again, so callers should use it
    // soon after asking for it.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A full path is needed because posix_spawn, unlike posix_spawnp, does not search PATH.
std::string sleep_program() { return fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep"; }

// lstat reads the entry itself, so for a lock that is a symbolic link the age is that of the link
// and not of its target.
double mtime_seconds(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

// Fixed when the program starts. A forked child inherits this text, so there it still names the
// parent.
const std::string OWN_PID = std::to_string(::getpid());

// Gives each test its own empty data folder and log capture, so locks and messages cannot carry
// over from one test to another.
class InstanceGuardTest : public ::testing::Test {
protected:
    fs::path lock() const { return tmp / INSTANCE_LOCK_NAME; }
    void write_lock(const std::string& text) const { tmp.write(INSTANCE_LOCK_NAME, text); }
    // A guard whose clock reads `age` seconds past the lock file's modification time.
    InstanceGuard guard_at_lock_age(double age) const {
        // The lock must exist before this is called, as the age counts from the time read here.
        // The time is captured by value and the clock stands still: with mtime 1000 and age 9.99
        // it reads 1009.99 however long the test runs.
        const double mtime = mtime_seconds(lock());
        return InstanceGuard({tmp.path(), [mtime, age] { return UtcTime::from_seconds(mtime + age); }});
    }
    InstanceGuard guard() const { return InstanceGuard({tmp.path(), system_wall_clock()}); }
    // The closing bracket is part of the match, so the pid must be the last one in the list: a
    // refusal naming [12, 34] does not match the text for 12.
    std::string refusal_for(int pid) const {
        return "blocking PID(s)=[" + std::to_string(pid) + "]. If this followed an update";
    }

    test::TempDir tmp;
    test::LogCapture logs;
};

TEST_F(InstanceGuardTest, FreshFolderCreatesTheLockHoldingThisPidAndCleanupRemovesIt) {
    InstanceGuard g = guard();
    ASSERT_TRUE(g.check_instance_limit()) << logs.dump();
    EXPECT_EQ(test::TempDir::read(lock()), OWN_PID);
    EXPECT_TRUE(logs.contains("[STARTUP] Instance lock acquired (pid=" + OWN_PID + ")", "INFO"));
    EXPECT_EQ(logs.lines().back().logger, "__main__");
    EXPECT_FALSE(g.previous_run_crashed());
    ASSERT_EQ(g.lock_file(), lock());

    g.cleanup_instance_lock();
    EXPECT_FALSE(fs::exists(lock()));
    // Stands for the next run. The crash flag comes from finding a stale lock, and a clean exit
    // leaves none behind.
    InstanceGuard next = guard();
    EXPECT_TRUE(next.check_instance_limit());
    EXPECT_FALSE(next.previous_run_crashed());
}

TEST_F(InstanceGuardTest, LiveHolderOfThisProgramRefusesAndLeavesTheLockAlone) {
    LiveTwin twin;
    ASSERT_GT(twin.pid(), 0);
    write_lock(std::to_string(twin.pid()));
    InstanceGuard g = guard();
    EXPECT_FALSE(g.check_instance_limit());
    EXPECT_TRUE(logs.contains("[STARTUP] Refusing to start: an instance is already running (limit 1), " +
                                  refusal_for(twin.pid()),
                              "WARNING"))
        << logs.dump();
    EXPECT_EQ(test::TempDir::read(lock()), std::to_string(twin.pid()));
    // An empty lock_file() after a refusal marks that this guard holds nothing, which the cleanup
    // call below must respect.
    EXPECT_FALSE(g.lock_file());
    // Refusing removes nothing it does not own.
    g.cleanup_instance_lock();
    EXPECT_TRUE(fs::exists(lock()));
}

TEST_F(InstanceGuardTest, StaleHoldersAreTakenOverAndMarkTheLastRunAsCrashed) {
    // Both helpers are declared ahead of the table so that they outlive the loop. The foreign
    // program must still be running and the zombie still unreaped when their cases come up.
    Spawned foreign(sleep_program(), {"1000"});
    Zombie zombie;
    ASSERT_GT(foreign.pid(), 0);
    const struct {
        const char* what;
        int pid;
        // True only for the live foreign process. The other holders are ended or are this process,
        // so the message about another program must be absent for them.
        bool other_program;
    } cases[] = {
        {"a process of another program", foreign.pid(), true},
        {"a zombie", zombie.pid(), false},
        {"a process that has ended", dead_pid(), false},
        // A lock naming this very process was left by a run that died; the pid came round again.
        {"this process", static_cast<int>(::getpid()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one capture. Without this, a line logged for an earlier case could
        // satisfy or spoil a later check.
        logs.clear();
        write_lock(std::to_string(c.pid));
        InstanceGuard g = guard();
        EXPECT_TRUE(g.check_instance_limit()) << logs.dump();
        EXPECT_TRUE(g.previous_run_crashed());
        EXPECT_EQ(test::TempDir::read(lock()), OWN_PID);
        EXPECT_TRUE(logs.contains("[STARTUP] Removed stale instance lock (pid=" + std::to_string(c.pid) + ")", "INFO"))
            << logs.dump();
        EXPECT_EQ(logs.contains("[STARTUP] Instance lock pid " + std::to_string(c.pid) +
                                " now belongs to another program - stale lock"),
                  c.other_program);
        g.cleanup_instance_lock();
    }
}

// The takeover file only serialises takeovers (flock): it stays, empty, and the README's list of
// the data folder's files names it beside the lock.
TEST_F(InstanceGuardTest, TheTakeoverFileStaysEmptyAndTheReadmeNamesItBesideTheLock) {
    write_lock(std::to_string(dead_pid()));
    InstanceGuard g = guard();
    ASSERT_TRUE(g.check_instance_limit()) << logs.dump();
    g.cleanup_instance_lock();
    const fs::path takeover = lock().parent_path() / INSTANCE_TAKEOVER_NAME;
    // Deleting a file used with flock would let one launch hold the lock on the old file while
    // another locks a new file of the same name. Cleanup therefore has to leave it in place.
    ASSERT_TRUE(fs::exists(takeover));
    EXPECT_EQ(fs::file_size(takeover), 0u);
    EXPECT_FALSE(fs::exists(lock()));
    const std::string readme = test::TempDir::read(fs::path(PELKO_TEST_SOURCE_DIR) / "README.md");
    const auto lock_at = readme.find(std::string("`") + INSTANCE_LOCK_NAME + "`");
    const auto takeover_at = readme.find(std::string("`") + INSTANCE_TAKEOVER_NAME + "`");
    ASSERT_NE(lock_at, std::string::npos);
    ASSERT_NE(takeover_at, std::string::npos);
    // The positions are unsigned, so if the takeover file were named first the difference would
    // wrap to a huge number and fail. The check thus demands the order as well as the distance.
    EXPECT_LT(takeover_at - lock_at, 120u) << "named beside the lock";
}

TEST_F(InstanceGuardTest, LockWithoutAPidIsRefusedWhileYoungAndTakenOverFromTenSeconds) {
    // A young lock without a pid may belong to a launch that has created the file but not yet
    // written to it, so it is respected at 9.99 s and taken over at 10.0 s. "12x" is not read as
    // 12, and "99999999999", too large for an int, counts as no pid at all.
    const struct {
        const char* text;
        double age;
        bool starts;
    } cases[] = {
        {"", 3.0, false},     {"", 9.99, false},   {"", 10.0, true},   {"abc", 3.0, false},
        {"abc", 10.0, true},  {" \n", 3.0, false}, {"12x", 10.0, true}, {"99999999999", 3.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" at " + std::to_string(c.age) + " s");
        logs.clear();
        write_lock(c.text);
        InstanceGuard g = guard_at_lock_age(c.age);
        EXPECT_EQ(g.check_instance_limit(), c.starts) << logs.dump();
        EXPECT_EQ(logs.contains("[STARTUP] Refusing to start: another launch is acquiring the instance lock right now",
                                "WARNING"),
                  !c.starts);
        EXPECT_EQ(logs.contains("[STARTUP] Removed stale instance lock (pid=None)", "INFO"), c.starts);
        // A refusal must leave the text exactly as found, since the file may belong to the other
        // launch.
        EXPECT_EQ(test::TempDir::read(lock()), c.starts ? OWN_PID : std::string(c.text));
        g.cleanup_instance_lock();
    }
}

TEST_F(InstanceGuardTest, NumbersThatNameNoSingleProcessAreStaleAtOnce) {
    // kill() would read 0 as our process group and -1 as every process we may signal.
    for (const char* text : {"0", "-1", "99999999", " 0\n"}) {
        SCOPED_TRACE(text);
        logs.clear();
        write_lock(text);
        InstanceGuard g = guard_at_lock_age(0.0);
        EXPECT_TRUE(g.check_instance_limit()) << logs.dump();
        // The log shows the parsed number, not the raw text: " 0\n" is reported as 0.
        EXPECT_TRUE(logs.contains("[STARTUP] Removed stale instance lock (pid=" + std::to_string(std::stoi(text)) + ")"));
        g.cleanup_instance_lock();
    }
}

TEST_F(InstanceGuardTest, PidSurroundedByWhiteSpaceIsThatPid) {
    LiveTwin twin;
    write_lock("  " + std::to_string(twin.pid()) + "\n");
    EXPECT_EQ(_lock_holder(lock()), twin.pid());
    InstanceGuard g = guard();
    EXPECT_FALSE(g.check_instance_limit());
    // The verdict alone would prove little, as a young lock without a pid is refused too. Only
    // this message shows that the number was read and its holder found alive.
    EXPECT_TRUE(logs.contains(refusal_for(twin.pid())));
}

TEST_F(InstanceGuardTest, SymbolicLinkLockIsNeverFollowedAndOnlyTheLinkGoes) {
    LiveTwin twin;
    // The target names a live copy of this program, so following the link would give a refusal at
    // any age. Taking it over at ten seconds proves that the target was not consulted.
    const fs::path target = tmp.write("elsewhere/holder.txt", std::to_string(twin.pid()));
    fs::create_symlink(target, lock());
    EXPECT_EQ(_lock_holder(lock()), std::nullopt);
    InstanceGuard young = guard_at_lock_age(3.0);
    EXPECT_FALSE(young.check_instance_limit());
    // The first refusal left the link untouched, so its age can be measured again here.
    InstanceGuard old = guard_at_lock_age(10.0);
    EXPECT_TRUE(old.check_instance_limit()) << logs.dump();
    EXPECT_FALSE(fs::is_symlink(lock()));
    EXPECT_EQ(test::TempDir::read(lock()), OWN_PID);
    EXPECT_EQ(test::TempDir::read(target), std::to_string(twin.pid()));
}

TEST_F(InstanceGuardTest, LiveLegacyLockRefusesBeforeTheLockIsLookedAt) {
    LiveTwin first, second;
    tmp.write(".instance_" + std::to_string(first.pid()) + ".lock", std::to_string(first.pid()));
    tmp.write(".instance_" + std::to_string(second.pid()) + ".lock", std::to_string(second.pid()) + "\n");
    InstanceGuard g = guard();
    EXPECT_FALSE(g.check_instance_limit());
    // The order in which a folder lists its entries is unspecified, so both orders are accepted.
    const bool either_order =
        logs.contains("blocking PID(s)=[" + std::to_string(first.pid()) + ", " + std::to_string(second.pid()) + "]") ||
        logs.contains("blocking PID(s)=[" + std::to_string(second.pid()) + ", " + std::to_string(first.pid()) + "]");
    EXPECT_TRUE(either_order) << logs.dump();
    EXPECT_TRUE(logs.contains("[STARTUP] Refusing to start: an instance is already running (limit 1)", "WARNING"));
    // The old-style locks are judged first, so a refusal on their account must not leave a new
    // lock behind.
    EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(InstanceGuardTest, LegacyLocksThatBlockNothingAreDeleted) {
    Zombie zombie;
    tmp.write(".instance_1.lock", std::to_string(dead_pid()));
    tmp.write(".instance_2.lock", std::to_string(zombie.pid()));
    // Unlike the main lock, an old-style one without a readable pid gets no ten-second grace: this
    // file was written a moment ago and still goes.
    tmp.write(".instance_3.lock", "not a pid");
    tmp.write(".instance_4.lock", OWN_PID);
    // Longer than any pid: not a lock of ours whatever it holds.
    tmp.write(".instance_5.lock", std::string(40, ' ') + std::to_string(::getppid()));
    // A FIFO under a lock's name would block a plain open for ever.
    ASSERT_EQ(::mkfifo((tmp / ".instance_6.lock").c_str(), 0600), 0);
    // The name does not fit the old-style pattern, so the file must survive whatever pid it holds.
    tmp.write("unrelated.lock", "1");
    InstanceGuard g = guard();
    EXPECT_EQ(InstanceGuardProbe::get_running_instances(g), std::vector<int>{});
    EXPECT_EQ(test::TempDir::names_in(tmp.path()), (std::vector<std::string>{"unrelated.lock"}));
    EXPECT_TRUE(g.check_instance_limit());
}

TEST_F(InstanceGuardTest, LockThatCannotBeCreatedRefusesWithTheReason) {
    // A plain file in place of the folder makes creation fail with ENOTDIR even for root, whom a
    // read-only folder would not stop.
    const fs::path file = tmp.write("not_a_folder", "x");
    InstanceGuard g({file, system_wall_clock()});
    EXPECT_FALSE(g.check_instance_limit());
    // The log gives the system's text in the user's language.
    EXPECT_TRUE(logs.contains("[STARTUP] Could not create instance lock " + (file / INSTANCE_LOCK_NAME).string() +
                                  ": " + std::generic_category().message(ENOTDIR),
                              "ERROR"))
        << logs.dump();
}

TEST_F(InstanceGuardTest, LaunchesRacingForOneStaleLockLetExactlyOneStart) {
    write_lock(std::to_string(dead_pid()));
    constexpr int LAUNCHES = 8;
    // go holds the children back until all are forked, results carries one byte per verdict, and
    // release keeps the children alive until the parent has read them.
    int go[2], results[2], release[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < LAUNCHES; ++i) {
        const pid_t pid = ::fork();
        // The child leaves through _exit and never returns from this block. Returning would run
        // the fixture's teardown and delete the folder the others are still using.
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(go[1]);
            ::close(release[1]);
            char c;
            // End of file wakes all waiting children together. Each has closed its own copy of the
            // write end, so the parent's close is the one that counts.
            while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
            }
            // Built after the fork, so the guard works under the child's own pid.
            InstanceGuard g({tmp.path(), system_wall_clock()});
            const char verdict = g.check_instance_limit() ? 'S' : 'R';
            (void)!::write(results[1], &verdict, 1);
            // Stay alive as the holder until every launch has judged.
            while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // everyone starts now
    std::string verdicts;
    // All verdicts are collected before release is closed. If the winner ended early its lock
    // would be stale, and a slower launch could rightly take it over, giving a second S.
    while (verdicts.size() < static_cast<std::size_t>(LAUNCHES)) {
        char c;
        const ssize_t n = ::read(results[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        verdicts += c;
    }
    ::close(release[1]);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), 'S'), 1) << verdicts;
    // Shows that the single S was counted over all eight launches and not over a partial set.
    EXPECT_EQ(verdicts.size(), static_cast<std::size_t>(LAUNCHES));
}

TEST(InstanceGuardProcesses, LivenessAnswers) {
    Zombie zombie;
    LiveTwin twin;
    EXPECT_TRUE(_is_process_running(static_cast<int>(::getpid())));
    EXPECT_TRUE(_is_process_running(twin.pid()));
    // A zombie still has a pid, and kill() with signal 0 succeeds on it, so that test alone would
    // not give this answer.
    EXPECT_FALSE(_is_process_running(zombie.pid()));
    EXPECT_FALSE(_is_process_running(dead_pid()));
    // Zero and negative numbers mean groups of processes to kill(), and 1 << 30 is above the
    // largest pid Linux gives out.
    for (int pid : {0, -1, -2, 1 << 30}) EXPECT_FALSE(_is_process_running(pid)) << pid;
}

TEST(InstanceGuardProcesses, ImageIsTheKernelsPathWithoutTheDeletedMark) {
    EXPECT_EQ(_process_image(static_cast<int>(::getpid())), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(_process_image(dead_pid()), std::nullopt);
    EXPECT_EQ(_process_image(0), std::nullopt);

    // A program whose file was replaced or removed while it runs (an update) keeps its path.
    test::TempDir tmp;
    // A private copy is used because the test deletes the file of a running program. The kernel
    // then adds " (deleted)" to the path in /proc, which must not show in the answer.
    const fs::path copy = tmp / "pelko_sleep";
    fs::copy_file(sleep_program(), copy);
    fs::permissions(copy, fs::perms::owner_all);
    Spawned running(copy.string(), {"1000"});
    ASSERT_GT(running.pid(), 0);
    fs::remove(copy);
    EXPECT_EQ(_process_image(running.pid()), copy.string());
    // The file name pelko_sleep contains the program's name but is a different one, so a partial
    // match must not count.
    EXPECT_FALSE(_holder_is_pelko(running.pid()));
}

TEST(InstanceGuardProcesses, HolderIsThisProgramByFileName) {
    LiveTwin twin;
    Spawned foreign(sleep_program(), {"1000"});
    // The twin was forked without starting another program, so it runs the same file as the test
    // itself.
    EXPECT_TRUE(_holder_is_pelko(twin.pid()));
    EXPECT_FALSE(_holder_is_pelko(foreign.pid()));
    // Undecidable: counted as ours, so the launch is refused rather than running twice.
    EXPECT_TRUE(_holder_is_pelko(dead_pid()));
}

}  // namespace
}  // namespace pelko
