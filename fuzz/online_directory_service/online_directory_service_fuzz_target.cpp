// The directory service's reading of a client: the input is what one client
// sends, cut into reads at the bytes the first byte picks, handled by the
// service over a real in-memory SQLite store. Everything the service sends
// back must be well-formed service messages, a dropped connection must stay
// dropped, and nothing may grow past its bounds. The store is made and
// migrated once; each input starts from a copy of its rows as migrated.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "online_service/directory_service.h"
#include "online_service/protocol/user_names.h"
#include "online_service/schema.h"
#include "online_service/sql_database.h"
#include "support/fuzz_entry.h"

namespace {

using namespace zolt;

// Signatures are not what is fuzzed: a token is its payload and a tag.
class PlainSigner final : public online_service::TokenSigner {
public:
    std::string sign(const std::string& payload) const override { return payload + "SIGNED"; }
    bool open(const std::string& token, std::string* payload) const override {
        if (token.size() < 6 || token.compare(token.size() - 6, 6, "SIGNED") != 0) {
            return false;
        }
        payload->assign(token, 0, token.size() - 6);
        return true;
    }
    // Counted keys, so that the fuzzer can guess one it was given.
    std::string make_account_key() const override {
        std::string key(online_protocol::account_key_size, 'K');
        key.replace(0, 8, std::to_string(10000000 + ++made_));
        return key;
    }
    std::string digest(const std::string& key) const override { return key; }

private:
    mutable uint32_t made_ = 0;
};

void check_output(std::vector<uint8_t>& output) {
    online_protocol::FrameReader reader(online_protocol::max_service_frame);
    reader.append(output.data(), output.size());
    std::vector<uint8_t> body;
    while (reader.next(&body)) {
        online_protocol::Message message;
        std::string why;
        fuzz::expect(online_protocol::decode_message(body.data(), body.size(), &message, &why),
                     "the service sent a frame it cannot read back");
        fuzz::expect(!online_protocol::is_request_type(static_cast<uint16_t>(message.type)),
                     "the service sent a client's message");
    }
    fuzz::expect(!reader.is_broken() && reader.buffered() == 0, "the service sent a broken frame");
    output.clear();
}

// The store as migrated, and its tables' rows kept aside in an attached
// database, put back before every input.
std::unique_ptr<online_service::SqlDatabase> database;
std::vector<std::string> tables;

void run_statement(const std::string& sql) {
    std::string error;
    if (!database->execute(sql, {}, nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        fuzz::fail_harness("a statement of the store's reset failed");
    }
}

void make_store() {
    std::string error;
    database = online_service::open_sqlite_database(":memory:", &error);
    fuzz::expect(database && online_service::migrate_schema(*database, &error), "no in-memory store");
    online_service::SqlRows rows;
    fuzz::expect(database->execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                   "'sqlite_%' ORDER BY name",
                                   {}, &rows, &error),
                 "the store's tables cannot be listed");
    run_statement("ATTACH DATABASE ':memory:' AS known");
    for (const std::vector<std::string>& row : rows.rows) {
        tables.push_back(row[0]);
        run_statement("CREATE TABLE known." + row[0] + " AS SELECT * FROM main." + row[0]);
    }
}

// Every table back to its migrated rows. An input that left a transaction
// open is a finding: the next one would run inside it.
void reset_store() {
    std::string error;
    fuzz::expect(database->execute("BEGIN", {}, nullptr, &error), "the service left a store transaction open");
    for (const std::string& table : tables) {
        run_statement("DELETE FROM main." + table);
        run_statement("INSERT INTO main." + table + " SELECT * FROM known." + table);
    }
    run_statement("COMMIT");
}

// The input as a name or a handle a client sent: a handle made of a name
// splits back into it, and the letters' codes are read without fault.
void check_name(const std::string& text) {
    std::string name;
    uint32_t account = 0;
    if (online_protocol::split_friend_handle(text, &name, &account)) {
        fuzz::expect(account != 0 && text.size() > name.size(), "a handle split into nothing");
    }
    online_protocol::describe_unusual_letters(text);
    online_protocol::has_invisible_character(text);
    std::string again;
    uint32_t number = 0;
    fuzz::expect(online_protocol::split_friend_handle(online_protocol::friend_handle(text, 42), &again, &number) &&
                     again == text && number == 42,
                 "a handle did not split back into its name and number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    if (!database) {
        make_store();
    } else {
        reset_store();
    }
    online_service::DirectoryStore store(*database, {});
    PlainSigner signer;
    online_service::ServiceOptions options;
    online_service::DirectoryService service(store, signer, 1, options);
    service.open_connection(1, "fuzz", 0, 0);
    const size_t chunk = 1 + data[0] % 64;
    int64_t now = 0;
    for (size_t at = 1; at < size; at += chunk) {
        const size_t length = std::min(chunk, size - at);
        if (!service.should_close(1)) {
            service.receive(1, data + at, length, now);
        }
        now += 3;
        service.tick(now);
        check_output(*service.output(1));
    }
    if (service.should_close(1)) {
        fuzz::expect(!service.wants_input(1), "a dropped connection still reads");
    }
    service.close_connection(1);
    fuzz::expect(service.connection_count() == 0, "a closed connection stayed");
    check_name(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
