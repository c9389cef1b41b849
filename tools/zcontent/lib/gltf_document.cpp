/*
 * Loads glTF assets through tinygltf and gives checked access to their accessors and node
 * transforms. Loading from bytes or text first refuses unsupported assets, then runs a loader
 * whose file reading and image handling are replaced by the functions here. The accessor readers
 * check type, buffer view and bounds before they unpack elements into plain vectors. Matrices are
 * column major. The tinygltf macros must come before its header, since they select what it
 * compiles, and the implementation macro may be defined in only one source file of a program.
 */
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NOEXCEPTION
#include "gltf_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "zpack/lib/tool_files.h"

namespace zolt::tools {
namespace {

// The loader's own file calls would open a FIFO and wait for a writer, and
// read a device without end: its files are read as the tools read theirs.
bool gltf_file_exists(const std::string& path, void*) {
    // The overload with an error code does not throw; a path that cannot be queried counts as not
    // existing.
    std::error_code failure;
    return std::filesystem::exists(path, failure);
}

// Adapts read_file to the signature tinygltf expects. The last argument is the callback's user
// data, which is not needed here.
bool read_gltf_file(std::vector<unsigned char>* bytes, std::string* error, const std::string& path, void*) {
    return read_file(path, bytes, error);
}

// Must run before loading, or the loader would use its own file functions. Path expansion and
// writing stay with tinygltf's defaults; only the existence test and the reading are replaced.
void use_tool_files(tinygltf::TinyGLTF* loader) {
    tinygltf::FsCallbacks callbacks{};
    callbacks.FileExists = &gltf_file_exists;
    callbacks.ExpandFilePath = &tinygltf::ExpandFilePath;
    callbacks.ReadWholeFile = &read_gltf_file;
    callbacks.WriteWholeFile = &tinygltf::WriteWholeFile;
    loader->SetFsCallbacks(callbacks);
}

// Images stay undecoded: an embedded one (a data URI or a buffer view)
// keeps its encoded bytes in image, an external one its URI.
bool skip_image(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                int size, void*) {
    // A negative size is treated as empty, so the end pointer never lies before the start.
    // Returning true lets the load go on even though nothing was decoded, and the zero width and
    // height show that.
    image->image.assign(bytes, bytes + std::max(size, 0));
    image->width = image->height = 0;
    return true;
}

// Puts the path in front of the loader's message, and supplies a word of its own if the loader
// gave none. Loader warnings are not passed on by the callers.
bool finish_load(bool loaded, const std::string& problem, const std::string& path, std::string* error) {
    if (!loaded) {
        *error = path + ": not a glTF asset: " + (problem.empty() ? std::string("unreadable") : problem);
        return false;
    }
    return true;
}

// What the loader would report as a broken file, said plainly: glTF 1.0 (a
// different layout, which fails later as "no mesh" or a bad buffer view)
// and Draco compression (accessors without views).
bool check_gltf_support(const std::vector<uint8_t>& bytes, bool is_binary, const std::string& path,
                        std::string* error) {
    std::string text;
    if (is_binary) {
        uint32_t version = 0, json_length = 0, json_type = 0;
        // A binary file starts with a 12-byte header whose version is at offset 4, followed by the
        // first chunk's length at 12, its type at 16 and its data from 20. A shorter file leaves
        // version at 0, so the test below returns before the size minus 20 could wrap around.
        if (bytes.size() >= 20) {
            std::memcpy(&version, bytes.data() + 4, 4);
            std::memcpy(&json_length, bytes.data() + 12, 4);
            std::memcpy(&json_type, bytes.data() + 16, 4);
        }
        if (version == 1) {
            *error = path + ": glTF 1.0 is not supported; export the asset as glTF 2.0";
            return false;
        }
        // Anything else odd is left for the loader to name.
        if (version != 2 || json_type != 0x4E4F534A || json_length > bytes.size() - 20) {
            return true;
        }
        text.assign(bytes.begin() + 20, bytes.begin() + 20 + json_length);
    } else {
        text.assign(bytes.begin(), bytes.end());
    }
    // With exceptions turned off, broken JSON gives a discarded value. That is not an object, so
    // the function returns true and the loader reports the error.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object()) {
        return true;
    }
    const auto asset = document.find("asset");
    if (asset != document.end() && asset->is_object()) {
        const auto version = asset->find("version");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "1.0" matches, "2.0" does not.
        if (version != asset->end() && version->is_string() && version->get<std::string>().rfind("1.", 0) == 0) {
            *error = path + ": glTF 1.0 is not supported; export the asset as glTF 2.0";
            return false;
        }
    }
    // Either list is enough to refuse the file, so an asset that merely lists the extension as
    // used is turned away too.
    for (const char* list : {"extensionsRequired", "extensionsUsed"}) {
        const auto extensions = document.find(list);
        if (extensions == document.end() || !extensions->is_array()) {
            continue;
        }
        for (const nlohmann::json& extension : *extensions) {
            if (extension == "KHR_draco_mesh_compression") {
                *error = path + ": Draco compression is not supported; export the asset without it";
                return false;
            }
        }
    }
    return true;
}

// Types not listed give 0, which fails the comparison with the number of components a caller asks
// for.
uint32_t get_type_component_count(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

}  // namespace

bool load_gltf_file(const std::string& path, GltfDocument* document, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes, error)) {
        return false;
    }
    // The file's own folder becomes the base, so relative buffer URIs are resolved next to it.
    return load_gltf_bytes(bytes, std::filesystem::path(path).parent_path().string(), path, document, error);
}

