#pragma once
// Runs the online directory service as the program it is, on loopback, with
// its store (SQLite in a temporary folder, or a PostgreSQL server the tests
// start themselves), and drives it with the game's directory client. Every
// wait has a deadline and ends on an event, never on a sleep.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online_service/protocol/directory_protocol.h"
#include "online_service/protocol/frame_reader.h"
#include "platform/online/directory_client.h"

namespace zolt::online_service {
class SqlDatabase;
}

namespace zolt::test {

// A folder under /tmp that is removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix);
    ~ScratchFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A PostgreSQL server of its own in a scratch folder, reached through a
// socket there (no TCP port to collide with other tests).
class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    // Empty when the server runs, else why not. missing_initdb tells the
    // caller to skip rather than fail.
    std::string start(bool* missing_initdb);
    // A new empty database; its libpq connection string, or empty.
    std::string create_database(const std::string& name);
    // Stops the server at once, as a crash would, and starts it again on
    // the same data; empty when it runs again.
    std::string restart();
    void stop();

private:
    std::string run_server();
    std::unique_ptr<ScratchFolder> folder_;
    std::string bin_;
    bool running_ = false;
};

struct ServiceSettings {
    std::string store = "sqlite";  // or "postgres"
    std::string postgres;          // connection string for postgres
    std::string listen_address = "127.0.0.1";
    int64_t expiry_ms = 30000;
    int messages_per_second = 200;
    int writes_per_second = 10;
    // Every test user comes from loopback: tests that make many keep them
    // under this.
    int accounts_per_address_hour = 1000000;
    int64_t bytes_per_user = 0;            // 0: the service's default
    int64_t store_bytes = 0;               // 0: the service's default
    std::string key_file;                  // empty: one in the service's folder
    std::string records;                   // the game's records file; empty: clients define
    std::string extra_config;              // more "name = value" lines
    int descriptor_limit = 0;              // the service's RLIMIT_NOFILE; 0 leaves it
    std::vector<std::string> environment;  // "NAME=value" for the service
    // Plain TCP, for tests of the raw bytes under TLS; the game's default
    // is TLS.
    bool plain = false;
};

// The store a test or a benchmark runs services on: SQLite in the
// service's scratch folder, or a new database on a PostgreSQL server that
// is started on first use and shared until release_server().
class ServiceStore {
public:
    // Empty when ready, else why not; *missing tells the caller to skip
    // (the PostgreSQL server programs are not installed).
    std::string open(const std::string& store, const char* folder_prefix, bool* missing);
    const std::string& folder() const { return folder_->path(); }
    // The store's settings for services started in folder().
    ServiceSettings settings() const;
    // Stops the shared PostgreSQL server (a test suite's end).
    static void release_server();
    // Restarts the shared PostgreSQL server; empty when it runs again.
    static std::string restart_server();

private:
    std::unique_ptr<ScratchFolder> folder_;
    std::string store_;
    std::string connection_;
};

class ServiceProcess {
public:
    ServiceProcess() = default;
    ~ServiceProcess();
    // Starts zolt-online in the folder and waits for its listening line.
    // Empty when it listens, else what went wrong (with its error output).
    std::string start(const std::string& folder, const ServiceSettings& settings);
    void stop();
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The fingerprint it printed; empty for plain TCP.
    const std::string& fingerprint() const { return fingerprint_; }
    // What it wrote to its error output so far.
    std::string error_output() const;
    // Peak resident memory in KiB, from /proc.
    long peak_memory_kib() const;
    // Processor time it used so far, in ms, from /proc.
    long cpu_ms() const;

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string fingerprint_;
    std::string error_path_;
};

// How the game's client is to check the service listening on that port, as
// the service printed it when it started (TLS with its fingerprint, or
// plain TCP); directory users connect so.
platform::DirectorySecurity security_for_port(uint16_t port);

