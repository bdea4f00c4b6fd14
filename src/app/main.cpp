// Entry point of the main program.
#include "app/Version.h"

#include <cstdio>

int main() {
  std::printf("Vorelin %s\n", VORELIN_VERSION);
  std::printf("This build holds the foundation only: it does not yet open windows, connect to a "
              "database or issue documents.\n");
  return 0;
}
