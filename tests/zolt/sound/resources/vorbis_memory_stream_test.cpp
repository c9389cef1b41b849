/*
 * Tests the in-memory Vorbis stream: what it decodes, how it loops, and which data it refuses
 * before decoding. The tests encode sine waves, open the bytes with open_vorbis_stream and mostly
 * pull the blocks through decode_all. The refusal tests work on Ogg bytes directly: find_pages
 * locates the pages, a table row damages one of them, and reseal_pages corrects the checksums so
 * that the planted fault is found instead of a checksum mismatch. The order is therefore damage,
 * reseal, open. Chained streams are made by appending one encoded stream to another.
 */
#include "zolt/sound/resources/vorbis_memory_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "libs/io/temporary_folder.h"
#include "support/audio_capture.h"
#include "support/vorbis_encoder.h"
#include "zolt/sound/resources/ogg_page_check.h"

namespace zolt::sound {
namespace {

// Gathers decoded blocks until the stream reports its end, gives no block, or at least limit bytes
// have been collected. The result can exceed limit by part of a block, since a block is appended
// whole. With loop set, limit is what normally ends the call, so looping callers pass a finite
// one.
std::vector<uint8_t> decode_all(VorbisMemoryStream& stream, bool loop, uint32_t limit, uint32_t* largest_block) {
    std::vector<uint8_t> out;
    for (;;) {
        uint32_t bytes = 0;
        bool at_end = false;
        const uint8_t* const block = decode_vorbis_stream(stream, loop, bytes, at_end);
        if (block != nullptr) {
            // The block is appended before at_end is looked at, because the last block may arrive
            // in the same call that reports the end.
            out.insert(out.end(), block, block + bytes);
            *largest_block = std::max(*largest_block, bytes);
        }
        if (at_end || block == nullptr || out.size() >= limit) {
            return out;
        }
    }
}

TEST(VorbisMemoryStream, DecodesSampleForSampleWhatTheReferenceDecoderGives) {
    const std::vector<int16_t> samples = test::make_sine(3 * 44100, 44100, 440.0, 0.5, 2);
    const std::vector<uint8_t> ogg = test::encode_vorbis(samples, 2, 44100);
    test::TemporaryFolder folder;
    const std::string path = folder.get_path("tone.ogg");
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before the reference decoder reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(ogg.data()), ogg.size());
    const std::vector<uint8_t> reference = test::decode_vorbis_file(path);
    // Each 16-bit sample becomes two bytes. This also shows that the reference itself lost or
    // added nothing before it is used for comparison.
    ASSERT_EQ(reference.size(), samples.size() * 2);

