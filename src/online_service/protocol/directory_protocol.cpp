#include "online_service/protocol/directory_protocol.h"

#include <initializer_list>

namespace zolt::online_protocol {
namespace {

// The fields a message may carry, in wire form:
//   request u32, result/reason/kind u8, user/lobby/server u64, number and
//   address u32, port and query_port u16, token u16-counted bytes, name
//   u8-counted text, pairs u8 count of (u8 key, u8 value), item a server
//   entry, snapshot one lobby, lobbies/servers u8-counted lists; board u64,
//   score/first/last s32, details u8-counted s32 words, entries u8-counted
//   (user u64, name, rank, score, details), values u8-counted (name, kind u8,
//   value s32), data u16-counted bytes, friends u8-counted (user u64, name,
//   state u8).
enum class Field : uint8_t {
    request,
    result,
    reason,
    kind,
    user,
    lobby,
    server,
    number,
    address,
    port,
    query_port,
    token,
    name,
    pairs,
    item,
    snapshot,
    lobbies,
    servers,
    board,
    score,
    first,
    last,
    details,
    entries,
    values,
    data,
    friends,
};

struct Layout {
    MessageType type;
    const char* name;
    std::initializer_list<Field> fields;
};

using F = Field;
const Layout layouts[] = {
    {MessageType::hello, "hello", {F::number, F::token, F::name}},
    {MessageType::renew, "renew", {}},
    {MessageType::create_lobby, "create_lobby", {F::request, F::kind, F::number}},
    {MessageType::set_lobby_data, "set_lobby_data", {F::request, F::lobby, F::pairs}},
    {MessageType::request_lobby_data, "request_lobby_data", {F::request, F::lobby}},
    {MessageType::request_lobby_list, "request_lobby_list", {F::request, F::pairs, F::number}},
    {MessageType::join_lobby, "join_lobby", {F::request, F::lobby}},
    {MessageType::leave_lobby, "leave_lobby", {F::request, F::lobby}},
    {MessageType::set_lobby_owner, "set_lobby_owner", {F::request, F::lobby, F::user}},
    {MessageType::set_lobby_game_server,
     "set_lobby_game_server",
     {F::request, F::lobby, F::address, F::port, F::server}},
    {MessageType::logon_game_server, "logon_game_server", {F::request, F::address, F::port, F::query_port, F::kind}},
    {MessageType::logoff_game_server, "logoff_game_server", {F::request, F::server}},
    {MessageType::set_server_details, "set_server_details", {F::request, F::item}},
    {MessageType::request_server_list, "request_server_list", {F::request, F::number}},
    {MessageType::request_ticket, "request_ticket", {F::request, F::server, F::address, F::port}},
    {MessageType::authenticate_user, "authenticate_user", {F::request, F::server, F::user, F::token}},
    {MessageType::invite, "invite", {F::request, F::user, F::lobby, F::address, F::port}},
    {MessageType::log_on, "log_on", {F::number, F::token, F::data}},
    {MessageType::welcome, "welcome", {F::result, F::user, F::token, F::number}},
    {MessageType::logged_on, "logged_on", {F::result, F::reason, F::user, F::token, F::number, F::data}},
    {MessageType::reply, "reply", {F::request, F::result, F::lobby, F::server, F::token}},
    {MessageType::lobby_list, "lobby_list", {F::request, F::lobbies}},
    {MessageType::server_list, "server_list", {F::request, F::servers}},
    {MessageType::lobby_entered, "lobby_entered", {F::lobby, F::result}},
    {MessageType::lobby_changed, "lobby_changed", {F::reason, F::user, F::snapshot}},
    {MessageType::lobby_closed, "lobby_closed", {F::lobby}},
    {MessageType::game_server_state, "game_server_state", {F::server, F::result}},
    {MessageType::auth_result, "auth_result", {F::server, F::user, F::result, F::reason}},
    {MessageType::invitation, "invitation", {F::user, F::lobby, F::address, F::port}},
    {MessageType::find_leaderboard, "find_leaderboard", {F::request, F::name, F::kind, F::reason}},
    {MessageType::upload_score, "upload_score", {F::request, F::board, F::user, F::kind, F::score, F::details}},
    {MessageType::download_entries, "download_entries", {F::request, F::board, F::kind, F::first, F::last}},
    {MessageType::define_stats, "define_stats", {F::request, F::values}},
    {MessageType::request_user_stats, "request_user_stats", {F::request, F::user}},
    {MessageType::store_user_stats, "store_user_stats", {F::request, F::user, F::values}},
    {MessageType::write_file, "write_file", {F::request, F::name, F::data}},
    {MessageType::read_file, "read_file", {F::request, F::name}},
    {MessageType::add_friend, "add_friend", {F::request, F::user}},
    {MessageType::leaderboard,
     "leaderboard",
     {F::request, F::result, F::board, F::name, F::kind, F::reason, F::number}},
    {MessageType::score_uploaded, "score_uploaded", {F::request, F::result, F::board, F::score, F::kind, F::number}},
    {MessageType::leaderboard_entries, "leaderboard_entries", {F::request, F::result, F::board, F::number, F::entries}},
    {MessageType::user_stats, "user_stats", {F::request, F::result, F::user, F::values}},
    {MessageType::file_data, "file_data", {F::request, F::result, F::name, F::data}},
    {MessageType::request_friends, "request_friends", {F::request}},
    {MessageType::invite_friend, "invite_friend", {F::request, F::user, F::lobby, F::server}},
    {MessageType::friend_list, "friend_list", {F::request, F::result, F::friends}},
    {MessageType::invite_answer, "invite_answer", {F::request, F::result, F::reason, F::user}},
};

const Layout* find_layout(uint16_t type) {
    for (const Layout& layout : layouts) {
        if (static_cast<uint16_t>(layout.type) == type) {
            return &layout;
        }
    }
    return nullptr;
}

class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void u8(uint8_t value) { out_->push_back(value); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value));
        u16(static_cast<uint16_t>(value >> 16));
    }
    void u64(uint64_t value) {
        u32(static_cast<uint32_t>(value));
        u32(static_cast<uint32_t>(value >> 32));
    }
    // Short text with a u8 count; false when longer than the limit or unclean.
    bool text(const std::string& value, size_t limit) {
        if (value.size() > limit || !is_clean_text(value)) {
            return false;
        }
        u8(static_cast<uint8_t>(value.size()));
        out_->insert(out_->end(), value.begin(), value.end());
        return true;
    }
    bool bytes(const std::string& value, size_t limit) {
        if (value.size() > limit) {
            return false;
        }
        u16(static_cast<uint16_t>(value.size()));
        out_->insert(out_->end(), value.begin(), value.end());
        return true;
    }

