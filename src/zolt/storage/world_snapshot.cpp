/*
 * Saves the running world into the static file save buffer and loads it back from there, through
 * two small streams without a file behind them. The contents outlive the saving stream, so only
 * the size is kept; no file save may start between take and restore.
 */
#include "zolt/storage/world_snapshot.h"

#include "zolt/core/object_server/server_base.h"
#include "zolt/core/streams/save_file_layout.h"
#include "zolt/core/streams/save_stream_buffers.h"

namespace zolt::storage {

namespace {

class SnapshotSaveStream final : public SaveStream {
public:
    SnapshotSaveStream() { set_buffer(get_file_save_buffer(), save_stream_capacity); }
    bool open(uint32_t) override { return true; }
    bool finish() override { return !overflow_; }
    uint32_t get_size() const { return get_used_size(); }

protected:
    // There is nowhere to empty a full buffer to, so a flush means that the world did not fit.
    void flush_buffer(uint8_t*&, uint32_t&, uint32_t) override { overflow_ = true; }

private:
    bool overflow_ = false;
};

class SnapshotLoadStream final : public LoadStream {
public:
    explicit SnapshotLoadStream(uint32_t size) { set_buffer(get_file_save_buffer(), size); }
    bool open(uint32_t) override { return true; }
};

}  // namespace

bool WorldSnapshot::take() {
    SnapshotSaveStream stream;
    core::save_all_servers(stream);
    // A size of 0 stands for no snapshot, and restore refuses it.
    size_ = stream.finish() ? stream.get_size() : 0;
    return size_ != 0;
}

bool WorldSnapshot::restore() {
    if (size_ == 0) {
        return false;
    }
    SnapshotLoadStream stream(size_);
    return core::load_all_servers(stream);
}

}  // namespace zolt::storage
