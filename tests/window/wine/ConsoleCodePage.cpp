// Prints the output code page of the console it runs in, for the console mode's test: the code
// page a program found must be the one it leaves.
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("console output code page %u\n", GetConsoleOutputCP());
  return 0;
}
