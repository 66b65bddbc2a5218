#include <cstdio>

int main() {
    std::puts("stampel: not yet");
    return 1;
}
