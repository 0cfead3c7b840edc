// A stand-in for a game's built program in the tests: whatever its arguments, it runs
// until it is killed, as the generic game program does.
#include <unistd.h>

int main() {
  for (;;) ::pause();
}
