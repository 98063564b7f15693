// GOT redirection over the dynamic section of a loaded library.
#include "platform/ElfHook.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace dm::platform {

namespace {

#if defined(__x86_64__)
// The relocation kinds whose slot receives a symbol's address: calls through the PLT, addresses
// read through the GOT, and pointers stored in data. The scan in RedirectImports passes over the
// others.
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_X86_64_GLOB_DAT;
constexpr unsigned kAbs = R_X86_64_64;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_AARCH64_GLOB_DAT;
constexpr unsigned kAbs = R_AARCH64_ABS64;
#else
#error "GOT redirection is written for x86-64 and AArch64"
#endif

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Holds absolute addresses, with the load base already added, and each end lies one past the last
// byte.
struct Segments {
    ElfW(Addr) base = 0;
    const ElfW(Dyn) * dynamic = nullptr;
    std::uintptr_t loadStart = 0, loadEnd = 0;    // all PT_LOAD extents
    std::uintptr_t relroStart = 0, relroEnd = 0;  // pages the loader made read-only
};

struct Search {
    ElfW(Addr) base;
    const char* name;
    Segments seg;
    bool found = false;
};

// Called by dl_iterate_phdr for each loaded object; 0 moves on to the next and 1 ends the walk.
// The base address decides, and the name is compared only if the link map has one.
int OnObject(struct dl_phdr_info* info, size_t, void* data) {
    auto* s = static_cast<Search*>(data);
    if (info->dlpi_addr != s->base) return 0;
    const char* n = info->dlpi_name ? info->dlpi_name : "";
    if (s->name && *s->name && std::strcmp(n, s->name) != 0) return 0;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    Segments seg;
    seg.base = info->dlpi_addr;
    seg.loadStart = UINTPTR_MAX;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_DYNAMIC) seg.dynamic = reinterpret_cast<const ElfW(Dyn)*>(start);
        if (ph.p_type == PT_LOAD) {
            seg.loadStart = std::min(seg.loadStart, start);
            seg.loadEnd = std::max(seg.loadEnd, start + ph.p_memsz);
        }
        if (ph.p_type == PT_GNU_RELRO) {  // the loader protects whole pages only
            // Both ends are rounded down, so a partly covered last page counts as writable. With
            // 4096-byte pages, 0x2c0 bytes at offset 0x3d80 end at 0x4040, and only the page from
            // 0x3000 to 0x4000 is read-only.
            seg.relroStart = start & ~(page - 1);
            seg.relroEnd = (start + ph.p_memsz) & ~(page - 1);
        }
    }
    s->seg = seg;
    // Without a dynamic section there are no imports to look at, so the object counts as not
    // found.
    s->found = seg.dynamic != nullptr;
    return 1;
}

