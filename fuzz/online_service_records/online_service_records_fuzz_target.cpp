// The directory service's reading of its operator's files: the input is a
// configuration file, and the records file its "records" line names. A file
// either names its bad line or gives values within every documented bound.
#include <cstdint>
#include <string>

#include "online_service/game_records.h"
#include "online_service/protocol/directory_protocol.h"
#include "online_service/service_config.h"
#include "support/fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zolt;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    online_service::GameRecords records;
    if (online_service::parse_game_records(text, "records", &records, &error)) {
        fuzz::expect(records.stats.size() <= online_protocol::max_stat_values, "too many stats were kept");
        for (const online_service::StatDefinition& stat : records.stats) {
            fuzz::expect(!stat.name.empty() && stat.name.size() <= online_protocol::max_name_size &&
                             online_protocol::is_clean_text(stat.name),
                         "a stat name the protocol cannot carry was kept");
            fuzz::expect(stat.lowest <= stat.default_value && stat.default_value <= stat.highest,
                         "a default outside its bounds was kept");
        }
        for (const online_service::BoardDefinition& board : records.boards) {
            fuzz::expect(online_protocol::is_clean_text(board.name) && board.sort != online_protocol::sort_find_only,
                         "a board the protocol cannot carry was kept");
        }
    } else {
        fuzz::expect(error.rfind("records", 0) == 0, "an error that names no file");
    }
    online_service::ServiceConfig config;
    error.clear();
    if (!online_service::parse_service_config(text, "zolt-online.conf", "/srv", &config, &error)) {
        fuzz::expect(error.rfind("zolt-online.conf", 0) == 0, "an error that names no file");
    }
    return 0;
}