bool load_gltf_bytes(const std::vector<uint8_t>& bytes, const std::string& base_folder, const std::string& path,
                     GltfDocument* document, std::string* error) {
    document->path = path;
    // Binary or text by the first bytes, whatever the file is called.
    const bool is_binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (!check_gltf_support(bytes, is_binary, path, error)) {
        return false;
    }
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&skip_image, nullptr);
    use_tool_files(&loader);
    std::string problem, warning;
    const bool loaded = is_binary ? loader.LoadBinaryFromMemory(&document->model, &problem, &warning, bytes.data(),
                                                                static_cast<unsigned int>(bytes.size()), base_folder)
                                  : loader.LoadASCIIFromString(&document->model, &problem, &warning,
                                                               reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<unsigned int>(bytes.size()), base_folder);
    return finish_load(loaded, problem, path, error);
}

// The same steps as for bytes, but the text is always taken as JSON and not tested for the binary
// marker. The path serves only for messages; external files are found through the base folder.
bool load_gltf_text(const std::string& text, const std::string& base_folder, const std::string& path,
                    GltfDocument* document, std::string* error) {
    document->path = path;
    if (!check_gltf_support(std::vector<uint8_t>(text.begin(), text.end()), false, path, error)) {
        return false;
    }
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&skip_image, nullptr);
    use_tool_files(&loader);
    std::string problem, warning;
    const bool loaded = loader.LoadASCIIFromString(&document->model, &problem, &warning, text.data(),
                                                   static_cast<unsigned int>(text.size()), base_folder);
    return finish_load(loaded, problem, path, error);
}