// Writes one slot, lifting the read-only protection of its page for the write.
bool WriteSlot(const Segments& seg, void** slot, void* value, std::string* error) {
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t addr = reinterpret_cast<std::uintptr_t>(slot);
    const std::uintptr_t page = addr & ~(pageSize - 1);
    // Only a page inside the RELRO range is switched and set back. Making an ordinary data page
    // read-only afterwards would crash the library's next write to it.
    const bool readOnly = page >= seg.relroStart && page < seg.relroEnd;
    if (readOnly && ::mprotect(reinterpret_cast<void*>(page), pageSize, PROT_READ | PROT_WRITE) != 0) {
        SetError(error, std::string("mprotect: ") + std::strerror(errno));
        return false;
    }
    // Other threads may be calling through this slot at the same moment; with an atomic store they
    // see either the old or the new address.
    __atomic_store_n(slot, value, __ATOMIC_SEQ_CST);
    // A failure here is reported although the slot already holds the new value.
    if (readOnly && ::mprotect(reinterpret_cast<void*>(page), pageSize, PROT_READ) != 0) {
        SetError(error, std::string("mprotect: ") + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

// Finds the library's program headers by its load base, reads the table addresses from its dynamic
// section and then rewrites the matching slots. False does not mean untouched: slots written
// before a failure keep their replacement.
bool RedirectImports(void* dlHandle, const std::vector<Redirect>& list, std::string* error) {
    if (!dlHandle) {
        SetError(error, "no library handle");
        return false;
    }
    struct link_map* lm = nullptr;
    if (::dlinfo(dlHandle, RTLD_DI_LINKMAP, &lm) != 0 || !lm) {
        SetError(error, "dlinfo failed");
        return false;
    }
    Search search{lm->l_addr, lm->l_name, {}, false};
    ::dl_iterate_phdr(&OnObject, &search);
    if (!search.found) {
        SetError(error, std::string("library not found among the loaded objects: ") +
                            (lm->l_name ? lm->l_name : ""));
        return false;
    }
    const Segments& seg = search.seg;
    // The loader relocates the pointers of the dynamic section in place on this platform; take
    // either form.
    auto ptr = [&](ElfW(Addr) p) -> std::uintptr_t { return p < seg.base ? p + seg.base : p; };
    const ElfW(Rela)* jmprel = nullptr;
    const ElfW(Rela)* rela = nullptr;
    std::size_t jmprelSize = 0, relaSize = 0;
    std::size_t relaEnt = sizeof(ElfW(Rela));
    const ElfW(Sym)* symtab = nullptr;
    const char* strtab = nullptr;
    std::size_t strsz = 0;
    // A library without PLT relocations has no DT_PLTREL entry; this default lets it pass the
    // check below.
    ElfW(Sxword) pltrel = DT_RELA;
    for (const ElfW(Dyn)* d = seg.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_JMPREL:
                jmprel = reinterpret_cast<const ElfW(Rela)*>(ptr(d->d_un.d_ptr));
                break;
            case DT_PLTRELSZ:
                jmprelSize = d->d_un.d_val;
                break;
            case DT_PLTREL:
                pltrel = static_cast<ElfW(Sxword)>(d->d_un.d_val);
                break;
            case DT_RELA:
                rela = reinterpret_cast<const ElfW(Rela)*>(ptr(d->d_un.d_ptr));
                break;
            case DT_RELASZ:
                relaSize = d->d_un.d_val;
                break;
            case DT_RELAENT:
                relaEnt = d->d_un.d_val;
                break;
            case DT_SYMTAB:
                symtab = reinterpret_cast<const ElfW(Sym)*>(ptr(d->d_un.d_ptr));
                break;
            case DT_STRTAB:
                strtab = reinterpret_cast<const char*>(ptr(d->d_un.d_ptr));
                break;
            case DT_STRSZ:
                strsz = d->d_un.d_val;
                break;
            default:
                break;
        }
    }
    // The scan reads the tables as arrays of Rela entries and needs both symbol tables. Another
    // layout is refused here, before a slot has been written.
    if (!symtab || !strtab || pltrel != DT_RELA || relaEnt != sizeof(ElfW(Rela))) {
        SetError(error, "unsupported dynamic section");
        return false;
    }
    // Counts the slots found per list entry, including those that already hold the replacement, so
    // a repeated call still meets the required check.
    std::vector<int> hits(list.size(), 0);
    bool ok = true;
    auto scan = [&](const ElfW(Rela) * table, std::size_t bytes) {
        if (!table) return;
        const std::size_t count = bytes / sizeof(ElfW(Rela));
        for (std::size_t i = 0; i < count && ok; ++i) {
            const ElfW(Rela)& r = table[i];
            const unsigned type = ELF64_R_TYPE(r.r_info);
            if (type != kJumpSlot && type != kGlobDat && type != kAbs) continue;
            const std::size_t symIndex = ELF64_R_SYM(r.r_info);
            // Symbol index 0 means that the relocation names no symbol.
            if (symIndex == 0) continue;
            const ElfW(Word) nameOff = symtab[symIndex].st_name;
            if (strsz && nameOff >= strsz) continue;
            const char* name = strtab + nameOff;
            for (std::size_t k = 0; k < list.size(); ++k) {
                const Redirect& rd = list[k];
                if (rd.symbol != name) continue;
                void** slot = reinterpret_cast<void**>(seg.base + r.r_offset);
                void* bound = __atomic_load_n(slot, __ATOMIC_SEQ_CST);
                // A slot that is already redirected is left alone. Otherwise the replacement would
                // be stored as its own original, and a replacement that forwards to the original
                // would call itself forever.
                if (bound != rd.replacement) {
                    // A lazily bound slot still points into the library (its PLT); ask the loader.
                    const auto at = reinterpret_cast<std::uintptr_t>(bound);
                    if (at >= seg.loadStart && at < seg.loadEnd) bound = ::dlsym(RTLD_DEFAULT, name);
                    // Stored before the slot is written, because another thread may enter the
                    // replacement right after the write and need the original at once.
                    if (rd.original && bound) *rd.original = bound;
                    if (!WriteSlot(seg, slot, rd.replacement, error)) ok = false;
                }
                ++hits[k];
            }
        }
    };
    scan(jmprel, jmprelSize);
    scan(rela, relaSize);
    if (!ok) return false;
    // This check comes after the patching, so when a required name is missing, the other entries
    // are already redirected.
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].required && hits[k] == 0) {
            SetError(error, "the library does not import " + list[k].symbol);
            return false;
        }
    }
    return true;
}

void* LoadLibraryKept(const std::string& path, std::string* error) {
    // Never closed: a library patched here must stay the copy every later dlopen finds.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!h) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = ::dlerror();
        SetError(error, "cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    return h;
}

}  // namespace dm::platform
