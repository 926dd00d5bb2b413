#include "image/privatemodule.h"

#include <dlfcn.h>

void* privateModuleEntry(const char* file, const char* symbol, std::string& error)
{
    // dlopen keeps its own count and lock: a second load of the same file is the first's.
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        error = dlerror();
        return nullptr;
    }
    void* entry = dlsym(module, symbol);
    if (!entry)
        error = dlerror();
    return entry;
}