private:
    std::vector<uint8_t>* out_;
};

class Reader {
public:
    Reader(const uint8_t* at, size_t size) : at_(at), end_(at + size) {}
    bool u8(uint8_t* value) {
        if (end_ - at_ < 1) {
            return false;
        }
        *value = *at_++;
        return true;
    }
    bool u16(uint16_t* value) {
        uint8_t low = 0;
        uint8_t high = 0;
        if (!u8(&low) || !u8(&high)) {
            return false;
        }
        *value = static_cast<uint16_t>(low | high << 8);
        return true;
    }
    bool u32(uint32_t* value) {
        uint16_t low = 0;
        uint16_t high = 0;
        if (!u16(&low) || !u16(&high)) {
            return false;
        }
        *value = static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16;
        return true;
    }
    bool u64(uint64_t* value) {
        uint32_t low = 0;
        uint32_t high = 0;
        if (!u32(&low) || !u32(&high)) {
            return false;
        }
        *value = static_cast<uint64_t>(low) | static_cast<uint64_t>(high) << 32;
        return true;
    }
    bool text(std::string* value, size_t limit) {
        uint8_t size = 0;
        if (!u8(&size) || size > limit || static_cast<size_t>(end_ - at_) < size) {
            return false;
        }
        value->assign(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return is_clean_text(*value);
    }
    bool bytes(std::string* value, size_t limit) {
        uint16_t size = 0;
        if (!u16(&size) || size > limit || static_cast<size_t>(end_ - at_) < size) {
            return false;
        }
        value->assign(reinterpret_cast<const char*>(at_), size);
        at_ += size;
        return true;
    }
    bool at_end() const { return at_ == end_; }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

bool is_friend_state(uint8_t state) {
    return state >= friend_offline && state <= friend_not_added_back;
}

bool write_pairs(Writer& out, const std::vector<LobbyPair>& pairs) {
    if (pairs.size() > max_pairs) {
        return false;
    }
    out.u8(static_cast<uint8_t>(pairs.size()));
    for (const LobbyPair& pair : pairs) {
        if (pair.key.empty() || !out.text(pair.key, max_key_size) || !out.text(pair.value, max_value_size)) {
            return false;
        }
    }
    return true;
}

bool read_pairs(Reader& in, std::vector<LobbyPair>* pairs) {
    uint8_t count = 0;
    if (!in.u8(&count) || count > max_pairs) {
        return false;
    }
    pairs->resize(count);
    for (LobbyPair& pair : *pairs) {
        if (!in.text(&pair.key, max_key_size) || pair.key.empty() || !in.text(&pair.value, max_value_size)) {
            return false;
        }
    }
    return true;
}

bool write_entry(Writer& out, const ServerEntry& entry) {
    out.u64(entry.id);
    out.u32(entry.address);
    out.u16(entry.game_port);
    out.u16(entry.query_port);
    if (!out.text(entry.name, max_name_size) || !out.text(entry.map, max_server_text) ||
        !out.text(entry.tags, max_server_text)) {
        return false;
    }
    out.u32(entry.players);
    out.u32(entry.max_players);
    out.u32(entry.app_id);
    out.u32(entry.version);
    return true;
}

bool read_entry(Reader& in, ServerEntry* entry) {
    return in.u64(&entry->id) && in.u32(&entry->address) && in.u16(&entry->game_port) && in.u16(&entry->query_port) &&
           in.text(&entry->name, max_name_size) && in.text(&entry->map, max_server_text) &&
           in.text(&entry->tags, max_server_text) && in.u32(&entry->players) && in.u32(&entry->max_players) &&
           in.u32(&entry->app_id) && in.u32(&entry->version);
}

bool write_snapshot(Writer& out, const LobbySnapshot& lobby) {
    if (lobby.member_limit > max_member_limit || lobby.members.size() > lobby.member_limit) {
        return false;
    }
    out.u64(lobby.id);
    out.u64(lobby.owner);
    out.u8(lobby.kind);
    out.u8(static_cast<uint8_t>(lobby.member_limit));
    out.u8(static_cast<uint8_t>(lobby.members.size()));
    for (uint64_t member : lobby.members) {
        out.u64(member);
    }
    if (!write_pairs(out, lobby.data)) {
        return false;
    }
    out.u32(lobby.server_address);
    out.u16(lobby.server_port);
    out.u64(lobby.server_id);
    return true;
}

bool read_snapshot(Reader& in, LobbySnapshot* lobby) {
    uint8_t limit = 0;
    uint8_t count = 0;
    if (!in.u64(&lobby->id) || !in.u64(&lobby->owner) || !in.u8(&lobby->kind) || !in.u8(&limit) ||
        limit > max_member_limit || !in.u8(&count) || count > limit) {
        return false;
    }
    if (lobby->kind != lobby_public && lobby->kind != lobby_friends_only) {
        return false;
    }
    lobby->member_limit = limit;
    lobby->members.resize(count);
    for (uint64_t& member : lobby->members) {
        if (!in.u64(&member)) {
            return false;
        }
    }
    return read_pairs(in, &lobby->data) && in.u32(&lobby->server_address) && in.u16(&lobby->server_port) &&
           in.u64(&lobby->server_id);
}

bool write_details(Writer& out, const std::vector<int32_t>& details) {
    if (details.size() > max_score_details) {
        return false;
    }
    out.u8(static_cast<uint8_t>(details.size()));
    for (int32_t detail : details) {
        out.u32(static_cast<uint32_t>(detail));
    }
    return true;
}

bool read_s32(Reader& in, int32_t* value) {
    uint32_t word = 0;
    if (!in.u32(&word)) {
        return false;
    }
    *value = static_cast<int32_t>(word);
    return true;
}

bool read_details(Reader& in, std::vector<int32_t>* details) {
    uint8_t count = 0;
    if (!in.u8(&count) || count > max_score_details) {
        return false;
    }
    details->resize(count);
    for (int32_t& detail : *details) {
        if (!read_s32(in, &detail)) {
            return false;
        }
    }
    return true;
}

bool write_field(Writer& out, Field field, const Message& m) {
    switch (field) {
    case Field::request:
        out.u32(m.request);
        return true;
    case Field::result:
        out.u8(m.result);
        return true;
    case Field::reason:
        out.u8(m.reason);
        return true;
    case Field::kind:
        out.u8(m.kind);
        return true;
    case Field::user:
        out.u64(m.user);
        return true;
    case Field::lobby:
        out.u64(m.lobby);
        return true;
    case Field::server:
        out.u64(m.server);
        return true;
    case Field::number:
        out.u32(m.number);
        return true;
    case Field::address:
        out.u32(m.address);
        return true;
    case Field::port:
        out.u16(m.port);
        return true;
    case Field::query_port:
        out.u16(m.query_port);
        return true;
    case Field::token:
        return out.bytes(m.token, max_token_size);
    case Field::name:
        return out.text(m.name, max_name_size);
    case Field::pairs:
        return write_pairs(out, m.pairs);
    case Field::item:
        return write_entry(out, m.item);
    case Field::snapshot:
        return write_snapshot(out, m.snapshot);
    case Field::lobbies:
        if (m.lobbies.size() > max_listed) {
            return false;
        }
        out.u8(static_cast<uint8_t>(m.lobbies.size()));
        for (const LobbySnapshot& lobby : m.lobbies) {
            if (!write_snapshot(out, lobby)) {
                return false;
            }
        }
        return true;
    case Field::servers:
        if (m.servers.size() > max_listed) {
            return false;
        }
        out.u8(static_cast<uint8_t>(m.servers.size()));
        for (const ServerEntry& entry : m.servers) {
            if (!write_entry(out, entry)) {
                return false;
            }
        }
        return true;
    case Field::board:
        out.u64(m.board);
        return true;
    case Field::score:
        out.u32(static_cast<uint32_t>(m.score));
        return true;
    case Field::first:
        out.u32(static_cast<uint32_t>(m.first));
        return true;
    case Field::last:
        out.u32(static_cast<uint32_t>(m.last));
        return true;
    case Field::details:
        return write_details(out, m.details);
    case Field::entries:
        if (m.entries.size() > max_board_entries) {
            return false;
        }
        out.u8(static_cast<uint8_t>(m.entries.size()));
        for (const BoardEntry& entry : m.entries) {
            out.u64(entry.user);
            if (!out.text(entry.name, max_name_size)) {
                return false;
            }
            out.u32(static_cast<uint32_t>(entry.rank));
            out.u32(static_cast<uint32_t>(entry.score));
            if (!write_details(out, entry.details)) {
                return false;
            }
        }
        return true;
    case Field::values:
        if (m.values.size() > max_stat_values) {
            return false;
        }
        out.u8(static_cast<uint8_t>(m.values.size()));
        for (const StatValue& value : m.values) {
            if (value.name.empty() || !out.text(value.name, max_name_size)) {
                return false;
            }
            out.u8(value.kind);
            out.u32(static_cast<uint32_t>(value.value));
        }
        return true;
    case Field::data:
        return out.bytes(m.data, max_file_data);
    case Field::friends:
        if (m.friends.size() > max_friends) {
            return false;
        }
        out.u8(static_cast<uint8_t>(m.friends.size()));
        for (const FriendEntry& entry : m.friends) {
            if (!is_friend_state(entry.state)) {
                return false;
            }
            out.u64(entry.user);
            if (!out.text(entry.name, max_name_size)) {
                return false;
            }
            out.u8(entry.state);
        }
        return true;
    }
    return false;
}

bool read_field(Reader& in, Field field, Message* m) {
    switch (field) {
    case Field::request:
        return in.u32(&m->request);
    case Field::result:
        return in.u8(&m->result);
    case Field::reason:
        return in.u8(&m->reason);
    case Field::kind:
        return in.u8(&m->kind);
    case Field::user:
        return in.u64(&m->user);
    case Field::lobby:
        return in.u64(&m->lobby);
    case Field::server:
        return in.u64(&m->server);
    case Field::number:
        return in.u32(&m->number);
    case Field::address:
        return in.u32(&m->address);
    case Field::port:
        return in.u16(&m->port);
    case Field::query_port:
        return in.u16(&m->query_port);
    case Field::token:
        return in.bytes(&m->token, max_token_size);
    case Field::name:
        return in.text(&m->name, max_name_size);
    case Field::pairs:
        return read_pairs(in, &m->pairs);
    case Field::item:
        return read_entry(in, &m->item);
    case Field::snapshot:
        return read_snapshot(in, &m->snapshot);
    case Field::lobbies: {
        uint8_t count = 0;
        if (!in.u8(&count) || count > max_listed) {
            return false;
        }
        m->lobbies.resize(count);
        for (LobbySnapshot& lobby : m->lobbies) {
            if (!read_snapshot(in, &lobby)) {
                return false;
            }
        }
        return true;
    }
    case Field::servers: {
        uint8_t count = 0;
        if (!in.u8(&count) || count > max_listed) {
            return false;
        }
        m->servers.resize(count);
        for (ServerEntry& entry : m->servers) {
            if (!read_entry(in, &entry)) {
                return false;
            }
        }
        return true;
    }
    case Field::board:
        return in.u64(&m->board);
    case Field::score:
        return read_s32(in, &m->score);
    case Field::first:
        return read_s32(in, &m->first);
    case Field::last:
        return read_s32(in, &m->last);
    case Field::details:
        return read_details(in, &m->details);
    case Field::entries: {
        uint8_t count = 0;
        if (!in.u8(&count) || count > max_board_entries) {
            return false;
        }
        m->entries.resize(count);
        for (BoardEntry& entry : m->entries) {
            if (!in.u64(&entry.user) || !in.text(&entry.name, max_name_size) || !read_s32(in, &entry.rank) ||
                !read_s32(in, &entry.score) || !read_details(in, &entry.details)) {
                return false;
            }
        }
        return true;
    }
    case Field::values: {
        uint8_t count = 0;
        if (!in.u8(&count) || count > max_stat_values) {
            return false;
        }
        m->values.resize(count);
        for (StatValue& value : m->values) {
            if (!in.text(&value.name, max_name_size) || value.name.empty() || !in.u8(&value.kind) ||
                (value.kind != stat_integer && value.kind != stat_achievement) || !read_s32(in, &value.value)) {
                return false;
            }
        }
        return true;
    }
    case Field::data:
        return in.bytes(&m->data, max_file_data);
    case Field::friends: {
        uint8_t count = 0;
        if (!in.u8(&count) || count > max_friends) {
            return false;
        }
        m->friends.resize(count);
        for (FriendEntry& entry : m->friends) {
            if (!in.u64(&entry.user) || !in.text(&entry.name, max_name_size) || !in.u8(&entry.state) ||
                !is_friend_state(entry.state)) {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

}  // namespace

bool is_known_type(uint16_t type) {
    return find_layout(type) != nullptr;
}

bool is_request_type(uint16_t type) {
    return is_known_type(type) && type < 64;
}

const char* message_type_name(MessageType type) {
    const Layout* layout = find_layout(static_cast<uint16_t>(type));
    return layout ? layout->name : "unknown";
}

bool encode_message(const Message& message, std::vector<uint8_t>* frame) {
    const Layout* layout = find_layout(static_cast<uint16_t>(message.type));
    if (!layout) {
        return false;
    }
    std::vector<uint8_t> body;
    Writer out(&body);
    out.u16(static_cast<uint16_t>(message.type));
    for (Field field : layout->fields) {
        if (!write_field(out, field, message)) {
            return false;
        }
    }
    const uint32_t limit = is_request_type(static_cast<uint16_t>(message.type)) ? max_request_frame : max_service_frame;
    if (body.size() > limit) {
        return false;
    }
    Writer length(frame);
    length.u32(static_cast<uint32_t>(body.size()));
    frame->insert(frame->end(), body.begin(), body.end());
    return true;
}

bool decode_message(const uint8_t* body, size_t size, Message* message, std::string* why) {
    Reader in(body, size);
    uint16_t type = 0;
    if (!in.u16(&type)) {
        *why = "message shorter than its type";
        return false;
    }
    const Layout* layout = find_layout(type);
    if (!layout) {
        *why = "unknown message type " + std::to_string(type);
        return false;
    }
    *message = Message{};
    message->type = layout->type;
    for (Field field : layout->fields) {
        if (!read_field(in, field, message)) {
            *why = std::string(layout->name) + ": a field is cut short or out of range";
            return false;
        }
    }
    if (!in.at_end()) {
        *why = std::string(layout->name) + ": bytes left after the last field";
        return false;
    }
    return true;
}

NameRefusal check_user_name(const std::string& name) {
    if (name.empty()) {
        return name_empty;
    }
    if (name.size() > max_name_size) {
        return name_too_long;
    }
    return is_clean_text(name) ? name_accepted : name_not_utf8;
}

const char* describe_name_refusal(uint8_t refusal) {
    switch (refusal) {
    case name_empty:
        return "the name is empty";
    case name_too_long:
        return "the name is longer than 63 bytes";
    case name_not_utf8:
        return "the name is not UTF-8 text (or holds a NUL byte)";
    default:
        return "the name was refused";
    }
}

const char* describe_invite_refusal(uint8_t refusal) {
    switch (refusal) {
    case invite_sent:
        return "invited";
    case invite_unknown_user:
        return "no such user";
    case invite_not_a_friend:
        return "not on your friends list";
    case invite_not_added_back:
        return "has not added you as a friend";
    case invite_self:
        return "you cannot invite yourself";
    case invite_nothing_to_join:
        return "you are in no lobby or game to invite to";
    case invite_friend_offline:
        return "offline";
    case invite_too_many:
        return "too many invitations; wait a minute";
    case invite_store_unavailable:
        return "the service cannot take it now";
    default:
        return "refused";
    }
}

bool is_clean_text(const std::string& text) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = at + text.size();
    while (at < end) {
        const unsigned char lead = *at;
        if (lead == 0) {
            return false;
        }
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int extra = 0;
        uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (end - at <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((at[i] & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (at[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        static constexpr uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        at += extra + 1;
    }
    return true;
}

}  // namespace zolt::online_protocol
