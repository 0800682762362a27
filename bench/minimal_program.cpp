// The yardstick of the start-up benchmark: the least a C++ program does,
// compiled and linked as tevo is (dynamic libstdc++ and libc), with one
// line of output so the library is really used.
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    std::string name(argc > 0 ? argv[0] : "");
    std::cout << name.size() << '\n';
    return 0;
}
