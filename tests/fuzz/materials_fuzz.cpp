// libFuzzer target of the kit's materials reader: the input is the manifest.json of a materials folder
// that holds a copy of the demo materials (so their manifests are seeds that reach every file kind).
// What the reader accepts must pack into picture containers the client reads back exactly.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Materials.h"
#include "PictureContainer.h"
#include "content/TaskContent.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string gManifest;  // <copy>/fuzz/manifest.json: the fuzzed folder beside control/ and rehearsal/
std::string gFolder;

std::string PictureName(const kamkit::PictureSource& p) {
    return p.folder.empty() ? "PIC/" + p.name : "PIC/" + p.folder + "/" + p.name;
}

void CheckPictures(const kamkit::HtmlSource& h) {
    const std::string blob = kamkit::PackPictures(h.pictures, h.iv2);
    dm::TImageCache cache;
    const dm::ContainerReport r = dm::ParseImageContainer(blob, cache);
    if (h.pictures.empty()) {
        Check(r.status == dm::ContainerStatus::Empty && cache.empty());
        return;
    }
    Check(r.status == dm::ContainerStatus::Ok && r.malformed == 0 && r.noData == 0);
    Check(static_cast<std::size_t>(r.added + r.duplicates) == h.pictures.size());
    for (const kamkit::PictureSource& p : h.pictures) {
        const int i = dm::FindCachedImage(cache, PictureName(p));
        Check(i >= 0);
        const dm::TImageCacheEntry& e = cache[static_cast<std::size_t>(i)];
        Check(e.Stream.has_value());
        // The first of names equal but for letter case is the one served.
        if (e.Name == PictureName(p))
            Check(e.Stream->size() == static_cast<qsizetype>(p.data.size()) &&
                  std::string_view(e.Stream->constData(), p.data.size()) == p.data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    gFolder = std::string(tmp && *tmp ? tmp : "/tmp") + "/materials_fuzz_" + std::to_string(getpid());
    fs::remove_all(gFolder);
    fs::copy(fs::path(DM_SOURCE_DIR) / "demo", gFolder, fs::copy_options::recursive);
    fs::create_directory(fs::path(gFolder) / "fuzz");
    for (const char* sub : {"tasks", "preambles"})
        fs::create_directory_symlink(fs::path(gFolder) / "control" / sub, fs::path(gFolder) / "fuzz" / sub);
    gManifest = gFolder + "/fuzz/manifest.json";
    std::atexit([] { fs::remove_all(gFolder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(gManifest.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    kamkit::Materials m;
    std::string error;
    if (!kamkit::LoadMaterials(gFolder + "/fuzz", &m, &error)) {
        Check(!error.empty());
        return 0;
    }
    for (const kamkit::TaskSetSource& s : m.taskSets) {
        Check(!s.variants.empty() && s.taskType >= 1 && s.taskType <= 6);
        for (const kamkit::VariantSource& v : s.variants) {
            Check(!v.content.html.empty() && !v.answers.empty());
            CheckPictures(v.content);
            for (const kamkit::AnswerSource& a : v.answers) CheckPictures(a.content);
        }
    }
    for (const kamkit::PreambleSource& p : m.preambles) CheckPictures(p.content);
    for (const kamkit::StudentSource& s : m.students) Check(!s.login.empty() && !s.password.empty());
    return 0;
}
