// A real PostgreSQL server of the test's own: a cluster made with initdb in a temporary
// folder, listening on a Unix socket there and on no network port, stopped at the end. Run as
// root, the server runs as the 'postgres' user, as PostgreSQL insists.
#pragma once

#include "test_files.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

class pg_server {
  public:
    // Tests run the server without syncing to disk (-F); a benchmark asks for `durable`, as a
    // line's server runs.
    enum class sync { none, durable };
    explicit pg_server(sync mode = sync::none) : sync_(mode) {
        for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql"))
            if (std::filesystem::exists(e.path() / "bin/initdb"))
                bin_ = (e.path() / "bin/").string();
        if (bin_.empty()) {
            why_ = "no PostgreSQL server is installed (/usr/lib/postgresql/*/bin/initdb); "
                   "scripts/install-deps.sh installs it";
            return;
        }
        if (geteuid() == 0) {
            const passwd* pg = getpwnam("postgres");
            if (!pg) {
                why_ = "running as root, and there is no 'postgres' user to run the server as";
                return;
            }
            std::filesystem::permissions(folder_.path, std::filesystem::perms::owner_all);
            if (chown(folder_.path.c_str(), pg->pw_uid, pg->pw_gid) != 0) {
                why_ = "cannot give the server's folder to the 'postgres' user";
                return;
            }
            as_postgres_ = true;
        }
        if (!run({bin_ + "initdb", "-D", data(), "-A", "trust", "-U", "testap", "-E", "UTF8",
                  "--no-sync", "--no-instructions"}))
            why_ = "initdb failed: " + logs();
        else if (!start())
            why_ = "the server did not start: " + logs();
    }
    ~pg_server() {
        if (running_)
            stop();
    }
    pg_server(const pg_server&) = delete;
    pg_server& operator=(const pg_server&) = delete;

    // Empty when the server runs; else why it does not.
    const std::string& failure() const { return why_; }
    // A libpq connection string for the socket in the folder.
    std::string url() const { return "host=" + folder_.path + " dbname=postgres user=testap"; }

    bool start() {
        running_ = run({bin_ + "pg_ctl", "-D", data(), "-w", "-t", "60", "-l",
                        folder_.file("server.log"), "-o",
                        "-k " + folder_.path + " -c listen_addresses=''" +
                            (sync_ == sync::none ? " -F" : " -c fsync=on -c synchronous_commit=on"),
                        "start"});
        return running_;
    }
    bool stop() {
        running_ = !run({bin_ + "pg_ctl", "-D", data(), "-w", "-m", "fast", "stop"});
        return !running_;
    }
    // Stops every process of the server where it stands (SIGSTOP), as a server that hangs:
    // connections stay open and nothing answers. `thaw` lets it go on.
    bool freeze() { return signal_all(SIGSTOP); }
    bool thaw() { return signal_all(SIGCONT); }

  private:
    // The postmaster (its pid heads postmaster.pid) and every process it started.
    bool signal_all(int sig) const {
        std::ifstream pid_file(data() + "/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pid_file >> postmaster) || postmaster <= 0)
            return false;
        std::vector<pid_t> all{postmaster};
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(e.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == postmaster)
                all.push_back(static_cast<pid_t>(std::stol(name)));
        }
        bool ok = true;
        for (const pid_t p : all)
            ok = ::kill(p, sig) == 0 && ok;
        return ok;
    }

    sync sync_;
    std::string data() const { return folder_.file("data"); }
    std::string logs() const {
        std::string text;
        for (const char* name : {"spawn.log", "server.log"})
            if (std::filesystem::exists(folder_.file(name)))
                text += read_test_file(folder_.file(name));
        return text;
    }

    // No shell: the arguments go to the program as they are.
    bool run(std::vector<std::string> args) const {
        if (as_postgres_)
            args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Created by this process: the server writes its own log, as its own user.
        const std::string log = folder_.file("spawn.log");
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0666);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    temp_folder folder_;
    std::string bin_;
    std::string why_;
    bool as_postgres_ = false;
    bool running_ = false;
};
