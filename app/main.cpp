// The process entry: hands over to WinMain with this module's instance.
#include "app/win_main.h"

int main(int argc, char** argv) {
    static char empty[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, argc > 1 ? argv[1] : empty, SW_SHOWNORMAL);
}
