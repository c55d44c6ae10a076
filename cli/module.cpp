#include "module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace cli {
namespace {

// The module's place beside the executable, the same in the build tree and where it is
// installed. Taken from the executable's own path rather than a search path, so that no
// environment variable can make kalvren load other code.
std::string ModulePath(const char* file) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return file;
    std::string path(self, static_cast<size_t>(n));
    path.erase(path.rfind('/') + 1);
    return path + file;
}

void ReportMissing(const char* command, const char* why) {
    std::fprintf(stderr, "kalvren: %s: its module did not load (%s)\n", command, why);
}

}  // namespace

void* ModuleEntry(const char* command, const char* file, const char* entry) {
    const std::string path = ModulePath(file);
    // Never closed: Qt, once loaded, stays until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ReportMissing(command, ::dlerror());
        return nullptr;
    }
    void* address = ::dlsym(module, entry);
    if (address == nullptr) {
        ReportMissing(command, ("no " + std::string(entry) + " in " + path).c_str());
        return nullptr;
    }
    const auto* interface = static_cast<const int*>(::dlsym(module, kModuleInterfaceName));
    if (interface == nullptr || *interface != kModuleInterface) {
        ReportMissing(command, (path + " belongs to another kalvren build").c_str());
        return nullptr;
    }
    return address;
}

}  // namespace cli
