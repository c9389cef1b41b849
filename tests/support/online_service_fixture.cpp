/*
 * Runs the online service, and the PostgreSQL server it may store in, as child processes, and
 * gives tests two ways to talk to the service. ServiceStore makes a folder and, for PostgreSQL, a
 * database of its own on one server shared by the test process; its settings go to ServiceProcess,
 * which writes the configuration, forks the service and reads the port from its output. The
 * transport's fingerprint is kept by port, and DirectoryUser looks it up before connecting, so the
 * service has to be started first. RawConnection works on the bare socket instead. Functions that
 * return a string for their outcome return "" for success.
 */
#include "support/online_service_fixture.h"

#include "support/child_process.h"

#include "online_service/score_store.h"
#include "online_service/sql_database.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace zolt::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What each service started printed about its transport, by port.
std::mutex security_lock;
// Written by ServiceProcess::start and read by security_for_port, both under security_lock. An
// entry outlives its service and is replaced when a later service gets the same port.
std::map<uint16_t, platform::DirectorySecurity> securities;

int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A file that cannot be opened reads as "", so callers can append a log to an error message
// without checking that it exists.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs a program to its end, as the postgres user when we are root (the
// server refuses to run as root); its output goes to the log file.
int run_as_postgres(const std::vector<std::string>& arguments, const std::string& log) {
    // Made before the fork, so that the child allocates nothing.
    const passwd* const user = getuid() == 0 ? getpwnam("postgres") : nullptr;
    // The same status the child gives when it cannot change its user; callers treat every status
    // but 0 as failure.
    if (getuid() == 0 && user == nullptr) {
        return 126;
    }
    // The pointers lead into the strings of arguments, which must stay unchanged until execv has
    // run.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first: once setuid has given up root, setgid would be refused.
        if (user != nullptr && (setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) {
            _exit(126);
        }
        // Opened as the user the program runs as, who may then write it.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // Input comes from /dev/null, so a program that asks a question gets end of file instead
        // of waiting on the test's terminal.
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A program ended by a signal has no exit status and gives -1, which also counts as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder named by the environment is taken as it is; otherwise the highest listed version
// whose folder holds initdb wins. "" means that none was found.
std::string find_postgres_bin() {
    if (const char* configured = std::getenv("ZOLT_POSTGRES_BIN")) {
        return configured;
    }
    for (const char* version : {"17", "16", "15", "14", "13"}) {
        const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
        if (fs::exists(bin + "/initdb")) {
            return bin;
        }
    }
    return "";
}

}  // namespace

ScratchFolder::ScratchFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern is the real path
    // afterwards. On failure path_ stays empty, which is what callers test for.
    if (mkdtemp(pattern.data())) {
        path_ = pattern;
        // mkdtemp gives access to the owner alone; 0755 lets other users, such as postgres, enter
        // and read.
        chmod(path_.c_str(), 0755);
    }
}

