// Example host program: loads tavi.dll the way a test-bench program would and
// reports what the library says about itself.
#include <windows.h>

#include <cstdio>

typedef const char *(__cdecl *VerFn)(int);

int main()
{
    HMODULE dll = LoadLibraryA("tavi.dll");
    if (!dll) {
        std::printf("cannot load tavi.dll (error %lu)\n", GetLastError());
        return 1;
    }
    auto verFn = reinterpret_cast<VerFn>(GetProcAddress(dll, "ver"));
    if (!verFn) {
        std::printf("tavi.dll has no export 'ver'\n");
        FreeLibrary(dll);
        return 1;
    }
    std::printf("library: %s\n", verFn(0));
    FreeLibrary(dll);
    return 0;
}