// Unpacks an accessor into tightly packed floats, component_count per element. Normalised unsigned
// integers are mapped to the range 0 to 1. The output is resized only after the layout checks
// pass, but a value that is not finite can still stop the read with the output partly filled.
bool read_accessor_floats(const GltfDocument& document, int accessor_index, uint32_t component_count,
                          std::vector<float>* values, std::string* error) {
    const tinygltf::Model& model = document.model;
    const std::string where = document.path + ": accessor " + std::to_string(accessor_index) + ": ";
    if (accessor_index < 0 || static_cast<size_t>(accessor_index) >= model.accessors.size()) {
        *error = where + "missing";
        return false;
    }
    const tinygltf::Accessor& accessor = model.accessors[accessor_index];
    if (get_type_component_count(accessor.type) != component_count) {
        *error = where + "holds " + std::to_string(get_type_component_count(accessor.type)) + " components, not " +
                 std::to_string(component_count);
        return false;
    }
    uint32_t component_size = 0;
    switch (accessor.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        component_size = 4;
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        // A size of 0 marks a component type this reader does not take. Plain integers are refused
        // unless the accessor is normalised, and the signed types fall through to the default.
        component_size = accessor.normalized ? 1 : 0;
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        component_size = accessor.normalized ? 2 : 0;
        break;
    default:
        break;
    }
    if (component_size == 0) {
        *error = where + "is neither float nor normalised unsigned";
        return false;
    }
    // Sparse accessors keep part of their values elsewhere, and an accessor without a view has no
    // bytes to read, so both are refused instead of yielding incomplete data.
    if (accessor.sparse.isSparse || accessor.bufferView < 0 ||
        static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        *error = where + "has no plain buffer view";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        *error = where + "names a missing buffer";
        return false;
    }
    const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
    const uint64_t element_size = uint64_t{component_size} * component_count;
    // A byte stride of 0 means the elements are tightly packed: 12 bytes apart for three floats.
    // Interleaved views give their own, larger distance.
    const uint64_t stride = view.byteStride != 0 ? view.byteStride : element_size;
    const uint64_t start = uint64_t{view.byteOffset} + accessor.byteOffset;
    const uint64_t count = accessor.count;
    if (!is_accessor_inside_buffer(buffer.size(), view.byteOffset, view.byteLength, accessor.byteOffset, count, stride,
                                   element_size)) {
        *error = where + "runs past its buffer";
        return false;
    }
    // The bounds check has already limited the count to what the buffer can hold, so a wrong count
    // in the file cannot cause an outsized allocation.
    values->resize(count * component_count);
    for (uint64_t element = 0; element < count; ++element) {
        const unsigned char* bytes = buffer.data() + start + element * stride;
        for (uint32_t component = 0; component < component_count; ++component) {
            float value;
            if (component_size == 4) {
                // Copied byte by byte because the offset and stride come from the file and need
                // not suit a float's alignment.
                std::memcpy(&value, bytes + component * 4, 4);
            } else if (component_size == 2) {
                uint16_t word;
                std::memcpy(&word, bytes + component * 2, 2);
                // Dividing by the largest value, not by 65536, makes 65535 come out as exactly 1.
                value = word / 65535.0f;
            } else {
                value = bytes[component] / 255.0f;
            }
            if (!std::isfinite(value)) {
                *error = where + "element " + std::to_string(element) + " holds a value that is not finite";
                return false;
            }
            (*values)[element * component_count + component] = value;
        }
    }
    return true;
}

// Tells whether count elements fit in the view, and the view in the buffer. Each subtraction comes
// after the test that keeps it from wrapping, and no sum or product of the file's numbers is
// formed that could overflow. For a view of 100 bytes, offset 4, stride 16 and elements of 12
// bytes, the room is 84, which allows 84 / 16 = 5 steps and so 6 elements.
bool is_accessor_inside_buffer(uint64_t buffer_size, uint64_t view_offset, uint64_t view_length,
                               uint64_t accessor_offset, uint64_t count, uint64_t stride, uint64_t element_size) {
    if (element_size == 0 || stride < element_size || view_offset > buffer_size ||
        view_length > buffer_size - view_offset) {
        return false;
    }
    // An empty accessor passes whatever its offset, since no element is read. It also has to be
    // handled before the count is reduced by one below.
    if (count == 0) {
        return true;
    }
    if (accessor_offset > view_length || element_size > view_length - accessor_offset) {
        return false;
    }
    // The last element starts at most this far past the first.
    const uint64_t room = view_length - accessor_offset - element_size;
    // Only starting points are compared, so the last element needs its own size and not a full
    // stride. That lets an interleaved view end right after its last element.
    return count - 1 <= room / stride;
}

// The index is not checked here, so it must name an existing node. Unnamed nodes are given their
// number, which keeps messages useful.
std::string get_node_name(const GltfDocument& document, int node) {
    const std::string& name = document.model.nodes[node].name;
    return name.empty() ? "node " + std::to_string(node) : name;
}

// Element (row, column) is stored at column * 4 + row. The product applies b first and then a, so
// a parent's matrix goes on the left of its child's.
GltfMatrix multiply_gltf_matrices(const GltfMatrix& a, const GltfMatrix& b) {
    GltfMatrix result{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            result[column * 4 + row] = sum;
        }
    }
    return result;
}

