// Texts a frame: 300 visible texts of 160 code units with control codes
// (colour, alpha, font resets, line feeds, offsets, letter spacing) in the
// sample's font (DejaVu Sans at 16 pixels built by zcontent), wrapped at 300
// pixels. "full_layout" lays every text out from scratch and draws it, as
// when every string changed; "unchanged" is the per-frame work of texts that
// did not change: each string copied into the frame's array and drawn. The
// peer of both is the plain copy of the same glyph quads, computed
// beforehand, into a batch of 500 quads. GL is left out (no material is
// bound, so a flush issues no draw): what is measured is the CPU cost,
// reported per text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "libs/io/pack_format.h"
#include "zcontent/lib/font_builder.h"
#include "zolt/core/config/config_support_variables.h"
#include "zolt/core/resources/resource_server.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/core/script_objects/string_server.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/font/font_server.h"
#include "zolt/renderer/text/text_server.h"
#include "zolt/renderer/texture/texture_resource_format.h"
#include "zpack/lib/pack_writer.h"
#include "zpack/lib/tool_files.h"

namespace {

using namespace zolt::renderer;

constexpr uint32_t text_count = 300;
constexpr uint32_t text_length = 160;
constexpr const char* sample_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// 160 units of words, with a colour change, an alpha, a letter spacing, a
// line feed and an offset among them.
std::u16string make_units(std::mt19937& random) {
    static const char16_t* const words[] = {u"health", u"ammo", u"door",  u"key", u"the",  u"of",
                                            u"north",  u"gate", u"opens", u"at",  u"dawn", u"score"};
    std::u16string units = u"\uE001\u00FF\u00C0\u0040";
    while (units.size() < text_length) {
        units += words[random() % std::size(words)];
        switch (random() % 12) {
        case 0:
            units += u"\uE002\u00C0";
            break;
        case 1:
            units += u"\uE00E\uE00F";
            break;
        case 2:
            units += u"\uE009\u0040\u01F4";  // half a space of letter spacing
            break;
        case 3:
            units += u"\n";
            break;
        case 4:
            units += u"\uE004\u0003";
            break;
        default:
            break;
        }
        units += u" ";
    }
    units.resize(text_length);
    return units;
}

// The font in a pack of its own folder, and the servers texts need
// registered over it; no graphics.
class TextBench {
public:
    TextBench() {
        folder_ =
            std::filesystem::temp_directory_path() / ("zolt_text_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        zolt::tools::FontEntry entry;
        entry.name = "font 0";
        entry.texture_id = 0x20009000;
        entry.source_path = sample_font_path;
        entry.pixel_size = 16;
        entry.ranges = {{0x20, 0x7F}};
        zolt::tools::FontResources font;
        std::string error;
        if (!zolt::tools::build_font(entry, &font, &error)) {
            std::fprintf(stderr, "text bench: %s\n", error.c_str());
            return;
        }
        zolt::tools::PackDescription description;
        const uint32_t flags = zolt::io::make_resource_flags(4, 0, false);
        description.resources.push_back({font.font_id, flags, font.font, true});
        description.resources.push_back({get_texture_header_id(entry.texture_id), flags, font.texture.header, true});
        description.resources.push_back({get_resident_levels_id(entry.texture_id), flags, font.texture.resident, true});
        std::vector<uint8_t> pack;
        std::string list_text;
        const std::string pack_path = (folder_ / "font.pack").string();
        list_path_ = (folder_ / "pack.list").string();
        if (!zolt::tools::build_pack(description, &pack, &error) ||
            !zolt::tools::write_file(pack_path, pack.data(), pack.size(), &error) ||
            !zolt::tools::format_pack_list({pack_path}, &list_text, &error) ||
            !zolt::tools::write_file(list_path_, list_text.data(), list_text.size(), &error)) {
            std::fprintf(stderr, "text bench: %s\n", error.c_str());
            return;
        }
        saved_pack_list_ = zolt::pack_list;
        zolt::pack_list = list_path_.c_str();
        zolt::core::resource_server.register_server();
        zolt::core::string_server.register_server();
        font_server.register_server();
        text_server.register_server();
        if (font_server.open_font(0) == nullptr) {
            return;
        }
        std::mt19937 random(45);
        for (uint32_t index = 0; index < text_count; ++index) {
            zolt::core::String* const string = zolt::core::string_server.create_string();
            const std::u16string units = make_units(random);
            string->append_utf16(units.data(), static_cast<uint32_t>(units.size()));
            Text* const text = static_cast<Text*>(text_server.create_object_internal(string->get_handle()));
            text->position = {static_cast<float>(index % 4) * 250.0f, static_cast<float>(index / 4) * 10.0f};
            text->wrap_width = 300;
            text->layer = static_cast<int16_t>(index % 7);
            texts_.push_back(text);
        }
        ready_ = true;
    }
    ~TextBench() {
        if (saved_pack_list_ != nullptr) {
            text_server.unregister_server();
            font_server.unregister_server();
            zolt::core::string_server.unregister_server();
            zolt::core::resource_server.unregister_server();
            zolt::pack_list = saved_pack_list_;
        }
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }
    TextBench(const TextBench&) = delete;
    TextBench& operator=(const TextBench&) = delete;

    bool is_ready() const { return ready_; }
    const std::vector<Text*>& texts() const { return texts_; }

    // The frame's texts drawn in layer order into the batch.
    static void draw() {
        TextCursor cursor;
        text_server.render_texts_below_layer(cursor, no_text_layer);
        display_server.flush_quads();
    }
    // Every glyph quad one frame queues, text by text.
    static std::vector<OverlayVertex> capture_quads() {
        std::vector<OverlayVertex> quads;
        for (uint16_t slot = text_server.get_first_drawn(); slot != no_text_slot;
             slot = text_server.get_record(slot).next_drawn) {
            display_server.flush_quads();
            text_server.get_record(slot).render_self();
            const OverlayVertex* const vertices = display_server.get_vertices();
            quads.insert(quads.end(), vertices, vertices + display_server.get_queued_quad_count() * 4);
        }
        display_server.flush_quads();
        return quads;
    }

private:
    std::filesystem::path folder_;
    std::string list_path_;
    const char* saved_pack_list_ = nullptr;
    std::vector<Text*> texts_;
    bool ready_ = false;
};

void per_text_counter(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * text_count);
    state.counters["per_text"] =
        benchmark::Counter(text_count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void text_full_layout(benchmark::State& state) {
    TextBench bench;
    if (!bench.is_ready()) {
        state.SkipWithError("the sample font could not be built or opened");
        return;
    }
    for (auto _ : state) {
        for (Text* const text : bench.texts()) {
            text->mark_stale();
        }
        text_server.update();
        TextBench::draw();
    }
    per_text_counter(state);
}

void text_unchanged(benchmark::State& state) {
    TextBench bench;
    if (!bench.is_ready()) {
        state.SkipWithError("the sample font could not be built or opened");
        return;
    }
    text_server.update();
    for (auto _ : state) {
        text_server.update();
        TextBench::draw();
    }
    per_text_counter(state);
}

// The same glyph quads, computed beforehand, copied into the batch.
void text_plain_copy(benchmark::State& state) {
    std::vector<OverlayVertex> quads;
    {
        TextBench bench;
        if (!bench.is_ready()) {
            state.SkipWithError("the sample font could not be built or opened");
            return;
        }
        text_server.update();
        quads = TextBench::capture_quads();
    }
    const uint32_t quad_count = static_cast<uint32_t>(quads.size() / 4);
    std::vector<OverlayVertex> batch(overlay_quad_capacity * 4);
    for (auto _ : state) {
        for (uint32_t first = 0; first < quad_count; first += overlay_quad_capacity) {
            const uint32_t count = std::min(overlay_quad_capacity, quad_count - first);
            std::memcpy(batch.data(), &quads[size_t{first} * 4], size_t{count} * 4 * sizeof(OverlayVertex));
            benchmark::DoNotOptimize(batch.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["quads"] = quad_count;
    per_text_counter(state);
}

}  // namespace

BENCHMARK(text_full_layout)->Name("text_full_layout/zolt/300");
BENCHMARK(text_plain_copy)->Name("text_full_layout/plain_copy/300");
BENCHMARK(text_unchanged)->Name("text_unchanged/zolt/300");
BENCHMARK(text_plain_copy)->Name("text_unchanged/plain_copy/300");