// One directory user as the game drives it, gathering what its callback
// runs hand over.
class DirectoryUser {
public:
    // Connects and waits for the welcome; false on refusal or time-out.
    bool connect(uint16_t port, const std::string& token = "", const std::string& name = "player");
    // Starts connecting and returns at once, for drivers of many users;
    // welcomed() tells when the welcome came, failed() when it will not.
    bool start_connect(uint16_t port, const std::string& token = "", const std::string& name = "player");
    // Logs on with an account key (empty: a new account) and waits as
    // connect does.
    bool log_on(uint16_t port, const std::string& account_key, const std::string& name);
    // A service listening elsewhere than 127.0.0.1 (host order).
    void use_address(uint32_t address) { address_ = address; }
    bool welcomed();
    bool failed() { return session().has_failed(); }
    platform::DirectorySession& session() { return client_.session(); }
    platform::DirectoryClient& client() { return client_; }
    uint64_t id() const { return id_; }
    // Polls and runs the callbacks until a gathered message of that type
    // passes the test (which may be null), removing and returning it.
    // False after the deadline.
    bool wait_for(online_protocol::MessageType type, online_protocol::Message* found,
                  const std::function<bool(const online_protocol::Message&)>& test = nullptr, int deadline_ms = 5000);
    // Waits for the answer of that type to a request; false after the
    // deadline.
    bool wait_answer(online_protocol::MessageType type, uint32_t request, online_protocol::Message* answer);
    // Whether the service holds the achievement `name` for `user` within ten
    // seconds: a game may still be storing it as it ends.
    bool wait_for_achievement(uint64_t user, const std::string& name);
    // Waits for the reply to a request; its result, 0 after the deadline.
    uint8_t wait_reply(uint32_t request, online_protocol::Message* reply = nullptr);
    // Waits until the connection is lost; the reason, or empty.
    std::string wait_lost(int deadline_ms = 5000);
    // Polls once, for callers that want to keep the session alive.
    void pump(int wait_ms = 0);
    void close() { client_.close(); }
    const std::deque<platform::DirectoryEvent>& gathered() const { return events_; }

private:
    platform::DirectoryClient client_;
    std::deque<platform::DirectoryEvent> events_;
    uint64_t id_ = 0;
    uint32_t address_ = 0x7F000001;
};

// A raw TCP connection to the service for hostile bytes.
class RawConnection {
public:
    // From a loopback address of its own (host order) when source is set,
    // as clients from another machine would be.
    explicit RawConnection(uint16_t port, uint32_t source = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool is_open() const { return fd_ >= 0; }
    bool send_bytes(const std::vector<uint8_t>& bytes);
    // Waits for the service's next message; false after the deadline or
    // when the connection closed.
    bool read_message(int deadline_ms, online_protocol::Message* message);
    // Bytes the service sent that wait unread here.
    int unread_bytes() const;
    // Whether the service closed it, without waiting (what it sent is read
    // and dropped).
    bool closed_by_service();
    void close_now();
    // Reads until the service closes the connection; true when it did
    // before the deadline. What it sent before closing goes to received.
    bool wait_closed(int deadline_ms, std::vector<uint8_t>* received = nullptr);

private:
    int fd_ = -1;
    online_protocol::FrameReader reader_{online_protocol::max_service_frame};
};

// The zolt-online program of this build (a benchmark may name another in
// ZOLT_BENCH_ONLINE_SERVICE).
const char* online_service_path();
// Takes a store back to before board places were counted by blocks and
// file owners were kept (schema version 12), for tests of older stores;
// empty when done, else why not.
std::string undo_places_and_file_owners(online_service::SqlDatabase& database);
// A board of `size` scores written straight into a store the service made:
// board 1, "big", highest first; user 1,000,000 + i scored i % 5000,
// uploaded in the order of i. Empty when written, else why not.
std::string fill_big_board(const ServiceSettings& settings, const std::string& folder, int64_t size);
// The sample game's records for the service (content/online/records.txt).
std::string sample_records_path();

std::vector<uint8_t> frame_of(const online_protocol::Message& message);
uint32_t loopback_address();

}  // namespace zolt::test