// A node's explicit matrix takes precedence and is copied directly, as glTF also stores it column
// by column. Otherwise the matrix is built as translation times rotation times scale, with each
// absent part taking its neutral value.
GltfMatrix get_gltf_node_matrix(const tinygltf::Node& node) {
    if (node.matrix.size() == 16) {
        GltfMatrix matrix;
        std::copy(node.matrix.begin(), node.matrix.end(), matrix.begin());
        return matrix;
    }
    const double tx = node.translation.size() == 3 ? node.translation[0] : 0;
    const double ty = node.translation.size() == 3 ? node.translation[1] : 0;
    const double tz = node.translation.size() == 3 ? node.translation[2] : 0;
    double x = 0, y = 0, z = 0, w = 1;
    if (node.rotation.size() == 4) {
        x = node.rotation[0], y = node.rotation[1], z = node.rotation[2], w = node.rotation[3];
        // The formulas below hold only for unit quaternions. One of length zero is left alone, and
        // its zero components then turn into the identity rotation.
        const double length = std::sqrt(x * x + y * y + z * z + w * w);
        if (length > 0) {
            x /= length, y /= length, z /= length, w /= length;
        }
    }
    const double sx = node.scale.size() == 3 ? node.scale[0] : 1;
    const double sy = node.scale.size() == 3 ? node.scale[1] : 1;
    const double sz = node.scale.size() == 3 ? node.scale[2] : 1;
    // Listed column by column, with each axis multiplied by its own scale. For a quarter turn
    // about z, z and w are both about 0.7071, so the first column becomes (0, 1, 0) times sx and
    // the x axis turns onto y.
    return {(1 - 2 * (y * y + z * z)) * sx,
            2 * (x * y + z * w) * sx,
            2 * (x * z - y * w) * sx,
            0,
            2 * (x * y - z * w) * sy,
            (1 - 2 * (x * x + z * z)) * sy,
            2 * (y * z + x * w) * sy,
            0,
            2 * (x * z + y * w) * sz,
            2 * (y * z - x * w) * sz,
            (1 - 2 * (x * x + y * y)) * sz,
            0,
            tx,
            ty,
            tz,
            1};
}

// Reads vertex indices when components is 1 and joint indices when it is 4, widening both to 32
// bits. Any value other than 1 requires a four-component accessor, so callers should pass only 1
// or 4.
bool read_accessor_indices(const GltfDocument& document, int accessor_index, std::vector<uint32_t>* indices,
                           std::string* error, uint32_t components) {
    const tinygltf::Model& model = document.model;
    const std::string where = document.path + ": accessor " + std::to_string(accessor_index) + ": ";
    if (accessor_index < 0 || static_cast<size_t>(accessor_index) >= model.accessors.size()) {
        *error = where + "missing";
        return false;
    }
    const tinygltf::Accessor& accessor = model.accessors[accessor_index];
    uint32_t size = 0;
    switch (accessor.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        size = 1;
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        size = 2;
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        size = 4;
        break;
    default:
        break;
    }
    const int type = components == 1 ? TINYGLTF_TYPE_SCALAR : TINYGLTF_TYPE_VEC4;
    // Joints may be bytes or shorts but not 32-bit integers, and must not be normalised because
    // they are indices, not fractions. Scalar indices may use all three unsigned sizes.
    if (accessor.type != type || size == 0 || (components != 1 && (size == 4 || accessor.normalized))) {
        *error = where + (components == 1 ? "indices must be unsigned scalars"
                                          : "joints must be four unsigned bytes or shorts");
        return false;
    }
    if (accessor.sparse.isSparse) {
        *error = where + "sparse accessors are not supported";
        return false;
    }
    if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        *error = where + "has no plain buffer view";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        *error = where + "names a missing buffer";
        return false;
    }
    const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
    const uint64_t element_size = uint64_t{size} * components;
    // Four joint indices stored as shorts are 8 bytes apart when the view gives no stride.
    const uint64_t stride = view.byteStride != 0 ? view.byteStride : element_size;
    const uint64_t count = accessor.count;
    if (!is_accessor_inside_buffer(buffer.size(), view.byteOffset, view.byteLength, accessor.byteOffset, count, stride,
                                   element_size)) {
        *error = where + "runs past its buffer";
        return false;
    }
    indices->resize(count * components);
    // Formed only after the bounds check; from here on the loops read with no further tests.
    const unsigned char* start = buffer.data() + view.byteOffset + accessor.byteOffset;
    for (uint64_t index = 0; index < count; ++index) {
        for (uint32_t component = 0; component < components; ++component) {
            // Cleared first because the copy fills only the leading one, two or four bytes. On a
            // little-endian machine those are the low bytes, which matches glTF's byte order.
            uint32_t value = 0;
            std::memcpy(&value, start + index * stride + component * size, size);
            (*indices)[index * components + component] = value;
        }
    }
    return true;
}

}  // namespace zolt::tools
