// A glTF asset's bytes, binary (.glb) or text, as the content builder loads
// it for meshes and textures: the version and compression checks, the
// binary container, every embedded image taken out and decoded, and the
// meshes imported as another tool's +Y-up file. What imports must lay out
// into resources the engine's checks accept.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_entry.h"
#include "zcontent/lib/gltf_document.h"
#include "zcontent/lib/gltf_image_source.h"
#include "zcontent/lib/gltf_mesh_import.h"
#include "zcontent/lib/image_reader.h"

using namespace zolt::tools;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    GltfDocument document;
    std::string error;
    // External files may not be read: the base folder holds nothing.
    if (!load_gltf_bytes(std::vector<uint8_t>(data, data + size), "/nonexistent", "fuzz.glb", &document, &error)) {
        zolt::fuzz::expect(error.find("fuzz.glb: ") == 0, "a refused asset is not named");
        return 0;
    }
    for (size_t index = 0; index < document.model.images.size() && index < 4; ++index) {
        std::vector<uint8_t> bytes;
        if (!get_gltf_image_bytes(document, "/nonexistent", {"", static_cast<int>(index)}, &bytes, &error)) {
            zolt::fuzz::expect(error.find("fuzz.glb: ") == 0, "a refused image is not named");
            continue;
        }
        SourceImage image;
        decode_image(bytes.data(), bytes.size(), 256, &image, &error, 1u << 14);
    }
    MeshEntry entry;
    entry.name = "mesh 0x0001";
    entry.number = 1;
    entry.scale = 2;
    entry.offset = {1, 2, 3};
    for (const tinygltf::Material& material : document.model.materials) {
        entry.materials[material.name] = {13, 0x20000010};
    }
    zolt::renderer::MeshBuild mesh;
    if (import_gltf_mesh(document, entry, &mesh, &error)) {
        zolt::renderer::MeshResources resources;
        zolt::fuzz::expect(zolt::renderer::build_mesh_resources(mesh, &resources, &error),
                           "an imported mesh fails the engine's checks");
    } else {
        zolt::fuzz::expect(error.find("fuzz.glb") != std::string::npos, "a refused mesh is not named");
    }
    return 0;
}
