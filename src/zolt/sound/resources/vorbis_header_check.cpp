#include "zolt/sound/resources/vorbis_header_check.h"

#include <vorbis/codec.h>

#include <vector>

#include "zolt/sound/resources/ogg_page_check.h"

namespace zolt::sound {
namespace {

constexpr uint32_t header_packet_count = 3;

// The header packets of one link, read by the library as its opener will.
class LinkHeaders {
public:
    LinkHeaders() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~LinkHeaders() {
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    LinkHeaders(const LinkHeaders&) = delete;
    LinkHeaders& operator=(const LinkHeaders&) = delete;

    bool complete() const { return packet_count_ == header_packet_count; }
    // Whether the last segment taken left a packet open for the next page.
    bool has_open_packet() const { return !packet_.empty(); }

    // Takes one lacing segment of a page of the link.
    bool add_segment(const uint8_t* bytes, uint32_t size, const char** reason) {
        if (complete()) {
            return true;
        }
        packet_.insert(packet_.end(), bytes, bytes + size);
        constexpr uint32_t segment_limit = 255;
        return size == segment_limit || end_packet(reason);
    }

private:
    bool end_packet(const char** reason) {
        ogg_packet packet{};
        packet.packet = packet_.data();
        packet.bytes = static_cast<long>(packet_.size());
        packet.b_o_s = packet_count_ == 0 ? 1 : 0;
        packet.packetno = packet_count_;
        if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) {
            return refuse(reason, "the decoder refuses a Vorbis header");
        }
        packet_.clear();
        ++packet_count_;
        return !complete() || can_set_up_decoder(reason);
    }

    // The library builds its decode tables from the codebooks only when the
    // first block decodes; when that fails it keeps the tables half built
    // and decodes the next block with them.
    bool can_set_up_decoder(const char** reason) {
        vorbis_dsp_state decoder{};
        if (vorbis_synthesis_init(&decoder, &info_) != 0) {
            return refuse(reason, "the decoder cannot build a Vorbis link's codebooks");
        }
        vorbis_dsp_clear(&decoder);
        return true;
    }

    vorbis_info info_{};
    vorbis_comment comment_{};
    std::vector<uint8_t> packet_;
    uint32_t packet_count_ = 0;
};

}  // namespace

bool check_vorbis_headers(const uint8_t* data, uint32_t size, const char** reason) {
    if (data == nullptr || size == 0) {
        return refuse(reason, "no Ogg pages");
    }
    uint64_t at = 0;
    while (at < size) {
        // Pages already checked: each lies whole within the data.
        LinkHeaders link;
        bool first = true;
        while (at < size && (first || (data[at + 5] & ogg_first_page) == 0)) {
            first = false;
            const uint8_t* const page = data + at;
            // The library drops the first segments of such a page, so the
            // link it reads has a header less than the one read here: its
            // opener then fails, and leaks the serial numbers it gathered.
            if ((page[5] & ogg_continued_packet) != 0 && !link.complete() && !link.has_open_packet()) {
                return refuse(reason, "an Ogg page continues a packet no page began");
            }
            const uint32_t segment_count = page[26];
            const uint8_t* body = page + ogg_page_header_size + segment_count;
            for (uint32_t segment = 0; segment < segment_count; ++segment) {
                const uint32_t segment_size = page[ogg_page_header_size + segment];
                if (!link.add_segment(body, segment_size, reason)) {
                    return false;
                }
                body += segment_size;
            }
            at = static_cast<uint64_t>(body - data);
        }
        if (!link.complete()) {
            return refuse(reason, "a Vorbis stream lacks its three headers");
        }
    }
    return true;
}

}  // namespace zolt::sound
