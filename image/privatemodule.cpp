#include "image/privatemodule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The folders the dynamic loader searches for the program's own libraries, in its order:
// LD_LIBRARY_PATH, the program's run path (with $ORIGIN expanded), the system's. dlopen of a
// bare name would search its caller's instead, and a sanitizer's wrapper of dlopen is not the
// program.
std::vector<std::string> programSearchPath()
{
    std::vector<std::string> folders;
    void* program = dlopen(nullptr, RTLD_NOW);
    if (!program)
        return folders;
    Dl_serinfo size;
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        const std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(
            static_cast<Dl_serinfo*>(std::malloc(size.dls_size)), &std::free);
        if (info && dlinfo(program, RTLD_DI_SERINFOSIZE, info.get()) == 0
            && dlinfo(program, RTLD_DI_SERINFO, info.get()) == 0) {
            for (unsigned int i = 0; i < info->dls_cnt; ++i)
                folders.emplace_back(info->dls_serpath[i].dls_name);
        }
    }
    dlclose(program);
    return folders;
}

}  // namespace

void* privateModuleEntry(const char* file, const char* symbol, std::string& error)
{
    // dlopen keeps its own count and lock: a second load of the same file is the first's.
    void* module = nullptr;
    for (const std::string& folder : programSearchPath()) {
        const std::string path = folder + "/" + file;
        if (access(path.c_str(), F_OK) == 0) {
            module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module)
                error = dlerror();
            break;
        }
    }
    if (!module && error.empty()) {
        module = dlopen(file, RTLD_NOW | RTLD_LOCAL);  // fails, naming the file
        if (!module)
            error = dlerror();
    }
    if (!module)
        return nullptr;
    void* entry = dlsym(module, symbol);
    if (!entry)
        error = dlerror();
    return entry;
}
