#include <cstdio>

int main() {
    std::printf("\nKOBLA v%s  (comp. %s)  %s\n", "2.04", __DATE__, "English version");
    return 0;
}
