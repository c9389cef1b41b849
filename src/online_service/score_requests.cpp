// The directory service's answers to leaderboard, stats, remote file and
// friend requests. Writes are acknowledged only after the store committed
// them, and each connection may write only so often.
#include <algorithm>

#include "online_service/directory_service.h"

namespace zolt::online_service {

using namespace online_protocol;

namespace {

// A range's entries cost beyond the request's units: each is read with its
// details and name, and a friends range counts each one's place.
constexpr double entries_per_unit = 25;
constexpr double placed_entries_per_unit = 5;

// A global download of 100 entries costs 4 units more, a friends range of 100 costs 20.
double range_cost(uint8_t kind, size_t entries) {
    return static_cast<double>(entries) / (kind == range_friends ? placed_entries_per_unit : entries_per_unit);
}

}  // namespace

// The budget is asked for by user, not by connection, and a result other than ok is handed on as
// the answer to the write.
uint8_t DirectoryService::take_write_token(Connection& connection, int64_t now) {
    const uint8_t result = store_.take_write(connection.user, now);
    if (result == result_unavailable) {
        report_store_error();
    }
    return result;
}

// Returns true once a request of these types is answered, whatever its result, and false without
// answering for other types, which are left to the caller. Requests with data to return build
// their own message; the rest send a bare result through answer.
bool DirectoryService::handle_score_request(Connection& connection, const Message& message, int64_t now) {
    const uint64_t user = connection.user;
    auto answer = [&](uint8_t result) {
        if (result == result_unavailable) {
            log_.write(now_, "store: " + scores_.last_error());
        }
        reply(connection, message.request, result);
    };
    // A write runs only when the user's budget has one left.
    const auto with_budget = [&](const auto& write) {
        // The write is passed as a function so that it does not run without budget. The token is
        // taken first, so a write that is then refused has still used one.
        const uint8_t budget = take_write_token(connection, now);
        return budget == result_ok ? write() : budget;
    };
    switch (message.type) {
    case MessageType::find_leaderboard: {
        BoardInfo board;
        Message found = answer_to(message, MessageType::leaderboard);
        // Kind carries the sort and reason the display, in both directions. The answer holds the
        // stored board's values, which differ from the asked ones when the board already existed
        // with others.
        found.result = scores_.find_leaderboard(message.name, message.kind, message.reason, &board);
        found.board = board.id;
        found.name = message.name;
        found.kind = board.sort;
        found.reason = board.display;
        found.number = static_cast<uint32_t>(board.entry_count);
        send(connection, found);
        return true;
    }
    case MessageType::upload_score: {
        Message uploaded = answer_to(message, MessageType::score_uploaded);
        uploaded.board = message.board;
        uploaded.score = message.score;
        UploadOutcome outcome;
        // The token is taken directly here because the answer carries an outcome besides the
        // result. The store compares message.user with the connection's user and refuses the
        // upload when they differ.
        uploaded.result = take_write_token(connection, now);
        if (uploaded.result == result_ok) {
            uploaded.result = scores_.upload_score(user, message.user, message.board, message.kind, message.score,
                                                   message.details, &outcome);
        }
        if (uploaded.result == result_unavailable) {
            log_.write(now_, "store: " + scores_.last_error());
        }
        // A keep-best upload that does not beat the stored score answers ok with kind 0. The rank
        // is 0 when it could not be read after the commit.
        uploaded.kind = outcome.changed ? 1 : 0;
        uploaded.number = static_cast<uint32_t>(outcome.rank);
        send(connection, uploaded);
        return true;
    }
    case MessageType::download_entries: {
        Message entries = answer_to(message, MessageType::leaderboard_entries);
        entries.board = message.board;
        int32_t total = 0;
        entries.result = scores_.download_entries(user, message.board, message.kind, message.first, message.last,
                                                  &total, &entries.entries);
        entries.number = static_cast<uint32_t>(total);
        // Charged by the entries found rather than the range asked, so it can only be set after
        // the read.
        extra_cost_ = range_cost(message.kind, entries.entries.size());
        send(connection, entries);
        return true;
    }
    case MessageType::define_stats:
        answer(with_budget([&] { return scores_.define_stats(message.values); }));
        return true;
    case MessageType::request_user_stats: {
        Message stats = answer_to(message, MessageType::user_stats);
        // User 0 stands for the asker.
        stats.user = message.user == 0 ? user : message.user;
        stats.result = scores_.get_user_stats(stats.user, &stats.values);
        send(connection, stats);
        return true;
    }
    case MessageType::store_user_stats:
        // Here 0 is not replaced: the request must name the connection's own user, or the store
        // refuses it.
        answer(with_budget([&] { return scores_.store_user_stats(user, message.user, message.values); }));
        return true;
    case MessageType::write_file:
        answer(with_budget([&] { return scores_.write_file(user, message.name, message.data, now); }));
        return true;
    case MessageType::read_file: {
        Message file = answer_to(message, MessageType::file_data);
        file.name = message.name;
        file.result = scores_.read_file(user, message.name, &file.data);
        send(connection, file);
        return true;
    }
    case MessageType::add_friend:
        answer(scores_.add_friend(user, message.user));
        return true;
    case MessageType::add_friend_named: {
        Message added = answer_to(message, MessageType::add_friend_answer);
        added.name = message.name;
        // The answer carries the friend's id and a reason finer than the result, such as an
        // ambiguous name or the user's own.
        added.result = scores_.add_friend_named(user, message.name, &added.user, &added.reason);
        if (added.result == result_unavailable) {
            log_.write(now_, "store: " + scores_.last_error());
        }
        send(connection, added);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace zolt::online_service
