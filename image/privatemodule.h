#pragma once

#include <string>

// Libraries that take long to load (OpenCV, lensfun) live in modules of our own, loaded on
// first use, so that the program starts without them. They sit in a private folder that the
// programs' run path names: the build tree's lib/mirelta while built, $ORIGIN/../lib/mirelta
// once installed.

// The entry point symbol of module file (a bare file name, looked up on the run path), loading
// it on the first call; null with the loader's reason in error when it cannot be had. A module
// once loaded stays: what it handed out may point into it.
void* privateModuleEntry(const char* file, const char* symbol, std::string& error);

// The engine that a module's entry point (a function of no arguments returning const Engine*)
// hands out, the module loaded on the first call of any thread; null, with the loader's reason
// in error when given, where it cannot be had. One module per Engine.
template <typename Engine>
const Engine* privateModuleEngine(const char* file, const char* symbol, std::string* error = nullptr)
{
    struct Loaded {
        const Engine* engine = nullptr;
        std::string reason;
    };
    static const Loaded loaded = [&] {
        Loaded l;
        if (void* entry = privateModuleEntry(file, symbol, l.reason))
            l.engine = reinterpret_cast<const Engine* (*)()>(entry)();
        return l;
    }();
    if (!loaded.engine && error)
        *error = loaded.reason;
    return loaded.engine;
}