    VorbisMemoryStream stream;
    ASSERT_TRUE(open_vorbis_stream(stream, ogg.data(), static_cast<uint32_t>(ogg.size())));
    EXPECT_EQ(get_vorbis_channels(stream), 2u);
    EXPECT_EQ(get_vorbis_sample_rate(stream), 44100u);
    uint32_t largest = 0;
    const std::vector<uint8_t> decoded = decode_all(stream, false, UINT32_MAX, &largest);
    EXPECT_EQ(decoded, reference);
    EXPECT_LE(largest, vorbis_decode_buffer_size);
    close_vorbis_stream(stream);
    // Closing has to clear is_open, the same field the refusal tests read to see that nothing was
    // opened.
    EXPECT_FALSE(stream.is_open);
}

TEST(VorbisMemoryStream, ALoopingStreamContinuesFromItsStartWithoutAGap) {
    const std::vector<int16_t> samples = test::make_sine(22050, 44100, 441.0, 0.5);
    const std::vector<uint8_t> ogg = test::encode_vorbis(samples, 1, 44100);
    VorbisMemoryStream stream;
    ASSERT_TRUE(open_vorbis_stream(stream, ogg.data(), static_cast<uint32_t>(ogg.size())));
    uint32_t largest = 0;
    const std::vector<uint8_t> once = decode_all(stream, false, UINT32_MAX, &largest);
    // The stream is opened again without a close in between, so open_vorbis_stream has to accept a
    // stream that has already played to its end.
    ASSERT_TRUE(open_vorbis_stream(stream, ogg.data(), static_cast<uint32_t>(ogg.size())));
    const std::vector<uint8_t> looped = decode_all(stream, true, static_cast<uint32_t>(once.size() * 3), &largest);
    // Must stop the test on failure: the comparison below reads three full passes and would run
    // off the end of a shorter result.
    ASSERT_GE(looped.size(), once.size() * 3);
    // Every pass is the whole stream again, sample for sample.
    for (size_t pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(std::equal(once.begin(), once.end(), looped.begin() + pass * once.size())) << "pass " << pass;
    }
    close_vorbis_stream(stream);
}

TEST(VorbisMemoryStream, DataTheDecoderRefusesOpensNothingAndDecodesNothing) {
    const std::vector<int16_t> samples = test::make_sine(4410, 44100, 440.0, 0.5);
    std::vector<uint8_t> ogg = test::encode_vorbis(samples, 1, 44100);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The first page of a Vorbis stream takes 58 bytes: 27 of header, 1 segment size and 30 of
    // identification header. Forty bytes therefore end inside that page.
    std::vector<uint8_t> truncated_headers(ogg.begin(), ogg.begin() + 40);
    std::vector<uint8_t> garbage(4096, 0x5A);
    for (const Case& row :
         {Case{"empty", {}}, Case{"truncated headers", truncated_headers}, Case{"garbage", garbage}}) {
        VorbisMemoryStream stream;
        EXPECT_FALSE(open_vorbis_stream(stream, row.bytes.data(), static_cast<uint32_t>(row.bytes.size()))) << row.name;
        // Both variables start with the opposite of what is expected, so the checks show that the
        // decode call sets them even when the stream never opened.
        uint32_t bytes = 1;
        bool at_end = false;
        EXPECT_EQ(decode_vorbis_stream(stream, true, bytes, at_end), nullptr) << row.name;
        EXPECT_EQ(bytes, 0u);
        EXPECT_TRUE(at_end);
    }
}

TEST(VorbisMemoryStream, AStreamCutShortAfterItsHeadersEndsALoopingDecodeInsteadOfSpinning) {
    const std::vector<int16_t> samples = test::make_sine(44100, 44100, 440.0, 0.5);
    const std::vector<uint8_t> ogg = test::encode_vorbis(samples, 1, 44100);
    // Keep only the header pages: the stream opens but holds no audio.
    VorbisMemoryStream probe;
    // Shows that the whole stream opens, so a refusal further down is due to the cut and not to
    // the encoded data.
    ASSERT_TRUE(open_vorbis_stream(probe, ogg.data(), static_cast<uint32_t>(ogg.size())));
    close_vorbis_stream(probe);
    uint32_t header_end = 0;
    // Walks the Ogg pages by their sizes. Byte 26 of a page holds the number of segments, followed
    // by one size byte per segment, so a page is 27 + segments + body bytes long. The first page,
    // with one segment of 30 bytes, ends at 58. When the second page has been passed, its end is
    // taken as the end of the headers.
    for (uint32_t at = 0, pages = 0; at + 27 < ogg.size(); ++pages) {
        const uint32_t segments = ogg[at + 26];
        uint32_t body = 0;
        for (uint32_t s = 0; s < segments; ++s) {
            body += ogg[at + 27 + s];
        }
        at += 27 + segments + body;
        if (pages == 1) {
            header_end = at;
            break;
        }
    }
    // Still 0 if the data held fewer than two pages.
    ASSERT_GT(header_end, 0u);
    VorbisMemoryStream stream;
    if (!open_vorbis_stream(stream, ogg.data(), header_end)) {
        GTEST_SKIP() << "the decoder refuses a stream without audio pages";
    }
    uint32_t bytes = 0;
    bool at_end = false;
    // Looping is on, so reaching the end with nothing decoded must return null. A decoder that
    // only went back to the start would never leave this call.
    EXPECT_EQ(decode_vorbis_stream(stream, true, bytes, at_end), nullptr);
    EXPECT_EQ(bytes, 0u);
    close_vorbis_stream(stream);
}

// Where each page starts, by the sizes in its header.
std::vector<uint32_t> find_pages(const std::vector<uint8_t>& ogg) {
    std::vector<uint32_t> starts;
    // A tail of fewer than 27 bytes cannot hold a page header and is not listed. The walk goes by
    // sizes alone and does not look for the capture pattern, so pages with a spoiled pattern,
    // version or flag are still found.
    for (uint32_t at = 0; at + 27 <= ogg.size();) {
        starts.push_back(at);
        const uint32_t segments = ogg[at + 26];
        uint32_t body = 0;
        for (uint32_t s = 0; s < segments; ++s) {
            body += ogg[at + 27 + s];
        }
        at += 27 + segments + body;
    }
    return starts;
}

// Every whole page's checksum made right again, as a crafted file would.
void reseal_pages(std::vector<uint8_t>& ogg) {
    for (const uint32_t start : find_pages(ogg)) {
        const uint32_t segments = ogg[start + 26];
        uint64_t size = 27 + segments;
        // The bound on the data size ends the sum early when the segment table is cut off.
        for (uint32_t s = 0; s < segments && start + 27 + s < ogg.size(); ++s) {
            size += ogg[start + 27 + s];
        }
        // A page whose body runs past the data is left as it is, since there are no complete bytes
        // to compute a checksum over.
        if (start + size <= ogg.size()) {
            // The old checksum is still in bytes 22 to 25 of the page at this point. Ogg counts
            // those bytes as zero, so compute_ogg_page_crc has to do the same for the result to be
            // right.
            const uint32_t crc = compute_ogg_page_crc(ogg.data() + start, size);
            // The field is little-endian in the file, so copying the integer as it lies in memory
            // needs a little-endian host.
            std::memcpy(ogg.data() + start + 22, &crc, 4);
        }
    }
}

TEST(VorbisMemoryStream, DataThatIsNoRunOfWholeOggPagesNeverReachesTheDecoder) {
    const std::vector<uint8_t> ogg = test::encode_vorbis(test::make_sine(10 * 44100, 44100, 440.0, 0.5), 1, 44100);
    const std::vector<uint32_t> pages = find_pages(ogg);
    // The rows below use pages[2] and pages[3].
    ASSERT_GE(pages.size(), 4u);
    const uint32_t audio = pages[2];
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* reason;
    };
    // Offsets within a page: 1 is in the capture pattern, 4 the version, 5 the flags, 14 the
    // serial number and 18 the sequence number. Flag bits 0x01, 0x02 and 0x04 are defined by Ogg,
    // so 0x08 is an unknown one. Clearing byte 5 of the first page removes its beginning-of-stream
    // flag. The checksum row flips a bit ten bytes before pages[3], which is inside the body of
    // the page before it.
    const Case cases[] = {
        {"capture pattern", [&](std::vector<uint8_t>& b) { b[audio + 1] = 'x'; }, "capture pattern"},
        {"version", [&](std::vector<uint8_t>& b) { b[audio + 4] = 1; }, "version"},
        {"unknown flag", [&](std::vector<uint8_t>& b) { b[audio + 5] |= 0x08; }, "flags"},
        {"segment table past the data", [&](std::vector<uint8_t>& b) { b.resize(pages.back() + 28); },
         "segment table runs past"},
        {"body past the data", [&](std::vector<uint8_t>& b) { b.pop_back(); }, "body runs past"},
        {"header past the data",
         [&](std::vector<uint8_t>& b) {
             b.insert(b.end(), {'O', 'g', 'g', 'S'});
         },
         "header runs past"},
        {"sequence skips", [&](std::vector<uint8_t>& b) { ++b[audio + 18]; }, "out of sequence"},
        {"second serial", [&](std::vector<uint8_t>& b) { ++b[audio + 14]; }, "interleaved"},
        {"page before any stream", [&](std::vector<uint8_t>& b) { b[5] = 0; }, "outside any stream"},
        {"checksum", [&](std::vector<uint8_t>& b) { b[pages[3] - 10] ^= 0x40; }, "checksum"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = ogg;
        row.change(bytes);
        // The checksum row must keep its mismatch. Resealing it would turn the changed body into a
        // valid page.
        if (std::string(row.reason) != "checksum") {
            reseal_pages(bytes);
        }
        VorbisMemoryStream stream;
        // Starts empty so that a refusal that sets no reason fails the search below.
        const char* reason = "";
        EXPECT_FALSE(open_vorbis_stream(stream, bytes.data(), static_cast<uint32_t>(bytes.size()), &reason));
        EXPECT_NE(std::string(reason).find(row.reason), std::string::npos) << reason;
        EXPECT_FALSE(stream.is_open);
    }
}

// Where the setup header's fields start: just past its type and name.
uint32_t find_setup_fields(const std::vector<uint8_t>& ogg, uint32_t from) {
    const char name[] = "\x05vorbis";
    // Compares 7 bytes, the packet type 5 and the six letters, leaving out the array's closing
    // zero. The packet has to be present from the given offset on, because a failed search would
    // yield a position 7 past the end of the data.
    const auto at = std::search(ogg.begin() + from, ogg.end(), name, name + 7);
    return static_cast<uint32_t>(at - ogg.begin()) + 7;
}

// Headers the decoder reads but cannot decode with must not reach it, in any
// link: it opens such a stream, then divides by zero at the first block, or
// leaks what it gathered of the earlier links.
TEST(VorbisMemoryStream, HeadersTheDecoderCannotUseAreRefusedInEveryLink) {
    const std::vector<uint8_t> link = test::encode_vorbis(test::make_sine(4410, 44100, 440.0, 0.5), 1, 44100);
    std::vector<uint8_t> chain = link;
    const std::vector<uint8_t> second =
        test::encode_vorbis(test::make_sine(4410, 44100, 660.0, 0.5), 1, 44100, 0.4f, 2);
    chain.insert(chain.end(), second.begin(), second.end());
    // The links are joined without padding, so the second one begins where the first ends.
    const uint32_t second_start = static_cast<uint32_t>(link.size());
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        const char* reason;
    } cases[] = {
        // The first codebook's eight code lengths all one bit: more codes than
        // a prefix code has room for.
        {"overfull codebook",
         [](std::vector<uint8_t>& b) {
             const uint32_t fields = find_setup_fields(b, 0);
             // Vorbis packs bits from the lowest upwards. Before the lengths come 8 bits of
             // codebook count, 24 of sync pattern, 16 of dimensions, 24 of entry count and 2
             // flags, which makes 74. The eight 5-bit fields hold length minus one, so clearing
             // bits 74 to 113 makes each length 1, while a prefix code has only two codes of one
             // bit.
             for (uint32_t bit = 74; bit < 74 + 8 * 5; ++bit) {
                 b[fields + bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
             }
         },
         "cannot build"},
        {"second link's setup header of another type",
         [&](std::vector<uint8_t>& b) { b[find_setup_fields(b, second_start) - 7] = 4; }, "refuses a Vorbis header"},
        {"second link without its setup header",
         [&](std::vector<uint8_t>& b) {
             const std::vector<uint32_t> pages = find_pages(b);
             // The page after the second link's first one, which is where that link's remaining
             // headers begin.
             const auto next = std::find(pages.begin(), pages.end(), second_start) + 1;
             b.resize(*next);
             // Sets the end-of-stream flag on the link's only remaining page, so the link is
             // properly closed and what it lacks is its headers.
             b[second_start + 5] |= 0x04;
         },
         "lacks its three headers"},
        // A header page marked as the end of a packet the page before it
        // closed: the library drops the packet's segments and its opener
        // fails after gathering the link's serial number.
        {"second link's header page continuing no packet",
         [&](std::vector<uint8_t>& b) {
             const std::vector<uint32_t> pages = find_pages(b);
             const auto next = std::find(pages.begin(), pages.end(), second_start) + 1;
             // Sets the flag that says the page continues a packet from the page before.
             b[*next + 5] |= 0x01;
         },
         "continues a packet no page began"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> bytes = chain;
        row.change(bytes);
        // Without new checksums these rows would be refused for the checksum before their headers
        // were looked at.
        reseal_pages(bytes);
        VorbisMemoryStream stream;
        const char* reason = "";
        EXPECT_FALSE(open_vorbis_stream(stream, bytes.data(), static_cast<uint32_t>(bytes.size()), &reason));
        EXPECT_NE(std::string(reason).find(row.reason), std::string::npos) << reason;
        EXPECT_FALSE(stream.is_open);
    }
}

TEST(VorbisMemoryStream, AChainPlaysThroughItsLinksWhenTheyShareChannelsAndRate) {
    const std::vector<uint8_t> first = test::encode_vorbis(test::make_sine(4410, 44100, 440.0, 0.5), 1, 44100);
    const auto chain = [&](const std::vector<uint8_t>& second) {
        std::vector<uint8_t> bytes = first;
        bytes.insert(bytes.end(), second.begin(), second.end());
        return bytes;
    };
    const std::vector<uint8_t> same =
        chain(test::encode_vorbis(test::make_sine(4410, 44100, 660.0, 0.5), 1, 44100, 0.4f, 2));
    VorbisMemoryStream stream;
    ASSERT_TRUE(open_vorbis_stream(stream, same.data(), static_cast<uint32_t>(same.size())));
    EXPECT_EQ(get_vorbis_link_count(stream), 2u);
    uint32_t largest = 0;
    const std::vector<uint8_t> once = decode_all(stream, false, UINT32_MAX, &largest);
    // Two links of 4410 mono samples at two bytes each give 17640 bytes, so no samples are lost or
    // added where the links meet.
    EXPECT_EQ(once.size(), 2u * 4410 * 2);
    EXPECT_EQ(stream.decode_errors, 0u);
    // A loop starts over from the first link.
    ASSERT_TRUE(open_vorbis_stream(stream, same.data(), static_cast<uint32_t>(same.size())));
    const std::vector<uint8_t> looped = decode_all(stream, true, static_cast<uint32_t>(once.size() * 2), &largest);
    // Guards the two comparisons below, which read two full passes.
    ASSERT_GE(looped.size(), once.size() * 2);
    EXPECT_TRUE(std::equal(once.begin(), once.end(), looped.begin()));
    EXPECT_TRUE(std::equal(once.begin(), once.end(), looped.begin() + static_cast<std::ptrdiff_t>(once.size())));
    close_vorbis_stream(stream);

    // Each row breaks one condition, the channel count or the sample rate, and keeps the other.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"stereo after mono",
         chain(test::encode_vorbis(test::make_sine(4410, 44100, 660.0, 0.5, 2), 2, 44100, 0.4f, 2))},
        {"another rate", chain(test::encode_vorbis(test::make_sine(4410, 22050, 660.0, 0.5), 1, 22050, 0.4f, 2))},
    };
    for (const auto& row : refused) {
        const char* reason = "";
        // The stream was closed above and is used again for each refused chain.
        EXPECT_FALSE(open_vorbis_stream(stream, row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), &reason))
            << row.name;
        EXPECT_STREQ(reason, "the links of the chain differ in channels or rate") << row.name;
    }
}

}  // namespace
}  // namespace zolt::sound
