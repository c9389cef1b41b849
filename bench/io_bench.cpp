/*
 * Times file reads and whole saves through the engine's streams, each beside a plain system-call
 * or stdio peer doing like work. The read pair walks the same offsets of a scratch file, one
 * through the queue of the IO thread and one on the calling thread. The save pair writes the same
 * run of counting words. The scratch files lie in the temporary folder under fixed names, so two
 * copies of these benchmarks must not run at once.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/io/io_thread.h"
#include "libs/io/request.h"
#include "platform/system/files.h"
#include "zolt/core/streams/save_file_layout.h"
#include "zolt/core/streams/save_stream_file.h"

namespace {

// Fills the file with real bytes, so that reads do not meet a hole or the end of the file. An
// older file of that name is overwritten, and the caller removes the new one.
std::string make_file(const char* name, size_t size) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::vector<char> content(size, 'z');
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return path;
}

// From queueing a read to the IO thread until its event is signalled.
void io_request_zolt(benchmark::State& state) {
    const std::string path = make_file("zolt_bench_io.bin", 1 << 20);
    zolt::io::start_io_thread();
    zolt::io::Request request;
    request.do_open(path.c_str(), zolt::io::open_read);
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    uint32_t offset = 0;
    for (auto _ : state) {
        // The request and the buffer are used again in each pass, so the wait below must finish
        // before either is touched. Only one read is in flight at a time, which makes this a
        // measure of delay and not of throughput.
        zolt::io::queue_request(buffer.data(), offset, &request, static_cast<uint32_t>(buffer.size()));
        request.event.wait();
        // Steps through the first 512 KiB of the 1 MiB file: after 520192 comes 524288, which
        // wraps to 0. With 4096-byte reads that is 128 different offsets.
        offset = (offset + 4096) % (1 << 19);
    }
    zolt::io::stop_io_thread();
    std::filesystem::remove(path);
}

// The same read done directly on the calling thread.
void io_request_pread(benchmark::State& state) {
    const std::string path = make_file("zolt_bench_io.bin", 1 << 20);
    zolt::platform::FileHandle handle;
    zolt::platform::open_file(path.c_str(), zolt::platform::FileAccess::read,
                              zolt::platform::FileCreation::open_existing, &handle);
    std::vector<char> buffer(static_cast<size_t>(state.range(0)));
    uint32_t offset = 0;
    uint32_t transferred = 0;
    for (auto _ : state) {
        zolt::platform::read_file_at(handle, offset, buffer.data(), static_cast<uint32_t>(buffer.size()), &transferred);
        // The same walk as in io_request_zolt; change both together, or the two no longer read the
        // same blocks.
        offset = (offset + 4096) % (1 << 19);
    }
    zolt::platform::close_file(handle);
    std::filesystem::remove(path);
}

// Sends any save to one fixed path whatever id it is asked for, so save_stream_zolt has to remove
// that same path at its end. The record pointer leads into this object, which therefore has to
// outlive the streams built on it.
class BenchSaveFiles final : public zolt::storage::SaveFileProvider {
public:
    bool make_save_file_path(uint32_t, char* path, uint32_t capacity) const override {
        std::snprintf(path, capacity, "%s", (std::filesystem::temp_directory_path() / "s00100001.zsv").c_str());
        return true;
    }
    const uint8_t* get_storage_record() const override { return record_; }

private:
    uint8_t record_[zolt::storage::storage_record_size] = {};
};

// A save of the largest stream that still loads, written as 32-bit fields.
void save_stream_zolt(benchmark::State& state) {
    BenchSaveFiles files;
    const uint32_t words = static_cast<uint32_t>(state.range(0)) / 4;
    for (auto _ : state) {
        // A new stream for each pass puts its construction, opening and destruction inside the
        // timing along with the writes.
        zolt::storage::FileSaveStream stream(files);
        stream.open(0x00010001);
        for (uint32_t index = 0; index < words; ++index) {
            stream.write_u32(index);
        }
        benchmark::DoNotOptimize(stream.finish());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    std::filesystem::remove(std::filesystem::temp_directory_path() / "s00100001.zsv");
}

// The same bytes built in memory, checksummed with zlib and written with
// stdio, made as safe as a save is: under a temporary name, flushed to the
// disk, renamed over the target and the folder flushed, so a crash keeps the
// previous file. Without the flushes it would time the page cache against a
// disk.
void save_stream_stdio(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string path = (folder / "s00100002.zsv").string();
    // In the same folder as the target, since a rename replaces a file in one step only within a
    // file system.
    const std::string temporary = (folder / "s00100002.bench.tmp").string();
    const uint32_t words = static_cast<uint32_t>(state.range(0)) / 4;
    std::vector<uint32_t> data(words);
    static const std::vector<char> header(zolt::storage::save_stream_offset);
    for (auto _ : state) {
        for (uint32_t index = 0; index < words; ++index) {
            // Refilled in each pass to stand against the field-by-field writes of the stream; the
            // memory itself is allocated once, outside the timing.
            data[index] = index;
        }
        // zlib inverts its result at the end, and the exclusive-or undoes that. For no data zlib
        // gives 0 and this gives 0xFFFFFFFF.
        uint32_t crc =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), words * 4)) ^ 0xFFFFFFFFu;
        FILE* file = std::fopen(temporary.c_str(), "wb");
        std::fwrite(header.data(), 1, header.size(), file);
        std::fwrite(data.data(), 4, words, file);
        std::fwrite(&crc, 4, 1, file);
        // Moves stdio's own buffer to the kernel first, because fsync only reaches what the kernel
        // already has.
        std::fflush(file);
        ::fsync(fileno(file));
        std::fclose(file);
        std::rename(temporary.c_str(), path.c_str());
        const int folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(folder_descriptor);
        ::close(folder_descriptor);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Wall-clock time, because the waiting thread uses little CPU while the IO thread does the read.
BENCHMARK(io_request_zolt)->Name("io_request/zolt")->Arg(4096)->UseRealTime();
BENCHMARK(io_request_pread)->Name("io_request/pread")->Arg(4096)->UseRealTime();
// The size is 10,485,756 bytes, which is 2,621,439 fields of four bytes with nothing left over, so
// the byte rate is exact.
BENCHMARK(save_stream_zolt)->Name("save_stream/zolt")->Arg(0xA00000 - 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(save_stream_stdio)
    ->Name("save_stream/stdio")
    ->Arg(0xA00000 - 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
