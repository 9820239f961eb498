// A print command for the Windows printer tests, where no cat or sleep is at
// hand: "print_sink FILE" appends its standard input to FILE byte for byte;
// "print_sink --hold MS" never reads it and ends after MS milliseconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
    if (argc != 2)
        return 2;
    _setmode(_fileno(stdin), _O_BINARY);
    std::FILE* out = std::fopen(argv[1], "ab");
    if (out == nullptr)
        return 1;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
        std::fwrite(buf, 1, n, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
