// Every static of the program's own code that exit() destroys is overwritten with a
// pattern right after its destructor ran: a thread still at work that reaches one then
// follows a pointer that points nowhere and crashes, in a plain build, where the destroyed
// object would otherwise still read as it was (only the sanitizers would tell).
//
// It stands in for the C library's __cxa_atexit, which every static's construction calls
// to register its destructor, and looks the object up in the program's own symbol table
// for its size; objects of shared libraries (Qt's) are left as they are.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Finalizer = void (*)(void*);
using AtExit = int (*)(Finalizer, void*, void*);

struct Registered {
    Finalizer fn;
    void* object;
};

struct Object {
    uintptr_t start;
    size_t size;
};

constexpr unsigned char kPoison = 0xA5;  // an address made of it points nowhere

AtExit libraryAtExit()
{
    static AtExit next = reinterpret_cast<AtExit>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    return next;
}

// The program's own objects with a size, by address; read once, at the first destruction.
const std::vector<Object>& programObjects()
{
    static const std::vector<Object>* objects = [] {
        auto* out = new std::vector<Object>;
        uintptr_t bias = 0;
        // The first entry is the program itself.
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                *static_cast<uintptr_t*>(data) = info->dlpi_addr;
                return 1;
            },
            &bias);
        const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        struct stat st { };
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            return out;
        }
        void* map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED)
            return out;
        const auto* base = static_cast<const unsigned char*>(map);
        const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
        for (int i = 0; i < header->e_shnum; ++i) {
            if (sections[i].sh_type != SHT_SYMTAB)
                continue;
            const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
            const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
            for (size_t k = 0; k < count; ++k)
                if (ELF64_ST_TYPE(symbols[k].st_info) == STT_OBJECT && symbols[k].st_size > 0 &&
                    symbols[k].st_shndx != SHN_UNDEF)
                    out->push_back({bias + symbols[k].st_value, symbols[k].st_size});
        }
        ::munmap(map, size_t(st.st_size));
        std::sort(out->begin(), out->end(), [](const Object& a, const Object& b) { return a.start < b.start; });
        return out;
    }();
    return *objects;
}

void destroyAndPoison(void* data)
{
    auto* registered = static_cast<Registered*>(data);
    registered->fn(registered->object);
    const auto at = reinterpret_cast<uintptr_t>(registered->object);
    const auto& objects = programObjects();
    auto it =
        std::upper_bound(objects.begin(), objects.end(), at, [](uintptr_t a, const Object& o) { return a < o.start; });
    if (at != 0 && it != objects.begin() && (--it)->start == at)
        std::memset(registered->object, kPoison, it->size);
}

}  // namespace

extern "C" int __cxa_atexit(Finalizer fn, void* object, void* dso)
{
    AtExit next = libraryAtExit();
    if (!next)
        return -1;
    // Kept for the process's life: it runs at its end.
    auto* registered = new Registered{fn, object};
    return next(destroyAndPoison, registered, dso);
}

#endif
