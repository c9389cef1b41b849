/*
 * Gathers what text objects show into per-slot records that the overlay walk can draw without
 * touching the objects. Texts stand in a doubly linked list by ascending layer, threaded through
 * their slots. Each frame, update() walks it, copies the visible strings into one shared array,
 * builds the draw chain, then copies the dirty texts' fields into their records.
 * render_texts_below_layer() afterwards follows that chain in pieces, so update() has to run first
 * in a frame.
 */
#include "zolt/renderer/text/text_server.h"

#include <algorithm>

#include "libs/utility/message_handler.h"
#include "zolt/core/script_objects/string_object.h"
#include "zolt/renderer/display/display_server.h"
#include "zolt/renderer/materials/material.h"
#include "zolt/renderer/materials/material_server.h"

namespace zolt::renderer {

TextServer text_server;

void TextServer::register_server() {
    SlotLifecycleServer::register_server();
    clear_records();
    layer_head_ = no_text_slot;
    first_drawn_ = no_text_slot;
    rendering_string_use_ = 0;
    reported_full_ = false;
}

void TextServer::unregister_server() {
    destroy_all_objects();
    release_dead_objects(true);
    SlotLifecycleServer::unregister_server();
    reset_all_records();
    layer_head_ = no_text_slot;
    first_drawn_ = no_text_slot;
}

void TextServer::reset_record(uint32_t slot) {
    TextRender& record = records_[slot];
    release_overlay_material(record.material);
    // A record still on this frame's draw list keeps its place in the chain.
    const uint16_t next_drawn = record.next_drawn;
    record = TextRender{};
    record.next_drawn = next_drawn;
}

// The reset comes first because it releases the material the record held; the instance stored
// afterwards would otherwise be lost with it. Marking the text dirty makes the next update() fill
// in the remaining fields.
void TextServer::restore_record(Text& text, core::ObjectHandle material_instance) {
    const uint32_t slot = text.get_slot();
    reset_record(slot);
    records_[slot].material = material_server.find_material(material_instance);
    mark_dirty(text);
}

// The text must not be linked already, since its links are overwritten unseen. Its layer is read
// only here, so a text that changes layer has to be removed and inserted again to keep the list
// sorted. With layers 0, 5, 5, 9, a new 5 goes between the second 5 and the 9, and a new -1
// becomes the head.
void TextServer::insert_into_layer_list(Text& text) {
    const auto slot = static_cast<uint16_t>(text.get_slot());
    // From the highest layer backwards: after the last text of a layer not
    // above ours, so equal layers keep the order they entered in.
    uint16_t last = layer_head_;
    while (last != no_text_slot && get_slot(last).next != no_text_slot) {
        last = get_slot(last).next;
    }
    uint16_t after = no_text_slot;
    for (uint16_t at = last; at != no_text_slot; at = get_slot(at).previous) {
        if (get_slot(at).layer <= text.layer) {
            after = at;
            break;
        }
    }
    if (after == no_text_slot) {
        text.previous = no_text_slot;
        text.next = layer_head_;
        if (layer_head_ != no_text_slot) {
            get_slot(layer_head_).previous = slot;
        }
        layer_head_ = slot;
    } else {
        Text& before = get_slot(after);
        text.previous = after;
        text.next = before.next;
        if (before.next != no_text_slot) {
            get_slot(before.next).previous = slot;
        }
        before.next = slot;
    }
    text.in_layer_list = true;
}

// Harmless for a text that is not linked. Without that check its empty previous link would be
// taken for the head's, and the whole list would be dropped.
void TextServer::remove_from_layer_list(Text& text) {
    if (!text.in_layer_list) {
        return;
    }
    if (text.previous != no_text_slot) {
        get_slot(text.previous).next = text.next;
    } else {
        layer_head_ = text.next;
    }
    if (text.next != no_text_slot) {
        get_slot(text.next).previous = text.previous;
    }
    text.next = text.previous = no_text_slot;
    text.in_layer_list = false;
}

// Copies the text's string to the end of the frame's array; false means nothing to draw or no
// room. The copy has no terminator, so the record's length is the only mark of its end. It holds
// until the next update() starts filling the array from the beginning again.
bool TextServer::create_rendering_string(const Text& text, TextRender& record) {
    const core::String* const string = text.find_string();
    record.string = nullptr;
    record.string_length = 0;
    if (string == nullptr || string->get_length() == 0) {
        return false;
    }
    const uint32_t length = string->get_length();
    // A text may fill the array exactly: with 50000 units in use, a length of 1 fits and 2 does
    // not. A refused text uses nothing, so a shorter one later in the walk may still fit.
    if (rendering_string_use_ + length > rendering_string_capacity) {
        // The frame's texts together hold more than the array: the ones that
        // do not fit are left out of this frame.
        if (!reported_full_) {
            report_message(MessageKind::Warning, nullptr, nullptr, 0,
                           "text 0x%08x not drawn: the frame's texts hold more than %u code units", text.get_handle(),
                           rendering_string_capacity);
            reported_full_ = true;
        }
        return false;
    }
    char16_t* const copy = rendering_strings_ + rendering_string_use_;
    std::copy_n(string->get_text(), length, copy);
    record.string = copy;
    record.string_length = length;
    rendering_string_use_ += length;
    return true;
}

// The string is not copied here, because create_rendering_string() renews it every frame while
// this runs only for dirty texts.
void TextServer::sync_record(Text& text, TextRender& record) {
    record.font_number = text.font_number;
    record.color = text.color;
    record.clip_origin = text.clip_origin;
    record.clip_size = text.clip_size;
    record.position = text.position;
    record.layer = text.layer;
    record.letter_spacing = text.letter_spacing;
    record.snap = text.snap;
    record.line_count = text.layout.line_count;
    std::copy_n(text.layout.lines, text_line_capacity, record.lines);
    sync_overlay_material(record.material, text.material_number, text.get_handle());
}

void TextServer::update() {
    first_drawn_ = no_text_slot;
    rendering_string_use_ = 0;
    // The walk goes from the highest layer down and puts each text at the front of the chain,
    // which leaves the chain ascending with equal layers in list order. When the array runs short,
    // the higher layers have claimed their room first.
    uint16_t last = layer_head_;
    while (last != no_text_slot && get_slot(last).next != no_text_slot) {
        last = get_slot(last).next;
    }
    bool all_fit = true;
    for (uint16_t slot = last; slot != no_text_slot; slot = get_slot(slot).previous) {
        Text& text = get_slot(slot);
        TextRender& record = records_[slot];
        record.next_drawn = no_text_slot;
        if (text.visible == 0) {
            continue;
        }
        // The layout has to be current before the dirty pass below, which copies its lines into
        // the record.
        text.update_layout();
        const uint32_t use_before = rendering_string_use_;
        if (create_rendering_string(text, record)) {
            record.next_drawn = first_drawn_;
            // An empty or missing string also fails above but is no sign of a full array, so the
            // length is tested again to tell the two apart.
            first_drawn_ = slot;
        } else if (const core::String* string = text.find_string();
                   string != nullptr && use_before + string->get_length() > rendering_string_capacity) {
            all_fit = false;
        }
    }
    // The warning is armed again only after a frame in which every visible text fitted, so a run
    // of overfull frames reports once.
    if (all_fit) {
        reported_full_ = false;
    }
    take_dirty_slots([this](Text& text, TextRender& record, uint16_t) {
        if (text.state == TextState::live) {
            sync_record(text, record);
        }
    });
}

// The cursor carries the position between calls of one frame. With layers 1, 3, 3, 7, a limit of 3
// draws the first and answers 3, a limit of 4 draws both 3s and answers 7. The walk stops at the
// first layer not below the limit, so it relies on the chain being ascending.
int32_t TextServer::render_texts_below_layer(TextCursor& cursor, int32_t layer) {
    if (!cursor.started) {
        cursor = {true, first_drawn_};
    }
    while (cursor.slot != no_text_slot && records_[cursor.slot].layer < layer) {
        records_[cursor.slot].render_self();
        cursor.slot = records_[cursor.slot].next_drawn;
    }
    return cursor.slot != no_text_slot ? records_[cursor.slot].layer : no_text_layer;
}

}  // namespace zolt::renderer