ScratchFolder::~ScratchFolder() {
    if (!path_.empty()) {
        // With an error code remove_all reports a failure there instead of throwing, which a
        // destructor must not let out.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

PostgresServer::~PostgresServer() {
    stop();
}

// Makes a new data folder and starts a server on it. missing_initdb is set only when no PostgreSQL
// was found, so that a caller can tell this from a server that failed to start.
std::string PostgresServer::start(bool* missing_initdb) {
    *missing_initdb = false;
    bin_ = find_postgres_bin();
    if (bin_.empty()) {
        *missing_initdb = true;
        return "initdb is not installed (Debian package postgresql-15)";
    }
    folder_ = std::make_unique<ScratchFolder>("zolt-postgres");
    const std::string& folder = folder_->path();
    // Run by root, initdb works as postgres and has to create its data folder in here, so the
    // folder is handed to that user.
    if (getuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (!user || chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
            return "no postgres user to run the server as";
        }
    }
    const std::string setup_log = folder + "/initdb.log";
    // Trust authentication lets the tests connect without a password, and -U names the user that
    // create_database puts in its connection strings.
    if (run_as_postgres(
            {bin_ + "/initdb", "-D", folder + "/data", "-U", "postgres", "--auth=trust", "-E", "UTF8", "--no-sync"},
            setup_log) != 0) {
        return "initdb failed: " + read_file(setup_log);
    }
    return run_server();
}

// Shared by start and restart; the data folder must exist already. pg_ctl waits up to 60 seconds
// for the server to be ready, so connections can be made on return. On failure both logs are
// reported, as pg_ctl's own often only points to the server's.
std::string PostgresServer::run_server() {
    const std::string& folder = folder_->path();
    const std::string log = folder + "/server.log";
    // Only a socket in our folder: no port to share with anyone.
    if (run_as_postgres({bin_ + "/pg_ctl", "-D", folder + "/data", "-w", "-t", "60", "-l", log, "-o",
                         "-k " + folder + " -c listen_addresses= -c fsync=off -c max_connections=40", "start"},
                        folder + "/pg_ctl.log") != 0) {
        return "pg_ctl start failed: " + read_file(folder + "/pg_ctl.log") + read_file(log);
    }
    running_ = true;
    return "";
}

// The data and the socket's folder are kept, so databases and connection strings made before
// remain usable; only open connections are lost.
std::string PostgresServer::restart() {
    if (!running_) {
        return "the server is not running";
    }
    // As after a crash: every connection is cut at once.
    if (run_as_postgres({bin_ + "/pg_ctl", "-D", folder_->path() + "/data", "-m", "immediate", "-w", "stop"},
                        folder_->path() + "/pg_ctl.log") != 0) {
        return "pg_ctl stop failed: " + read_file(folder_->path() + "/pg_ctl.log");
    }
    // Cleared before the new start, so that if it fails, stop does not try to stop a server that
    // is not there.
    running_ = false;
    return run_server();
}

std::string PostgresServer::create_database(const std::string& name) {
    if (!running_) {
        return "";
    }
    const std::string& folder = folder_->path();
    if (run_as_postgres({bin_ + "/createdb", "-h", folder, "-U", "postgres", name}, folder + "/createdb.log") != 0) {
        return "";
    }
    // A host that begins with a slash is a socket's folder to libpq. For the folder
    // /tmp/zolt-postgres-Ab12Cd and the name store_1 this gives "host=/tmp/zolt-postgres-Ab12Cd
    // user=postgres dbname=store_1".
    return "host=" + folder + " user=postgres dbname=" + name;
}

// The server goes before the folder that holds its data and socket. A second call finds nothing
// left to do.
void PostgresServer::stop() {
    if (running_) {
        run_as_postgres({bin_ + "/pg_ctl", "-D", folder_->path() + "/data", "-m", "immediate", "-w", "stop"},
                        folder_->path() + "/pg_ctl.log");
        running_ = false;
    }
    folder_.reset();
}

namespace {

// The one server of the test process. problem keeps the outcome of its start, and databases
// numbers the databases asked for.
struct SharedServer {
    std::unique_ptr<PostgresServer> server;
    std::string problem;
    bool missing = false;
    int databases = 0;
};

// Made at first use and destroyed when the process exits normally, which stops the server through
// its destructor.
SharedServer& shared_server() {
    static SharedServer shared;
    return shared;
}

}  // namespace

std::string ServiceStore::open(const std::string& store, const char* folder_prefix, bool* missing) {
    *missing = false;
    store_ = store;
    folder_ = std::make_unique<ScratchFolder>(folder_prefix);
    if (folder_->path().empty()) {
        return "no scratch folder";
    }
    if (store != "postgres") {
        return "";
    }
    SharedServer& shared = shared_server();
    // The server is stored before its start is tried, so a failed start is not repeated: each
    // later store reports the same problem at once.
    if (!shared.server) {
        shared.server = std::make_unique<PostgresServer>();
        shared.problem = shared.server->start(&shared.missing);
    }
    *missing = shared.missing;
    if (!shared.problem.empty()) {
        return "PostgreSQL: " + shared.problem;
    }
    // The number is raised first, giving store_1, store_2 and so on. A failed creation uses up its
    // number too.
    connection_ = shared.server->create_database("store_" + std::to_string(++shared.databases));
    return connection_.empty() ? "no PostgreSQL database could be created" : "";
}

// Fills in only what the store decides; the other settings keep their defaults for the test to
// change.
ServiceSettings ServiceStore::settings() const {
    ServiceSettings settings;
    settings.store = store_;
    settings.postgres = connection_;
    return settings;
}

// Cuts the connections of every store on the shared server, not of this one alone.
std::string ServiceStore::restart_server() {
    SharedServer& shared = shared_server();
    return shared.server ? shared.server->restart() : "no PostgreSQL server runs";
}

void ServiceStore::release_server() {
    // Replacing the whole struct stops the server and removes its folder. The count returns to 0
    // without a clash, since the next server starts with new data, but connection strings handed
    // out before lead nowhere.
    shared_server() = SharedServer();
}

ServiceProcess::~ServiceProcess() {
    stop();
}

// Writes the configuration, forks the service and waits until it prints the port it listens on. If
// it does not, the process is stopped and the error carries everything it printed.
std::string ServiceProcess::start(const std::string& folder, const ServiceSettings& settings) {
    const std::string config = folder + "/zolt-online.conf";
    {
        std::ofstream file(config);
        // Port 0 lets the system pick a free one, so services can run side by side; the real port
        // is read from the output below.
        file << "# written by the test\nlisten = " << settings.listen_address << ":0\nstore = " << settings.store
             << "\n";
        if (!settings.postgres.empty()) {
            file << "postgres = " << settings.postgres << "\n";
        }
        file << "expiry_ms = " << settings.expiry_ms << "\nmessages_per_second = " << settings.messages_per_second
             << "\nwrites_per_second = " << settings.writes_per_second << "\n";
        if (!settings.key_file.empty()) {
            file << "key_file = " << settings.key_file << "\n";
        }
        file << "accounts_per_address_hour = " << settings.accounts_per_address_hour << "\n";
        if (settings.bytes_per_user > 0) {
            file << "bytes_per_user = " << settings.bytes_per_user << "\n";
        }
        if (settings.store_bytes > 0) {
            file << "store_bytes = " << settings.store_bytes << "\n";
        }
        if (!settings.records.empty()) {
            file << "records = " << settings.records << "\n";
        }
        if (settings.plain) {
            file << "transport = plain\n";
        }
        // Written as it stands and last, so it must bring its own line ends.
        file << settings.extra_config;
    }
    // The object's address in the name keeps apart the error output of services that run at the
    // same time in one folder.
    error_path_ = folder + "/service-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".err";
    int lines[2];
    // Both ends close at exec, here and in other programs started meanwhile. The copy dup2 makes
    // on descriptor 1 does not inherit the flag and stays open for the service.
    if (pipe2(lines, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    // Built before the fork, so that the child only has to use its pointers.
    ChildEnvironment environment(settings.environment);
    const char* const program = online_service_path();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(lines[1], 1);
        const int error = open(error_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(error, 2);
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        // Set in the child, after its own files are open, so the test process keeps its limit.
        if (settings.descriptor_limit > 0) {
            const rlimit limit{static_cast<rlim_t>(settings.descriptor_limit),
                               static_cast<rlim_t>(settings.descriptor_limit)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        char* const argv[] = {const_cast<char*>("zolt-online"), const_cast<char*>(config.c_str()), nullptr};
        execve(program, argv, environment.pointers.data());
        _exit(127);
    }
    // With the parent's write end left open, read would not report end of file when the service
    // dies.
    close(lines[1]);
    std::string output;
    const Clock::time_point started = Clock::now();
    while (elapsed_ms(started) < 20000) {
        pollfd polled{lines[0], POLLIN, 0};
        // Nothing came within 200 ms, so see whether the service has ended. waitpid has then
        // collected it, and pid_ is cleared so that stop does not signal a number the system may
        // give to another process.
        if (poll(&polled, 1, 200) <= 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            continue;
        }
        char buffer[256];
        const ssize_t got = read(lines[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(got));
        const std::string listening = "listening on " + settings.listen_address + ":";
        const size_t at = output.find(listening);
        if (at != std::string::npos && output.find('\n', at) != std::string::npos) {
            port_ = static_cast<uint16_t>(std::atoi(output.c_str() + at + listening.size()));
            break;
        }
    }
    const std::string fingerprint_line = "TLS fingerprint ";
    // Looked for only in what was read up to the port, so the service has to print it no later
    // than that. The fingerprint runs to the next space.
    if (const size_t at = output.find(fingerprint_line); at != std::string::npos) {
        fingerprint_ = output.substr(at + fingerprint_line.size(),
                                     output.find(' ', at + fingerprint_line.size()) - (at + fingerprint_line.size()));
    }
    if (port_ != 0) {
        platform::DirectorySecurity security;
        // A service that printed no fingerprint is taken to use the plain transport.
        security.plain = fingerprint_.empty();
        security.fingerprint = fingerprint_;
        const std::lock_guard<std::mutex> guard(security_lock);
        securities[port_] = security;
    }
    close(lines[0]);
    if (port_ == 0) {
        // stop waits for the process to end, so the error file read next holds all that it wrote.
        stop();
        return "zolt-online did not start listening: " + output + read_file(error_path_);
    }
    return "";
}

// Waits for the end, so that the service no longer holds its port and files when the test goes on.
// Clearing pid_ makes another call, or the destructor, do nothing.
void ServiceProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

std::string ServiceProcess::error_output() const {
    return read_file(error_path_);
}

long ServiceProcess::peak_memory_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // Linux writes the peak resident size as "VmHWM:     5432 kB"; past the six characters
            // of the label, atol skips the blanks and gives 5432. Without a running process the
            // file does not open and the result is 0.
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

long ServiceProcess::cpu_ms() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the program's name, which is in parentheses.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    // The text starts at field 3, the state. Fields 14 and 15 are the user and system time in
    // clock ticks: at 100 ticks a second, 12 and 3 add up to 15 ticks, or 150 ms.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::atol(field.c_str());
        }
    }
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

const char* online_service_path() {
    // Benchmarks may measure another build of the service beside this one.
    const char* other = std::getenv("ZOLT_BENCH_ONLINE_SERVICE");
    return other != nullptr && *other != '\0' ? other : ZOLT_ONLINE_SERVICE_PATH;
}

// Takes a store back to a layout without those tables and the place key, with two plain indexes by
// score instead. The statements run in order, and the first to fail ends the run with those before
// it already executed.
std::string undo_places_and_file_owners(online_service::SqlDatabase& database) {
    std::string error;
    for (const char* newer :
         {"DROP TABLE file_owners", "DROP TABLE score_blocks", "DROP INDEX scores_place",
          "ALTER TABLE scores DROP COLUMN place_key", "CREATE INDEX scores_order ON scores (board_id, score, uploaded)",
          "CREATE INDEX scores_descending ON scores (board_id, score DESC, uploaded)"}) {
        if (!database.execute(newer, {}, nullptr, &error)) {
            return error;
        }
    }
    return "";
}

// Writes a board of size scores straight into the store, bypassing the service. Board 1 must not
// exist yet, though the tables must.
std::string fill_big_board(const ServiceSettings& settings, const std::string& folder, int64_t size) {
    std::string error;
    std::unique_ptr<online_service::SqlDatabase> database =
        settings.store == "postgres" ? online_service::open_postgres_database(settings.postgres, &error)
                                     : online_service::open_sqlite_database(folder + "/zolt-online.db", &error);
    if (!database) {
        return error;
    }
    // The counters are set to the board id and the last upload number used here. The recursive
    // query counts i from 1 to size; scores repeat every 5000 rows, so rows 1 and 5001 tie at
    // score 1 and differ in user and upload number.
    const std::vector<std::string> statements = {
        "INSERT INTO boards (id, name, sort, display) VALUES (1, 'big', 2, 1)",
        "UPDATE counters SET value = 1 WHERE name = 'board'",
        "UPDATE counters SET value = " + std::to_string(size) + " WHERE name = 'upload'",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(size) +
            ") INSERT INTO scores (board_id, user_id, score, details, uploaded) SELECT 1, 1000000 + i, i % 5000, "
            "'', i FROM n",
    };
    for (const std::string& statement : statements) {
        if (!database->execute(statement, {}, nullptr, &error)) {
            return error;
        }
    }
    // Scores written around the service are counted as its own are, on a
    // store that counts places by blocks (an older service's does not).
    if (database->execute("SELECT 1 FROM score_blocks", {}, nullptr, &error)) {
        online_service::ScoreStore scores(*database);
        if (!scores.rebuild_places(1)) {
            return scores.last_error();
        }
    }
    // The rows the keys were set on are left behind in PostgreSQL's index
    // until a vacuum, which a store of this size would have had long since.
    if (settings.store == "postgres" && !database->execute("VACUUM ANALYZE scores", {}, nullptr, &error)) {
        return error;
    }
    return "";
}

// Returns a copy, so the lock is not held while it is used. A port no service of this process has
// announced gives the default settings.
platform::DirectorySecurity security_for_port(uint16_t port) {
    const std::lock_guard<std::mutex> guard(security_lock);
    const auto found = securities.find(port);
    return found != securities.end() ? found->second : platform::DirectorySecurity{};
}

std::string sample_records_path() {
    return std::string(ZOLT_TEST_SOURCE_PATH) + "/../content/online/records.txt";
}

uint32_t loopback_address() {
    return 0x7F000001u;
}

std::vector<uint8_t> frame_of(const online_protocol::Message& message) {
    std::vector<uint8_t> frame;
    online_protocol::encode_message(message, &frame);
    return frame;
}

bool DirectoryUser::connect(uint16_t port, const std::string& token, const std::string& name) {
    if (!start_connect(port, token, name)) {
        return false;
    }
    // The client moves only while it is pumped, so the wait pumps in steps of 20 ms until a
    // welcome, a failure or 10 seconds.
    const Clock::time_point started = Clock::now();
    while (elapsed_ms(started) < 10000 && !welcomed() && !failed()) {
        pump(20);
    }
    return welcomed();
}

bool DirectoryUser::log_on(uint16_t port, const std::string& account_key, const std::string& name) {
    client_.set_security(security_for_port(port));
    if (!client_.log_on(address_, port, account_key, name)) {
        return false;
    }
    const Clock::time_point started = Clock::now();
    while (elapsed_ms(started) < 10000 && !welcomed() && !failed()) {
        pump(20);
    }
    return welcomed();
}

// Only begins the connection; the welcome arrives through later calls of pump, so a test can have
// several users connecting at once.
bool DirectoryUser::start_connect(uint16_t port, const std::string& token, const std::string& name) {
    client_.set_security(security_for_port(port));
    return client_.connect(address_, port, token, name);
}

// Also refreshes id_ from the session, so the id is as recent as the last call of this.
bool DirectoryUser::welcomed() {
    id_ = session().user_id();
    return session().is_welcomed();
}

void DirectoryUser::pump(int wait_ms) {
    client_.poll(wait_ms);
    // The callback is a plain function without captures, so this object travels as its context.
    // Events gather in events_ until a wait takes them out.
    client_.run_callbacks(
        [](void* context, const platform::DirectoryEvent& event) {
            static_cast<DirectoryUser*>(context)->events_.push_back(event);
        },
        this);
}

// Looks through the events already queued, oldest first, before it pumps. Only the match is
// removed, so answers may be waited for in another order than they arrive, and a missing test
// accepts the first message of the type.
bool DirectoryUser::wait_for(online_protocol::MessageType type, online_protocol::Message* found,
                             const std::function<bool(const online_protocol::Message&)>& test, int deadline_ms) {
    const Clock::time_point started = Clock::now();
    for (;;) {
        for (auto at = events_.begin(); at != events_.end(); ++at) {
            if (at->kind == platform::DirectoryEvent::Kind::message && at->message.type == type &&
                (!test || test(at->message))) {
                if (found) {
                    *found = at->message;
                }
                events_.erase(at);
                return true;
            }
        }
        // Checked after the search, so that what the last pump brought is still looked at, and a
        // deadline of 0 searches once.
        if (elapsed_ms(started) >= deadline_ms) {
            return false;
        }
        pump(20);
    }
}

bool DirectoryUser::wait_answer(online_protocol::MessageType type, uint32_t request, online_protocol::Message* answer) {
    return wait_for(type, answer, [request](const online_protocol::Message& m) { return m.request == request; });
}

// Asks for the user's stats anew until the named value is 1, since one answer shows only the state
// at that moment. An unanswered question ends the wait at once.
bool DirectoryUser::wait_for_achievement(uint64_t user, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        online_protocol::Message stats;
        if (!wait_answer(online_protocol::MessageType::user_stats, session().request_user_stats(user), &stats)) {
            return false;
        }
        for (const online_protocol::StatValue& value : stats.values) {
            if (value.name == name && value.value == 1) {
                return true;
            }
        }
    }
    return false;
}

uint8_t DirectoryUser::wait_reply(uint32_t request, online_protocol::Message* reply) {
    online_protocol::Message message;
    const auto answers = [request](const online_protocol::Message& m) { return m.request == request; };
    // Request 0 counts as one that was not sent and is not waited for. The result 0 then stands
    // for no reply, and the caller's message is left untouched.
    if (request == 0 || !wait_for(online_protocol::MessageType::reply, &message, answers)) {
        return 0;
    }
    if (reply) {
        *reply = message;
    }
    return message.result;
}

// The event is left in the queue, so asking again gives the same text at once.
std::string DirectoryUser::wait_lost(int deadline_ms) {
    const Clock::time_point started = Clock::now();
    for (;;) {
        for (const platform::DirectoryEvent& event : events_) {
            if (event.kind == platform::DirectoryEvent::Kind::connection_lost) {
                return event.text;
            }
        }
        if (elapsed_ms(started) >= deadline_ms) {
            return "";
        }
        pump(20);
    }
}

RawConnection::RawConnection(uint16_t port, uint32_t source) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A source other than 0 makes the connection come from that address: 0x7F000002 appears to the
    // service as 127.0.0.2. The port left at 0 is picked by the system. If any step fails, fd_ is
    // -1.
    if (fd_ >= 0 && source != 0) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in service{};
    service.sin_family = AF_INET;
    service.sin_port = htons(port);
    service.sin_addr.s_addr = htonl(loopback_address());
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    close_now();
}

void RawConnection::close_now() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// Reads and drops what has arrived, because the end of the stream shows only behind it. Nothing to
// read yet means still open; another error, such as a reset, counts as closed, and so does a
// connection that was not made.
bool RawConnection::closed_by_service() {
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            continue;
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// Asks how much is waiting without taking it, so a later read still gets those bytes.
int RawConnection::unread_bytes() const {
    int bytes = 0;
    return fd_ >= 0 && ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : 0;
}

bool RawConnection::read_message(int deadline_ms, online_protocol::Message* message) {
    const Clock::time_point started = Clock::now();
    std::vector<uint8_t> body;
    while (fd_ >= 0) {
        // One receive may bring several messages or part of one, and reader_ keeps the rest
        // between calls. A message already there is returned before the deadline is looked at. A
        // body that does not decode gives false.
        if (reader_.next(&body)) {
            std::string why;
            return online_protocol::decode_message(body.data(), body.size(), message, &why);
        }
        // Worked out anew each round, so arriving pieces do not extend the wait: with a deadline
        // of 500 ms and 120 gone, poll gets 380.
        const int left = deadline_ms - static_cast<int>(elapsed_ms(started));
        pollfd polled{fd_, POLLIN, 0};
        if (left <= 0 || reader_.is_broken() || poll(&polled, 1, left) <= 0) {
            return false;
        }
        uint8_t buffer[4096];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        reader_.append(buffer, static_cast<size_t>(got));
    }
    return false;
}

bool RawConnection::send_bytes(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // The system may take only part of the bytes, so the rest is sent from where it stopped.
        // MSG_NOSIGNAL turns writing to a closed connection into an error instead of a signal that
        // would end the test.
        const ssize_t put = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) {
            return false;
        }
        sent += static_cast<size_t>(put);
    }
    return true;
}

// True once the stream ends or fails. Bytes that come before are added to received without passing
// through reader_, so read_message does not see them afterwards.
bool RawConnection::wait_closed(int deadline_ms, std::vector<uint8_t>* received) {
    const Clock::time_point started = Clock::now();
    while (elapsed_ms(started) < deadline_ms) {
        pollfd polled{fd_, POLLIN, 0};
        if (poll(&polled, 1, 50) <= 0) {
            continue;
        }
        uint8_t buffer[4096];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return true;
        }
        if (received) {
            received->insert(received->end(), buffer, buffer + got);
        }
    }
    return false;
}

}  // namespace zolt::test
